/*
 * Reads the group screen's data: the group's details, the user's own membership and the count of
 * pending requests.
 */
#include "models/GroupPageInfo.h"

#include "models/JsonRead.h"

using namespace JsonRead;

MyGroupMemberInfo MyGroupMemberInfo::fromJson(const Json &json)
{
    requireObject(json, "membership");
    MyGroupMemberInfo m;
    m.role = text(json, "role", QStringLiteral("member"));
    m.status = text(json, "status");
    return m;
}

bool MyGroupMemberInfo::canManage() const
{
    return role == QLatin1String("owner") || role == QLatin1String("admin");
}

GroupPageInfo GroupPageInfo::fromJson(const Json &json)
{
    requireObject(json, "group page");
    GroupPageInfo p;
    // Absent or null parts are read from this empty object, giving records with their defaults,
    // such as role "member", instead of throwing.
    const Json emptyObject = Json::object();
    const Json *group = object(json, "group_info");
    p.groupInfo = GroupInfo::fromJson(group ? *group : emptyObject);
    const Json *mine = object(json, "my_member_info");
    p.myMemberInfo = MyGroupMemberInfo::fromJson(mine ? *mine : emptyObject);
    p.pendingRequestCount = integer(json, "pending_request_count");
    return p;
}
