/*
 * Runs the banned members screen. start loads the list once into the row model, the user selects
 * rows there, and unblockSelected lifts the bans of the whole selection in one call. The model's
 * selection is the only record of what is picked; its changes are passed on as selectionChanged,
 * which also drives selectedCount. After a successful unblock the selection is cleared and the
 * list is read again.
 */
#include "groups/GroupBannedMembersPageState.h"

#include "gen_l10n/L10n.h"
#include "groups/GroupMemberLoad.h"
#include "libso/RespData.h"
#include "libso/api/Groups.h"
#include "ui/Toast.h"

GroupBannedMembersPageState::GroupBannedMembersPageState(QObject *parent) : QObject(parent)
{
    connect(&_model, &MemberRowModel::selectionChanged, this,
        &GroupBannedMembersPageState::selectionChanged);
}

void GroupBannedMembersPageState::setPage(QQuickItem *page)
{
    if (_page == page)
        return;
    _page = page;
    emit pageChanged();
}

void GroupBannedMembersPageState::start()
{
    // Only the first call loads; retry reads again after a failure.
    if (std::exchange(_started, true))
        return;
    loadBanned();
}

void GroupBannedMembersPageState::retry()
{
    if (!_started || _loading)
        return;
    loadBanned();
}

QCoro::Task<> GroupBannedMembersPageState::loadBanned()
{
    co_await refreshMemberList(this, _loading, _loadError, CoreApi::Groups::bannedMembers,
        _localGroupId, [this](const QList<GroupMemberSimpleInfo> &members) { _model.setMembers(members); });
}

void GroupBannedMembersPageState::toggle(const QString &userId)
{
    _model.setSelected(userId, !_model.isSelected(userId));
}

void GroupBannedMembersPageState::toggleSelectAll()
{
    const QList<GroupMemberSimpleInfo> &all = _model.members();
    // An empty list never counts as all selected, so a tap then falls through to a loop with no
    // rows and changes nothing.
    const bool everyone = !all.isEmpty()
        && std::all_of(all.begin(), all.end(),
            [this](const GroupMemberSimpleInfo &m) { return _model.isSelected(m.userId); });
    if (everyone) {
        _model.clearSelection();
        return;
    }
    for (const GroupMemberSimpleInfo &m : all)
        _model.setSelected(m.userId, true);
}

QString GroupBannedMembersPageState::unblockConfirmText() const
{
    return msg().unblockUsersConfirm(selectedCount());
}

void GroupBannedMembersPageState::unblockSelected()
{
    // _busy keeps a second unblock from starting while one waits, and an empty selection sends
    // nothing.
    if (!_busy && !_model.selection().isEmpty())
        runUnblock();
}

QCoro::Task<> GroupBannedMembersPageState::runUnblock()
{
    QPointer self(this);
    _busy = true;
    const CoreApi::Groups::UnblockMembers parameters {_localGroupId, _model.selection()};
    const Json answer
        = co_await CoreApi::Groups::unblockMembers(parameters);
    if (!self)
        co_return;
    _busy = false;
    const RespData<Json> resp = RespData<Json>::read(answer, RespConvert::json);
    if (!resp.isSuccess()) {
        // On failure the selection stays as it was, so the user can confirm again.
        showErrorToast(_page, resp.userText(msg().pleaseTryAgainLater()));
        emit answered();
        co_return;
    }
    showSuccessToast(_page, msg().unblockedSuccessfully());
    _model.clearSelection();
    co_await loadBanned();
}
