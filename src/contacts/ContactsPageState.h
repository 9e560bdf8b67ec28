/*
 * Declares the contacts screen state for QML. Its list getters forward to one PagedUserList, while
 * the two badge flags are its own and share badgesChanged. The page property is handed on to the
 * list and used as the target of every navigation call. The test signals friendsAnswered and
 * applicationsAnswered mark when the asynchronous answers have been handled.
 */
#pragma once

#include "contacts/PagedUserList.h"
#include "common/GlobalEvent.h"

#include <QObject>
#include <QPointer>
#include <QQuickItem>
#include <QtQml/qqmlregistration.h>

#include <qcoro/qcorotask.h>

// State of the contacts screen: the paged, searchable friend list and the dots
// of the header entries.
class ContactsPageState : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QQuickItem *page READ page WRITE setPage NOTIFY pageChanged)
    Q_PROPERTY(UserListModel *model READ model CONSTANT)
    Q_PROPERTY(bool loading READ loading NOTIFY loadingChanged)
    Q_PROPERTY(bool loadingMore READ loadingMore NOTIFY loadingChanged)
    Q_PROPERTY(bool hasMore READ hasMore NOTIFY loadingChanged)
    Q_PROPERTY(QString query READ query NOTIFY queryChanged)
    Q_PROPERTY(bool unreadRequests READ unreadRequests NOTIFY badgesChanged)
    Q_PROPERTY(bool pendingApplications READ pendingApplications NOTIFY badgesChanged)
public:
    // This is the number of friends per page when no search is active. A refresh asks for as many
    // whole pages as the list holds, with a minimum of one.
    static constexpr int pageSize = 500;
    // This caps the single request a search makes; searched results never page further.
    static constexpr int searchLimit = 10000;

    explicit ContactsPageState(QObject *parent = nullptr);

    QQuickItem *page() const { return _page; }
    void setPage(QQuickItem *page);
    UserListModel *model() { return _list.model(); }
    bool loading() const { return _list.loading(); }
    bool loadingMore() const { return _list.loadingMore(); }
    bool hasMore() const { return _list.hasMore(); }
    QString query() const { return _list.query(); }
    // Both badges notify through badgesChanged, so QML rereads the two dots together.
    bool unreadRequests() const { return _unreadRequests; }
    bool pendingApplications() const { return _pendingApplications; }

    // This is synchronous and leaves the dot unchanged on any failure.
    void checkUnreadRequests();
    // The returned task can be dropped. The call sites in this class never await it.
    QCoro::Task<> loadGroupApplications();

    Q_INVOKABLE void onSearchChanged(const QString &text);
    // The view reports that the end of the list is within 200 pixels.
    Q_INVOKABLE void onNearEnd();
    // "create_group", "add_friend" or "scan_qr".
    Q_INVOKABLE void onMenuSelected(const QString &value);
    Q_INVOKABLE void openFriend(const QString &userId);
    Q_INVOKABLE void openNewFriends();
    Q_INVOKABLE void openMyGroups();
    Q_INVOKABLE void openMyGroupApplications();

signals:
    void pageChanged();
    void loadingChanged();
    void queryChanged();
    void badgesChanged();
    // A friends answer was applied or dropped (tests).
    void friendsAnswered();
    void applicationsAnswered();

private:
    QCoro::Task<> openApplications();

    QPointer<QQuickItem> _page;
    PagedUserList _list;
    bool _unreadRequests = false;
    bool _pendingApplications = false;
    // The global event handlers stay registered while this subscription is held.
    GlobalEventSubscription _subscription;
};
