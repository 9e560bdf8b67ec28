/*
 * Drives the owner's administrator screen. start loads the members once into the row model,
 * leaving the owner out, and search filters that model with a query that is kept for later
 * reloads. toggleAdmin promotes or revokes one member at a time. That member stays marked busy in
 * the model until the answer is handled and, on success, until the list has been read again.
 * Because the count line notifies through loadingChanged, it is worded again after every load and
 * every language change.
 */
#include "groups/GroupAdminManagePageState.h"

#include "gen_l10n/L10n.h"
#include "groups/GroupMemberLoad.h"
#include "libso/RespData.h"
#include "libso/api/Groups.h"
#include "ui/Toast.h"

GroupAdminManagePageState::GroupAdminManagePageState(QObject *parent) : QObject(parent)
{
    // The count line is worded here, in the language of the moment.
    connect(&L10n::instance(), &L10n::languageChanged, this,
        &GroupAdminManagePageState::loadingChanged);
}

void GroupAdminManagePageState::setPage(QQuickItem *page)
{
    if (_page == page)
        return;
    _page = page;
    emit pageChanged();
}

QString GroupAdminManagePageState::countLine() const
{
    if (_loading || _model.members().isEmpty())
        return {};
    const auto admins = std::count_if(_model.members().begin(), _model.members().end(),
        [](const GroupMemberSimpleInfo &m) { return m.isAdmin(); });
    // Counts only the listed rows, which never include the owner: two administrators among five
    // rows give the admin word, then "2 / 5".
    return msg().admin() + QLatin1Char(' ') + QString::number(admins) + QStringLiteral(" / ")
        + QString::number(_model.members().size());
}

void GroupAdminManagePageState::start()
{
    // std::exchange sets _started and returns its old value, so only the first call loads; later
    // reads go through retry.
    if (std::exchange(_started, true))
        return;
    loadMembers();
}

void GroupAdminManagePageState::retry()
{
    // Needs a prior start, and refuses while a read is under way so that two reads never overlap.
    if (!_started || _loading)
        return;
    loadMembers();
}

QCoro::Task<> GroupAdminManagePageState::loadMembers()
{
    co_await refreshMemberList(
        this, _loading, _loadError, _localGroupId, [this](const QList<GroupMemberSimpleInfo> &members) {
            // Owner rows are left out, so neither the list nor the count line includes the owner.
            QList<GroupMemberSimpleInfo> rest;
            for (const GroupMemberSimpleInfo &m : members)
                if (!m.isOwner())
                    rest.append(m);
            _model.setMembers(rest);
            // A reload replaces the rows, so a search typed before it is applied again to the new
            // list.
            if (!_query.isEmpty())
                _model.filter(_query);
        });
}

void GroupAdminManagePageState::search(const QString &text)
{
    _query = text;
    _model.filter(text);
}

bool GroupAdminManagePageState::isAdmin(const QString &userId) const
{
    for (const GroupMemberSimpleInfo &m : _model.members())
        if (m.userId == userId)
            return m.isAdmin();
    return false;
}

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
    // Refuses while any member is marked busy, which keeps changes to one at a time, and refuses
    // an empty id.
    if (busy() || userId.isEmpty())
        return;
    // The current role picks the call: an administrator is revoked, and anyone else, including an
    // id not in the list, is promoted.
    runToggle(userId, isAdmin(userId));
}

QCoro::Task<> GroupAdminManagePageState::runToggle(QString userId, bool revoke)
{
    // The QPointer notices if this object is destroyed during an await; the code returns then,
    // before touching any member.
    QPointer self(this);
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
        // On success the busy mark stays until the fresh list has loaded, so no second change can
        // start before the new roles are shown.
        co_await loadMembers();
        if (!self)
            co_return;
    }
    _model.setBusy(QString());
    emit busyChanged();
    // answered fires on both outcomes, after the busy mark is cleared.
    emit answered();
}
