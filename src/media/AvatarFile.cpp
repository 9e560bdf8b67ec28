/*
 * Reads a picture, bounds its size, flattens any transparency and writes it as a JPEG. It stops at
 * the first failure and reports the reader's, directory's or writer's error.
 */
#include "media/AvatarFile.h"

#include <QDateTime>
#include <QImage>
#include <QImageReader>
#include <QImageWriter>
#include <QPainter>

QString preparedAvatarFile(const QString &path, QTemporaryDir &dir, const QString &namePrefix,
    int maxSide, int quality, QString *errorText)
{
    QImageReader reader(path);
    // Applies the orientation recorded in the file, so the prepared picture is upright.
    reader.setAutoTransform(true);
    QImage image = reader.read();
    if (image.isNull()) {
        *errorText = reader.errorString();
        return {};
    }
    // Scaling into a maxSide square keeps the aspect ratio: 4000x2000 with maxSide 512 becomes
    // 512x256.
    if (image.width() > maxSide || image.height() > maxSide)
        image = image.scaled(maxSide, maxSide, Qt::KeepAspectRatio, Qt::SmoothTransformation);
    // Pictures with transparency get a white ground, not black.
    if (image.hasAlphaChannel()) {
        QImage flat(image.size(), QImage::Format_RGB32);
        flat.fill(Qt::white);
        QPainter(&flat).drawImage(0, 0, image);
        image = flat;
    }
    if (!dir.isValid()) {
        *errorText = dir.errorString();
        return {};
    }
    // The millisecond stamp keeps successive preparations in the same dir from reusing one name.
    const QString out = dir.filePath(
        QStringLiteral("%1-%2.jpg").arg(namePrefix).arg(QDateTime::currentMSecsSinceEpoch()));
    QImageWriter writer(out, "jpeg");
    writer.setQuality(quality);
    if (!writer.write(image)) {
        *errorText = writer.errorString();
        return {};
    }
    return out;
}
