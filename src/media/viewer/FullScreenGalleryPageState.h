#pragma once

#include "common/GlobalEvent.h"

#include <QObject>
#include <QPointer>
#include <QQuickItem>
#include <QStringList>
#include <QtQml/qqmlregistration.h>

// The full-screen gallery's state: the items (asset identifiers or absolute paths of picked
// files, mixed), the page shown, its title "n / m", and the keys. The view is FullScreenGalleryPage.qml,
// opened over the whole window by open().
class FullScreenGalleryPageState : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QStringList items READ items WRITE setItems NOTIFY itemsChanged)
    // The file of each item: an absolute path stays, an identifier becomes its asset path.
    Q_PROPERTY(QStringList imagePaths READ imagePaths NOTIFY itemsChanged)
    Q_PROPERTY(int currentIndex READ currentIndex WRITE setCurrentIndex NOTIFY currentIndexChanged)
    // "" with fewer than two pictures.
    Q_PROPERTY(QString title READ title NOTIFY currentIndexChanged)
    Q_PROPERTY(bool canSave READ canSave NOTIFY itemsChanged)
    Q_PROPERTY(bool isBurn READ isBurn WRITE setIsBurn NOTIFY itemsChanged)
    // The message of each item (sender:client message id), when the pictures are messages';
    // a recall of one of them closes the gallery.
    Q_PROPERTY(QStringList messageKeys READ messageKeys WRITE setMessageKeys NOTIFY itemsChanged)

public:
    explicit FullScreenGalleryPageState(QObject *parent = nullptr);
    // A burn gallery lifts the screen-capture protection when it goes.
    ~FullScreenGalleryPageState() override;

    QStringList items() const { return _items; }
    void setItems(const QStringList &items);
    QStringList imagePaths() const { return _paths; }
    int currentIndex() const { return _currentIndex; }
    void setCurrentIndex(int index);
    QString title() const;
    bool isBurn() const { return _isBurn; }
    void setIsBurn(bool on);
    QStringList messageKeys() const { return _messageKeys; }
    void setMessageKeys(const QStringList &keys);
    bool canSave() const { return !_isBurn && !_paths.isEmpty(); }

    // Qt::Key_Right / Key_Left turn the page where there is one; Escape asks to close. Answers
    // whether the key is handled (the arrows always are).
    Q_INVOKABLE bool handleKey(int key);
    Q_INVOKABLE void saveCurrent(QQuickItem *caller);

    // A picture of w × h shown at width viewWidth scrolls when it is taller than 2.88 screens.
    Q_INVOKABLE static bool isLong(qreal w, qreal h, qreal viewWidth, qreal screenHeight);

    // assetBurned's payload (the core's text: a JSON array of file identifiers, or one
    // identifier) as the list of texts it names.
    static QStringList burnedItems(const QString &payload);

    // Opens the gallery over the window of context at index; returns at once.
    static void open(QQuickItem *context, const QStringList &items, int index, bool isBurn = false,
        const QStringList &messageKeys = {});

signals:
    void itemsChanged();
    void currentIndexChanged();
    void closeRequested();

private:
    QStringList _items;
    QStringList _paths;
    int _currentIndex = 0;
    bool _isBurn = false;
    // With isBurn: screen capture is blocked and an assetBurned naming an item closes the gallery.
    GlobalEventSubscription _burnSubscription;
    QStringList _messageKeys;
    GlobalEventSubscription _recallSubscription;
};

// openImageGallery for views, as the QML singleton ImageGallery.
class ImageGalleryOpener : public QObject
{
    Q_OBJECT
    QML_NAMED_ELEMENT(ImageGallery)
    QML_SINGLETON
public:
    using QObject::QObject;
    Q_INVOKABLE static void open(QQuickItem *context, const QStringList &items, int index);
    // A burn-after-reading picture, alone: no save, capture blocked, closed when it burns.
    Q_INVOKABLE static void openBurn(QQuickItem *context, const QString &assetFileId);
};
