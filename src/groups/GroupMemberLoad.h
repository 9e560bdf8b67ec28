#pragma once

#include "groups/MemberRowModel.h"
#include "ui/Toast.h"

#include <QObject>
#include <QPointer>
#include <QQuickItem>
#include <QtQml/qqmlregistration.h>

#include <qcoro/qcorotask.h>

#include <optional>

// A member list as it was read: the members, or nothing with the text the user is shown.
struct GroupMembersRead
{
    std::optional<QList<GroupMemberSimpleInfo>> members;
    QString failure;
};

// A list answered whole by one call (CoreApi::Groups::bannedMembers).
using GroupMembersCall = QCoro::Task<Json> (*)(const QString &localGroupId);
QCoro::Task<GroupMembersRead> loadGroupMembers(GroupMembersCall call, QString localGroupId);
// The whole member list, page after page (CoreApi::Groups::memberList); a page that fails
// fails the read.
QCoro::Task<GroupMembersRead> loadAllGroupMembers(QString localGroupId);

// One member list read for a screen, by call (null: the whole member list, in pages): the
// loading flag raised around the read, the list handed to apply; a failed read keeps what the
// screen shows, says so in a toast and leaves its text in failure (emptied by a read that
// works). Then the flag lowered with its signals. Nothing is touched once the screen is gone.
template <class State, class Apply>
QCoro::Task<> refreshMemberList(State *state, bool &loading, QString &failure,
    GroupMembersCall call, QString localGroupId, Apply apply)
{
    QPointer<State> self(state);
    loading = true;
    emit state->loadingChanged();
    GroupMembersRead read;
    if (call)
        read = co_await loadGroupMembers(call, localGroupId);
    else
        read = co_await loadAllGroupMembers(localGroupId);
    if (!self)
        co_return;
    loading = false;
    failure = read.members ? QString() : read.failure;
    if (read.members)
        apply(*read.members);
    else
        showErrorToast(state->page(), read.failure);
    emit state->loadingChanged();
    emit state->answered();
}

// The whole member list of the group.
template <class State, class Apply>
QCoro::Task<> refreshMemberList(
    State *state, bool &loading, QString &failure, const QString &localGroupId, Apply apply)
{
    return refreshMemberList(state, loading, failure, nullptr, localGroupId, std::move(apply));
}
