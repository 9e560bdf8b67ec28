/*
 * Keeps the QML-facing state of the blocked users screen on top of a PagedUserList. The model and
 * the loading, loadingMore and hasMore getters all read straight from _list, and all three flags
 * share loadingChanged. selectMode, selectedCount, allSelected and unblockConfirmText share
 * selectionChanged, so one emit refreshes every selection binding. Unblocking a selection takes
 * two calls, unblockSelected and then answerUnblockSelected. _confirmPending sits beside the
 * select-mode flag.
 */
#pragma once

#include "contacts/PagedUserList.h"

#include <QObject>
#include <QPointer>
#include <QQuickItem>
#include <QtQml/qqmlregistration.h>

#include <qcoro/qcorotask.h>

// State of the blocked users screen: the paged list, the selection of select
// mode and the unblocking of one row or of the selection.
class BlockedUsersPageState : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QQuickItem *page READ page WRITE setPage NOTIFY pageChanged)
    Q_PROPERTY(UserListModel *model READ model CONSTANT)
    Q_PROPERTY(bool loading READ loading NOTIFY loadingChanged)
    Q_PROPERTY(bool loadingMore READ loadingMore NOTIFY loadingChanged)
    Q_PROPERTY(bool hasMore READ hasMore NOTIFY loadingChanged)
    Q_PROPERTY(bool selectMode READ selectMode NOTIFY selectionChanged)
    Q_PROPERTY(int selectedCount READ selectedCount NOTIFY selectionChanged)
    Q_PROPERTY(bool allSelected READ allSelected NOTIFY selectionChanged)
    Q_PROPERTY(QString unblockConfirmText READ unblockConfirmText NOTIFY selectionChanged)
public:
    static constexpr int pageSize = 200;

    explicit BlockedUsersPageState(QObject *parent = nullptr);

    QQuickItem *page() const { return _page; }
    void setPage(QQuickItem *page);
    UserListModel *model() { return _list.model(); }
    bool loading() const { return _list.loading(); }
    bool loadingMore() const { return _list.loadingMore(); }
    bool hasMore() const { return _list.hasMore(); }
    bool selectMode() const { return _selectMode; }
    // The count is the size of the model's own selection, narrowed to int for QML.
    int selectedCount() const { return int(_list.model()->selection().size()); }
    bool allSelected() const
    {
        // The count check keeps an empty list from reading as all selected: with 0 rows,
        // selectedCount() == count() would be 0 == 0. With 3 rows and 3 selected the result is
        // true.
        return _list.model()->count() > 0 && selectedCount() == _list.model()->count();
    }
    QString unblockConfirmText() const;

    Q_INVOKABLE void onNearEnd();
    Q_INVOKABLE void unblockOne(const QString &userId);
    // Asks for the confirmation; answerUnblockSelected carries the answer.
    Q_INVOKABLE void unblockSelected();
    Q_INVOKABLE void answerUnblockSelected(bool confirmed);
    Q_INVOKABLE void selectAll();
    Q_INVOKABLE void toggleSelectMode();
    Q_INVOKABLE void toggleRow(const QString &userId);

signals:
    void pageChanged();
    void loadingChanged();
    void selectionChanged();
    void unblockConfirmationRequested();
    void answered(); // a load or unblock answer was handled (tests)

private:
    QCoro::Task<> runUnblock(QStringList ids, bool batch);
    void afterRemoval();

    // QPointer turns null when the page item is destroyed, so a stale page is never dereferenced
    // through it.
    QPointer<QQuickItem> _page;
    PagedUserList _list;
    bool _selectMode = false;
    bool _confirmPending = false;
};
