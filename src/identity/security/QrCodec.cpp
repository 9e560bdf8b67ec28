#include "QrCodec.h"

#include <QImageReader>
#include <QStringDecoder>

// Texts as UTF-8 std::string.
#define ZX_USE_UTF8
#include <ZXing/ReadBarcode.h>
#include <qrencode.h>

#include <memory>

namespace QrCodec {

Matrix encode(const QString &text)
{
    Matrix m;
    const QByteArray bytes = text.toUtf8();
    if (bytes.isEmpty()) {
        m.error = QStringLiteral("empty text");
        return m;
    }
    // The string entry point stops at a NUL byte; such a text would be cut.
    if (bytes.contains('\0')) {
        m.error = QStringLiteral("text holds a NUL character");
        return m;
    }
    const std::unique_ptr<QRcode, decltype(&QRcode_free)> code(
        QRcode_encodeString(bytes.constData(), 0, QR_ECLEVEL_L, QR_MODE_8, 1), &QRcode_free);
    if (!code) {
        m.error = QStringLiteral("text too long for a QR code");
        return m;
    }
    m.version = code->version;
    m.width = code->width;
    m.dark.resize(qsizetype(code->width) * code->width);
    for (qsizetype i = 0; i < m.dark.size(); ++i)
        m.dark[i] = (code->data[i] & 1) != 0;
    return m;
}

QImage render(const Matrix &matrix, int size, int margin)
{
    const int inner = size - 2 * margin;
    if (!matrix.isValid() || margin < 0 || inner < matrix.width)
        return {};
    QImage image(size, size, QImage::Format_Grayscale8);
    image.fill(255);
    const int n = matrix.width;
    // Edge k of the grid sits at margin + round(k * inner / n).
    auto edge = [&](int k) { return margin + int((qint64(k) * inner * 2 + n) / (2 * n)); };
    for (int y = 0; y < n; ++y) {
        const int top = edge(y), bottom = edge(y + 1);
        for (int x = 0; x < n; ++x) {
            if (!matrix.at(x, y))
                continue;
            const int left = edge(x), right = edge(x + 1);
            for (int py = top; py < bottom; ++py) {
                uchar *row = image.scanLine(py);
                std::fill(row + left, row + right, uchar(0));
            }
        }
    }
    return image;
}

QImage render(const QString &text, int size, int margin)
{
    return render(encode(text), size, margin);
}

QStringList decode(const QImage &picture)
{
    if (picture.isNull())
        return {};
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
        QStringDecoder utf8(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
        QString text = utf8.decode(bytes);
        if (utf8.hasError())
            text = QString::fromStdString(result.text());
        texts << text;
    }
    return texts;
}

QStringList decodeFile(const QString &path)
{
    QImageReader reader(path);
    reader.setAutoTransform(true);
    return decode(reader.read());
}

} // namespace QrCodec
