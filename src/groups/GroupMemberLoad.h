#pragma once

#include "groups/MemberRowModel.h"

#include <QObject>
#include <QPointer>
#include <QQuickItem>
#include <QtQml/qqmlregistration.h>

#include <qcoro/qcorotask.h>

#include <optional>

// The member list of a group from the core (CoreApi::Groups::memberList or
// CoreApi::Groups::bannedMembers); nothing when the call failed.
using GroupMembersCall = QCoro::Task<Json> (*)(const QString &localGroupId);
QCoro::Task<std::optional<QList<GroupMemberSimpleInfo>>> loadGroupMembers(
    GroupMembersCall call, QString localGroupId);

// One member list read for a screen: the loading flag raised around the call, the
// list handed to apply unless the call failed (the screen keeps what it shows), then
// the flag lowered with its signals. Nothing is touched once the screen is gone.
template <class State, class Apply>
QCoro::Task<> refreshMemberList(State *state, bool &loading, GroupMembersCall call,
    QString localGroupId, Apply apply)
{
    QPointer<State> self(state);
    loading = true;
    emit state->loadingChanged();
    const auto members = co_await loadGroupMembers(call, localGroupId);
    if (!self)
        co_return;
    loading = false;
    if (members)
        apply(*members);
    emit state->loadingChanged();
    emit state->answered();
}
