#pragma once

#include "identity/security/QrCodec.h"

// QrCodec's encoding (libqrencode) and reading (zxing-cpp), in the media library.
namespace QrLibraries {

QrCodec::Matrix encode(const QString &text);
// picture is not null.
QStringList decode(const QImage &picture);

} // namespace QrLibraries
