// The messages of the mailbox: a peer's message checked against its conversation, bounded, and
// stored with its file to fetch; also the messages of a group's past pulled from the server.

#include "account/session.h"
#include "infra/records.h"
#include "infra/safejson.h"
#include "infra/text.h"
#include "infra/wording.h"
#include "methods/polls.h"
#include "methods/receivers.h"
#include "net/assets.h"
#include "net/kinds.h"
#include "net/network.h"
#include "net/outbox.h"
#include "net/received.h"

namespace qmcore::chat {

namespace {

// A signature in base64 is 88 characters; a longer one is no signature of this core.
constexpr std::size_t kMaxSignatureChars = 128;

bool isAssetKind(const std::string &contentType)
{
    return contentType == "image" || contentType == "video" || contentType == "voice"
        || contentType == "file";
}

// The asset of a message item, when it has one that agrees with the message's content.
std::optional<assets::Descriptor> assetOf(
    const Json &body, const Json &content, const std::string &contentType)
{
    const auto it = body.find("asset");
    if (it == body.end() || !isAssetKind(contentType))
        return std::nullopt;
    std::optional<assets::Descriptor> asset = assets::descriptorOf(*it);
    if (!asset)
        throw inbox::Dropped("its file is not described properly");
    // The client finds the file by the content's extension: it must be the one linked.
    const auto part = content.find(contentType);
    if (part == content.end() || !part->is_object() || inbox::text(*part, "file_ext") != asset->ext)
        throw inbox::Dropped("its file is not described properly");
    return asset;
}

// A message's metadata as a peer sent it, bounded; reactions come only with reaction items.
std::string receivedMetadata(const std::string &metadata)
{
    if (metadata.empty())
        return metadata;
    const std::optional<Json> parsed = parseBounded(metadata, outbox::kMaxMetadataBytes);
    if (!parsed)
        throw inbox::Dropped("the metadata is not bounded JSON");
    // Reactions come only with reaction items, a burn's expiry only from this side's reading.
    if (!parsed->is_object()
        || (!parsed->contains("reactions") && !parsed->contains("burn_expire_at")))
        return metadata;
    Json kept = *parsed;
    kept.erase("reactions");
    kept.erase("burn_expire_at");
    return dumpJson(kept);
}

struct Received
{
    records::NewMessage message;
    std::optional<assets::Descriptor> asset;
};

Received readMessage(inbox::Context &c)
{
    const auto [chatId, chatType] = inbox::conversationOf(c);
    Received r;
    records::NewMessage &message = r.message;
    message.chatId = chatId;
    message.chatType = chatType;
    message.senderId = c.item.sender;
    message.clientMessageId = inbox::cappedText(c.body, "client_message_id", 64);
    message.content = inbox::cappedText(c.body, "content", outbox::kMaxContentBytes);
    message.contentType = inbox::cappedText(c.body, "content_type", 32);
    message.timestamp = records::trustedTime(inbox::integer(c.body, "timestamp"), c.item.sentAt);
    message.sentAt = c.item.sentAt;
    message.metadata
        = receivedMetadata(inbox::cappedText(c.body, "metadata", outbox::kMaxMetadataBytes));
    message.status = "sent";
    // The sender's signature as it came, with the time it covers; checked when it is shown.
    message.signature = inbox::cappedText(c.body, "signature", kMaxSignatureChars);
    if (!message.signature.empty())
        message.signedTs = inbox::integer(c.body, "timestamp");
    if (message.clientMessageId.empty() || message.contentType.empty())
        throw inbox::Dropped("the message has no identifier or no content type");
    if (!kinds::isReceivableContent(message.contentType))
        throw inbox::Dropped("the message is of a kind that no user sends");
    const std::int64_t reply = inbox::integer(c.body, "reply_to_message_id");
    if (reply != 0 && reply != -1)
        throw inbox::Dropped("the reply marker is not -1");
    message.replyToMessageId = reply;
    // A group message carries the server's identifier and time; its time is the server's.
    if (chatType == "G") {
        message.serverMessageId = inbox::cappedText(c.body, "server_message_id", 64);
        if (const std::int64_t serverTs = inbox::integer(c.body, "server_ts"); serverTs > 0)
            message.timestamp = records::trustedTime(serverTs, c.item.sentAt);
    }
    // The content and the metadata are JSON that the client reads: bounded before anything
    // parses them.
    const std::optional<Json> content = parseBounded(message.content, outbox::kMaxContentBytes);
    if (!content || !content->is_object())
        throw inbox::Dropped("the content is not a bounded JSON object");
    // A poll comes as the directory registered it, with its current counts.
    if (message.contentType == "poll") {
        if (chatType != "G")
            throw inbox::Dropped("a poll outside a group");
        const auto lock = c.net.lock();
        message.content = polls::withCurrentState(c.net, c.account.identity.userId, chatId,
            message.senderId, message.clientMessageId, message.content);
    }
    r.asset = assetOf(c.body, *content, message.contentType);
    if (r.asset) {
        message.assetFileId = assets::newFileId();
        message.assetStatus = "downloading";
    }
    // A group member's first message: their profile comes from the directory, for the name.
    if (!records::userOf(c.db, c.item.sender)) {
        const auto lock = c.net.lock();
        if (std::optional<Json> user = net::findUser(c.net, c.item.sender);
            user && records::rememberUser(c.db, *user))
            c.out.emplace_back(Event::conversationUpdate, c.item.sender);
    }
    return r;
}

// Stores what readMessage made; the stored Message, or nothing when it was stored before.
std::optional<Json> keepMessage(inbox::Context &c, const Received &r, bool past)
{
    std::optional<Json> stored = past ? records::storePastMessage(c.db, r.message)
                                      : records::storeMessage(c.db, r.message, true);
    if (!stored)
        return stored;
    if (r.asset) {
        const std::int64_t id = (*stored)["id"].get<std::int64_t>();
        assets::rememberReceived(c.db, id, *r.asset);
        c.downloads.push_back(id);
    }
    return stored;
}

} // namespace

// A message; one of a group's past is only stored. A new one is answered with a receipt to its
// sender.
void receiveMessage(inbox::Context &c)
{
    const Received r = readMessage(c);
    const std::optional<Json> stored = keepMessage(c, r, c.past);
    if (!stored)
        return;
    c.stored = true;
    if (c.past)
        return;
    const records::NewMessage &message = r.message;
    const std::string &chatId = message.chatId;
    const std::string &chatType = message.chatType;
    Json receipt = Json::object();
    receipt["chat_type"] = chatType;
    if (chatType == "G")
        receipt["group_id"] = chatId;
    receipt["client_message_id"] = message.clientMessageId;
    c.answers.push_back({c.item.sender, kinds::kDelivered, std::move(receipt)});
    c.out.emplace_back(Event::chatMessageNew, dumpJson(Json::array({*stored})));
    c.out.emplace_back(Event::conversationUpdate, chatId);
    inbox::pushNotification(c, wording::displayName(c.db, c.item.sender),
        wording::notificationBody(c.language, message.content, message.contentType), chatId,
        chatType);
}

// A receipt for a message of this user: delivered at the time the receiver's core signed it.
// It counts only from the conversation's other side: the friend of a private message, a member
// of the group of a group message; the first one sets the time.
void receiveDelivered(inbox::Context &c)
{
    const auto [chatId, chatType] = inbox::conversationOf(c);
    const Json message = inbox::namedMessage(c, chatId, c.account.identity.userId);
    if (message["chat_type"] != chatType)
        throw inbox::Dropped("the receipt is not of this conversation");
    if (message["delivered_at"].get<std::int64_t>() > 0)
        return;
    const std::int64_t id = message["id"].get<std::int64_t>();
    c.db.prepare("UPDATE messages SET delivered_at = ?2 WHERE id = ?1 AND delivered_at = 0")
        .bind(1, id)
        .bind(2, std::max<std::int64_t>(c.item.sentAt, 1))
        .run();
    inbox::pushChanged(c, id);
}

} // namespace qmcore::chat
