#pragma once

#include <QImage>

#include <memory>

class CallMediaSession;
class QObject;
struct CallMediaOptions;

// The calls' part of the media library: one peer connection, and a frame handed to a view's
// video sink.
class CallsMedia
{
public:
    static constexpr char mediaPartName[] = "calls";

    virtual ~CallsMedia() = default;
    virtual std::unique_ptr<CallMediaSession> makeCallSession(
        const CallMediaOptions &options, QObject *parent) = 0;
    // videoSink is a QVideoSink; a null image clears it.
    virtual void showVideoFrame(QObject *videoSink, const QImage &frame) = 0;
};
