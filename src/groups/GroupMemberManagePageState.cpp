/*
 * Backs the member management screen: start reads the whole member list once through
 * refreshMemberList into the row model, search filters it, and toggle and toggleSelectAll change
 * the selection the model keeps. removeSelected sends that selection to the core together with the
 * ban flag. While a removal runs, busy is raised and announced through loadingChanged. A
 * successful removal toasts the count and pops the page.
 */
#include "groups/GroupMemberManagePageState.h"

#include "gen_l10n/L10n.h"
#include "groups/GroupMemberLoad.h"
#include "libso/RespData.h"
#include "libso/api/Groups.h"
#include "ui/Navigation.h"
#include "ui/Toast.h"

GroupMemberManagePageState::GroupMemberManagePageState(QObject *parent) : QObject(parent)
{
    // A member can be picked only when the screen may manage and the member is not the owner;
    // _canManage is read on every check, so a later change of the property applies to the next
    // check.
    _model.setSelectable([this](const GroupMemberSimpleInfo &m) { return _canManage && !m.isOwner(); });
    // Forwarding the model's signal keeps selectedCount and permanentBan bindings current, since
    // both notify through selectionChanged.
    connect(&_model, &MemberRowModel::selectionChanged, this,
        &GroupMemberManagePageState::selectionChanged);
}

void GroupMemberManagePageState::setPage(QQuickItem *page)
{
    if (_page == page)
        return;
    _page = page;
    emit pageChanged();
}

void GroupMemberManagePageState::setPermanentBan(bool ban)
{
    if (_permanentBan == ban)
        return;
    _permanentBan = ban;
    emit selectionChanged();
}

void GroupMemberManagePageState::start()
{
    // std::exchange hands back the old flag, so only the first call reads the list and later calls
    // return at once.
    if (std::exchange(_started, true))
        return;
    loadMembers();
}

void GroupMemberManagePageState::retry()
{
    // Before start, or while a read is still running, this does nothing, so at most one read runs
    // at a time.
    if (!_started || _loading)
        return;
    loadMembers();
}

QCoro::Task<> GroupMemberManagePageState::loadMembers()
{
    // Only a read that works replaces the model's rows; a failed one leaves the shown rows, sets
    // _loadError and shows a toast.
    co_await refreshMemberList(this, _loading, _loadError, _localGroupId,
        [this](const QList<GroupMemberSimpleInfo> &members) { _model.setMembers(members); });
}

void GroupMemberManagePageState::search(const QString &text)
{
    _model.filter(text);
}

void GroupMemberManagePageState::toggle(const QString &userId)
{
    // Only a row that is in the model and selectable flips, so the owner's id or an unknown id
    // changes nothing.
    for (const GroupMemberSimpleInfo &m : _model.members())
        if (m.userId == userId && _model.isSelectable(m))
            _model.setSelected(userId, !_model.isSelected(userId));
}

void GroupMemberManagePageState::toggleSelectAll()
{
    // Only selectable rows that the current search shows are affected.
    const QStringList ids = _model.shownSelectable();
    if (ids.isEmpty())
        return;
    // If every shown selectable row is already selected they are all cleared, otherwise all are
    // selected; for example, with 3 shown and 2 selected, all is false and all 3 become selected.
    const bool all = std::all_of(
        ids.begin(), ids.end(), [this](const QString &id) { return _model.isSelected(id); });
    for (const QString &id : ids)
        _model.setSelected(id, !all);
}

QString GroupMemberManagePageState::removeConfirmText() const
{
    return msg().removeSelectedMembers(selectedCount());
}

void GroupMemberManagePageState::removeSelected()
{
    // No second removal while one runs, and no call to the core with an empty selection.
    if (!_busy && !_model.selection().isEmpty())
        runRemove();
}

QCoro::Task<> GroupMemberManagePageState::runRemove()
{
    // The guard tells whether the screen was destroyed while the removal was awaited, so nothing
    // below touches a deleted object.
    QPointer self(this);
    _busy = true;
    emit loadingChanged();
    // The selection is taken as it stands when the request is sent.
    const CoreApi::Groups::RemoveMembers parameters {
        _localGroupId, _model.selection(), _permanentBan};
    const Json answer = co_await CoreApi::Groups::removeMember(parameters);
    if (!self)
        co_return;
    _busy = false;
    emit loadingChanged();
    // The answer's data is read as the number of members removed; a value that is not an integer
    // counts as 0.
    const RespData<qint64> resp = RespData<qint64>::read(answer, [](const Json &j) -> qint64 {
        return j.is_number_integer() ? j.get<qint64>() : 0;
    });
    emit answered();
    if (!resp.isSuccess()) {
        showErrorToast(_page, resp.userText(msg().pleaseTryAgainLater()));
        co_return;
    }
    showSuccessToast(_page,
        QString::number(resp.data.value_or(0)) + QLatin1Char(' ') + msg().membersRemovedSuccessfully());
    // A successful removal closes this screen; a failed one leaves it open with the selection
    // kept.
    Navigation::popPage(_page, true);
}
