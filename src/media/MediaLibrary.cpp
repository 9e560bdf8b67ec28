// The media library's one module: what MediaModule declares, over Qt Multimedia, GStreamer and
// the QR code libraries.
#include "media/MediaModule.h"

#include "calls/WebRtcSession.h"
#include "identity/security/QrLibraries.h"
#include "identity/security/QtQrCamera.h"
#include "media/video/GstVideoProbe.h"
#include "media/video/GstVideoTranscode.h"
#include "media/voice/MediaAudioPlayback.h"
#include "media/voice/MicrophoneCapture.h"
#include "platform/QtSoundEffect.h"

#include <QVideoFrame>
#include <QVideoFrameFormat>
#include <QVideoSink>

#include <algorithm>
#include <cstring>

namespace {

// Each factory hands the request to its concrete backend; the caller gets ownership through
// unique_ptr.
class MediaLibrary final : public MediaModule
{
public:
    std::unique_ptr<AudioPlayback> makeAudioPlayback(QObject *parent) override
    {
        return makeMediaAudioPlayback(nullptr, parent);
    }
    std::unique_ptr<VoiceCapture> makeVoiceCapture(QObject *parent) override
    {
        return makeMicrophoneCapture(parent);
    }
    std::unique_ptr<SoundEffect> makeSoundEffect(const QString &path, QObject *parent) override
    {
        return makeQtSoundEffect(path, parent);
    }

    std::unique_ptr<CallMediaSession> makeCallSession(
        const CallMediaOptions &options, QObject *parent) override
    {
        return std::make_unique<WebRtcSession>(options, parent);
    }
    void showVideoFrame(QObject *videoSink, const QImage &frame) override
    {
        // Any object that is not a QVideoSink is ignored.
        auto *sink = qobject_cast<QVideoSink *>(videoSink);
        if (!sink)
            return;
        // A null image clears the sink with an empty QVideoFrame.
        if (frame.isNull()) {
            sink->setVideoFrame(QVideoFrame());
            return;
        }
        // The frame is declared as RGBA8888, so every other format is converted first.
        const QImage image = frame.format() == QImage::Format_RGBA8888
            ? frame
            : frame.convertToFormat(QImage::Format_RGBA8888);
        QVideoFrame out(QVideoFrameFormat(image.size(), QVideoFrameFormat::Format_RGBA8888));
        // If the frame cannot be mapped, the image is dropped and the sink keeps its last frame.
        if (!out.map(QVideoFrame::WriteOnly))
            return;
        // The row stride of QVideoFrame may differ from that of QImage, so rows are copied one by
        // one with the smaller stride, and neither buffer is read or written past its row.
        const int lineBytes = std::min<int>(out.bytesPerLine(0), int(image.bytesPerLine()));
        for (int y = 0; y < image.height(); ++y)
            std::memcpy(out.bits(0) + qsizetype(y) * out.bytesPerLine(0), image.constScanLine(y),
                lineBytes);
        // The frame is unmapped before it goes to the sink so the sink gets a finished buffer.
        out.unmap();
        sink->setVideoFrame(out);
    }

    QrCodec::Matrix encodeQr(const QString &text) override { return QrLibraries::encode(text); }
    QStringList decodeQr(const QImage &image) override { return QrLibraries::decode(image); }
    std::unique_ptr<QrCamera> makeQrCamera(QObject *parent) override
    {
        return makeQtQrCamera(parent);
    }

    void ensureGstreamer() override { GstVideoProbe::ensureGstreamer(); }
    std::optional<VideoMediaInfo> probeVideo(const QString &path, QString *error) override
    {
        return GstVideoProbe::probe(path, error);
    }
    QString missingVideoElement(const VideoCompressor::Settings &settings) override
    {
        return GstVideoTranscode::missingElement(settings);
    }
    // Runs synchronously; cancelled, progress and report are shared with the caller's thread while
    // it runs.
    VideoCompressor::Result transcodeVideo(const QString &source, const QString &output,
        const VideoCompressor::Settings &settings, std::atomic<bool> &cancelled,
        std::atomic<double> &progress, const std::function<void(double)> &report) override
    {
        return GstVideoTranscode::transcode(source, output, settings, cancelled, progress, report);
    }
};

} // namespace

// The exported entry point: its name matches quillmereMediaModuleSymbol, and it returns one
// MediaLibrary that lives for the rest of the process.
extern "C" Q_DECL_EXPORT MediaModule *quillmere_media_module()
{
    // A function-local static is constructed once, safely even when first called from several
    // threads, and every call returns the same module.
    static MediaLibrary module;
    return &module;
}
