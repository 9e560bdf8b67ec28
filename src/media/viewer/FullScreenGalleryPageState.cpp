/*
 * Holds the full-screen gallery's state: the raw items, a resolved file path for each, the current
 * index clamped to them, and the burn and recall modes. setIsBurn() and setMessageKeys() each
 * start a global-event subscription at most once, and it emits closeRequested when a burned asset
 * or a recalled message matches the gallery. The destructor lifts screen-capture protection only
 * when the burn subscription was started. open() builds the QML page with initial properties and
 * leaves it to the engine under the window's content item.
 */
#include "media/viewer/FullScreenGalleryPageState.h"

#include "models/Message.h"
#include "services/AssetService.h"
#include "platform/ScreenProtector.h"
#include "ui/PageNames.h"
#include "ui/PageRegistry.h"

#include <QDir>
#include <QLoggingCategory>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickWindow>

Q_LOGGING_CATEGORY(lcGallery, "quillmere.media.gallery", QtWarningMsg)

FullScreenGalleryPageState::FullScreenGalleryPageState(QObject *parent) : QObject(parent) { }

FullScreenGalleryPageState::~FullScreenGalleryPageState()
{
    if (_burnSubscription.isActive())
        ScreenProtector::disableScreenshotProtection();
}

QStringList FullScreenGalleryPageState::burnedItems(const QString &payload)
{
    // Parsing runs with exceptions off. Example: ["a","b"] gives {a, b}, non-string entries are
    // skipped, and text that is not a JSON array is taken whole as one identifier.
    const Json parsed = Json::parse(payload.toStdString(), nullptr, false);
    if (!parsed.is_array())
        return payload.isEmpty() ? QStringList() : QStringList {payload};
    QStringList out;
    for (const Json &v : parsed)
        if (v.is_string())
            out << QString::fromStdString(v.get<std::string>());
    return out;
}

void FullScreenGalleryPageState::setItems(const QStringList &items)
{
    _items = items;
    _paths.clear();
    // _paths is rebuilt in the same order and length as _items, so one index serves both.
    for (const QString &item : items)
        _paths << (QDir::isAbsolutePath(item) ? QDir::cleanPath(item)
                                              : AssetService::localFilePath(item));
    emit itemsChanged();
    // The index is clamped again because the list may have shrunk. An index set while _paths was
    // empty has already become 0.
    setCurrentIndex(_currentIndex);
}

void FullScreenGalleryPageState::setCurrentIndex(int index)
{
    // Example: index 7 with three paths becomes 2, and -1 becomes 0.
    const int clamped = _paths.isEmpty() ? 0 : std::clamp(index, 0, int(_paths.size()) - 1);
    if (clamped == _currentIndex)
        return;
    _currentIndex = clamped;
    emit currentIndexChanged();
}

void FullScreenGalleryPageState::setIsBurn(bool on)
{
    if (_isBurn == on)
        return;
    _isBurn = on;
    // Started once; setting isBurn false later leaves the subscription and the protection in
    // place.
    if (on && !_burnSubscription.isActive()) {
        ScreenProtector::enableScreenshotProtection();
        _burnSubscription = listenGlobalEvents(this,
            {onGlobalEvent<GlobalEventType::assetBurned>([this](const QString &payload) {
                for (const QString &burned : burnedItems(payload)) {
                    // Matches the raw items (identifiers), not the resolved paths.
                    if (_items.contains(burned)) {
                        emit closeRequested();
                        return;
                    }
                }
            })});
    }
    // isBurn and canSave notify through itemsChanged.
    emit itemsChanged();
}

