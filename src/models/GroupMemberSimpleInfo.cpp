/*
 * Reads and writes a group member and derives what the member list shows: the name to display and
 * a label for the owner and admin roles.
 */
#include "models/GroupMemberSimpleInfo.h"
#include "common/FixedTexts.h"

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
    // Only an absent or null role becomes "member"; an empty or unknown text is kept as it is, and
    // such a role gets no label.
    m.role = textForm(json, "role", QStringLiteral("member"));
    return m;
}

Json GroupMemberSimpleInfo::toJson() const
{
    Json j = Json::object();
    j["user_id"] = userId.toStdString();
    j["nickname"] = nickname.toStdString();
    j["avatar_url"] = avatarUrl.toStdString();
    j["group_nickname"] = groupNickname.toStdString();
    j["role"] = role.toStdString();
    return j;
}

QString GroupMemberSimpleInfo::displayName() const
{
    // The group nickname wins when set; the chosen name is passed through shownName.
    return shownName(groupNickname.isEmpty() ? nickname : groupNickname);
}

QString GroupMemberSimpleInfo::roleLabel() const
{
    if (isOwner())
        return FixedTexts::ownerRole();
    if (isAdmin())
        return FixedTexts::adminRole();
    return QString();
}
