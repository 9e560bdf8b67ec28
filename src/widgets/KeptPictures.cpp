/*
 * Serves files kept on disk to QML as decoded images through an asynchronous image provider.
 * pathOfId turns a request id back into a path and shape. DecodeResponse then hands the work to
 * DecodeRun on a two-thread pool, which calls decode and posts the image or an error string back.
 * decode reuses a cached image or waits for a thread already decoding the same key, refuses
 * oversized pictures from their header, reads the rest scaled to cover the shown box and cuts
 * circles. Header verdicts and images share one mutex in Cache.
 */
#include "widgets/KeptPictures.h"

#include <QAtomicInt>
#include <QCache>
#include <QFileInfo>
#include <QImageReader>
#include <QLoggingCategory>
#include <QMutex>
#include <QPainter>
#include <QPainterPath>
#include <QScopeGuard>
#include <QQmlEngine>
#include <QRunnable>
#include <QSet>
#include <QThreadPool>
#include <QUrl>
#include <QWaitCondition>

#include <algorithm>
#include <cmath>

Q_LOGGING_CATEGORY(lcKeptPictures, "quillmere.widgets.pictures", QtWarningMsg)

namespace {

QAtomicInt decodes;

// Decoded pictures by file, its state on disk and the decoded size; cost in KiB.
struct Cache
{
    QMutex mutex;
    // Capacity 32 * 1024 KiB, that is 32 MiB of decoded pixels, since each image is inserted with
    // its size in KiB as cost.
    QCache<QString, QImage> images {32 * 1024};
    // Keys being decoded now: a second request for one waits for the first.
    QSet<QString> decoding;
    QWaitCondition decoded;
    // What each file's header said (too large or not), by the key of the file alone.
    QCache<QString, bool> refused {256};
};

Cache &cache()
{
    static Cache instance;
    return instance;
}

QThreadPool &pool()
{
    // A pool of its own, limited to two threads, so at most two decodes run at once.
    static QThreadPool *threads = [] {
        auto *p = new QThreadPool;
        p->setMaxThreadCount(2);
        return p;
    }();
    return *threads;
}

// The file as it is now: a replaced file is decoded again.
QString fileKey(const QString &path)
{
    // Example: "/p.png|5120|<ms since epoch>"; a new size or modification time misses both caches.
    const QFileInfo info(path);
    return path + QLatin1Char('|') + QString::number(info.size()) + QLatin1Char('|')
        + QString::number(info.lastModified().toMSecsSinceEpoch());
}

bool tooLargeFor(QImageReader &reader)
{
    const QSize size = reader.size();
    if (!size.isValid())
        return false;
    const qint64 pixels = qint64(size.width()) * size.height();
    // Example: 16384 x 16384 = 268,435,456 pixels is the most allowed; 20000 x 15000 = 300,000,000
    // is refused.
    if (pixels > KeptPictures::maxPixels)
        return true;
    // Without scaled decoding the whole picture is made first, within the reader's limit.
    const qint64 limit = qint64(QImageReader::allocationLimit()) * 1024 * 1024;
    // allocationLimit is in MiB and 0 turns it off, hence limit > 0; four bytes a pixel are
    // assumed. With a 128 MiB limit (134,217,728 bytes) a 6000 x 6000 picture needs 144,000,000
    // and is refused when its format cannot decode scaled.
    return !reader.supportsOption(QImageIOHandler::ScaledSize) && limit > 0 && pixels * 4 > limit;
}

class DecodeRun : public QObject, public QRunnable
{
    Q_OBJECT
public:
    DecodeRun(QString path, QSize shown, KeptPictures::Shape shape)
        : _path(std::move(path)), _shown(shown), _shape(shape)
    { }
    void run() override
    {
        const KeptPictures::Decoded decoded = KeptPictures::decode(_path, _shown, _shape);
        emit done(decoded.image,
            decoded.outcome == KeptPictures::Outcome::tooLarge ? QStringLiteral("too large")
                : decoded.image.isNull()                       ? QStringLiteral("unreadable")
                                                               : QString());
    }
signals:
    void done(const QImage &image, const QString &error);

private:
    QString _path;
    QSize _shown;
    KeptPictures::Shape _shape;
};

class DecodeResponse : public QQuickImageResponse
{
    Q_OBJECT
public:
    DecodeResponse(const QString &path, QSize shown, KeptPictures::Shape shape)
    {
        // An id that pathOfId rejects arrives as an empty path; finished is queued so it fires
        // after the constructor returns and the caller can connect.
        if (path.isEmpty()) {
            _error = QStringLiteral("no picture");
            QMetaObject::invokeMethod(this, &QQuickImageResponse::finished, Qt::QueuedConnection);
            return;
        }
        auto *run = new DecodeRun(path, shown, shape);
        run->setAutoDelete(true);
        connect(run, &DecodeRun::done, this,
            [this](const QImage &image, const QString &error) {
                _image = image;
                _error = error;
                emit finished();
            },
            Qt::QueuedConnection);
        pool().start(run);
    }
    QQuickTextureFactory *textureFactory() const override
    {
        return QQuickTextureFactory::textureFactoryForImage(_image);
    }
    QString errorString() const override { return _error; }

private:
    QImage _image;
    QString _error;
};

} // namespace

