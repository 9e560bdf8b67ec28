#include "groups/GroupMemberLoad.h"

#include "libso/RespData.h"

namespace {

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
