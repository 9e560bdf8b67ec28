#pragma once

#include <QElapsedTimer>
#include <QObject>
#include <QPointer>
#include <QQuickItem>
#include <QUrl>
#include <QtQml/qqmlregistration.h>

#include <qcoro/qcorotask.h>

#include <memory>

#include "ui/PageNames.h"

class QrCamera;

// State of the QR scanner: the camera's frames and picture files are read for
// QR codes; a user's code opens the user detail screen, a group invitation the
// join preview, in place of the scanner; anything else is refused and scanning
// goes on.
class ScanQrPageState : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QQuickItem *page READ page WRITE setPage NOTIFY pageChanged)
    // The view's VideoOutput: the camera's picture is shown there and its
    // frames are read from its sink.
    Q_PROPERTY(QObject *videoOutput READ videoOutput WRITE setVideoOutput NOTIFY videoOutputChanged)
    Q_PROPERTY(bool processing READ processing NOTIFY processingChanged)
    Q_PROPERTY(bool cameraAvailable READ cameraAvailable NOTIFY cameraChanged)
    Q_PROPERTY(bool cameraActive READ cameraActive NOTIFY cameraChanged)
    Q_PROPERTY(bool torchOn READ torchOn NOTIFY cameraChanged)
    // Whether the running camera has a torch to switch.
    Q_PROPERTY(bool torchAvailable READ torchAvailable NOTIFY cameraChanged)
    // Least time between two camera frames that are read (ms).
    Q_PROPERTY(int frameInterval READ frameInterval WRITE setFrameInterval NOTIFY frameIntervalChanged)
public:
    static constexpr const char *userDetailPage = PageName::UserDetailPage;
    static constexpr const char *joinPreviewPage = PageName::JoinGroupPreviewPage;

    explicit ScanQrPageState(QObject *parent = nullptr);
    ~ScanQrPageState() override;

    QQuickItem *page() const { return _page; }
    void setPage(QQuickItem *page);
    QObject *videoOutput() const { return _videoOutput; }
    void setVideoOutput(QObject *output);
    bool processing() const { return _processing; }
    bool cameraAvailable() const;
    bool cameraActive() const;
    bool torchOn() const;
    bool torchAvailable() const;
    int frameInterval() const { return _frameInterval; }
    void setFrameInterval(int ms);

    // The codes of one camera report: the first counts, unless a code is
    // already being handled.
    void onCodesDetected(const QStringList &texts);
    // The picture button: asks the view for a picture file.
    Q_INVOKABLE void pickFromGallery();
    // The chosen picture (a file: URL or a local path); read for QR codes.
    Q_INVOKABLE void scanPicture(const QUrl &file);
    // The torch button: switches the torch when the running camera has one.
    Q_INVOKABLE void toggleTorch();

    QCoro::Task<> scanPictureFile(QString path);

signals:
    void pageChanged();
    void videoOutputChanged();
    void processingChanged();
    void cameraChanged();
    void frameIntervalChanged();
    // The view opens its picture dialog.
    void imagePickerRequested();
    // A picture file has been read (tests).
    void pictureScanned();

private:
    // Routes one scanned text (see the class comment).
    void handlePayload(const QString &text);
    void setProcessing(bool on);
    void startCamera();
    void onFrame();
    QCoro::Task<> readFrame(QImage image);

    QPointer<QQuickItem> _page;
    QPointer<QObject> _videoOutput;
    bool _processing = false;
    bool _frameBusy = false;
    int _frameInterval = 250;
    QElapsedTimer _sinceFrame;
    std::unique_ptr<QrCamera> _camera;
};
