/*
 * Converts a stored chat message between JSON and Message, maps the attached-file status between
 * its text and the AssetStatus enum, and decodes the content and metadata text when asked.
 * fromJson reads the required keys through requiredText and hand checks, so a missing key throws
 * RecordError naming that key before any type is checked. The status table below is the single
 * list both assetStatusOf and assetStatusText walk, and otherAssetStatus carries any unlisted text
 * so it is written back unchanged. parsedContent, parsedMetadata and contentMap parse their text
 * again on every call, so helpers built on them (sentFailedReason, assetWaitsForSpace) pay for a
 * parse each time.
 */
#include "models/Message.h"

#include "models/AssetPath.h"
#include "models/JsonRead.h"
#include "models/ModelsLog.h"

using namespace JsonRead;

namespace {

// Splits the absent-key case from the rest: find gives null for a missing key, which throws here
// with the key in quotes (e.g. "chat_id" is missing), while a present value is left to textOf and
// its own errors.
QString requiredText(const Json &json, const char *key)
{
    const Json *v = find(json, key);
    if (!v)
        throw RecordError(std::string("\"") + key + "\" is missing");
    return textOf(*v, key);
}

} // namespace

Message Message::fromJson(const Json &json)
{
    requireObject(json, "message");
    Message m;
    m.id = integer(json, "id");
    m.chatId = requiredText(json, "chat_id");
    m.senderId = requiredText(json, "sender_id");
    m.chatType = requiredText(json, "chat_type");
    m.clientMessageId = requiredText(json, "client_message_id");
    m.content = requiredText(json, "content");
    m.contentType = requiredText(json, "content_type");
    // The timestamp is required like the text keys above but is an integer, so it gets the same
    // absence check by hand and is then read with integerOf.
    const Json *ts = find(json, "timestamp");
    if (!ts)
        throw RecordError("\"timestamp\" is missing");
    m.timestamp = integerOf(*ts, "timestamp");
    m.replyToMessageId = integer(json, "reply_to_message_id");
    m.metadata = text(json, "metadata");
    m.status = text(json, "status");
    m.assetFileId = text(json, "asset_file_id");
    // Goes through setAssetStatusText rather than assigning the enum, so an unlisted text lands in
    // otherAssetStatus; an absent key reads as "none", which maps to AssetStatus::None.
    m.setAssetStatusText(text(json, "asset_status", QStringLiteral("none")));
    m.thumbnailFileId = text(json, "thumbnail_file_id");
    m.serverMessageId = text(json, "server_message_id");
    m.deliveredAt = integer(json, "delivered_at");
    // Both keys are only tested for type and then dropped: no field holds them, so a wrong type
    // throws but the value never reaches toJson.
    check(
        json, "content_signature", [](const Json &v) { return v.is_string(); }, "a text");
    check(
        json, "server_ts", [](const Json &v) { return v.is_number(); }, "a number");
    return m;
}

Json Message::toJson() const
{
    Json j = Json::object();
    j["id"] = id;
    j["chat_id"] = chatId.toStdString();
    j["chat_type"] = chatType.toStdString();
    j["sender_id"] = senderId.toStdString();
    j["client_message_id"] = clientMessageId.toStdString();
    j["content"] = content.toStdString();
    j["content_type"] = contentType.toStdString();
    j["timestamp"] = timestamp;
    j["reply_to_message_id"] = replyToMessageId;
    j["metadata"] = metadata.toStdString();
    j["status"] = status.toStdString();
    j["asset_file_id"] = assetFileId.toStdString();
    // Writes the text form, so an Other status goes out as the text it came in with, e.g. "paused"
    // stays "paused".
    j["asset_status"] = assetStatusText().toStdString();
    j["thumbnail_file_id"] = thumbnailFileId.toStdString();
    return j;
}

namespace {

struct AssetStatusName
{
    Message::AssetStatus status;
    QLatin1StringView text;
};
// AssetStatus::Other has no entry on purpose of the lookup: it is what assetStatusOf returns when
// nothing matches and what assetStatusText resolves through otherAssetStatus.
constexpr AssetStatusName assetStatusNames[] = {{Message::AssetStatus::None, QLatin1StringView("none")},
    {Message::AssetStatus::Uploading, QLatin1StringView("uploading")},
    {Message::AssetStatus::Downloading, QLatin1StringView("downloading")},
    {Message::AssetStatus::Done, QLatin1StringView("done")},
    {Message::AssetStatus::Failed, QLatin1StringView("failed")},
    {Message::AssetStatus::Compressing, QLatin1StringView("compressing")}};

} // namespace

