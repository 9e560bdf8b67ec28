/*
 * Hands encoding and decoding to the QrMedia part of the media module; render paints a matrix into
 * a grayscale image itself.
 */
#include "QrCodec.h"

#include "identity/security/QrMedia.h"
#include "medialib/MediaModule.h"

#include <QImageReader>

namespace QrCodec {

Matrix encode(const QString &text)
{
    return mediaPart<QrMedia>().encodeQr(text);
}

QImage render(const Matrix &matrix, int size, int margin)
{
    const int inner = size - 2 * margin;
    // A null image unless every module gets at least one pixel inside the margins.
    if (!matrix.isValid() || margin < 0 || inner < matrix.width)
        return {};
    QImage image(size, size, QImage::Format_Grayscale8);
    image.fill(255);
    const int n = matrix.width;
    // Edge k of the grid sits at margin + round(k * inner / n).
    auto edge = [&](int k) { return margin + int((qint64(k) * inner * 2 + n) / (2 * n)); };
    // Example: inner 100, n 21: edge(1) is margin + 221/42 = margin + 5, edge(2) is margin + 10,
    // and edge(3) is margin + 14, so modules are 4 or 5 pixels wide.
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
    return mediaPart<QrMedia>().decodeQr(picture);
}

QStringList decodeFile(const QString &path)
{
    QImageReader reader(path);
    // Applies the file's orientation tag, so a rotated photo is decoded upright; a failed read
    // gives a null image, which decode turns into an empty list.
    reader.setAutoTransform(true);
    return decode(reader.read());
}

} // namespace QrCodec
