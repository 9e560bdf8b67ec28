/*
 * Remembers the view's video sink and passes each non-null frame to it through the calls media
 * part, counting frames and setting hasFrame on the first one. clear blanks the sink with a null
 * image and resets hasFrame.
 */
#include "calls/CallVideoRenderer.h"

#include "calls/CallsMedia.h"
#include "medialib/MediaModule.h"

void CallVideoRenderer::setVideoSink(QObject *sink)
{
    if (_sink == sink)
        return;
    _sink = sink;
    emit videoSinkChanged();
}

void CallVideoRenderer::showFrame(const QImage &frame)
{
    if (frame.isNull())
        return;
    ++_frames;
    if (!_hasFrame) {
        _hasFrame = true;
        emit hasFrameChanged();
    }
    if (_sink)
        mediaPart<CallsMedia>().showVideoFrame(_sink, frame);
}

void CallVideoRenderer::clear()
{
    if (_sink)
        mediaPart<CallsMedia>().showVideoFrame(_sink, QImage());
    if (_hasFrame) {
        _hasFrame = false;
        emit hasFrameChanged();
    }
}
