#pragma once

#include "common/Json.h"
#include "services/SharedMedia.h"
#include "ui/PageNames.h"

#include <QList>
#include <QObject>
#include <QPointer>
#include <QQuickItem>
#include <QSet>
#include <QStringList>
#include <QVariantList>
#include <QtQml/qqmlregistration.h>

#include <optional>

#include <qcoro/qcorotask.h>

// State of the share receive screen: the shared texts and files, the picked
// friends and groups, and the send of every item to every picked conversation
// (files first, then the texts, each text with a link preview when it holds a
// link and previews are on).
class ShareReceivePageState : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QQuickItem *page READ page WRITE setPage NOTIFY pageChanged)
    // The shared items as the view was given them: {kind, content} maps.
    Q_PROPERTY(QVariantList sharedFiles READ sharedFiles WRITE setSharedFiles NOTIFY itemsChanged)
    Q_PROPERTY(QStringList textItems READ textItems NOTIFY itemsChanged)
    Q_PROPERTY(int itemCount READ itemCount NOTIFY itemsChanged)
    Q_PROPERTY(QString title READ title NOTIFY titleChanged)
    Q_PROPERTY(int targetCount READ targetCount NOTIFY selectionChanged)
    Q_PROPERTY(QString sendLabel READ sendLabel NOTIFY sendLabelChanged)
    Q_PROPERTY(bool sending READ sending NOTIFY sendingChanged)
public:
    // A conversation to send to: "P" with a user id, "G" with a local group id.
    struct Target
    {
        QString convType;
        QString chatId;
        bool operator==(const Target &) const = default;
    };

    static constexpr const char *pageFile = PageName::ShareReceivePage;
    // Time-out of one link preview request, in seconds.
    static constexpr int previewTimeoutSeconds = 10;

    explicit ShareReceivePageState(QObject *parent = nullptr);

    QQuickItem *page() const { return _page; }
    void setPage(QQuickItem *page);
    QVariantList sharedFiles() const { return SharedMedia::toVariantList(_items); }
    void setSharedFiles(const QVariantList &values);
    void setItems(const QList<SharedItem> &items);
    QStringList textItems() const { return _textItems; }
    QList<SharedItem> fileItems() const { return _fileItems; }
    int itemCount() const { return int(_items.size()); }
    QString title() const;
    int targetCount() const { return int(_userIds.size() + _groupIds.size()); }
    QString sendLabel() const;
    bool sending() const { return _sending; }
    QList<Target> targets() const;

    // The contact selector's report: replaces both selected lists.
    Q_INVOKABLE void setSelection(const QStringList &userIds, const QStringList &groupIds);
    Q_INVOKABLE void doSend();

    // The first web address in a text, "" when it holds none.
    static QString firstLink(const QString &text);

    // Opens the share screen with the waiting shared items (taking them): in
    // the right-hand panel in the desktop three-column layout, else over the
    // home screen on the root stack. Completes when the screen has closed, at
    // once when nothing waits or the screen cannot be opened (the items wait on).
    static QCoro::Task<> openSharedMedia(QQuickItem *rootStack);

signals:
    void pageChanged();
    void itemsChanged();
    void titleChanged();
    void selectionChanged();
    void sendLabelChanged();
    void sendingChanged();
    // The send ended: true when everything reached every target (tests).
    void finished(bool sent);

private:
    QCoro::Task<> runSend();
    // The link preview for a text, when previews are on and it holds a link.
    QCoro::Task<std::optional<Json>> fetchPreview(QString text);
    // Raises a BridgeError when the file cannot be read or the core refuses it.
    QCoro::Task<> sendFile(SharedItem item, Target target);
    // An empty text when the core took the message, else why not.
    QCoro::Task<QString> sendText(QString text, std::optional<Json> preview, Target target);
    static QString deliveryKey(const char *what, qsizetype index, const Target &target);

    QPointer<QQuickItem> _page;
    QList<SharedItem> _items;
    QList<SharedItem> _fileItems;
    QStringList _textItems;
    QStringList _userIds;
    QStringList _groupIds;
    bool _sending = false;
    // Item and target pairs that have arrived; a retry skips them.
    QSet<QString> _delivered;
};
