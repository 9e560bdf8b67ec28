#pragma once

#include <QImage>
#include <QString>
#include <QStringList>
#include <QVector>

// The QR codes of the application: drawn from a text (error correction level
// L, the smallest version that holds the text, 8-bit data for anything that
// is not alphanumeric) and read back from pictures.
namespace QrCodec {

// The modules of one symbol, row by row; empty when the text cannot be encoded.
struct Matrix
{
    int version = 0;
    int width = 0; // modules per side
    QVector<bool> dark; // width * width, true for a dark module
    QString error; // why encoding failed, for diagnostics

    bool isValid() const { return width > 0; }
    bool at(int x, int y) const { return dark[y * width + x]; }
};

Matrix encode(const QString &text);

// The symbol drawn black on white in a square of size pixels with a white
// margin of margin pixels on every side. Module edges fall on whole pixels
// (each module spans the pixels between two rounded edges), so no seam shows
// between modules. A null image when the text cannot be encoded or the size
// leaves less than one pixel per module.
QImage render(const QString &text, int size, int margin);
QImage render(const Matrix &matrix, int size, int margin);

// The texts of the QR codes found in the picture, first found first. Bytes
// that are valid UTF-8 are read as UTF-8, exactly as they were encoded.
QStringList decode(const QImage &image);
// The same for a picture file; empty when the file is no readable picture.
QStringList decodeFile(const QString &path);

} // namespace QrCodec
