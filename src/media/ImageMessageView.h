#pragma once

#include <QObject>
#include <QSize>
#include <QString>
#include <QVariantMap>
#include <QtQml/qqmlregistration.h>

#include <functional>

class Message;
class QJSEngine;
class QQmlEngine;

// What the picture of an image message shows, from its asset status and whether its file is on
// disk: the picture, the picture under a progress ring (uploading), a busy box, a placeholder
// with an icon and a caption (some of them fetch the file again on a tap), or a plain box.
class ImageMessageView
{
public:
    enum class Mode { picture, uploading, busy, placeholder, other };
    enum class Icon { none, brokenImage, refresh, imageOutline };

    struct Look
    {
        Mode mode = Mode::other;
        // The displayed file (asset path followed by the content's file_ext); "" when unsafe.
        QString path;
        Icon icon = Icon::none;
        QString caption;
        // A tap asks the core to fetch the file again.
        bool retry = false;
        // A picture (up to 45 % of the window's height) rather than a box of 160.
        bool showsPicture = false;
    };

    using Exists = std::function<bool(const QString &)>;
    static Look lookOf(const Message &message, const QString &currentUserId, const Exists &exists);

    // The picture's box for the bubble: width and height in pixels from the content's size,
    // fitted inside maxWidth × maxHeight and at least minWidth wide; (maxWidth, 160) without a
    // size.
    static QSizeF boxFor(int width, int height, qreal maxWidth, qreal maxHeight, qreal minWidth);
};

// The same for the bubble's view, as the QML singleton ImageMessageView. Made by create(), which
// gives its engine the rounded thumbnails (RoundedThumbnails).
class ImageMessageViewQml : public QObject
{
    Q_OBJECT
    QML_NAMED_ELEMENT(ImageMessageView)
    QML_SINGLETON
public:
    explicit ImageMessageViewQml(QQmlEngine *engine);
    static ImageMessageViewQml *create(QQmlEngine *engine, QJSEngine *);
    // The source of the picture at path decoded at its shown size with corners of radius pixels
    // (of the decoded picture); "" for an empty path.
    Q_INVOKABLE static QString thumbnailSource(const QString &path, int radius);
    // {mode, path, source (file URL or ""), icon, caption, retry, showsPicture}.
    Q_INVOKABLE static QVariantMap look(const QVariant &message);
    Q_INVOKABLE static QSizeF box(int width, int height, qreal maxWidth, qreal maxHeight);
    // The gallery's rule for a picture that scrolls (FullScreenGalleryPageState::isLong).
    Q_INVOKABLE static bool isLong(qreal w, qreal h, qreal viewWidth, qreal screenHeight);
    // The picture's size in pixels as shown (its orientation applied), read from its header;
    // an empty size when the file cannot be read.
    Q_INVOKABLE static QSizeF pixelSize(const QString &path);
};
