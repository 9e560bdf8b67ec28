/*
 * Reads group details and list entries from JSON and writes list entries back; GroupInfo accepts
 * any value for its texts except the status, while GroupSimpleInfo requires every text to be a
 * JSON string.
 */
#include "models/GroupInfo.h"

#include "models/JsonRead.h"

using namespace JsonRead;

GroupInfo GroupInfo::fromJson(const Json &json)
{
    requireObject(json, "group");
    GroupInfo g;
    g.localGroupId = textForm(json, "local_group_id");
    g.name = textForm(json, "name");
    g.description = textForm(json, "description");
    g.avatar = textForm(json, "avatar");
    g.memberCount = integer(json, "member_count");
    // Unlike the keys above, a number or boolean here throws.
    g.status = text(json, "status");
    g.slowModeInterval = integer(json, "slow_mode_interval");
    // Checked for an integer, then dropped.
    integer(json, "create_time");
    return g;
}

GroupSimpleInfo GroupSimpleInfo::fromJson(const Json &json)
{
    requireObject(json, "group");
    GroupSimpleInfo g;
    g.serverGroupId = text(json, "server_group_id");
    g.localGroupId = text(json, "local_group_id");
    g.name = text(json, "name");
    g.avatar = text(json, "avatar");
    g.description = text(json, "description");
    g.memberCount = integer(json, "member_count");
    g.ownerUserId = text(json, "owner_user_id");
    return g;
}

Json GroupSimpleInfo::toJson() const
{
    // Every field is written, strings as they are, so the output passes GroupSimpleInfo::fromJson.
    Json j = Json::object();
    j["server_group_id"] = serverGroupId.toStdString();
    j["local_group_id"] = localGroupId.toStdString();
    j["name"] = name.toStdString();
    j["avatar"] = avatar.toStdString();
    j["description"] = description.toStdString();
    j["member_count"] = memberCount;
    j["owner_user_id"] = ownerUserId.toStdString();
    return j;
}
