#pragma once

#include <QImage>
#include <QObject>

// The QR scanner's camera: the default video input shown in the view's VideoOutput, whose
// latest frame is read on demand. Made by the media library (QrMedia::makeQrCamera).
class QrCamera : public QObject
{
    Q_OBJECT
public:
    using QObject::QObject;

    // Starts the default camera into the VideoOutput; false when this machine has no camera.
    virtual bool start(QObject *videoOutput) = 0;
    virtual void stop() = 0;
    virtual bool isActive() const = 0;
    // The camera could not be opened.
    virtual bool hasFailed() const = 0;
    virtual bool torchOn() const = 0;
    // Whether the running camera has a torch to switch.
    virtual bool torchAvailable() const = 0;
    // Switches the torch of the running camera, when it has one.
    virtual void toggleTorch() = 0;
    // The latest frame as a picture; null when none is valid.
    virtual QImage latestFrame() const = 0;

signals:
    // Active, torch or failure changed.
    void changed();
    void frameArrived();
};