namespace {

const QString plainShape = QStringLiteral("plain");
const QString circleShape = QStringLiteral("circle");

// The path and shape of a provider id ("<shape>/<path in base64url>"); an empty path for
// anything else.
QString pathOfId(const QString &id, KeptPictures::Shape *shape)
{
    const qsizetype slash = id.indexOf(QLatin1Char('/'));
    const QString name = id.left(slash);
    if (slash < 0 || (name != plainShape && name != circleShape))
        return QString();
    if (shape)
        *shape = name == circleShape ? KeptPictures::Shape::circle : KeptPictures::Shape::plain;
    return QString::fromUtf8(QByteArray::fromBase64(
        id.mid(slash + 1).toLatin1(), QByteArray::Base64UrlEncoding));
}

QImage circleOf(const QImage &picture, QSize shown)
{
    // A zero side of the box follows the other.
    const int side = !shown.isValid()  ? std::min(picture.width(), picture.height())
        : shown.isEmpty()              ? std::max(shown.width(), shown.height())
                                       : std::min(shown.width(), shown.height());
    const QImage covering = picture.scaled(
        side, side, Qt::KeepAspectRatioByExpanding, Qt::SmoothTransformation);
    QImage out(side, side, QImage::Format_ARGB32_Premultiplied);
    out.fill(Qt::transparent);
    QPainter painter(&out);
    painter.setRenderHint(QPainter::Antialiasing);
    QPainterPath round;
    round.addEllipse(QRectF(0, 0, side, side));
    painter.setClipPath(round);
    painter.drawImage(QPointF((side - covering.width()) / 2.0, (side - covering.height()) / 2.0),
        covering);
    painter.end();
    return out;
}

} // namespace

QString KeptPictures::source(const QString &path, Shape shape)
{
    if (path.isEmpty())
        return QString();
    return QStringLiteral("image://%1/%2/%3")
        .arg(QLatin1String(providerId), shape == Shape::circle ? circleShape : plainShape,
            QString::fromLatin1(path.toUtf8().toBase64(QByteArray::Base64UrlEncoding)));
}

QString KeptPictures::pathOf(const QString &source)
{
    const QString prefix = QStringLiteral("image://%1/").arg(QLatin1String(providerId));
    return source.startsWith(prefix) ? pathOfId(source.mid(prefix.size()), nullptr) : QString();
}

void KeptPictures::install(QQmlEngine *engine)
{
    // The check makes the calls after the first add nothing to an engine that has the provider.
    if (engine && !engine->imageProvider(QLatin1String(providerId)))
        engine->addImageProvider(QLatin1String(providerId), new KeptPictures);
}

namespace {

// What the header of the file says, from the cache or from reader (opened on that file).
bool refusedByHeader(const QString &path, QImageReader &reader)
{
    const QString key = fileKey(path);
    Cache &c = cache();
    {
        // The lock is dropped while the header is read, so two threads may both read it; the later
        // insert replaces the same verdict.
        QMutexLocker lock(&c.mutex);
        if (const bool *known = c.refused.object(key))
            return *known;
    }
    const bool refused = tooLargeFor(reader);
    QMutexLocker lock(&c.mutex);
    c.refused.insert(key, new bool(refused));
    return refused;
}

} // namespace

bool KeptPictures::tooLargeToDecode(const QString &path)
{
    QImageReader reader(path);
    return refusedByHeader(path, reader);
}

