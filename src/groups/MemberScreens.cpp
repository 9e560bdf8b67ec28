/*
 * Backs three group member screens with state objects that QML drives: they read member lists from
 * the core and send changes back. Each state loads once from start() through refreshMemberList.
 * That helper raises and lowers the state's loading flag around loadGroupMembers and hands a
 * successful list to the screen's MemberRowModel. The member and banned screens act on the model's
 * selection, removing members (optionally with a ban) or lifting bans, while the administrator
 * screen changes one member at a time and marks that row busy. Each coroutine keeps a QPointer to
 * its state and stops after an await if the state is gone, and emits answered once a core reply
 * has been handled.
 */
#include "groups/MemberScreens.h"

#include "gen_l10n/L10n.h"
#include "libso/HandlerAsync.h"
#include "libso/RespData.h"
#include "libso/api/Groups.h"
#include "ui/Navigation.h"
#include "ui/Toast.h"

namespace {


// Turns the data part of a core answer into members. Anything but an array gives an empty list,
// and entries that are not objects are skipped, so an array of two objects and a number yields two
// members.
QList<GroupMemberSimpleInfo> membersFrom(const Json &data)
{
    QList<GroupMemberSimpleInfo> out;
    if (!data.is_array())
        return out;
    for (const Json &item : data)
        if (item.is_object())
            out.append(GroupMemberSimpleInfo::fromJson(item));
    return out;
}


} // namespace

// Awaits the given core call and reads its answer with membersFrom. A reply that is not a success,
// or that carries no data, gives nullopt.
QCoro::Task<std::optional<QList<GroupMemberSimpleInfo>>> loadGroupMembers(
    GroupMembersCall call, QString localGroupId)
{
    const Json answer = co_await call(localGroupId);
    const RespData<QList<GroupMemberSimpleInfo>> resp
        = RespData<QList<GroupMemberSimpleInfo>>::read(answer, membersFrom);
    if (!resp.isSuccess() || !resp.data)
        co_return std::nullopt;
    co_return *resp.data;
}

namespace {

// One member list read for a screen: the loading flag raised around the call, the
// list handed to apply unless the call failed (the screen keeps what it shows), then
// the flag lowered with its signals. Nothing is touched once the screen is gone.
template <class State, class Apply>
QCoro::Task<> refreshMemberList(State *state, bool &loading, GroupMembersCall call,
    QString localGroupId, Apply apply)
{
    // The state can be destroyed while the call is awaited. The QPointer then turns null, and the
    // early return keeps the loading reference and the signals from touching the freed object.
    QPointer<State> self(state);
    loading = true;
    emit state->loadingChanged();
    const auto members = co_await loadGroupMembers(call, localGroupId);
    if (!self)
        co_return;
    loading = false;
    // On failure apply is skipped, so the model keeps the rows it already had. Loading is lowered
    // and both signals fire either way.
    if (members)
        apply(*members);
    emit state->loadingChanged();
    emit state->answered();
}

} // namespace

// --- members ---

GroupMemberManagePageState::GroupMemberManagePageState(QObject *parent) : QObject(parent)
{
    // The rule reads _canManage each time it runs, so a later canManage value set from QML takes
    // effect at the next check without rebuilding the model. The owner is never selectable.
    _model.setSelectable([this](const GroupMemberSimpleInfo &m) { return _canManage && !m.isOwner(); });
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
    // std::exchange returns the old flag, so only the first call loads and later calls from the
    // page do nothing.
    if (std::exchange(_started, true))
        return;
    loadMembers();
}

QCoro::Task<> GroupMemberManagePageState::loadMembers()
{
    co_await refreshMemberList(this, _loading, CoreApi::Groups::memberList,
        _localGroupId, [this](const QList<GroupMemberSimpleInfo> &members) { _model.setMembers(members); });
}

void GroupMemberManagePageState::search(const QString &text)
{
    _model.filter(text);
}

// Looks the id up among all loaded members, not only those shown, and flips it only when the
// selection rule allows. An unknown id, or the owner, leaves the selection unchanged.
void GroupMemberManagePageState::toggle(const QString &userId)
{
    for (const GroupMemberSimpleInfo &m : _model.members())
        if (m.userId == userId && _model.isSelectable(m))
            _model.setSelected(userId, !_model.isSelected(userId));
}

