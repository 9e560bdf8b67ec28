/*
 * Drives the blocked users screen. A paged list fetches blocked users by offset and limit into a
 * user list model. It loads from the start on construction and is extended when the view nears the
 * end. Unblocking one row and unblocking a confirmed selection share one coroutine: it marks the
 * rows busy, calls batch unblock, and on success removes the rows, leaves select mode for a batch
 * and loads more if the list emptied. The model's selection and count changes are both forwarded
 * as selectionChanged.
 */
#include "contacts/BlockedUsersPageState.h"

#include "gen_l10n/L10n.h"
#include "libso/HandlerAsync.h"
#include "libso/api/Contacts.h"
#include "ui/Toast.h"

BlockedUsersPageState::BlockedUsersPageState(QObject *parent)
    : QObject(parent)
    , _list({[](int offset, int limit, const QString &) {
                 return CoreApi::Contacts::blockedUsersPaged({offset, limit});
             },
          pageSize})
{
    UserListModel &model = *_list.model();
    connect(
        &model, &UserListModel::selectionChanged, this, &BlockedUsersPageState::selectionChanged);
    connect(&model, &UserListModel::countChanged, this, &BlockedUsersPageState::selectionChanged);
    connect(&_list, &PagedUserList::loadingChanged, this, &BlockedUsersPageState::loadingChanged);
    connect(&_list, &PagedUserList::answered, this, &BlockedUsersPageState::answered);
    _list.load(true);
}

void BlockedUsersPageState::setPage(QQuickItem *page)
{
    if (_page == page)
        return;
    _page = page;
    _list.setPage(page);
    emit pageChanged();
}

QString BlockedUsersPageState::unblockConfirmText() const
{
    return L10n::instance().tr().unblockUsersConfirm(selectedCount());
}

void BlockedUsersPageState::onNearEnd()
{
    _list.nearEnd();
}

void BlockedUsersPageState::unblockOne(const QString &userId)
{
    if (_list.model()->isBusy(userId))
        return;
    runUnblock({userId}, false);
}

void BlockedUsersPageState::unblockSelected()
{
    if (_list.model()->selection().isEmpty())
        return;
    _confirmPending = true;
    emit unblockConfirmationRequested();
}

void BlockedUsersPageState::answerUnblockSelected(bool confirmed)
{
    // std::exchange clears the pending flag first, so each confirmation request is answered at
    // most once. An answer with no preceding unblockSelected does nothing.
    if (!std::exchange(_confirmPending, false) || !confirmed || _list.model()->selection().isEmpty())
        return;
    // The selection is passed by value, so later selection changes do not alter which users this
    // call unblocks.
    runUnblock(_list.model()->selection(), true);
}

QCoro::Task<> BlockedUsersPageState::runUnblock(QStringList ids, bool batch)
{
    for (const QString &id : ids)
        _list.model()->setBusy(id, true);
    QPointer<BlockedUsersPageState> self(this);
    const CoreApi::Contacts::Unblock parameters {ids};
    const Json answer = co_await CoreApi::Contacts::batchUnblock(parameters);
    // If the state was destroyed while awaiting, nothing below runs, and the busy flags are left
    // as they were.
    if (!self)
        co_return;
    for (const QString &id : ids)
        _list.model()->setBusy(id, false);
    RespData<Json> resp = RespData<Json>::read(answer, RespConvert::json);
    if (!resp.isSuccess()) {
        showErrorToast(_page, resp.userText(L10n::instance().tr().pleaseTryAgainLater()));
    } else {
        const QSet<QString> gone(ids.begin(), ids.end());
        _list.model()->removeUsers(gone);
        // Deselecting the removed ids keeps the selection from naming users who are no longer in
        // the list.
        for (const QString &id : ids)
            _list.model()->setSelected(id, false);
        // A single-row unblock keeps select mode and the rest of the selection untouched.
        if (batch && _selectMode) {
            _selectMode = false;
            _list.model()->clearSelection();
            emit selectionChanged();
        }
        showInfoToast(_page, L10n::instance().tr().unblockedSuccessfully());
        afterRemoval();
    }
    emit answered();
}

void BlockedUsersPageState::afterRemoval()
{
    // Nothing left to scroll: without this the remaining blocked users could
    // never be reached and the screen would claim there are none.
    if (_list.model()->count() == 0 && _list.hasMore())
        _list.load(false);
}

void BlockedUsersPageState::selectAll()
{
    // This acts as a toggle: when every user is already selected, it clears the selection instead.
    if (allSelected()) {
        _list.model()->clearSelection();
        return;
    }
    for (const UserSimpleInfo &u : _list.model()->users())
        _list.model()->setSelected(u.userId, true);
}

void BlockedUsersPageState::toggleSelectMode()
{
    _selectMode = !_selectMode;
    if (!_selectMode)
        _list.model()->clearSelection();
    emit selectionChanged();
}

void BlockedUsersPageState::toggleRow(const QString &userId)
{
    // Flips this row's membership in the selection; the model's selectionChanged reaches this
    // object's selectionChanged through the connection made in the constructor.
    _list.model()->setSelected(userId, !_list.model()->selection().contains(userId));
}
