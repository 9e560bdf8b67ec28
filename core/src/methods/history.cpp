// A conversation's history as the conversation screens read it: pages older and newer than a
// message, the window around a message, one message's details, and removing messages from this
// device. Pages are newest first, ordered by timestamp, then by the store's own order (the row
// id: the order the messages were stored in) among messages of the same millisecond.

#include <limits>
#include <map>
#include <optional>
#include <set>

#include "account/credential.h"
#include "account/session.h"
#include "events/events.h"
#include "infra/params.h"
#include "infra/records.h"
#include "infra/safejson.h"
#include "infra/text.h"
#include "methods/methods.h"

namespace qmcore::history {

namespace {

// The upper bound on every page limit in this file.
constexpr std::int64_t kMaxPage = 1000;

// Returns the fallback when the key is absent. A value outside 1..kMaxPage fails the parameters,
// naming the key.
std::int64_t pageLimit(
    const Params &params, const Fields &fields, const char *key, std::int64_t fallback)
{
    const std::int64_t limit = fields.optionalInteger(key).value_or(fallback);
    if (limit < 1 || limit > kMaxPage)
        params.fail(
            std::string("\"") + key + "\" must be between 1 and " + std::to_string(kMaxPage));
    return limit;
}

// The row of the message of the chat at (ts, clientMessageId), where a page starts; nothing
// when there is none (a removed message, or no id given).
std::optional<std::int64_t> cursorRow(
    Database &db, const std::string &chatId, std::int64_t ts, const std::string &clientMessageId)
{
    if (clientMessageId.empty())
        return std::nullopt;
    Statement query = db.prepare("SELECT id FROM messages WHERE chat_id = ?1 AND timestamp = ?2"
                                 " AND client_message_id = ?3 ORDER BY id LIMIT 1");
    query.bind(1, chatId).bind(2, ts).bind(3, clientMessageId);
    if (!query.step())
        return std::nullopt;
    const std::int64_t id = query.integer(0);
    while (query.step()) { }
    return id;
}

// Messages of the chat on one side of the cursor (its time and row), nearest first. Without a
// row, every message of the cursor's time counts as newer, none as older.
Json around(Database &db, const std::string &chatId, std::int64_t ts,
    std::optional<std::int64_t> row, bool older, std::int64_t limit)
{
    // The comparison is on the pair (timestamp, row). For example, with the cursor (1000, 42),
    // older takes (1000, 41) and everything before time 1000, while newer takes (1000, 43) and
    // everything after.
    std::string where;
    if (row)
        where = older ? " AND (timestamp, id) < (?2, ?3)" : " AND (timestamp, id) > (?2, ?3)";
    else
        where = older ? " AND timestamp < ?2" : " AND timestamp >= ?2";
    Statement query = db.prepare(std::string("SELECT ") + records::kMessageColumns
        + " FROM messages WHERE chat_id = ?1" + where
        + (older ? " ORDER BY timestamp DESC, id DESC LIMIT ?4"
                 : " ORDER BY timestamp ASC, id ASC LIMIT ?4"));
    // ?3 appears in the SQL only when there is a row, so it is bound only then.
    query.bind(1, chatId).bind(2, ts).bind(4, limit);
    if (row)
        query.bind(3, *row);
    Json out = Json::array();
    while (query.step())
        out.push_back(records::messageOf(query));
    return out;
}

// Returns a new array in reverse order and leaves the input as it is.
Json reversed(const Json &list)
{
    Json out = Json::array();
    for (auto it = list.rbegin(); it != list.rend(); ++it)
        out.push_back(*it);
    return out;
}

// A message that is not found fails the parameters. Each id in the error text is clipped to 80.
Json messageNamed(const Call &call, Database &db, const std::string &chatId,
    const std::string &senderId, const std::string &clientMessageId)
{
    std::optional<Json> message = records::findMessage(db, chatId, senderId, clientMessageId);
    if (!message)
        call.params.fail("no message " + clipUtf8(clientMessageId, 80) + " from "
            + clipUtf8(senderId, 80) + " in " + clipUtf8(chatId, 80));
    return *message;
}

// Gives 0 when the key is missing or its value is not an integer, such as a float or a text.
std::int64_t intOf(const Json &object, const char *key)
{
    const auto it = object.find(key);
    return it != object.end() && it->is_number_integer() ? it->get<std::int64_t>() : 0;
}

} // namespace

// Without "less_than_ts", answers the newest page. With it, answers the page just older than the
// cursor, nearest first.
Reply getMessages(const Call &call)
{
    const Fields fields = call.params.object();
    const std::string chatId = fields.nonEmptyText("chat_id");
    const std::int64_t limit = pageLimit(call.params, fields, "limit", 50);
    const std::optional<std::int64_t> before = fields.optionalInteger("less_than_ts");
    const bool hasCursorId = fields.has("less_than_client_message_id");
    if (hasCursorId && !before)
        call.params.fail("\"less_than_client_message_id\" needs \"less_than_ts\"");
    // A cursor id given as the empty text finds no row, so the page is older by time alone.
    const std::string cursorId = hasCursorId ? fields.text("less_than_client_message_id") : "";
    const auto account = session::account();
    Database &db = *account->db;
    const auto lock = db.lock();
    if (!before) {
        Statement query = db.prepare(std::string("SELECT ") + records::kMessageColumns
            + " FROM messages WHERE chat_id = ?1"
              " ORDER BY timestamp DESC, id DESC LIMIT ?2");
        query.bind(1, chatId).bind(2, limit);
        Json out = Json::array();
        while (query.step())
            out.push_back(records::messageOf(query));
        return Reply::ok(std::move(out));
    }
    return Reply::ok(
        around(db, chatId, *before, cursorRow(db, chatId, *before, cursorId), true, limit));
}

// "timestamp" and "client_message_id" are both read. An empty id finds no row, so every message at
// that time, the cursor's own included, counts as newer.
Reply getMessagesNewer(const Call &call)
{
    const Fields fields = call.params.object();
    const std::string chatId = fields.nonEmptyText("chat_id");
    const std::int64_t ts = fields.integer("timestamp");
    const std::string clientMessageId = fields.text("client_message_id");
    const std::int64_t limit = pageLimit(call.params, fields, "limit", 30);
    const auto account = session::account();
    Database &db = *account->db;
    const auto lock = db.lock();
    // The messages right after the cursor, then turned newest first.
    return Reply::ok(reversed(
        around(db, chatId, ts, cursorRow(db, chatId, ts, clientMessageId), false, limit)));
}

// Answers newest first: the newer half reversed, then the target, then the older half. For
// example, a half window of 25 gives at most 51 messages.
Reply getMessageContext(const Call &call)
{
    const Fields fields = call.params.object();
    const std::string chatId = fields.nonEmptyText("chat_id");
    const std::string senderId = fields.nonEmptyText("sender_id");
    const std::string clientMessageId = fields.nonEmptyText("client_message_id");
    const std::int64_t half = pageLimit(call.params, fields, "half_window", 25);
    const auto account = session::account();
    Database &db = *account->db;
    const auto lock = db.lock();
    const Json target = messageNamed(call, db, chatId, senderId, clientMessageId);
    const std::int64_t ts = target["timestamp"].get<std::int64_t>();
    const std::int64_t row = target["id"].get<std::int64_t>();
    // The newer side is read in ascending order, so it is reversed to sit on top of the target.
    Json out = reversed(around(db, chatId, ts, row, false, half));
    out.push_back(target);
    for (Json &m : around(db, chatId, ts, row, true, half))
        out.push_back(std::move(m));
    return Reply::ok(std::move(out));
}

Reply getMessageDetail(const Call &call)
{
    const Fields fields = call.params.object();
    const std::string senderId = fields.nonEmptyText("sender_id");
    const std::string chatId = fields.nonEmptyText("chat_id");
    const std::string clientMessageId = fields.nonEmptyText("client_message_id");
    const auto account = session::account();
    Json m;
    std::string signature;
    std::int64_t signedTs = 0;
    {
        Database &db = *account->db;
        const auto lock = db.lock();
        m = messageNamed(call, db, chatId, senderId, clientMessageId);
        // The signature and its time are read by the row id of the found message.
        Statement row = db.prepare("SELECT signature, signed_ts FROM messages WHERE id = ?1");
        row.bind(1, m["id"].get<std::int64_t>());
        if (row.step()) {
            signature = row.text(0);
            signedTs = row.integer(1);
        }
    }
    const std::string kind = m["content_type"].get<std::string>();
    const std::string contentText = m["content"].get<std::string>();
    // The parse is bounded by the length of the text itself.
    const std::optional<Json> content = parseBounded(contentText, contentText.size());
    Json part = Json::object();
    // The details come from the object under the key named by the content type. For example, the
    // type "image" reads content["image"]. Any other shape leaves an empty object, so every field
    // read from it below is 0.
    if (content && content->is_object() && content->contains(kind) && (*content)[kind].is_object())
        part = (*content)[kind];
    Json out = Json::object();
    out["sender_id"] = m["sender_id"];
    out["chat_id"] = m["chat_id"];
    out["client_message_id"] = m["client_message_id"];
    out["server_message_id"] = m["server_message_id"];
    out["chat_type"] = m["chat_type"];
    out["content_type"] = m["content_type"];
    out["timestamp"] = m["timestamp"];
    out["delivered_at"] = m["delivered_at"];
    // A group message's time is the server's, once the server took it.
    out["server_ts"] = m["server_message_id"] != "" ? m["timestamp"] : Json(0);
    // The sender's key and whether its signature holds for the message as it is stored now;
    // a message stored without one (before signatures, or from a core without them) has none.
    if (signature.empty()) {
        out["fingerprint"] = "";
        out["valid"] = false;
    } else {
        const std::string chatType = m["chat_type"].get<std::string>();
        // The signed fields are rebuilt from the stored message and checked against the stored
        // signature.
        const credential::Fields signedFields {senderId, chatType,
            credential::conversationOf(account->identity.userId, chatType, chatId, senderId),
            clientMessageId, kind, signedTs, contentText};
        out["fingerprint"] = credential::fingerprint(senderId);
        out["valid"] = credential::verify(signedFields, signature);
    }
    out["file_size"] = intOf(part, "file_size");
    out["width"] = intOf(part, "width");
    out["height"] = intOf(part, "height");
    out["video_duration"] = kind == "video" ? intOf(part, "duration") : 0;
    // A voice message's duration is kept in whole seconds.
    out["voice_duration"] = kind == "voice" ? intOf(part, "duration") * 1000 : 0;
    return Reply::ok(std::move(out));
}

Reply deleteLocal(const Call &call)
{
    const Fields fields = call.params.object();
    const Json &list = fields.value("messages");
    if (!list.is_array() || list.empty())
        call.params.fail("\"messages\" must be a non-empty list of messages");
    // Every item is checked before anything is deleted, so one bad item fails the whole call.
    if (list.size() > 10000)
        call.params.fail("\"messages\" names more than 10000 messages");
    std::vector<std::pair<std::string, std::string>> keys;
    for (const Json &item : list) {
        if (!item.is_object() || !item.contains("sender_id") || !item["sender_id"].is_string()
            || !item.contains("client_message_id") || !item["client_message_id"].is_string()
            || item["sender_id"].get<std::string>().empty()
            || item["client_message_id"].get<std::string>().empty())
            call.params.fail(
                "each message needs a \"sender_id\" and a \"client_message_id\" (texts)");
        keys.emplace_back(item["sender_id"].get<std::string>(),
            item["client_message_id"].get<std::string>());
    }
    const auto account = session::account();
    Database &db = *account->db;
    std::int64_t removed = 0;
    std::set<std::string> chats;
    {
        const auto lock = db.lock();
        db.transaction([&] {
            for (const auto &[sender, clientMessageId] : keys) {
                // Each row the statement returns names the chat of one removed message. The count
                // grows by one per row, and each chat is collected once.
                Statement remove = db.prepare(kDeleteByKeyQuery);
                remove.bind(1, sender).bind(2, clientMessageId);
                while (remove.step()) {
                    chats.insert(remove.text(0));
                    ++removed;
                }
            }
            // Each touched chat's last message is refreshed once, inside the same transaction.
            for (const std::string &chat : chats)
                records::refreshLastMessage(db, chat);
        });
    }
    // When nothing was removed, the call answers an error and pushes no event.
    if (removed == 0)
        return Reply::error(CodeBadParams, "None of these messages is stored on this device.");
    // Events are pushed after the lock is released.
    for (const std::string &chat : chats)
        events::push(Event::conversationUpdate, chat);
    return Reply::ok(Json {{"deleted", removed}});
}

} // namespace qmcore::history
