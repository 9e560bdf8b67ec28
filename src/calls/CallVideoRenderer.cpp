#include "calls/CallVideoRenderer.h"

#include <QVideoFrame>
#include <QVideoSink>
#include <QVideoFrameFormat>

#include <cstring>

QVideoSink *CallVideoRenderer::videoSink() const
{
    return _sink;
}

void CallVideoRenderer::setVideoSink(QVideoSink *sink)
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
    if (!_sink)
        return;
    const QImage image = frame.format() == QImage::Format_RGBA8888
        ? frame
        : frame.convertToFormat(QImage::Format_RGBA8888);
    QVideoFrame out(QVideoFrameFormat(image.size(), QVideoFrameFormat::Format_RGBA8888));
    if (!out.map(QVideoFrame::WriteOnly))
        return;
    const int lineBytes = std::min<int>(out.bytesPerLine(0), int(image.bytesPerLine()));
    for (int y = 0; y < image.height(); ++y)
        std::memcpy(out.bits(0) + qsizetype(y) * out.bytesPerLine(0), image.constScanLine(y), lineBytes);
    out.unmap();
    _sink->setVideoFrame(out);
}

void CallVideoRenderer::clear()
{
    if (_sink)
        _sink->setVideoFrame(QVideoFrame());
    if (_hasFrame) {
        _hasFrame = false;
        emit hasFrameChanged();
    }
}
