#pragma once

#include "contacts/UserListModel.h"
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
    static constexpr int pageSize = 500;
    static constexpr int searchLimit = 10000;

    explicit ContactsPageState(QObject *parent = nullptr);

    QQuickItem *page() const { return _page; }
    void setPage(QQuickItem *page);
    UserListModel *model() { return &_model; }
    bool loading() const { return _loading; }
    bool loadingMore() const { return _loadingMore; }
    bool hasMore() const { return _hasMore; }
    QString query() const { return _query; }
    bool unreadRequests() const { return _unreadRequests; }
    bool pendingApplications() const { return _pendingApplications; }

    QCoro::Task<> loadFriends(bool reset);
    // Reads the rows held again (whole pages, or every match of the query) and
    // applies them in place, without clearing the list or showing the spinner.
    QCoro::Task<> refreshFriends();
    void checkUnreadRequests();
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
    void onGlobalEvent(const GlobalEvent &event);
    QCoro::Task<> openApplications();

    QPointer<QQuickItem> _page;
    UserListModel _model;
    bool _loading = false;
    bool _loadingMore = false;
    bool _hasMore = true;
    QString _query;
    bool _unreadRequests = false;
    bool _pendingApplications = false;
    // Bumped by every full load: answers of older loads are dropped.
    quint64 _generation = 0;
    // The query changed while a full load was running.
    bool _reloadPending = false;
    bool _refreshing = false;
    // The friends changed while a load or refresh was running.
    bool _refreshPending = false;
    // The view asked for the next page while a refresh was running.
    bool _nextPagePending = false;
    GlobalEventSubscription _subscription;
};
