#pragma once

#include "contacts/UserListModel.h"

#include <QObject>
#include <QPointer>
#include <QQuickItem>

#include <qcoro/qcorotask.h>

#include <functional>

// A list of users read from the core a page at a time ({offset, limit} and,
// when searchable, {query}): full loads, next pages, refreshes in place and
// searches, with answers of older loads dropped. The contacts and the blocked
// users screens show one each.
class PagedUserList : public QObject
{
    Q_OBJECT
public:
    struct Options
    {
        // Asks the core for a page: offset, limit and the query of a searchable list.
        std::function<QCoro::Task<Json>(int offset, int limit, const QString &query)> fetch;
        int pageSize = 200;
        // A search reads every match at once, up to searchLimit.
        int searchLimit = 0;
    };

    explicit PagedUserList(Options options, QObject *parent = nullptr);

    UserListModel *model() { return &_model; }
    const UserListModel *model() const { return &_model; }
    bool loading() const { return _loading; }
    bool loadingMore() const { return _loadingMore; }
    bool hasMore() const { return _hasMore; }
    QString query() const { return _query; }
    // Error toasts are shown over this page.
    void setPage(QQuickItem *page) { _page = page; }

    // A full load (the list cleared first) or the next page.
    QCoro::Task<> load(bool reset);
    // Reads the rows held again (whole pages, or every match of the query) and
    // applies them in place, without clearing the list or showing the spinner.
    QCoro::Task<> refresh();
    // A new query: a full load of its matches.
    void search(const QString &query);
    // The view reports that the end of the list is near.
    void nearEnd();

signals:
    void loadingChanged();
    // An answer was applied or dropped.
    void answered();

private:

    const Options _options;
    QPointer<QQuickItem> _page;
    UserListModel _model;
    bool _loading = false;
    bool _loadingMore = false;
    bool _hasMore = true;
    QString _query;
    // Bumped by every full load and refresh: answers of older ones are dropped.
    quint64 _generation = 0;
    // The query changed while a full load was running.
    bool _reloadPending = false;
    bool _refreshing = false;
    // The list changed while a load or refresh was running.
    bool _refreshPending = false;
    // The view asked for the next page while a refresh was running.
    bool _nextPagePending = false;
};
