#include "groups/GroupMemberLoad.h"

#include "gen_l10n/L10n.h"
#include "libso/RespData.h"
#include "libso/api/Groups.h"

#include <limits>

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

using Answer = RespData<Json>;

// A refusal says the core's sentence; an answer that cannot be read, ours.
GroupMembersRead failed(const Answer &resp)
{
    if (resp.isSuccess())
        return {std::nullopt, msg().pleaseTryAgainLater()};
    return {std::nullopt, resp.userText(msg().pleaseTryAgainLater())};
}

Answer readAnswer(const Json &answer)
{
    return Answer::read(answer, [](const Json &d) { return d; });
}

// More pages than a group has members in pages of one: an answer that keeps pointing on.
constexpr int kMaxPages = 100000;

} // namespace

QCoro::Task<GroupMembersRead> loadGroupMembers(GroupMembersCall call, QString localGroupId)
{
    const Json answer = co_await call(localGroupId);
    const Answer resp = readAnswer(answer);
    if (!resp.isSuccess() || !resp.data || !resp.data->is_array())
        co_return failed(resp);
    co_return GroupMembersRead {membersFrom(*resp.data), {}};
}

QCoro::Task<GroupMembersRead> loadAllGroupMembers(QString localGroupId)
{
    QList<GroupMemberSimpleInfo> members;
    CoreApi::Groups::MemberListPage page;
    page.localGroupId = localGroupId;
    for (int pages = 0; pages < kMaxPages; ++pages) {
        const Json answer = co_await CoreApi::Groups::memberList(page);
        const Answer resp = readAnswer(answer);
        if (!resp.isSuccess() || !resp.data || !resp.data->is_object()
            || !resp.data->value("members", Json()).is_array())
            co_return failed(resp);
        members += membersFrom((*resp.data)["members"]);
        const Json next = resp.data->value("next_offset", Json());
        if (next.is_null())
            co_return GroupMembersRead {std::move(members), {}};
        // Only forward: a page that does not move on is the core's fault, not the end.
        if (!next.is_number_integer() || next.get<qint64>() <= page.offset
            || next.get<qint64>() > std::numeric_limits<int>::max())
            co_return failed(Answer {});
        page.offset = int(next.get<qint64>());
    }
    co_return failed(Answer {});
}