// Works only on the selectable rows the filter shows. If every one is selected they are all
// deselected, otherwise all are selected: with three shown and two selected, the third is added.
// Selected members hidden by the filter are not touched.
void GroupMemberManagePageState::toggleSelectAll()
{
    const QStringList ids = _model.shownSelectable();
    if (ids.isEmpty())
        return;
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
    // Ignored while a removal runs or when nothing is selected.
    if (!_busy && !_model.selection().isEmpty())
        runRemove();
}

QCoro::Task<> GroupMemberManagePageState::runRemove()
{
    QPointer self(this);
    // _busy has loadingChanged as its notify signal, so that signal is emitted when the flag
    // changes.
    _busy = true;
    emit loadingChanged();
    const CoreApi::Groups::RemoveMembers parameters {
        _localGroupId, _model.selection(), _permanentBan};
    const Json answer = co_await CoreApi::Groups::removeMember(parameters);
    if (!self)
        co_return;
    _busy = false;
    emit loadingChanged();
    // The answer's data is read as the number of members removed. Anything that is not an integer
    // counts as 0.
    const RespData<qint64> resp = RespData<qint64>::read(answer, [](const Json &j) -> qint64 {
        return j.is_number_integer() ? j.get<qint64>() : 0;
    });
    // answered comes before either toast, so it fires on success and on failure alike.
    emit answered();
    if (!resp.isSuccess()) {
        showErrorToast(_page, resp.userText(msg().pleaseTryAgainLater()));
        co_return;
    }
    // The toast shows the count, a space and the localized success text, e.g. "3 " followed by
    // that text. The page is then popped.
    showSuccessToast(_page,
        QString::number(resp.data.value_or(0)) + QLatin1Char(' ') + msg().membersRemovedSuccessfully());
    Navigation::popPage(_page, true);
}

// --- administrators ---

GroupAdminManagePageState::GroupAdminManagePageState(QObject *parent) : QObject(parent) { }

void GroupAdminManagePageState::setPage(QQuickItem *page)
{
    if (_page == page)
        return;
    _page = page;
    emit pageChanged();
}

QString GroupAdminManagePageState::countLine() const
{
    // Counts administrators among the loaded rows, which never include the owner on this screen.
    // With 2 administrators among 10 rows it reads the localized admin word, then "2 / 10".
    if (_loading || _model.members().isEmpty())
        return {};
    const auto admins = std::count_if(_model.members().begin(), _model.members().end(),
        [](const GroupMemberSimpleInfo &m) { return m.isAdmin(); });
    return msg().admin() + QLatin1Char(' ') + QString::number(admins) + QStringLiteral(" / ")
        + QString::number(_model.members().size());
}

void GroupAdminManagePageState::start()
{
    if (std::exchange(_started, true))
        return;
    loadMembers();
}

QCoro::Task<> GroupAdminManagePageState::loadMembers()
{
    co_await refreshMemberList(this, _loading, CoreApi::Groups::memberList,
        _localGroupId, [this](const QList<GroupMemberSimpleInfo> &members) {
            // The owner is dropped before the model sees the list. The stored query is applied
            // again because setMembers shows every member, so a reload after a change keeps the
            // user's search.
            QList<GroupMemberSimpleInfo> rest;
            for (const GroupMemberSimpleInfo &m : members)
                if (!m.isOwner())
                    rest.append(m);
            _model.setMembers(rest);
            if (!_query.isEmpty())
                _model.filter(_query);
        });
}

void GroupAdminManagePageState::search(const QString &text)
{
    // Kept so that loadMembers can apply the same filter after a reload.
    _query = text;
    _model.filter(text);
}

// Returns false for an id that is not among the loaded members.
bool GroupAdminManagePageState::isAdmin(const QString &userId) const
{
    for (const GroupMemberSimpleInfo &m : _model.members())
        if (m.userId == userId)
            return m.isAdmin();
    return false;
}

