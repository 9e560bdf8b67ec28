#pragma once

#include <QImage>
#include <QObject>
#include <QPointer>
#include <QtQml/qqmlregistration.h>

// Shows the frames of one call stream in a VideoOutput: the view hands over its videoSink (a
// QVideoSink, fed through the media library), the call service feeds frames or clears it. Lives
// for the whole run.
class CallVideoRenderer : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("owned by CallService")
    Q_PROPERTY(QObject *videoSink READ videoSink WRITE setVideoSink NOTIFY videoSinkChanged)
    Q_PROPERTY(bool hasFrame READ hasFrame NOTIFY hasFrameChanged)

public:
    explicit CallVideoRenderer(QObject *parent = nullptr) : QObject(parent) { }

    QObject *videoSink() const { return _sink; }
    void setVideoSink(QObject *sink);
    bool hasFrame() const { return _hasFrame; }
    qint64 framesShown() const { return _frames; }

    void showFrame(const QImage &frame);
    // Shows nothing.
    void clear();

signals:
    void videoSinkChanged();
    void hasFrameChanged();

private:
    QPointer<QObject> _sink;
    bool _hasFrame = false;
    qint64 _frames = 0;
};
