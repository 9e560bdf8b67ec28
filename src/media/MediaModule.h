#pragma once

#include "media/video/VideoCompressor.h"
#include "media/video/VideoMediaInfo.h"

#include <QImage>
#include <QString>
#include <QStringList>

#include <atomic>
#include <functional>
#include <memory>
#include <optional>

class AudioPlayback;
class CallMediaSession;
class QObject;
class QrCamera;
class SoundEffect;
class VoiceCapture;
struct CallMediaOptions;

namespace QrCodec {
struct Matrix;
}

// Everything the client does with the media libraries (Qt Multimedia, GStreamer with WebRTC,
// the QR code libraries). The implementation is a library of its own, libql_media, which the
// client does not link: it is opened by the first call of instance(), i.e. at the first call,
// played or recorded voice message, video, QR code or alert sound, so that starting the client
// loads none of those libraries.
class MediaModule
{
public:
    virtual ~MediaModule() = default;

    // Voice messages.
    virtual std::unique_ptr<AudioPlayback> makeAudioPlayback(QObject *parent) = 0;
    virtual std::unique_ptr<VoiceCapture> makeVoiceCapture(QObject *parent) = 0;
    // A short sound file, loaded once and played as often as asked.
    virtual std::unique_ptr<SoundEffect> makeSoundEffect(const QString &path, QObject *parent) = 0;

    // Calls: one peer connection, and a frame handed to a view's video sink (a QVideoSink; a
    // null image clears it).
    virtual std::unique_ptr<CallMediaSession> makeCallSession(
        const CallMediaOptions &options, QObject *parent) = 0;
    virtual void showVideoFrame(QObject *videoSink, const QImage &frame) = 0;

    // QR codes.
    virtual QrCodec::Matrix encodeQr(const QString &text) = 0;
    virtual QStringList decodeQr(const QImage &image) = 0;
    virtual std::unique_ptr<QrCamera> makeQrCamera(QObject *parent) = 0;

    // Video messages (see VideoProbe and VideoCompressor).
    virtual void ensureGstreamer() = 0;
    virtual std::optional<VideoMediaInfo> probeVideo(const QString &path, QString *error) = 0;
    virtual QString missingVideoElement(const VideoCompressor::Settings &settings) = 0;
    // Runs one compression on the calling thread (a worker's).
    virtual VideoCompressor::Result transcodeVideo(const QString &source, const QString &output,
        const VideoCompressor::Settings &settings, std::atomic<bool> &cancelled,
        std::atomic<double> &progress, const std::function<void(double)> &report) = 0;

    // The library's module, opened on first use (from any thread). A library that cannot be
    // opened ends the process with the reason: the installation is broken.
    static MediaModule &instance();
    // Whether it has been opened in this process (tests, the start-up's diagnostics).
    static bool isLoaded();
};

// What the library exports: its one module, made on the first call.
extern "C" {
using QuillmereMediaModuleEntry = MediaModule *(*)();
}
inline constexpr char quillmereMediaModuleSymbol[] = "quillmere_media_module";
