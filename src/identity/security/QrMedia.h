#pragma once

#include "identity/security/QrCodec.h"

#include <QImage>
#include <QString>
#include <QStringList>

#include <memory>

class QObject;
class QrCamera;

// The QR codes' part of the media library: drawing, reading pictures, and the camera.
class QrMedia
{
public:
    static constexpr char mediaPartName[] = "qr";

    virtual ~QrMedia() = default;
    virtual QrCodec::Matrix encodeQr(const QString &text) = 0;
    virtual QStringList decodeQr(const QImage &image) = 0;
    virtual std::unique_ptr<QrCamera> makeQrCamera(QObject *parent) = 0;
};
