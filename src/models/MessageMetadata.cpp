/*
 * Reads and writes a message's metadata: the quoted reply, details of a failed file transfer, the
 * send failure text, a processed flag and emoji reactions. MessageMetadata::fromJson passes over
 * reply_metadata, asset and reactions values that are not objects instead of failing, and toJson
 * writes only reply_metadata, sent_failed and processed, so asset details and reactions are read
 * but never written back. ReplyMetadata and AssetMetadata each keep one static empty instance for
 * comparisons and default returns.
 */
#include "models/MessageMetadata.h"

#include "models/JsonRead.h"

#include <QSet>

using namespace JsonRead;

const ReplyMetadata &ReplyMetadata::empty()
{
    // Built once on first call and returned by reference, so callers must not hold it beyond
    // static lifetime concerns but may compare against it cheaply.
    static const ReplyMetadata e;
    return e;
}

ReplyMetadata ReplyMetadata::fromJson(const Json &json)
{
    requireObject(json, "reply metadata");
    ReplyMetadata r;
    r.replyToSenderId = textForm(json, "reply_to_sender_id");
    r.replyToClientMessageId = textForm(json, "reply_to_client_message_id");
    r.replyToSenderName = textForm(json, "reply_to_sender_name");
    r.replyToContentSnippet = textForm(json, "reply_to_content_snippet");
    r.replyQuoteText = textForm(json, "reply_quote_text");
    return r;
}

Json ReplyMetadata::toJson() const
{
    Json j = Json::object();
    j["reply_to_sender_id"] = replyToSenderId.toStdString();
    j["reply_to_client_message_id"] = replyToClientMessageId.toStdString();
    j["reply_to_sender_name"] = replyToSenderName.toStdString();
    j["reply_to_content_snippet"] = replyToContentSnippet.toStdString();
    j["reply_quote_text"] = replyQuoteText.toStdString();
    return j;
}

bool ReplyMetadata::isEmpty() const
{
    return *this == empty();
}

const AssetMetadata &AssetMetadata::empty()
{
    static const AssetMetadata e;
    return e;
}

AssetMetadata AssetMetadata::fromJson(const Json &json)
{
    requireObject(json, "asset metadata");
    AssetMetadata a;
    a.failedErr = text(json, "failed_err");
    // reason is taken only when it is a string; any other type is ignored, unlike failed_err,
    // which goes through text.
    if (const Json *reason = find(json, "reason"); reason && reason->is_string())
        a.reason = QString::fromStdString(reason->get<std::string>());
    return a;
}

Json AssetMetadata::toJson() const
{
    Json j = Json::object();
    j["failed_err"] = failedErr.toStdString();
    if (!reason.isEmpty())
        j["reason"] = reason.toStdString();
    return j;
}

MessageMetadata MessageMetadata::fromJson(const Json &json)
{
    requireObject(json, "metadata");
    MessageMetadata m;
    if (const Json *r = find(json, "reply_metadata"); r && r->is_object())
        m.replyMetadata = ReplyMetadata::fromJson(*r);
    if (const Json *a = find(json, "asset"); a && a->is_object())
        m.asset = AssetMetadata::fromJson(*a);
    m.sentFailed = optTextForm(json, "sent_failed");
    m.processed = boolean(json, "processed");
    // Expected shape is {emoji: {userId: anything}}; an emoji whose value is not an object is
    // skipped and the per-user values are never read.
    if (const Json *reactions = find(json, "reactions"); reactions && reactions->is_object()) {
        for (const auto &[emoji, users] : reactions->items()) {
            if (!users.is_object())
                continue;
            Reaction r;
            r.reaction = QString::fromStdString(emoji);
            // Keeps each user once, in the order the keys are met.
            QSet<QString> seen;
            for (const auto &[userId, ignored] : users.items()) {
                Q_UNUSED(ignored);
                QString id = QString::fromStdString(userId);
                if (!seen.contains(id)) {
                    seen.insert(id);
                    r.userIds.append(std::move(id));
                }
            }
            m.reactions.append(std::move(r));
        }
    }
    return m;
}

Json MessageMetadata::toJson() const
{
    Json j = Json::object();
    // Written even when every reply field is empty, unlike sent_failed and processed.
    j["reply_metadata"] = replyMetadata.toJson();
    if (sentFailed && !sentFailed->isEmpty())
        j["sent_failed"] = (*sentFailed).toStdString();
    if (processed)
        j["processed"] = true;
    return j;
}

QStringList MessageMetadata::usersFor(const QString &reaction) const
{
    for (const Reaction &r : reactions) {
        if (r.reaction == reaction)
            return r.userIds;
    }
    return {};
}

QString MessageMetadata::reactionActionFor(const QString &reaction, const QString &userId) const
{
    // Acts as a toggle: if "alice" is already listed under the emoji the action is "remove",
    // otherwise "add", including for an emoji no one has used.
    return usersFor(reaction).contains(userId) ? QStringLiteral("remove") : QStringLiteral("add");
}
