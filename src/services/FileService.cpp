/*
 * Helpers for a conversation's attachments: the two pickers forward to FilePicker,
 * reducedQualityCopy makes a smaller JPEG for sending, and extensionForMime names an inserted
 * picture's extension. The functions keep no shared state.
 */
#include "services/FileService.h"

#include "services/FilePicker.h"

#include <QDateTime>
#include <QDir>
#include <QFileInfo>
#include <QImageReader>
#include <QImageWriter>
#include <QLoggingCategory>
#include <QPainter>
#include <QSaveFile>

Q_LOGGING_CATEGORY(lcFileService, "quillmere.media.files", QtWarningMsg)

QCoro::Task<QList<FileService::PickedFile>> FileService::pickNativeFiles(
    QPointer<QQuickItem> context)
{
    const QStringList paths = co_await FilePicker::pick(context, FilePicker::Mode::files);
    QList<PickedFile> picked;
    for (const QString &path : paths)
        picked << PickedFile {QFileInfo(path).fileName(), path};
    co_return picked;
}

QCoro::Task<FilePicker::Picked> FileService::pickImages(QPointer<QQuickItem> context)
{
    co_return co_await FilePicker::pickWithinLimit(context, FilePicker::Mode::images);
}

QString FileService::reducedQualityCopy(const QString &path, const QString &cacheDir)
{
    QImageReader reader(path);
    // The decoded image gets the orientation its metadata asks for.
    reader.setAutoTransform(true);
    const QByteArray format = reader.format().toLower();
    // GIFs, multi-frame WebPs and unreadable files are sent as they are: a JPEG would keep one
    // frame only.
    if (!reader.canRead() || format == "gif" || (format == "webp" && reader.supportsAnimation()
            && reader.imageCount() > 1)) {
        return path;
    }
    QSize size = reader.size();
    if (!size.isValid())
        return path;
    // A 4000×3000 picture is scaled to 1920×1440, and the decoder produces that size directly;
    // pictures already within 1920 keep their size.
    if (std::max(size.width(), size.height()) > reducedLongestSide) {
        size.scale(reducedLongestSide, reducedLongestSide, Qt::KeepAspectRatio);
        reader.setScaledSize(size);
    }
    QImage image = reader.read();
    if (image.isNull()) {
        qCDebug(lcFileService) << "a picture cannot be decoded for a reduced copy:"
                               << reader.errorString();
        return path;
    }
    // A transparent picture is painted onto white before the JPEG is written.
    if (image.hasAlphaChannel()) {
        // JPEG has no transparency: what was see-through becomes white.
        QImage flat(image.size(), QImage::Format_RGB32);
        flat.fill(Qt::white);
        QPainter(&flat).drawImage(0, 0, image);
        image = flat;
    }
    if (!QDir().mkpath(cacheDir))
        return path;
    // A millisecond timestamp and the first 16 hex digits (8 bytes) of the UTF-8 base name keep
    // copies of different pictures apart.
    const QString target = QDir(cacheDir).filePath(QStringLiteral("reduced_%1_%2.jpg")
            .arg(QDateTime::currentMSecsSinceEpoch())
            .arg(QFileInfo(path).completeBaseName().toUtf8().toHex().left(16)));
    // QSaveFile writes aside and only commit puts the file at target, so a failed write leaves no
    // partial file.
    QSaveFile out(target);
    if (!out.open(QIODevice::WriteOnly))
        return path;
    QImageWriter writer(&out, "jpeg");
    writer.setQuality(reducedJpegQuality);
    if (!writer.write(image) || !out.commit()) {
        qCDebug(lcFileService) << "a reduced copy cannot be written:" << writer.errorString();
        return path;
    }
    // A copy no smaller than the original is removed and the original is sent instead.
    if (QFileInfo(target).size() >= QFileInfo(path).size()) {
        QFile::remove(target);
        return path;
    }
    return target;
}

QString FileService::extensionForMime(const QString &mimeType)
{
    const QString mime = mimeType.toLower();
    if (mime == QLatin1String("image/png"))
        return QStringLiteral(".png");
    if (mime == QLatin1String("image/gif"))
        return QStringLiteral(".gif");
    if (mime == QLatin1String("image/webp"))
        return QStringLiteral(".webp");
    // Any other type, an empty one included, is named as JPEG.
    return QStringLiteral(".jpg");
}
