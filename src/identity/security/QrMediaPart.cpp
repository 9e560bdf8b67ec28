// The QR codes' part of the media library: libqrencode, zxing-cpp and Qt Multimedia's camera.
#include "identity/security/QrMedia.h"

#include "identity/security/QrCamera.h"
#include "identity/security/QrLibraries.h"
#include "identity/security/QtQrCamera.h"
#include "medialib/MediaPartRegistration.h"

namespace {

class LibraryQrMedia final : public QrMedia
{
public:
    QrCodec::Matrix encodeQr(const QString &text) override { return QrLibraries::encode(text); }
    QStringList decodeQr(const QImage &image) override { return QrLibraries::decode(image); }
    std::unique_ptr<QrCamera> makeQrCamera(QObject *parent) override
    {
        return makeQtQrCamera(parent);
    }
};

const MediaPartRegistration<QrMedia, LibraryQrMedia> qrMediaPart;

} // namespace
