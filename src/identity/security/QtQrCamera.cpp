/*
 * Runs the QR scanner's camera through Qt Multimedia. start builds a capture session around the
 * default video input, shows it in the view's output and keeps the newest frame from the session's
 * sink. Camera activity, torch changes and errors are relayed as changed, and each new frame as
 * frameArrived. latestFrame converts the kept frame on demand.
 */
#include "identity/security/QtQrCamera.h"

#include <QCamera>
#include <QMediaCaptureSession>
#include <QMediaDevices>
#include <QVideoFrame>
#include <QVideoSink>

namespace {

class QtQrCamera final : public QrCamera
{
public:
    using QrCamera::QrCamera;

    bool start(QObject *videoOutput) override
    {
        // A second start while a camera exists does nothing and still reports success.
        if (_camera)
            return true;
        // No camera: the screen simply shows no picture.
        const QCameraDevice device = QMediaDevices::defaultVideoInput();
        if (device.isNull())
            return false;
        _session = std::make_unique<QMediaCaptureSession>();
        _camera = std::make_unique<QCamera>(device);
        _session->setCamera(_camera.get());
        _session->setVideoOutput(videoOutput);
        connect(_camera.get(), &QCamera::activeChanged, this, &QrCamera::changed);
        connect(_camera.get(), &QCamera::torchModeChanged, this, &QrCamera::changed);
        // A camera that cannot be opened counts as none.
        connect(_camera.get(), &QCamera::errorOccurred, this, [this] {
            _failed = true;
            emit changed();
        });
        if (QVideoSink *sink = _session->videoSink()) {
            // Each frame replaces the previous one. A frame that is not read before the next one
            // arrives is lost.
            connect(sink, &QVideoSink::videoFrameChanged, this, [this](const QVideoFrame &frame) {
                _frame = frame;
                emit frameArrived();
            });
        }
        _camera->start();
        return true;
    }

    void stop() override
    {
        // stop keeps the session and camera objects, so a later start returns early instead of
        // building new ones.
        if (_camera)
            _camera->stop();
    }
    bool isActive() const override { return _camera && _camera->isActive(); }
    bool hasFailed() const override { return _failed; }
    bool torchOn() const override { return _camera && _camera->torchMode() == QCamera::TorchOn; }
    bool torchAvailable() const override
    {
        // Reports no torch while the camera is inactive, even if the device has one.
        return isActive() && _camera->isTorchModeSupported(QCamera::TorchOn);
    }
    void toggleTorch() override
    {
        if (!isActive())
            return;
        // Flips between on and off. A mode the device does not support is ignored, and the mode
        // change itself reaches changed through the torchModeChanged connection.
        const QCamera::TorchMode next
            = _camera->torchMode() == QCamera::TorchOn ? QCamera::TorchOff : QCamera::TorchOn;
        if (_camera->isTorchModeSupported(next))
            _camera->setTorchMode(next);
    }
    QImage latestFrame() const override
    {
        // The conversion runs on the caller's thread at each call. A null image means no frame has
        // arrived yet.
        return _frame.isValid() ? _frame.toImage() : QImage();
    }

private:
    std::unique_ptr<QMediaCaptureSession> _session;
    std::unique_ptr<QCamera> _camera;
    QVideoFrame _frame;
    bool _failed = false;
};

} // namespace

std::unique_ptr<QrCamera> makeQtQrCamera(QObject *parent)
{
    return std::make_unique<QtQrCamera>(parent);
}