void FullScreenGalleryPageState::setMessageKeys(const QStringList &keys)
{
    if (_messageKeys == keys)
        return;
    _messageKeys = keys;
    if (!_messageKeys.isEmpty() && !_recallSubscription.isActive()) {
        _recallSubscription = listenGlobalEvents(this,
            {onGlobalEvent<GlobalEventType::chatMessageNew>([this](const QList<Message> &messages) {
                for (const Message &m : messages) {
                    // A recalled picture is gone from the device: it is not shown or saved.
                    if (m.status == QLatin1String("recalled")
                        && _messageKeys.contains(m.senderId + QLatin1Char(':') + m.clientMessageId)) {
                        emit closeRequested();
                        return;
                    }
                }
            })});
    }
    emit itemsChanged();
}

QString FullScreenGalleryPageState::title() const
{
    if (_paths.size() < 2)
        return QString();
    // Example: index 0 of three pictures gives "1 / 3".
    return QStringLiteral("%1 / %2").arg(_currentIndex + 1).arg(_paths.size());
}

bool FullScreenGalleryPageState::handleKey(int key)
{
    switch (key) {
    case Qt::Key_Right:
        // With no paths, size() - 1 is -1, so nothing moves; the arrows are still reported as
        // handled.
        if (_currentIndex < _paths.size() - 1)
            setCurrentIndex(_currentIndex + 1);
        return true;
    case Qt::Key_Left:
        if (_currentIndex > 0)
            setCurrentIndex(_currentIndex - 1);
        return true;
    case Qt::Key_Escape:
        emit closeRequested();
        return true;
    default:
        return false;
    }
}

void FullScreenGalleryPageState::saveCurrent(QQuickItem *caller)
{
    if (!canSave())
        return;
    // value() gives an empty string if the index is out of range.
    const QString item = _items.value(_currentIndex);
    // A picked file is saved from its own path; a message's picture from its asset.
    if (QDir::isAbsolutePath(item))
        AssetService::saveGalleryImageFile(caller, _paths.value(_currentIndex));
    else
        AssetService::saveGalleryImage(caller, item);
}

bool FullScreenGalleryPageState::isLong(qreal w, qreal h, qreal viewWidth, qreal screenHeight)
{
    // Sides below 1 are raised to 1 so the division cannot be by zero.
    if (w < 1)
        w = 1;
    if (h < 1)
        h = 1;
    // Example: 1000 × 5000 shown at 400 wide is 2000 tall; with a 700 screen the limit is 2016, so
    // it is not long.
    return viewWidth / w * h > 2.88 * screenHeight;
}

void FullScreenGalleryPageState::open(QQuickItem *context, const QStringList &items, int index,
    bool isBurn, const QStringList &messageKeys)
{
    // Without a window or items it does nothing.
    if (!context || !context->window() || items.isEmpty())
        return;
    QQmlEngine *engine = qmlEngine(context);
    if (!engine)
        return;
    QQmlComponent component(engine, PageRegistry::url(QString::fromLatin1(PageName::FullScreenGalleryPage)));
    QVariantMap properties {{QStringLiteral("parent"),
                                QVariant::fromValue(context->window()->contentItem())},
        {QStringLiteral("items"), items}, {QStringLiteral("initialIndex"), index},
        {QStringLiteral("isBurn"), isBurn}, {QStringLiteral("messageKeys"), messageKeys}};
    QObject *gallery = component.createWithInitialProperties(properties);
    if (!gallery) {
        qCWarning(lcGallery) << "the gallery cannot be made:" << component.errorString();
        return;
    }
    // The engine is given ownership and the page hangs under the content item, so nothing here
    // keeps a pointer to it.
    QQmlEngine::setObjectOwnership(gallery, QQmlEngine::JavaScriptOwnership);
    gallery->setParent(context->window()->contentItem());
    // Calls the page's QML open method by name.
    QMetaObject::invokeMethod(gallery, "open");
}

void ImageGalleryOpener::open(QQuickItem *context, const QStringList &items, int index)
{
    FullScreenGalleryPageState::open(context, items, index);
}

void ImageGalleryOpener::openBurn(QQuickItem *context, const QString &assetFileId)
{
    // An empty identifier opens nothing.
    if (!assetFileId.isEmpty())
        FullScreenGalleryPageState::open(context, {assetFileId}, 0, true);
}
