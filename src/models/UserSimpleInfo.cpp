/*
 * Converts a user record between JSON and its four text fields, and picks the name to show.
 * fromJson requires an object and reads each key through textForm; toJson writes the fields back
 * as strings. displayName prefers the remark, then the nickname, each passed through shownName,
 * and otherwise falls back to the user id shortened by middleEllipsis.
 */
#include "models/UserSimpleInfo.h"

#include "models/JsonRead.h"
#include "models/MiddleEllipsis.h"
#include "models/ShownName.h"

using namespace JsonRead;

UserSimpleInfo UserSimpleInfo::fromJson(const Json &json)
{
    requireObject(json, "user");
    UserSimpleInfo u;
    u.userId = textForm(json, "user_id");
    u.nickname = textForm(json, "nickname");
    u.avatarUrl = textForm(json, "avatar_url");
    u.remark = textForm(json, "remark");
    return u;
}

Json UserSimpleInfo::toJson() const
{
    Json j = Json::object();
    j["user_id"] = userId.toStdString();
    j["nickname"] = nickname.toStdString();
    j["avatar_url"] = avatarUrl.toStdString();
    j["remark"] = remark.toStdString();
    return j;
}

QString UserSimpleInfo::displayName() const
{
    if (!remark.isEmpty())
        return shownName(remark);
    if (!nickname.isEmpty())
        return shownName(nickname);
    return middleEllipsis(userId);
}