KeptPictures::Decoded KeptPictures::decode(const QString &path, QSize shown, Shape shape)
{
    Decoded out;
    if (path.isEmpty())
        return out;
    // Any negative side, or both sides zero, means no box and a whole decode: QSize(0,0) and
    // QSize(-1,80) become QSize(), QSize(0,80) stays.
    if (!shown.isValid() || (shown.width() <= 0 && shown.height() <= 0))
        shown = QSize();
    const QString key = fileKey(path) + QLatin1Char('|') + QString::number(shown.width())
        + QLatin1Char('x') + QString::number(shown.height())
        + (shape == Shape::circle ? QStringLiteral("|circle") : QString());
    Cache &c = cache();
    {
        QMutexLocker lock(&c.mutex);
        // Each waiter rechecks after a wake; when the other thread stored nothing, it finds no
        // image and decodes itself.
        while (c.decoding.contains(key))
            c.decoded.wait(&c.mutex);
        if (const QImage *kept = c.images.object(key)) {
            out.image = *kept;
            out.outcome = Outcome::decoded;
            return out;
        }
        c.decoding.insert(key);
    }
    // Runs on every return below, including refusal and failed reads, so waiters are woken for
    // this key.
    const auto release = qScopeGuard([&c, &key] {
        QMutexLocker lock(&c.mutex);
        c.decoding.remove(key);
        c.decoded.wakeAll();
    });
    // One reading of the file, for its header and its picture.
    QImageReader reader(path);
    if (refusedByHeader(path, reader)) {
        qCDebug(lcKeptPictures) << "too large to decode:" << path;
        out.outcome = Outcome::tooLarge;
        return out;
    }
    reader.setAutoTransform(true);
    const QSize stored = reader.size();
    // reader.size() is used as the stored orientation; a 90-degree turn swaps the sides, stored
    // 3000 x 4000 becoming upright 4000 x 3000.
    const bool turned = reader.transformation().testFlag(QImageIOHandler::TransformationRotate90);
    const QSize upright = turned ? stored.transposed() : stored;
    if (shown.isValid() && upright.isValid() && !upright.isEmpty()) {
        // Covers the shown box (a zero side follows the other), never enlarged.
        const double wide = shown.width() > 0 ? double(shown.width()) / upright.width() : 0;
        const double high = shown.height() > 0 ? double(shown.height()) / upright.height() : 0;
        const double cover = std::max(wide, high);
        // Example: upright 4000 x 2000 in a 200 x 200 box gives wide 0.05, high 0.1, cover 0.1 and
        // a scaled size of 400 x 200; a 0 x 100 box gives cover 0.05 and 200 x 100. A cover of 1
        // or more keeps the full size.
        if (cover > 0 && cover < 1)
            reader.setScaledSize(QSize(std::max(1, int(std::ceil(stored.width() * cover))),
                std::max(1, int(std::ceil(stored.height() * cover)))));
    }
    decodes.fetchAndAddRelaxed(1);
    QImage image = reader.read();
    // A failed read keeps the default outcome unreadable and is not cached, so a later request
    // reads again.
    if (image.isNull()) {
        qCDebug(lcKeptPictures) << "cannot decode" << path << reader.errorString();
        return out;
    }
    if (shape == Shape::circle)
        image = circleOf(image, shown);
    out.image = image;
    out.outcome = Outcome::decoded;
    // Declared after release, so this lock is destroyed first and the guard can then take the
    // mutex again.
    QMutexLocker lock(&c.mutex);
    // Cost in KiB, at least 1: a 200 x 200 image at four bytes a pixel is 160,000 bytes, cost 156.
    // QCache does not keep an object costing more than its whole capacity.
    c.images.insert(key, new QImage(std::move(image)), std::max<qsizetype>(1, out.image.sizeInBytes() / 1024));
    return out;
}

int KeptPictures::decodeCount()
{
    return decodes.loadRelaxed();
}

void KeptPictures::clearCache()
{
    Cache &c = cache();
    QMutexLocker lock(&c.mutex);
    // The decoding set is left alone, so decodes under way still finish and insert their results.
    c.images.clear();
    c.refused.clear();
}

QQuickImageResponse *KeptPictures::requestImageResponse(const QString &id, const QSize &requestedSize)
{
    Shape shape = Shape::plain;
    const QString path = pathOfId(id, &shape);
    return new DecodeResponse(path, requestedSize, shape);
}

namespace {

QString keptSource(QQmlEngine *engine, const QString &fileOrPath, KeptPictures::Shape shape)
{
    // The engine that asks serves the source.
    KeptPictures::install(engine);
    if (fileOrPath.startsWith(QLatin1String("file:"))) {
        const QUrl url(fileOrPath);
        return url.isLocalFile() ? KeptPictures::source(url.toLocalFile(), shape) : QString();
    }
    return fileOrPath.startsWith(QLatin1Char('/')) ? KeptPictures::source(fileOrPath, shape)
                                                   : QString();
}

} // namespace

QString KeptPicturesQml::source(const QString &fileOrPath) const
{
    return keptSource(qmlEngine(this), fileOrPath, KeptPictures::Shape::plain);
}

QString KeptPicturesQml::circle(const QString &fileOrPath) const
{
    return keptSource(qmlEngine(this), fileOrPath, KeptPictures::Shape::circle);
}

#include "KeptPictures.moc"
