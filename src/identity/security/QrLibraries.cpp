/*
 * Turns text into a QR module matrix with libqrencode and reads QR codes out of pictures with
 * zxing-cpp. Both functions keep no state between calls.
 */
#include "identity/security/QrLibraries.h"

#include <QStringDecoder>

// Texts as UTF-8 std::string.
#define ZX_USE_UTF8
#include <ZXing/ReadBarcode.h>
#include <qrencode.h>

#include <memory>

namespace QrLibraries {

QrCodec::Matrix encode(const QString &text)
{
    QrCodec::Matrix m;
    const QByteArray bytes = text.toUtf8();
    // An empty or NUL-holding text gives a Matrix with only error set, so callers must check error
    // before using width or dark.
    if (bytes.isEmpty()) {
        m.error = QStringLiteral("empty text");
        return m;
    }
    // The string entry point stops at a NUL byte; such a text would be cut.
    if (bytes.contains('\0')) {
        m.error = QStringLiteral("text holds a NUL character");
        return m;
    }
    // Version 0 lets the library pick the smallest symbol that fits. Any null result is reported
    // as too long, and the unique_ptr frees the code on every return.
    const std::unique_ptr<QRcode, decltype(&QRcode_free)> code(
        QRcode_encodeString(bytes.constData(), 0, QR_ECLEVEL_L, QR_MODE_8, 1), &QRcode_free);
    if (!code) {
        m.error = QStringLiteral("text too long for a QR code");
        return m;
    }
    m.version = code->version;
    m.width = code->width;
    // dark is row-major with width × width entries, and bit 0 of each library byte marks a dark
    // module. For example, a width of 21 gives 441 entries.
    m.dark.resize(qsizetype(code->width) * code->width);
    for (qsizetype i = 0; i < m.dark.size(); ++i)
        m.dark[i] = (code->data[i] & 1) != 0;
    return m;
}

QStringList decode(const QImage &picture)
{
    // Grayscale8 gives the one-byte-per-pixel layout that the Lum view declares. bytesPerLine is
    // passed because rows may be padded.
    const QImage gray = picture.convertToFormat(QImage::Format_Grayscale8);
    const ZXing::ImageView view(
        gray.constBits(), gray.width(), gray.height(), ZXing::ImageFormat::Lum,
        int(gray.bytesPerLine()));
    ZXing::DecodeHints hints;
    hints.setFormats(ZXing::BarcodeFormat::QRCode);
    hints.setTryHarder(true);
    hints.setTryRotate(true);
    QStringList texts;
    for (const ZXing::Result &result : ZXing::ReadBarcodes(view, hints)) {
        if (!result.isValid())
            continue;
        const ZXing::ByteArray &raw = result.bytes();
        const QByteArray bytes(reinterpret_cast<const char *>(raw.data()), qsizetype(raw.size()));
        // The raw bytes are first tried as strict UTF-8, and the library's own text is used when
        // they are not valid UTF-8. Invalid results are skipped, so the list can be empty.
        QStringDecoder utf8(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
        QString text = utf8.decode(bytes);
        if (utf8.hasError())
            text = QString::fromStdString(result.text());
        texts << text;
    }
    return texts;
}

} // namespace QrLibraries
