#include "net/outbox.h"

#include <mutex>
#include <set>

#include "account/credential.h"
#include "account/session.h"
#include "events/events.h"
#include "infra/log.h"
#include "infra/text.h"
#include "net/kinds.h"
#include "net/linkstatus.h"
#include "net/network.h"
#include "infra/wording.h"
#include "quillmere_methods.h"

namespace qmcore::outbox {

namespace {

SendRules &sendRules()
{
    static SendRules installed;
    return installed;
}

void holdBack(const session::Account &account, const std::string &groupId)
{
    if (sendRules().holdBack)
        sendRules().holdBack(account, groupId);
}

// The messages being sent by this process.
struct InFlight
{
    std::mutex mutex;
    std::set<std::int64_t> ids;
};

InFlight &inFlight()
{
    static auto *state = new InFlight;
    return *state;
}

class InFlightGuard
{
public:
    explicit InFlightGuard(std::int64_t id) : _id(id)
    {
        std::lock_guard lock(inFlight().mutex);
        inFlight().ids.insert(id);
    }
    ~InFlightGuard()
    {
        std::lock_guard lock(inFlight().mutex);
        inFlight().ids.erase(_id);
    }
    InFlightGuard(const InFlightGuard &) = delete;
    InFlightGuard &operator=(const InFlightGuard &) = delete;

private:
    std::int64_t _id;
};

bool isInFlight(std::int64_t id)
{
    std::lock_guard lock(inFlight().mutex);
    return inFlight().ids.count(id) != 0;
}

void pushMessage(const Json &message)
{
    events::push(Event::chatMessageNew, dumpJson(Json::array({message})));
    events::push(Event::conversationUpdate, message["chat_id"].get<std::string>());
}

Json bodyOf(const Json &m)
{
    Json body = Json::object();
    body["chat_type"] = m["chat_type"];
    if (m["chat_type"] == "G")
        body["group_id"] = m["chat_id"];
    body["client_message_id"] = m["client_message_id"];
    body["content"] = m["content"];
    body["content_type"] = m["content_type"];
    body["timestamp"] = m["timestamp"];
    body["metadata"] = m["metadata"];
    if (m["reply_to_message_id"] != 0)
        body["reply_to_message_id"] = m["reply_to_message_id"];
    return body;
}

// What the server gave a group message when it took it.
struct ServerStamp
{
    std::string serverMessageId;
    std::int64_t serverTs = 0;
};

Json metadataObject(const std::string &text)
{
    Json metadata = Json::parse(text, nullptr, false);
    return metadata.is_object() ? metadata : Json::object();
}

// What the directory keeps of each message this user posted, in the posting transaction: the
// proof, once a core was stopped between its post and the message's "sent", that it went (and,
// for a group message, the server's stamp). Rows of messages marked here go at the next start.
void prepareSentPosts(Database &net)
{
    net.exec("CREATE TABLE IF NOT EXISTS sent_posts (sender TEXT NOT NULL,"
             " client_message_id TEXT NOT NULL, server_message_id TEXT NOT NULL,"
             " server_ts INTEGER NOT NULL, create_time INTEGER NOT NULL,"
             " PRIMARY KEY (sender, client_message_id)) WITHOUT ROWID");
}

// The stamp of a message this user posted, if the directory took it.
std::optional<ServerStamp> posted(const session::Account &account, const std::string &clientMessageId)
{
    Database &net = *account.net;
    const auto lock = net.lock();
    prepareSentPosts(net);
    Statement row = net.prepare("SELECT server_message_id, server_ts FROM sent_posts"
                                " WHERE sender = ?1 AND client_message_id = ?2");
    row.bind(1, account.identity.userId).bind(2, clientMessageId);
    if (!row.step())
        return std::nullopt;
    return ServerStamp {row.text(0), row.integer(1)};
}

// Sets a message's status and what its metadata says about the send, and pushes the message;
// answers it. A group message sent takes the server's identifier and time. The push is made
// under the store's lock, as the inbox pushes what it read (a receipt's copy of the message):
// the client's last copy of the message is never one read before it settled.
Json finish(Database &db, std::int64_t id, const std::string &failure,
    const ServerStamp &stamp = {})
{
    const auto lock = db.lock();
    Json settled = db.transaction([&] {
        Json message = records::messageById(db, id);
        const std::string oldMetadata = message["metadata"].get<std::string>();
        std::string metadataText = oldMetadata;
        const bool carriesFile = message["asset_status"] != "none";
        Json metadata = metadataObject(oldMetadata);
        if (!failure.empty()) {
            metadata["sent_failed"] = failure;
            if (carriesFile)
                metadata["asset"] = Json {{"failed_err", failure}};
            metadataText = dumpJson(metadata);
        } else if (metadata.contains("sent_failed")) {
            metadata.erase("sent_failed");
            metadata.erase("asset");
            metadataText = metadata.empty() && oldMetadata.empty() ? "" : dumpJson(metadata);
        }
        const std::string status = failure.empty() ? "sent" : "failed";
        db.prepare("UPDATE messages SET status = ?2, metadata = ?3,"
                   " asset_status = CASE WHEN asset_status = 'none' THEN 'none' ELSE ?4 END"
                   " WHERE id = ?1")
            .bind(1, id)
            .bind(2, status)
            .bind(3, metadataText)
            .bind(4, failure.empty() ? "done" : "failed")
            .run();
        if (failure.empty() && !stamp.serverMessageId.empty()) {
            db.prepare("UPDATE messages SET server_message_id = ?2, timestamp = ?3 WHERE id = ?1")
                .bind(1, id)
                .bind(2, stamp.serverMessageId)
                .bind(3, stamp.serverTs)
                .run();
            db.prepare("UPDATE conversations SET last_message_time = ?2 WHERE chat_id = ?1"
                       " AND last_message_id = ?3")
                .bind(1, message["chat_id"].get<std::string>())
                .bind(2, stamp.serverTs)
                .bind(3, id)
                .run();
        }
        db.prepare("UPDATE conversations SET send_status = ?2 WHERE chat_id = ?1"
                   " AND last_message_id = ?3")
            .bind(1, message["chat_id"].get<std::string>())
            .bind(2, status)
            .bind(3, id)
            .run();
        return records::messageById(db, id);
    });
    pushMessage(settled);
    return settled;
}

// The sender's signature of the message as it goes, kept with it here (before the post, so
// that a message found posted after a stop has it too); the body carries it to the receivers.
// The time it covers is the one the message has now, before a server stamps it.
std::string signAndKeep(const session::Account &account, const Json &stored)
{
    const std::string &me = account.identity.userId;
    const credential::Fields fields {me, stored["chat_type"].get<std::string>(),
        credential::conversationOf(me, stored["chat_type"].get<std::string>(),
            stored["chat_id"].get<std::string>(), me),
        stored["client_message_id"].get<std::string>(), stored["content_type"].get<std::string>(),
        stored["timestamp"].get<std::int64_t>(), stored["content"].get<std::string>()};
    const std::string signature = credential::sign(account.identity, fields);
    Database &db = *account.db;
    const auto lock = db.lock();
    db.transaction([&] {
        db.prepare("UPDATE messages SET signature = ?2, signed_ts = ?3 WHERE id = ?1")
            .bind(1, stored["id"].get<std::int64_t>())
            .bind(2, signature)
            .bind(3, fields.timestamp)
            .run();
    });
    return signature;
}

// Posts a stored message to the target's recipients; answers the failure, empty on success. A
// group message is stamped by the server (its identifier and time, which become the message's
// timestamp) and kept in the group's history, for every member including the sender.
std::string postMessage(const session::Account &account, const Target &target,
    const Json &stored, const Attach &attach, ServerStamp &stamp)
{
    try {
        Json body = bodyOf(stored);
        body["signature"] = signAndKeep(account, stored);
        Database &net = *account.net;
        const auto lock = net.lock();
        net.transaction([&] {
            if (attach)
                attach(net, body);
            if (target.chatType == "G") {
                stamp.serverMessageId = net::newId("s");
                stamp.serverTs = nowMs();
                body["server_message_id"] = stamp.serverMessageId;
                body["server_ts"] = stamp.serverTs;
                const net::GroupHistoryEntry entry {target.chatId, stamp.serverMessageId,
                    stamp.serverTs, body["client_message_id"].get<std::string>()};
                const std::string text = dumpJson(body);
                net::keepInGroupHistory(
                    account.identity, net, entry, account.identity.userId, kinds::kMessage, text);
                // Each member's copy is sealed once, for the mailbox and the history.
                if (const int left = net::postToMembersKeepingInGroupHistory(
                        account.identity, net, entry, target.recipients, kinds::kMessage, text))
                    debugLog("outbox: %d member(s) of the group have no valid key and get no copy",
                        left);
                if (sendRules().recordGroupSend)
                    sendRules().recordGroupSend(
                        net, target.chatId, account.identity.userId, stamp.serverTs);
            } else {
                for (const std::string &to : target.recipients)
                    net::post(account, net, to, kinds::kMessage, body);
            }
            prepareSentPosts(net);
            net.prepare("INSERT INTO sent_posts (sender, client_message_id, server_message_id,"
                        " server_ts, create_time) VALUES (?1, ?2, ?3, ?4, ?5)"
                        " ON CONFLICT DO UPDATE SET server_message_id = excluded.server_message_id,"
                        " server_ts = excluded.server_ts, create_time = excluded.create_time")
                .bind(1, account.identity.userId)
                .bind(2, body["client_message_id"].get<std::string>())
                .bind(3, stamp.serverMessageId)
                .bind(4, stamp.serverTs)
                .bind(5, nowMs())
                .run();
        });
        inbox::reportWriteWorks(inbox::Side::network);
        return {};
    } catch (const std::exception &e) {
        // The failure is kept with the message, where the user reads it; the detail is logged,
        // and the link state tells the fault of its side.
        debugLog("outbox: a message could not be posted: %s", e.what());
        if (const auto *store = dynamic_cast<const StoreError *>(&e))
            inbox::reportStoreError(*store, account);
        return wording::refusal(wording::clientLanguage(), wording::Refusal::MessageNotSent);
    }
}

// Drops the directory's rows of this user's posts whose messages are marked here (sent or
// failed) or gone; those of messages still being sent stay.
void forgetSettledPosts(const session::Account &account)
{
    std::vector<std::string> ids;
    {
        Database &net = *account.net;
        const auto lock = net.lock();
        prepareSentPosts(net);
        Statement rows = net.prepare("SELECT client_message_id FROM sent_posts WHERE sender = ?1");
        rows.bind(1, account.identity.userId);
        while (rows.step())
            ids.push_back(rows.text(0));
    }
    if (ids.empty())
        return;
    std::vector<std::string> settled;
    {
        Database &db = *account.db;
        const auto lock = db.lock();
        for (const std::string &id : ids) {
            // Not found: neither sending nor failed, so settled.
            Statement row = db.prepare(kUnsettledSendQuery);
            row.bind(1, account.identity.userId).bind(2, id);
            if (!row.step() || row.text(1) != "sending" || !isInFlight(row.integer(0)))
                settled.push_back(id);
        }
    }
    Database &net = *account.net;
    const auto lock = net.lock();
    net.transaction([&] {
        for (const std::string &id : settled)
            net.prepare("DELETE FROM sent_posts WHERE sender = ?1 AND client_message_id = ?2")
                .bind(1, account.identity.userId)
                .bind(2, id)
                .run();
    });
}

} // namespace

std::string newClientMessageId()
{
    unsigned char random[16];
    randombytes_buf(random, sizeof random);
    return toHex(random);
}

Target resolve(const Params &params, const session::Account &account, const std::string &chatType,
    const std::string &chatId)
{
    const std::string &me = account.identity.userId;
    Target target {chatType, chatId, {}};
    if (chatType == "P") {
        if (chatId == me)
            wording::refuse(wording::Refusal::MessageToSelf);
        bool known = false;
        {
            const auto lock = account.net->lock();
            known = net::findUser(*account.net, chatId).has_value();
        }
        if (!known)
            wording::refuse(wording::Refusal::UserNotFound);
        int relationship = records::None;
        {
            const auto lock = account.db->lock();
            relationship = records::relationshipOf(*account.db, chatId);
        }
        if (relationship == records::Blocked)
            wording::refuse(wording::Refusal::UserBlocked);
        if (relationship != records::Friend)
            wording::refuse(wording::Refusal::NotFriend);
        target.recipients.push_back(chatId);
        return target;
    }
    if (chatType != "G")
        params.fail("\"conv_type\" must be \"P\" or \"G\"");
    {
        const auto lock = account.db->lock();
        if (!records::groupOf(*account.db, chatId))
            wording::refuse(wording::Refusal::GroupUnknownHere);
    }
    const auto lock = account.net->lock();
    // A disbanded group keeps its members for its history, but takes no more messages.
    if (const auto listed = net::findGroup(*account.net, chatId); listed && listed->status != "active")
        wording::refuse(wording::Refusal::GroupDisbanded);
    Statement members
        = account.net->prepare("SELECT user_id FROM group_members WHERE group_id = ?1");
    members.bind(1, chatId);
    bool member = false;
    while (members.step()) {
        std::string id = members.text(0);
        if (id == me)
            member = true;
        else
            target.recipients.push_back(std::move(id));
    }
    if (!member)
        wording::refuse(wording::Refusal::NotGroupMember);
    return target;
}

Sent send(const session::Account &account, const Target &target, records::NewMessage message,
    const Attach &attach)
{
    // Lines (group, friendship, call) are each core's own, never sent as messages.
    if (!kinds::isUserContent(message.contentType))
        throw MethodError(CodeBadParams,
            "a message of content type \"" + clipUtf8(message.contentType, 40) + "\" is not sent");
    if (message.content.size() > kMaxContentBytes)
        wording::refuse(wording::Refusal::MessageTooLong);
    if (message.metadata.size() > kMaxMetadataBytes)
        throw MethodError(CodeBadParams,
            "the message's metadata is too long (at most " + std::to_string(kMaxMetadataBytes)
                + " bytes)");
    // Held back by the group's slow mode: refused before anything is stored.
    if (target.chatType == "G")
        holdBack(account, target.chatId);
    if (!message.clientMessageId.empty())
        throw std::logic_error("the outbox mints the client message id of what it sends");
    message.clientMessageId = newClientMessageId();
    message.chatId = target.chatId;
    message.chatType = target.chatType;
    message.senderId = account.identity.userId;
    message.status = "sending";
    Database &db = *account.db;
    Json stored;
    std::optional<InFlightGuard> guard;
    {
        const auto lock = db.lock();
        stored = db.transaction([&] {
            // The conversation's burn-after-reading time, as it is set now.
            if (sendRules().withChatSettings)
                message.content = sendRules().withChatSettings(db, target.chatId, message.content);
            std::optional<Json> row = records::storeMessage(db, message, false);
            if (!row)
                wording::fail(wording::Refusal::MessageNotSent, "outbox: the message was stored before");
            return *row;
        });
        guard.emplace(stored["id"].get<std::int64_t>());
    }
    pushMessage(stored);
    ServerStamp stamp;
    const std::string failure = postMessage(account, target, stored, attach, stamp);
    return Sent {finish(db, stored["id"].get<std::int64_t>(), failure, stamp), failure};
}

Sent resend(const session::Account &account, std::int64_t messageId, const Attach &attach)
{
    Database &db = *account.db;
    Json stored;
    {
        const auto lock = db.lock();
        stored = records::messageById(db, messageId);
    }
    // A failed message sent again is a send like any other for the group's slow mode.
    if (stored["chat_type"] == "G" && stored["sender_id"] == account.identity.userId
        && stored["status"] == "failed")
        holdBack(account, stored["chat_id"].get<std::string>());
    // A message whose post the directory took (its core stopped before marking it) is sent:
    // it is marked so, and nothing is posted or uploaded again.
    if (stored["sender_id"] == account.identity.userId && stored["status"] == "failed"
        && !isInFlight(messageId))
        if (const std::optional<ServerStamp> stamp
            = posted(account, stored["client_message_id"].get<std::string>())) {
            return Sent {finish(db, messageId, {}, *stamp), {}};
        }
    std::optional<InFlightGuard> guard;
    {
        const auto lock = db.lock();
        stored = records::messageById(db, messageId);
        if (stored["sender_id"] != account.identity.userId)
            throw MethodError(CodeBadParams, "only a message of this user is sent again");
        if (stored["status"] == "sent")
            return {stored, {}};
        if (stored["status"] != "failed" || isInFlight(messageId))
            wording::refuse(wording::Refusal::MessageStillSending);
        db.transaction([&] {
            db.prepare("UPDATE messages SET status = 'sending',"
                       " asset_status = CASE WHEN asset_status = 'none' THEN 'none'"
                       " ELSE 'uploading' END WHERE id = ?1")
                .bind(1, messageId)
                .run();
        });
        stored = records::messageById(db, messageId);
        guard.emplace(messageId);
    }
    pushMessage(stored);
    std::string failure;
    std::optional<MethodError> refused;
    ServerStamp stamp;
    try {
        const Params params(quillmere::methods::Chat::resend.name, "");
        const Target target = resolve(params, account, stored["chat_type"].get<std::string>(),
            stored["chat_id"].get<std::string>());
        failure = postMessage(account, target, stored, attach, stamp);
    } catch (const MethodError &e) {
        failure = e.what();
        refused = e;
    }
    Sent sent {finish(db, messageId, failure, stamp), failure};
    // The message stays failed; the user reads why it cannot go.
    if (refused)
        throw *refused;
    return sent;
}

Sent sendStored(const session::Account &account, const Target &target, std::int64_t messageId,
    const Attach &attach)
{
    Database &db = *account.db;
    InFlightGuard guard(messageId);
    Json stored;
    {
        const auto lock = db.lock();
        stored = records::messageById(db, messageId);
    }
    ServerStamp stamp;
    const std::string failure = postMessage(account, target, stored, attach, stamp);
    return Sent {finish(db, messageId, failure, stamp), failure};
}

Json failStored(const session::Account &account, std::int64_t messageId, const std::string &failure)
{
    return finish(*account.db, messageId, failure);
}

void post(const session::Account &account, const std::vector<std::string> &recipients,
    const char *kind, const Json &body)
{
    Database &net = *account.net;
    const auto lock = net.lock();
    net.transaction([&] {
        for (const std::string &to : recipients)
            net::post(account, net, to, kind, body);
    });
}

void postTo(const session::Account &account, const Target &target, const char *kind, const Json &body)
{
    if (target.chatType != "G") {
        post(account, target.recipients, kind, body);
        return;
    }
    Database &net = *account.net;
    const auto lock = net.lock();
    net.transaction([&] { postToEachLocked(account, net, target.recipients, kind, body); });
}

void postToEachLocked(const session::Account &account, Database &net,
    const std::vector<std::string> &recipients, const char *kind, const Json &body)
{
    const std::string text = dumpJson(body);
    int left = 0;
    for (const std::string &to : recipients) {
        try {
            net::postText(account.identity, net, to, kind, text, net::newId(""), nowMs());
        } catch (const net::NoValidKey &) {
            ++left;
        }
    }
    if (left > 0)
        debugLog("outbox: %d recipient(s) of a %s item have no valid key and were left out", left,
            kind);
}

void postLocked(const session::Account &account, Database &net, const std::string &recipient,
    const char *kind, const Json &body)
{
    net::post(account, net, recipient, kind, body);
}

void postToGroupLocked(const session::Account &account, Database &net, const std::string &groupId,
    const char *kind, const Json &body)
{
    net::postToGroup(account.identity, net, groupId, kind, body);
}

int failUnfinished(const session::Account &account)
{
    Database &db = *account.db;
    struct Unsettled
    {
        std::int64_t id;
        std::string clientMessageId;
        bool sending;
    };
    std::vector<Unsettled> unsettled;
    {
        const auto lock = db.lock();
        Statement query = db.prepare(kUnsettledSendsQuery);
        query.bind(1, account.identity.userId);
        while (query.step())
            if (!isInFlight(query.integer(0)))
                unsettled.push_back({query.integer(0), query.text(1), query.text(2) == "sending"});
    }
    int failed = 0;
    for (const Unsettled &m : unsettled) {
        // The directory took its post: sent, as the recipients have it (also when a core before
        // this one called it failed).
        if (const std::optional<ServerStamp> stamp = posted(account, m.clientMessageId)) {
            finish(db, m.id, {}, *stamp);
        } else if (m.sending) {
            finish(db, m.id, "the core stopped before the message was sent");
            ++failed;
        }
    }
    forgetSettledPosts(account);
    return failed;
}

void installSendRules(const SendRules &rules)
{
    sendRules() = rules;
}

} // namespace qmcore::outbox
