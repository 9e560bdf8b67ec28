#include "media/RoundedThumbnails.h"

#include "widgets/KeptPictures.h"

#include <QImageReader>
#include <QLoggingCategory>
#include <QPainter>
#include <QPainterPath>
#include <QQmlEngine>

#include <algorithm>
#include <cmath>

Q_LOGGING_CATEGORY(lcThumbnails, "quillmere.media.thumbnails", QtWarningMsg)

RoundedThumbnails::RoundedThumbnails() : QQuickImageProvider(QQuickImageProvider::Image) { }

QString RoundedThumbnails::source(const QString &path, int radius)
{
    if (path.isEmpty())
        return QString();
    // Base64url holds no "/", so the first slash in the id is always the one after the radius.
    const QByteArray encoded = path.toUtf8().toBase64(QByteArray::Base64UrlEncoding);
    return QStringLiteral("image://%1/%2/%3")
        .arg(QLatin1String(providerId))
        .arg(std::max(radius, 0))
        .arg(QString::fromLatin1(encoded));
}

void RoundedThumbnails::install(QQmlEngine *engine)
{
    // Added only once per engine; the engine takes ownership of the provider.
    if (engine && !engine->imageProvider(QLatin1String(providerId)))
        engine->addImageProvider(QLatin1String(providerId), new RoundedThumbnails);
}

QImage RoundedThumbnails::render(const QString &path, QSize size, int radius, QSize *originalSize)
{
    if (originalSize)
        *originalSize = QSize();
    // Never begun on a picture too large to decode.
    if (KeptPictures::tooLargeToDecode(path))
        return QImage();
    QImageReader reader(path);
    reader.setAutoTransform(true);
    QSize stored = reader.size();
    // The reader scales before it turns the picture.
    const bool turned = reader.transformation().testFlag(QImageIOHandler::TransformationRotate90);
    QSize shown = turned ? stored.transposed() : stored;
    if (size.isValid() && !size.isEmpty() && shown.isValid() && !shown.isEmpty()) {
        // Example: a box of 200×200 on a shown 4000×3000 gives cover max(0.05, 0.0667) = 0.0667,
        // so the reader decodes 267×200. Larger boxes never upscale at decode.
        const double cover = std::max(
            double(size.width()) / shown.width(), double(size.height()) / shown.height());
        if (cover < 1) {
            const QSize scaled(std::max(1, int(std::ceil(stored.width() * cover))),
                std::max(1, int(std::ceil(stored.height() * cover))));
            reader.setScaledSize(scaled);
        }
    }
    QImage picture = reader.read();
    if (picture.isNull()) {
        qCDebug(lcThumbnails) << "cannot decode" << path << reader.errorString();
        return QImage();
    }
    if (originalSize)
        *originalSize = shown.isValid() ? shown : picture.size();
    // Without a requested size, the output keeps the decoded size.
    if (!size.isValid() || size.isEmpty())
        size = picture.size();
    // Covers the box, cut around the centre.
    const QImage covering
        = picture.scaled(size, Qt::KeepAspectRatioByExpanding, Qt::SmoothTransformation);
    // The excess of the covering image is split evenly on both sides, so the middle part is kept.
    const QImage cut = covering.copy((covering.width() - size.width()) / 2,
        (covering.height() - size.height()) / 2, size.width(), size.height());
    QImage out(size, QImage::Format_ARGB32_Premultiplied);
    out.fill(Qt::transparent);
    QPainter painter(&out);
    painter.setRenderHint(QPainter::Antialiasing);
    QPainterPath rounded;
    rounded.addRoundedRect(QRectF(QPointF(0, 0), QSizeF(size)), radius, radius);
    painter.setClipPath(rounded);
    painter.drawImage(0, 0, cut);
    painter.end();
    return out;
}

QImage RoundedThumbnails::requestImage(const QString &id, QSize *size, const QSize &requestedSize)
{
    const qsizetype slash = id.indexOf(QLatin1Char('/'));
    bool ok = false;
    // A missing slash, a slash at the start or a radius that is not a number leaves the path
    // empty, and the result is a null image.
    const int radius = slash > 0 ? id.left(slash).toInt(&ok) : 0;
    const QString path = ok ? QString::fromUtf8(QByteArray::fromBase64(
                                  id.mid(slash + 1).toLatin1(), QByteArray::Base64UrlEncoding))
                            : QString();
    QSize original;
    const QImage image = path.isEmpty() ? QImage() : render(path, requestedSize, radius, &original);
    // An empty size goes back when nothing could be rendered.
    if (size)
        *size = image.isNull() ? QSize() : image.size();
    return image;
}
