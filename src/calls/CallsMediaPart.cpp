// The calls' part of the media library, over GStreamer's webrtcbin and Qt Multimedia's sinks.
#include "calls/CallsMedia.h"

#include "calls/WebRtcSession.h"
#include "medialib/MediaPartRegistration.h"

#include <QVideoFrame>
#include <QVideoFrameFormat>
#include <QVideoSink>

#include <algorithm>
#include <cstring>

namespace {

// The CallsMedia implementation defined here. It builds WebRtcSession peer connections and writes
// frames into Qt video sinks.
class WebRtcCallsMedia final : public CallsMedia
{
public:
    std::unique_ptr<CallMediaSession> makeCallSession(
        const CallMediaOptions &options, QObject *parent) override
    {
        return std::make_unique<WebRtcSession>(options, parent);
    }
    void showVideoFrame(QObject *videoSink, const QImage &frame) override
    {
        // Any object that is not a QVideoSink, including null, is ignored.
        auto *sink = qobject_cast<QVideoSink *>(videoSink);
        if (!sink)
            return;
        if (frame.isNull()) {
            sink->setVideoFrame(QVideoFrame());
            return;
        }
        // The image is converted only when it is not already RGBA8888; otherwise it is used as it
        // is.
        const QImage image = frame.format() == QImage::Format_RGBA8888
            ? frame
            : frame.convertToFormat(QImage::Format_RGBA8888);
        QVideoFrame out(QVideoFrameFormat(image.size(), QVideoFrameFormat::Format_RGBA8888));
        if (!out.map(QVideoFrame::WriteOnly))
            return;
        // Rows are copied one at a time because the frame and the image can have different
        // strides. Each row copies the smaller of the two strides, for example 1280 bytes for a
        // 320-pixel RGBA row.
        const int lineBytes = std::min<int>(out.bytesPerLine(0), int(image.bytesPerLine()));
        for (int y = 0; y < image.height(); ++y)
            std::memcpy(out.bits(0) + qsizetype(y) * out.bytesPerLine(0), image.constScanLine(y),
                lineBytes);
        out.unmap();
        sink->setVideoFrame(out);
    }
};

const MediaPartRegistration<CallsMedia, WebRtcCallsMedia> callsMediaPart;

} // namespace
