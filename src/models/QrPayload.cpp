/*
 * Builds and recognises the two QR code texts: a user code is written as a small JSON object, and
 * a group invitation is kept exactly as scanned once it proves to be a JSON object.
 */
#include "models/QrPayload.h"

#include "models/JsonRead.h"

QString UserQrPayload::toQrText() const
{
    Json j = Json::object();
    j["type"] = "user";
    j["user_id"] = userId.toStdString();
    // Compact output; replace turns invalid UTF-8 into replacement characters instead of throwing.
    return QString::fromStdString(j.dump(-1, ' ', false, Json::error_handler_t::replace));
}

GroupInviteQrPayload GroupInviteQrPayload::fromRaw(const QString &rawJson)
{
    const std::optional<Json> decoded = JsonRead::parse(rawJson);
    if (!decoded || !decoded->is_object())
        throw RecordError("group invitation is not a JSON object");
    return GroupInviteQrPayload(rawJson);
}

std::optional<QrPayload> parseQrPayload(const QString &scannedText)
{
    const std::optional<Json> decoded = JsonRead::parse(scannedText);
    if (!decoded || !decoded->is_object())
        return std::nullopt;
    const Json &obj = *decoded;
    const auto type = obj.find("type");
    // A "user" type wins even when the object also carries the invitation keys.
    if (type != obj.end() && type->is_string() && type->get_ref<const std::string &>() == "user") {
        QString userId = JsonRead::textForm(obj, "user_id");
        if (userId.isEmpty())
            return std::nullopt;
        return UserQrPayload {std::move(userId)};
    }
    // An invitation is recognised by these two keys alone; fromRaw parses the same text again,
    // which already decoded to an object.
    if (obj.contains("link_id") && obj.contains("server_group_id"))
        return GroupInviteQrPayload::fromRaw(scannedText);
    return std::nullopt;
}
