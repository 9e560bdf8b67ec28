/*
 * Drives the QR scanner screen. Setting a video output starts a camera from the media library's QR
 * part, and its frames, spaced by frameInterval, are decoded on a worker thread; chosen picture
 * files are decoded the same way. The first text found is parsed as a payload, which either
 * replaces the page with the user detail or join preview screen or shows a toast. _processing
 * stops frame reading while a code is handled and stays set once the page is replaced. _frameBusy
 * keeps at most one frame decode running.
 */
#include "ScanQrPageState.h"

#include "QrCodec.h"

#include "gen_l10n/L10n.h"
#include "models/QrPayload.h"
#include "ui/Navigation.h"
#include "ui/Toast.h"

#include "identity/security/QrCamera.h"
#include "identity/security/QrMedia.h"
#include "medialib/MediaModule.h"

#include <QImage>
#include <QtConcurrent/QtConcurrentRun>

#include <qcoro/qcorofuture.h>

ScanQrPageState::ScanQrPageState(QObject *parent) : QObject(parent) { }

ScanQrPageState::~ScanQrPageState()
{
    if (_camera)
        _camera->stop();
}

void ScanQrPageState::setPage(QQuickItem *page)
{
    if (_page == page)
        return;
    _page = page;
    emit pageChanged();
}

void ScanQrPageState::setVideoOutput(QObject *output)
{
    if (_videoOutput == output)
        return;
    _videoOutput = output;
    emit videoOutputChanged();
    // Setting the output is what starts the camera, and a later output change does not restart an
    // existing camera.
    startCamera();
}

bool ScanQrPageState::cameraAvailable() const
{
    // False before a camera has started, when no device exists, and once the camera has reported
    // an error.
    return _camera != nullptr && !_camera->hasFailed();
}

bool ScanQrPageState::cameraActive() const
{
    return _camera && _camera->isActive();
}

bool ScanQrPageState::torchOn() const
{
    return _camera && _camera->torchOn();
}

bool ScanQrPageState::torchAvailable() const
{
    return _camera && _camera->torchAvailable();
}

void ScanQrPageState::setFrameInterval(int ms)
{
    // Negative values are ignored. A value of 0 lets every frame through whenever nothing is busy.
    if (_frameInterval == ms || ms < 0)
        return;
    _frameInterval = ms;
    emit frameIntervalChanged();
}

void ScanQrPageState::setProcessing(bool on)
{
    if (_processing == on)
        return;
    _processing = on;
    emit processingChanged();
}

void ScanQrPageState::startCamera()
{
    if (_camera || !_videoOutput)
        return;
    // The camera is made without a parent and owned by _camera. If start fails, it is discarded
    // and _camera stays null, so a later setVideoOutput with another output tries again.
    std::unique_ptr<QrCamera> camera = mediaPart<QrMedia>().makeQrCamera(nullptr);
    if (!camera->start(_videoOutput.data()))
        return;
    _camera = std::move(camera);
    connect(_camera.get(), &QrCamera::changed, this, &ScanQrPageState::cameraChanged);
    connect(_camera.get(), &QrCamera::frameArrived, this, &ScanQrPageState::onFrame);
    emit cameraChanged();
}

void ScanQrPageState::onFrame()
{
    // Frames that arrive while a code is handled or a decode runs are dropped, not queued.
    if (_processing || _frameBusy)
        return;
    // With the default 250 ms, a frame 100 ms after the last read one is skipped. _sinceFrame is
    // invalid before the first read, so that first frame always passes.
    if (_sinceFrame.isValid() && _sinceFrame.elapsed() < _frameInterval)
        return;
    QImage image = _camera->latestFrame();
    if (image.isNull())
        return;
    // The timer restarts only when a frame is actually sent for decoding.
    _sinceFrame.start();
    readFrame(std::move(image));
}

QCoro::Task<> ScanQrPageState::readFrame(QImage image)
{
    // readFrame returns to onFrame at its first co_await. self guards the resumption, since this
    // object may be destroyed while the worker decodes.
    QPointer self(this);
    _frameBusy = true;
    // The future is a named local: GCC 12 mishandles temporaries inside co_await.
    QFuture<QStringList> reading
        = QtConcurrent::run([image = std::move(image)] { return QrCodec::decode(image); });
    const QStringList texts = co_await reading;
    if (!self)
        co_return;
    _frameBusy = false;
    onCodesDetected(texts);
}

void ScanQrPageState::onCodesDetected(const QStringList &texts)
{
    // An empty first text drops the whole report, even if later texts are non-empty.
    if (texts.isEmpty() || texts.first().isEmpty() || _processing)
        return;
    setProcessing(true);
    handlePayload(texts.first());
}

void ScanQrPageState::handlePayload(const QString &text)
{
    const std::optional<QrPayload> payload = parseQrPayload(text);
    // An unreadable payload shows a toast and clears the flag, so the next frames are read again.
    if (!payload) {
        showInfoToast(_page, L10n::instance().tr().unrecognizedQrCode());
        setProcessing(false);
        return;
    }
    // The scanner leaves: the flag stays set so that no later frame routes again.
    PageSpec spec;
    // Any payload that is not a user payload is read as a group invitation, whose raw JSON becomes
    // the preview's link text. The user page gets an empty name.
    if (const auto *user = std::get_if<UserQrPayload>(&*payload)) {
        spec.component = QString::fromLatin1(userDetailPage);
        spec.properties = {{QStringLiteral("userId"), user->userId}, {QStringLiteral("name"), QString()}};
    } else {
        spec.component = QString::fromLatin1(joinPreviewPage);
        spec.properties
            = {{QStringLiteral("linkText"), std::get<GroupInviteQrPayload>(*payload).rawJson()}};
    }
    Navigation::replacePage(_page, spec);
}

void ScanQrPageState::pickFromGallery()
{
    emit imagePickerRequested();
}

void ScanQrPageState::scanPicture(const QUrl &file)
{
    // A URL that is not a local file is passed on in its full string form. An empty path is
    // ignored without a toast.
    const QString path = file.isLocalFile() ? file.toLocalFile() : file.toString();
    if (path.isEmpty())
        return;
    scanPictureFile(path);
}

QCoro::Task<> ScanQrPageState::scanPictureFile(QString path)
{
    QPointer self(this);
    // The path is captured by value, so the worker thread holds its own copy.
    QFuture<QStringList> reading = QtConcurrent::run([path] { return QrCodec::decodeFile(path); });
    const QStringList texts = co_await reading;
    if (!self)
        co_return;
    if (!texts.isEmpty() && !texts.first().isEmpty()) {
        // A chosen picture counts even while a camera code is being handled.
        setProcessing(true);
        handlePayload(texts.first());
    } else {
        showInfoToast(_page, L10n::instance().tr().noQrCodeFound());
    }
    // self is checked again after handlePayload, which replaces the page. pictureScanned fires
    // whether or not a code was found.
    if (self)
        emit pictureScanned();
}

void ScanQrPageState::toggleTorch()
{
    if (_camera)
        _camera->toggleTorch();
}
