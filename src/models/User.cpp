/*
 * Reads and writes a user profile as JSON, derives an updated copy from optional changes, and
 * gives the registration time in milliseconds. The three key fields are read with textForm, while
 * the plain profile texts use text.
 */
#include "models/User.h"

#include "models/JsonRead.h"

using namespace JsonRead;

User User::fromJson(const Json &json)
{
    requireObject(json, "user");
    User u;
    u.userId = text(json, "user_id");
    u.nickname = text(json, "nickname");
    u.avatarUrl = text(json, "avatar_url");
    u.address = text(json, "address");
    u.info = text(json, "info");
    u.shortLink = text(json, "short_link");
    u.identityPublicKey = textForm(json, "identity_public_key");
    u.prekeyPublicKey = textForm(json, "prekey_public_key");
    u.prekeySignature = textForm(json, "prekey_signature");
    u.createTime = integer(json, "create_time");
    u.updateTime = integer(json, "update_time");
    return u;
}

Json User::toJson() const
{
    Json j = Json::object();
    j["user_id"] = userId.toStdString();
    j["nickname"] = nickname.toStdString();
    j["avatar_url"] = avatarUrl.toStdString();
    j["address"] = address.toStdString();
    j["info"] = info.toStdString();
    j["short_link"] = shortLink.toStdString();
    j["identity_public_key"] = identityPublicKey.toStdString();
    j["prekey_public_key"] = prekeyPublicKey.toStdString();
    j["prekey_signature"] = prekeySignature.toStdString();
    j["create_time"] = createTime;
    j["update_time"] = updateTime;
    return j;
}

User User::copyWith(const Changes &changes) const
{
    // userId, shortLink, the keys and createTime are always carried over; only the five Changes
    // fields can differ.
    User u = *this;
    if (changes.nickname)
        u.nickname = *changes.nickname;
    if (changes.avatarUrl)
        u.avatarUrl = *changes.avatarUrl;
    if (changes.address)
        u.address = *changes.address;
    if (changes.info)
        u.info = *changes.info;
    if (changes.updateTime)
        u.updateTime = *changes.updateTime;
    return u;
}

qint64 User::createTimeMs() const
{
    QString digits = QString::number(createTime);
    // The sign is dropped so only the digit count decides; for example 1234567890 has ten digits
    // and becomes 1234567890000, while a thirteen-digit value is taken as milliseconds already.
    digits.remove(u'-');
    return digits.size() == 10 ? createTime * 1000 : createTime;
}
