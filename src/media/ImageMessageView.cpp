/*
 * Decides how an image message's bubble looks and how large its box is. lookOf turns the message's
 * asset status, whether its file is on disk and whether it is too large to decode into a Look; the
 * last two come in as predicates. ImageMessageViewQml::look gives it a real file check and
 * KeptPictures::tooLargeToDecode, then turns the Look into a QVariantMap with string names for
 * QML. boxFor fits the content's size into the bubble's limits. The singleton's constructor
 * installs the rounded-thumbnail provider on its engine, so the URLs from thumbnailSource resolve.
 */
#include "media/ImageMessageView.h"

#include "models/Global.h"
#include "gen_l10n/L10n.h"
#include "services/AssetService.h"
#include "media/RoundedThumbnails.h"
#include "media/viewer/FullScreenGalleryPageState.h"
#include "models/Message.h"
#include "widgets/KeptPictures.h"

#include <QFileInfo>
#include <QImageReader>
#include <QLoggingCategory>
#include <QSizeF>
#include <QUrl>

Q_LOGGING_CATEGORY(lcImageView, "quillmere.media.image", QtWarningMsg)

namespace {

// Icon::none gives the empty string, which QML can test as "no icon".
QString iconName(ImageMessageView::Icon icon)
{
    switch (icon) {
    case ImageMessageView::Icon::brokenImage: return QStringLiteral("broken_image");
    case ImageMessageView::Icon::refresh: return QStringLiteral("refresh");
    case ImageMessageView::Icon::imageOutline: return QStringLiteral("image_outline");
    case ImageMessageView::Icon::none: break;
    }
    return QString();
}

// Mode::other gives "other", the same value look() returns for a value that is not a Message.
QString modeName(ImageMessageView::Mode mode)
{
    switch (mode) {
    case ImageMessageView::Mode::picture: return QStringLiteral("picture");
    case ImageMessageView::Mode::uploading: return QStringLiteral("uploading");
    case ImageMessageView::Mode::busy: return QStringLiteral("busy");
    case ImageMessageView::Mode::placeholder: return QStringLiteral("placeholder");
    case ImageMessageView::Mode::other: break;
    }
    return QStringLiteral("other");
}

} // namespace

// When the file is missing, the user's own message becomes a broken-image placeholder without
// retry, and another sender's becomes a tap-to-fetch placeholder with retry set.
ImageMessageView::Look ImageMessageView::lookOf(const Message &message,
    const QString &currentUserId, const Exists &exists, const Exists &tooLarge)
{
    const AppLocalizations &tr = L10n::instance().tr();
    const QString ext = message.parsedContent().image.fileExt;
    Look look;
    // An extension from the content that is not a plain one never reaches the disk.
    look.path = AssetService::isSafeExtension(ext) ? message.localFilePathWithSuffix(ext) : QString();
    // An empty currentUserId never counts as mine, even against an empty senderId.
    const bool mine = !currentUserId.isEmpty() && message.senderId == currentUserId;
    const Message::AssetStatus status = message.assetStatus;
    // exists is called only for a non-empty path, so an unsafe extension counts as "no file"
    // without touching the disk.
    const bool fileThere = !look.path.isEmpty() && exists(look.path);

    const auto broken = [&] {
        look.mode = Mode::placeholder;
        look.icon = Icon::brokenImage;
        look.caption = tr.imageLoadFailed();
    };
    const auto fetchAgain = [&] {
        look.mode = Mode::placeholder;
        look.icon = Icon::refresh;
        look.caption = tr.downloadFailedTapToRetry();
        look.retry = true;
    };

    using Status = Message::AssetStatus;
    switch (status) {
    case Status::Uploading:
        // Without a usable path there is nothing to draw under the progress ring, so a busy box is
        // shown instead.
        look.mode = look.path.isEmpty() ? Mode::busy : Mode::uploading;
        break;
    case Status::Done:
        if (fileThere) {
            look.mode = Mode::picture;
        } else {
            qCDebug(lcImageView) << "image file missing under done";
            mine ? broken() : fetchAgain();
        }
        break;
    case Status::Downloading:
        look.mode = Mode::busy;
        break;
    case Status::Failed:
        if (mine && fileThere) {
            look.mode = Mode::picture;
        } else if (!mine && message.assetWaitsForSpace()) {
            fetchAgain();
            look.icon = Icon::imageOutline;
            look.caption = tr.notDownloadedLowDiskSpace();
        } else {
            mine ? broken() : fetchAgain();
        }
        break;
    case Status::None:
        look.mode = Mode::placeholder;
        look.icon = Icon::imageOutline;
        look.caption = tr.tapToDownload();
        look.retry = true;
        break;
    case Status::Compressing:
    case Status::Other:
        look.mode = Mode::other;
        break;
    }
    // Computed apart from mode: a Done message whose file is missing still gets true here when
    // assetFileId is set, so its box keeps the picture's size.
    look.showsPicture = !message.assetFileId.isEmpty()
        && (status == Status::Done || status == Status::Uploading
            || (status == Status::Failed && mine));
    // tooLarge may be an empty std::function and is tested before the call. This applies only when
    // the picture would be drawn, and it also clears retry and showsPicture.
    if (look.mode == Mode::picture && tooLarge && tooLarge(look.path)) {
        look.mode = Mode::placeholder;
        look.icon = Icon::brokenImage;
        look.caption = tr.imageTooLargeToShow();
        look.retry = false;
        look.showsPicture = false;
    }
    return look;
}