Message::AssetStatus Message::assetStatusOf(QStringView text)
{
    for (const AssetStatusName &n : assetStatusNames) {
        if (text == n.text)
            return n.status;
    }
    // The comparison is exact and case-sensitive, so "Done", " done" and "" all give Other.
    return AssetStatus::Other;
}

QString Message::assetStatusText() const
{
    for (const AssetStatusName &n : assetStatusNames) {
        if (assetStatus == n.status)
            return n.text;
    }
    // Only reached for Other; if assetStatus was set to Other directly rather than through
    // setAssetStatusText, this may be "".
    return otherAssetStatus;
}

void Message::setAssetStatusText(const QString &text)
{
    assetStatus = assetStatusOf(text);
    // Clearing the stored text for listed statuses keeps operator== from telling two equal
    // statuses apart: setAssetStatusText("paused") stores Other and "paused", and a later
    // setAssetStatusText("done") stores Done and "".
    otherAssetStatus = assetStatus == AssetStatus::Other ? text : QString();
}

MessageContent Message::parsedContent() const
{
    MessageContent fallback;
    fallback.text = content;
    // Empty content skips the parse and yields a content whose text is "" and whose parts are
    // their empty() values.
    if (content.isEmpty())
        return fallback;
    const std::optional<Json> decoded = parse(content);
    if (!decoded || !decoded->is_object()) {
        // Only the content type is logged, never the text, for the same reason as the comment
        // below.
        qCDebug(lcModels) << "content is not a JSON object; type=" << contentType;
        return fallback;
    }
    try {
        return MessageContent::fromJson(*decoded);
    } catch (const RecordError &e) {
        // The content itself is a message body and is never logged.
        qCDebug(lcModels) << "content unreadable; type=" << contentType << "error=" << e.what();
        return fallback;
    }
}

std::optional<MessageMetadata> Message::parsedMetadata() const
{
    if (metadata.isEmpty())
        return std::nullopt;
    const std::optional<Json> decoded = parse(metadata);
    if (!decoded || !decoded->is_object())
        return std::nullopt;
    try {
        return MessageMetadata::fromJson(*decoded);
    } catch (const RecordError &) {
        return std::nullopt;
    }
}

// Unlike parsedContent this neither logs nor runs MessageContent::fromJson, so content that parses
// to any object is returned as is, even one fromJson would reject.
Json Message::contentMap() const
{
    std::optional<Json> decoded = parse(content);
    if (!decoded || !decoded->is_object())
        return Json::object();
    return std::move(*decoded);
}

MessageType::Value Message::messageType() const
{
    return MessageType::fromValue(contentType);
}

bool Message::isSending() const
{
    return status == QLatin1String("sending") || status == QLatin1String("pending");
}

bool Message::isFailed() const
{
    return status == QLatin1String("failed");
}

std::optional<QString> Message::sentFailedReason() const
{
    const auto meta = parsedMetadata();
    // A present but empty sent_failed counts as no reason, so sentFailedReasonOrEmpty gives "" for
    // both cases.
    if (!meta || !meta->sentFailed || meta->sentFailed->isEmpty())
        return std::nullopt;
    return meta->sentFailed;
}

bool Message::assetWaitsForSpace() const
{
    // Checked first so the metadata is parsed only for failed assets.
    if (assetStatus != AssetStatus::Failed)
        return false;
    const std::optional<MessageMetadata> parsed = parsedMetadata();
    return parsed && parsed->asset.reason == QLatin1String("low_disk_space");
}

bool Message::isImageReady() const
{
    return contentType == QLatin1String("image") && assetStatus == AssetStatus::Done
        && !assetFileId.isEmpty();
}

QString Message::localFilePath() const
{
    return AssetPath::localFilePathForCurrentUser(assetFileId);
}

QString Message::localFilePathWithSuffix(const QString &suffix) const
{
    const QString path = localFilePath();
    // Keeps an empty path empty: with no file path and suffix ".thumb" the result is "", not
    // ".thumb".
    return path.isEmpty() ? QString() : path + suffix;
}