// Returns an empty text for an id that is not loaded. Otherwise the text depends on the member's
// current role.
QString GroupAdminManagePageState::confirmText(const QString &userId) const
{
    for (const GroupMemberSimpleInfo &m : _model.members())
        if (m.userId == userId)
            return m.isAdmin() ? msg().removeAdminRoleConfirm(m.displayName())
                               : msg().setAdminConfirm(m.displayName());
    return {};
}

void GroupAdminManagePageState::toggleAdmin(const QString &userId)
{
    // One change at a time: busy() stays true while any row is marked busy. isAdmin decides
    // between revoking and promoting.
    if (busy() || userId.isEmpty())
        return;
    runToggle(userId, isAdmin(userId));
}

QCoro::Task<> GroupAdminManagePageState::runToggle(QString userId, bool revoke)
{
    QPointer self(this);
    // The row is marked busy before the call and cleared only after the reply and, on success,
    // after the reload. The row therefore stays busy until it shows its new role.
    _model.setBusy(userId);
    emit busyChanged();
    QCoro::Task<Json> call = revoke
        ? CoreApi::Groups::revokeAdmin({_localGroupId, userId}, changeTimeoutSeconds)
        : CoreApi::Groups::promoteToAdmin({_localGroupId, userId}, changeTimeoutSeconds);
    const Json answer = co_await std::move(call);
    if (!self)
        co_return;
    const RespData<Json> resp = RespData<Json>::read(answer, RespConvert::json);
    if (!resp.isSuccess()) {
        showErrorToast(_page, resp.userText(msg().pleaseTryAgainLater()));
    } else {
        showSuccessToast(_page, revoke ? msg().adminRoleRemoved() : msg().setAsAdminDone());
        // The reload is awaited before busy is cleared. The state can be destroyed during it,
        // hence the second check.
        co_await loadMembers();
        if (!self)
            co_return;
    }
    _model.setBusy(QString());
    emit busyChanged();
    emit answered();
}

// --- banned members ---

GroupBannedMembersPageState::GroupBannedMembersPageState(QObject *parent) : QObject(parent)
{
    // No selectable rule is set, so isSelectable is true for every banned member.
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
    if (std::exchange(_started, true))
        return;
    loadBanned();
}

QCoro::Task<> GroupBannedMembersPageState::loadBanned()
{
    co_await refreshMemberList(this, _loading, CoreApi::Groups::bannedMembers,
        _localGroupId, [this](const QList<GroupMemberSimpleInfo> &members) { _model.setMembers(members); });
}

void GroupBannedMembersPageState::toggle(const QString &userId)
{
    // No lookup is needed, since every banned row is selectable. Any id given is flipped.
    _model.setSelected(userId, !_model.isSelected(userId));
}

void GroupBannedMembersPageState::toggleSelectAll()
{
    // Unlike the member screen, this ignores the filter and works on every loaded member. If all
    // are selected the selection is cleared, otherwise each one is added and earlier picks keep
    // their place. An empty list selects nothing.
    const QList<GroupMemberSimpleInfo> &all = _model.members();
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
    if (!_busy && !_model.selection().isEmpty())
        runUnblock();
}

QCoro::Task<> GroupBannedMembersPageState::runUnblock()
{
    QPointer self(this);
    // _busy only stops unblockSelected from starting a second request while this one runs.
    _busy = true;
    const CoreApi::Groups::UnblockMembers parameters {_localGroupId, _model.selection()};
    const Json answer
        = co_await CoreApi::Groups::unblockMembers(parameters);
    if (!self)
        co_return;
    _busy = false;
    const RespData<Json> resp = RespData<Json>::read(answer, RespConvert::json);
    // On failure the selection is kept so the user can try again.
    if (!resp.isSuccess()) {
        showErrorToast(_page, resp.userText(msg().pleaseTryAgainLater()));
        emit answered();
        co_return;
    }
    showSuccessToast(_page, msg().unblockedSuccessfully());
    // On success the selection is cleared and the list reloaded. The reload then emits answered
    // through refreshMemberList.
    _model.clearSelection();
    co_await loadBanned();
}