// Example: 2000×1000 in 300×400 with minWidth 100 gives w 300, h 150. For 500×2000 it gives w 300,
// h 1200, which exceeds 400, so h becomes 400 and w becomes 100.
QSizeF ImageMessageView::boxFor(int width, int height, qreal maxWidth, qreal maxHeight, qreal minWidth)
{
    // A missing or zero dimension would divide by zero below, so a fixed-height box is used
    // instead.
    if (width < 1 || height < 1 || maxWidth <= 0 || maxHeight <= 0)
        return QSizeF(std::max(maxWidth, minWidth), 160);
    qreal w = std::min<qreal>(width, maxWidth);
    qreal h = w * height / width;
    if (h > maxHeight) {
        h = maxHeight;
        w = h * width / height;
    }
    // minWidth can widen a very narrow picture beyond its aspect ratio; the height is kept.
    return QSizeF(std::max(w, minWidth), h);
}

ImageMessageViewQml::ImageMessageViewQml(QQmlEngine *engine) : QObject(nullptr)
{
    // install adds the provider only when the engine has none under that id.
    RoundedThumbnails::install(engine);
}

ImageMessageViewQml *ImageMessageViewQml::create(QQmlEngine *engine, QJSEngine *)
{
    return new ImageMessageViewQml(engine);
}

QString ImageMessageViewQml::thumbnailSource(const QString &path, int radius)
{
    return RoundedThumbnails::source(path, radius);
}

QVariantMap ImageMessageViewQml::look(const QVariant &message)
{
    // Anything that is not a Message gets a map with only the mode.
    if (!message.canConvert<Message>())
        return {{QStringLiteral("mode"), QStringLiteral("other")}};
    const ImageMessageView::Look look = ImageMessageView::lookOf(message.value<Message>(),
        Global::currentUserId, [](const QString &path) { return QFileInfo(path).isFile(); },
        &KeptPictures::tooLargeToDecode);
    // source is a file URL that a QML Image can load; path stays the plain local path.
    return {{QStringLiteral("mode"), modeName(look.mode)}, {QStringLiteral("path"), look.path},
        {QStringLiteral("source"),
            look.path.isEmpty() ? QString() : QUrl::fromLocalFile(look.path).toString()},
        {QStringLiteral("icon"), iconName(look.icon)}, {QStringLiteral("caption"), look.caption},
        {QStringLiteral("retry"), look.retry}, {QStringLiteral("showsPicture"), look.showsPicture}};
}

QSizeF ImageMessageViewQml::box(int width, int height, qreal maxWidth, qreal maxHeight)
{
    // The QML side always uses a minimum width of 100.
    return ImageMessageView::boxFor(width, height, maxWidth, maxHeight, 100);
}

bool ImageMessageViewQml::isLong(qreal w, qreal h, qreal viewWidth, qreal screenHeight)
{
    return FullScreenGalleryPageState::isLong(w, h, viewWidth, screenHeight);
}

QSizeF ImageMessageViewQml::pixelSize(const QString &path)
{
    if (path.isEmpty())
        return {};
    // QImageReader reads only the header here, so the picture is not decoded.
    QImageReader reader(path);
    reader.setAutoTransform(true);
    QSize size = reader.size();
    // size() gives the stored size. With a 90° turn, 4000×3000 stored is reported as 3000×4000,
    // the size as shown.
    if (size.isValid() && (reader.transformation() & QImageIOHandler::TransformationRotate90))
        size.transpose();
    return size.isValid() ? QSizeF(size) : QSizeF();
}
