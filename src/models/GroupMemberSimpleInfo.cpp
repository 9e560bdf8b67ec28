#include "models/GroupMemberSimpleInfo.h"

#include "models/JsonRead.h"
#include "models/ShownName.h"

using namespace JsonRead;

GroupMemberSimpleInfo GroupMemberSimpleInfo::fromJson(const Json &json)
{
    requireObject(json, "group member");
    GroupMemberSimpleInfo m;
    m.userId = textForm(json, "user_id");
    m.nickname = textForm(json, "nickname");
    m.avatarUrl = textForm(json, "avatar_url");
    m.groupNickname = textForm(json, "group_nickname");
    m.role = textForm(json, "role", QStringLiteral("member"));
    return m;
}

Json GroupMemberSimpleInfo::toJson() const
{
    Json j = Json::object();
    j["user_id"] = toStd(userId);
    j["nickname"] = toStd(nickname);
    j["avatar_url"] = toStd(avatarUrl);
    j["group_nickname"] = toStd(groupNickname);
    j["role"] = toStd(role);
    return j;
}

QString GroupMemberSimpleInfo::displayName() const
{
    return shownName(groupNickname.isEmpty() ? nickname : groupNickname);
}

QString GroupMemberSimpleInfo::roleLabel() const
{
    if (isOwner())
        return QStringLiteral("群主");
    if (isAdmin())
        return QStringLiteral("管理员");
    return QString();
}
