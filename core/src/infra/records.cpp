/*
 * Reads and writes the stored rows of messages, conversations, people and groups, and derives the
 * short previews and time checks built on them. Each *Columns list fixes a column order, and the
 * matching row reader (messageOf, simpleInfoOf, userOfRow, groupOfRow) reads the columns by
 * position. storeMessage and storePastMessage both insert through insertMessage, which skips
 * duplicates; the first then updates the conversation itself, the second leaves that to
 * refreshLastMessage.
 */
#include "infra/records.h"

#include "infra/safejson.h"
#include "infra/text.h"

namespace qmcore::records {

// messageOf reads these columns by position, so a change in their order must also be made there.
const char *const kMessageColumns
    = "id, chat_id, chat_type, sender_id, client_message_id, content, content_type, timestamp,"
      " reply_to_message_id, metadata, status, asset_file_id, asset_status, thumbnail_file_id,"
      " server_message_id, delivered_at";

const char *const kSimpleColumns = "user_id, nickname, avatar_url, remark";

Json messageOf(const Statement &row)
{
    Json m = Json::object();
    m["id"] = row.integer(0);
    m["chat_id"] = row.text(1);
    m["chat_type"] = row.text(2);
    m["sender_id"] = row.text(3);
    m["client_message_id"] = row.text(4);
    m["content"] = row.text(5);
    m["content_type"] = row.text(6);
    m["timestamp"] = row.integer(7);
    m["reply_to_message_id"] = row.integer(8);
    m["metadata"] = row.text(9);
    m["status"] = row.text(10);
    m["asset_file_id"] = row.text(11);
    m["asset_status"] = row.text(12);
    m["thumbnail_file_id"] = row.text(13);
    m["server_message_id"] = row.text(14);
    m["delivered_at"] = row.integer(15);
    return m;
}

// Throws rather than answering nothing, since callers pass ids of rows they expect to exist.
Json messageById(Database &db, std::int64_t id)
{
    Statement query
        = db.prepare(std::string("SELECT ") + kMessageColumns + " FROM messages WHERE id = ?1");
    query.bind(1, id);
    if (!query.step())
        throw StoreError("a stored message is missing");
    return messageOf(query);
}

// True when at lies from kMaxTimeSkewMs before since up to just under windowMs after it; with
// windowMs 60000, since + 59999 is inside and since + 60000 is not. A difference that overflows
// int64 counts as outside.
bool withinWindow(std::int64_t since, std::int64_t at, std::int64_t windowMs)
{
    std::int64_t elapsed = 0;
    if (__builtin_sub_overflow(at, since, &elapsed))
        return false;
    return elapsed >= -kMaxTimeSkewMs && elapsed < windowMs;
}

std::int64_t windowStart(Database &db, std::int64_t messageId)
{
    // A message with no positive sent_at falls back to its timestamp.
    Statement row = db.prepare("SELECT CASE WHEN sent_at > 0 THEN sent_at ELSE timestamp END"
                               " FROM messages WHERE id = ?1");
    row.bind(1, messageId);
    if (!row.step())
        throw StoreError("a stored message is missing");
    return row.integer(0);
}

// Keeps the claimed time only within kMaxTimeSkewMs of signedAt, both ends included; otherwise, or
// when the difference overflows, signedAt wins.
std::int64_t trustedTime(std::int64_t claimed, std::int64_t signedAt)
{
    std::int64_t apart = 0;
    if (__builtin_sub_overflow(claimed, signedAt, &apart) || apart > kMaxTimeSkewMs
        || apart < -kMaxTimeSkewMs)
        return signedAt;
    return claimed;
}

// Builds an SQL expression that is 1 when the column holds valid JSON with an integer burn_ttl of
// at least 1, else 0; COALESCE turns the NULL of the CASE without ELSE on invalid JSON into 0. The
// column text is pasted into the SQL as it stands, so it must be a column name written in code.
std::string burnsAfterReadingSql(std::string_view column)
{
    const std::string c(column);
    return "COALESCE(CASE WHEN json_valid(" + c + ") THEN json_type(" + c
        + ", '$.burn_ttl') = 'integer' AND json_extract(" + c + ", '$.burn_ttl') >= 1 END, 0)";
}

// Example: content {"text":"hi"} of type text gives "hi"; content {"url":"x"} of type image has no
// text and gives "[image]".
std::string previewOf(
    const std::string &content, const std::string &contentType, const std::string &status)
{
    // A recalled message shows as the recall, never by what it said.
    if (status == "recalled")
        return placeholderOf("recalled");
    std::string text;
    // The content may come from a peer: parsed only when its nesting is bounded.
    if (const std::optional<Json> parsed = parseBounded(content, content.size())) {
        if (wording::burnsAfterReading(*parsed))
            return placeholderOf("burn");
        if (parsed->is_object() && parsed->contains("text") && (*parsed)["text"].is_string())
            text = (*parsed)["text"].get<std::string>();
        // A system line shows its own text.
        if (text.empty() && contentType == "system" && parsed->is_object()) {
            const auto payload = parsed->find("system_message_payload");
            if (payload != parsed->end() && payload->is_object()
                && payload->contains("plain_text") && (*payload)["plain_text"].is_string())
                text = (*payload)["plain_text"].get<std::string>();
        }
    } else if (jsonDepth(content) <= kMaxJsonDepth) {
        text = content;
    }
    if (text.empty() && contentType != "text")
        return placeholderOf(contentType);
    return clipUtf8(text, 200);
}

// Clipped the same way as previewOf, so shownLastMessage can compare a stored preview with it.
std::string placeholderOf(const std::string &contentType)
{
    return clipUtf8("[" + contentType + "]", 200);
}

// Turns a stored placeholder into the label for the language; the burn placeholder is relabelled
// only while the message is burning.
std::string shownLastMessage(const std::string &stored, const std::optional<std::string> &lastType,
    bool burning, wording::Language language)
{
    if (burning && stored == placeholderOf("burn"))
        return wording::kindLabel(language, "burn");
    // A text message keeps its text, also when it reads like a placeholder.
    if (!lastType || *lastType == "text" || stored != placeholderOf(*lastType))
        return stored;
    return wording::kindLabel(language, *lastType);
}

namespace {

// Answers nullopt when a row with the same chat, sender and client message id is already stored,
// since ON CONFLICT DO NOTHING then returns no row.
std::optional<std::int64_t> insertMessage(Database &db, const NewMessage &message, bool incoming)
{
    Statement insert = db.prepare(
        "INSERT INTO messages (chat_id, chat_type, sender_id, client_message_id, content,"
        " content_type, timestamp, metadata, status, delivered_at, asset_file_id, asset_status,"
        " reply_to_message_id, server_message_id, signature, signed_ts, sent_at)"
        " VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10, ?11, ?12, ?13, ?14, ?15, ?16, ?17)"
        " ON CONFLICT(chat_id, sender_id, client_message_id) DO NOTHING RETURNING id");
    insert.bind(1, message.chatId)
        .bind(2, message.chatType)
        .bind(3, message.senderId)
        .bind(4, message.clientMessageId)
        .bind(5, message.content)
        .bind(6, message.contentType)
        .bind(7, message.timestamp)
        .bind(8, message.metadata)
        .bind(9, message.status)
        .bind(10, incoming ? nowMs() : std::int64_t(0))
        .bind(11, message.assetFileId)
        .bind(12, message.assetStatus.empty() ? std::string("none") : message.assetStatus)
        .bind(13, message.replyToMessageId)
        .bind(14, message.serverMessageId)
        .bind(15, message.signature)
        .bind(16, message.signedTs)
        .bind(17, message.sentAt);
    if (!insert.step())
        return std::nullopt;
    const std::int64_t id = insert.integer(0);
    // Runs the statement to its end before it is dropped.
    while (insert.step()) { }
    return id;
}

} // namespace

// A duplicate returns nullopt before the conversation is touched, so unread counts are not raised
// twice.
std::optional<Json> storeMessage(Database &db, const NewMessage &message, bool incoming)
{
    const std::optional<std::int64_t> id = insertMessage(db, message, incoming);
    if (!id)
        return std::nullopt;
    // The upsert creates or revives the conversation; an incoming message adds 1 to the unread
    // count and an outgoing one adds 0.
    db.prepare("INSERT INTO conversations (chat_id, conversation_type, sender_id, send_status,"
               " last_message, last_message_id, unread_count, is_deleted, update_time,"
               " last_message_time) VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, 0, ?8, ?9)"
               " ON CONFLICT(chat_id) DO UPDATE SET sender_id = excluded.sender_id,"
               " send_status = excluded.send_status, last_message = excluded.last_message,"
               " last_message_id = excluded.last_message_id,"
               " unread_count = conversations.unread_count + excluded.unread_count,"
               " is_deleted = 0, update_time = excluded.update_time,"
               " last_message_time = excluded.last_message_time")
        .bind(1, message.chatId)
        .bind(2, message.chatType)
        .bind(3, message.senderId)
        .bind(4, message.status)
        .bind(5, previewOf(message.content, message.contentType, message.status))
        .bind(6, *id)
        .bind(7, incoming ? std::int64_t(1) : std::int64_t(0))
        .bind(8, nowMs())
        .bind(9, message.timestamp)
        .run();
    return messageById(db, *id);
}

// Stored as incoming but with no unread count; refreshLastMessage then picks the newest message,
// so an older one does not become the last message.
std::optional<Json> storePastMessage(Database &db, const NewMessage &message)
{
    const std::optional<std::int64_t> id = insertMessage(db, message, true);
    if (!id)
        return std::nullopt;
    refreshLastMessage(db, message.chatId);
    return messageById(db, *id);
}

std::optional<Json> findMessage(Database &db, const std::string &chatId,
    const std::string &senderId, const std::string &clientMessageId)
{
    Statement query = db.prepare(std::string("SELECT ") + kMessageColumns
        + " FROM messages WHERE chat_id = ?1 AND sender_id = ?2 AND client_message_id = ?3");
    query.bind(1, chatId).bind(2, senderId).bind(3, clientMessageId);
    if (!query.step())
        return std::nullopt;
    return messageOf(query);
}

void refreshLastMessage(Database &db, const std::string &chatId)
{
    // The highest id breaks a tie in timestamp.
    Statement newest = db.prepare("SELECT id, sender_id, status, content, content_type, timestamp"
                                  " FROM messages WHERE chat_id = ?1"
                                  " ORDER BY timestamp DESC, id DESC LIMIT 1");
    newest.bind(1, chatId);
    // With no messages left, the preview and its sender are cleared; the unread count and
    // update_time are left as they are. Both branches only update an existing conversation row and
    // never create one.
    if (!newest.step()) {
        db.prepare("UPDATE conversations SET last_message = NULL, last_message_id = NULL,"
                   " sender_id = '', send_status = '' WHERE chat_id = ?1")
            .bind(1, chatId)
            .run();
        return;
    }
    const std::int64_t id = newest.integer(0);
    const std::string sender = newest.text(1);
    const std::string status = newest.text(2);
    const std::string preview = previewOf(newest.text(3), newest.text(4), status);
    const std::int64_t time = newest.integer(5);
    while (newest.step()) { }
    db.prepare("UPDATE conversations SET last_message = ?2, last_message_id = ?3, sender_id = ?4,"
               " send_status = ?5, last_message_time = ?6 WHERE chat_id = ?1")
        .bind(1, chatId)
        .bind(2, preview)
        .bind(3, id)
        .bind(4, sender)
        .bind(5, status)
        .bind(6, time)
        .run();
}

// Metadata keeps reactions as {"reactions": {emoji: {userId: time}}}. Example: empty metadata with
// add of "+1" by "u1" at 5 gives {"reactions":{"+1":{"u1":5}}}. Adding a user already present, or
// removing one who is absent, answers nullopt for no change.
std::optional<std::string> withReaction(const std::string &metadata, const std::string &emoji,
    const std::string &userId, bool add, std::int64_t time)
{
    std::optional<Json> parsed;
    if (!metadata.empty())
        parsed = parseBounded(metadata, metadata.size());
    // Metadata that does not parse to an object is replaced by a new object.
    Json object = parsed && parsed->is_object() ? *parsed : Json::object();
    Json &reactions = object["reactions"];
    if (!reactions.is_object())
        reactions = Json::object();
    Json &users = reactions[emoji];
    if (!users.is_object())
        users = Json::object();
    if (add == users.contains(userId)) {
        if (users.empty())
            reactions.erase(emoji);
        return std::nullopt;
    }
    if (add) {
        users[userId] = time;
    } else {
        users.erase(userId);
        if (users.empty())
            reactions.erase(emoji);
    }
    return dumpJson(object);
}

// Answers nullopt for blank text or for text equal to the stored text; other keys of the content
// object are kept.
std::optional<std::string> withText(const std::string &content, const std::string &text)
{
    if (text.find_first_not_of(" \t\r\n") == std::string::npos)
        return std::nullopt;
    const std::optional<Json> parsed = parseBounded(content, content.size());
    Json object = parsed && parsed->is_object() ? *parsed : Json::object();
    if (object.contains("text") && object["text"] == text)
        return std::nullopt;
    object["text"] = text;
    return dumpJson(object);
}

// Answers whether the nickname or avatar shown for the user changed, a user not stored before
// included. Missing keys are stored as "" or 0, and every listed column is overwritten,
// create_time too; relationship columns are not touched.
bool rememberUser(Database &db, const Json &user)
{
    const std::string userId = user.value("user_id", "");
    Statement before = db.prepare("SELECT nickname, avatar_url FROM people WHERE user_id = ?1");
    before.bind(1, userId);
    const bool shownChanged = !before.step() || before.text(0) != user.value("nickname", "")
        || before.text(1) != user.value("avatar_url", "");
    db.prepare("INSERT INTO people (user_id, nickname, avatar_url, address, info, short_link,"
               " identity_public_key, prekey_public_key, prekey_signature, create_time,"
               " update_time) VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10, ?11)"
               " ON CONFLICT(user_id) DO UPDATE SET nickname = excluded.nickname,"
               " avatar_url = excluded.avatar_url, address = excluded.address,"
               " info = excluded.info, short_link = excluded.short_link,"
               " identity_public_key = excluded.identity_public_key,"
               " prekey_public_key = excluded.prekey_public_key,"
               " prekey_signature = excluded.prekey_signature,"
               " create_time = excluded.create_time, update_time = excluded.update_time")
        .bind(1, user.value("user_id", ""))
        .bind(2, user.value("nickname", ""))
        .bind(3, user.value("avatar_url", ""))
        .bind(4, user.value("address", ""))
        .bind(5, user.value("info", ""))
        .bind(6, user.value("short_link", ""))
        .bind(7, user.value("identity_public_key", ""))
        .bind(8, user.value("prekey_public_key", ""))
        .bind(9, user.value("prekey_signature", ""))
        .bind(10, user.value("create_time", std::int64_t(0)))
        .bind(11, user.value("update_time", std::int64_t(0)))
        .run();
    return shownChanged;
}

// A user with no row answers None.
int relationshipOf(Database &db, const std::string &userId)
{
    Statement query = db.prepare("SELECT relationship FROM people WHERE user_id = ?1");
    query.bind(1, userId);
    return query.step() ? static_cast<int>(query.integer(0)) : None;
}

void setRelationship(Database &db, const std::string &userId, int relationship)
{
    // For an unknown user this creates a row that holds only the relationship and its time.
    db.prepare("INSERT INTO people (user_id, relationship, relationship_time) VALUES (?1, ?2, ?3)"
               " ON CONFLICT(user_id) DO UPDATE SET relationship = excluded.relationship,"
               " relationship_time = excluded.relationship_time")
        .bind(1, userId)
        .bind(2, std::int64_t(relationship))
        .bind(3, nowMs())
        .run();
}

// Reads the columns in the order of kSimpleColumns.
Json simpleInfoOf(const Statement &row)
{
    Json info = Json::object();
    info["user_id"] = row.text(0);
    info["nickname"] = row.text(1);
    info["avatar_url"] = row.text(2);
    info["remark"] = row.text(3);
    return info;
}

const char *const kUserColumns
    = "user_id, nickname, avatar_url, address, info, short_link, identity_public_key,"
      " prekey_public_key, prekey_signature, create_time, update_time";

// The first nine columns of kUserColumns are read as text and the last two as integers, in that
// order.
Json userOfRow(const Statement &row)
{
    static const char *const keys[] = {"user_id", "nickname", "avatar_url", "address", "info",
        "short_link", "identity_public_key", "prekey_public_key", "prekey_signature"};
    Json user = Json::object();
    for (int i = 0; i < 9; ++i)
        user[keys[i]] = row.text(i);
    user["create_time"] = row.integer(9);
    user["update_time"] = row.integer(10);
    return user;
}

// A row without an identity key, such as one made only by setRelationship, counts as no user.
std::optional<Json> userOf(Database &db, const std::string &userId)
{
    Statement query = db.prepare(std::string("SELECT ") + kUserColumns
        + " FROM people WHERE user_id = ?1 AND identity_public_key <> ''");
    query.bind(1, userId);
    if (!query.step())
        return std::nullopt;
    return userOfRow(query);
}

std::optional<Json> profileOf(Database &db, const std::string &userId)
{
    Statement query
        = db.prepare(std::string("SELECT ") + kUserColumns + " FROM profile WHERE user_id = ?1");
    query.bind(1, userId);
    if (!query.step())
        return std::nullopt;
    return userOfRow(query);
}

const char *const kGroupColumns
    = "local_group_id, server_group_id, name, description, avatar, owner_user_id, status,"
      " member_count, slow_mode_interval, create_time";

// Reads the columns by position in the order of kGroupColumns.
Group groupOfRow(const Statement &row)
{
    Group g;
    g.id = row.text(0);
    g.serverId = row.text(1);
    g.name = row.text(2);
    g.description = row.text(3);
    g.avatar = row.text(4);
    g.owner = row.text(5);
    g.status = row.text(6);
    g.memberCount = row.integer(7);
    g.slowModeInterval = row.integer(8);
    g.createTime = row.integer(9);
    return g;
}

std::optional<Group> groupOf(Database &db, const std::string &groupId)
{
    Statement query = db.prepare(
        std::string("SELECT ") + kGroupColumns + " FROM groups WHERE local_group_id = ?1");
    query.bind(1, groupId);
    if (!query.step())
        return std::nullopt;
    return groupOfRow(query);
}

// An empty server id stores the local id in its place. On conflict the server id, slow mode
// interval and create time of the first insert are kept.
void storeGroup(Database &db, const Group &group)
{
    db.prepare(std::string("INSERT INTO groups (") + kGroupColumns
        + ") VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10)"
          " ON CONFLICT(local_group_id) DO UPDATE SET name = excluded.name,"
          " description = excluded.description, avatar = excluded.avatar,"
          " owner_user_id = excluded.owner_user_id, status = excluded.status,"
          " member_count = excluded.member_count")
        .bind(1, group.id)
        .bind(2, group.serverId.empty() ? group.id : group.serverId)
        .bind(3, group.name)
        .bind(4, group.description)
        .bind(5, group.avatar)
        .bind(6, group.owner)
        .bind(7, group.status)
        .bind(8, group.memberCount)
        .bind(9, group.slowModeInterval)
        .bind(10, group.createTime)
        .run();
}

// Creates the conversation or revives a deleted one; an existing row keeps its type.
void touchConversation(Database &db, const std::string &chatId, const std::string &type)
{
    db.prepare("INSERT INTO conversations (chat_id, conversation_type, update_time)"
               " VALUES (?1, ?2, ?3) ON CONFLICT(chat_id) DO UPDATE SET is_deleted = 0,"
               " update_time = excluded.update_time")
        .bind(1, chatId)
        .bind(2, type)
        .bind(3, nowMs())
        .run();
}

} // namespace qmcore::records
