// Messages and conversations: sending (text with replies, contact cards, forwards), search, the
// conversation list with unread counts and drafts.

#include <limits>

#include <sys/stat.h>


#include "net/assets.h"
#include "events/events.h"
#include "infra/jsonout.h"
#include "methods/methods.h"
#include "methods/slowmode.h"
#include "methods/polls.h"
#include "net/network.h"
#include "net/kinds.h"
#include "net/outbox.h"
#include "infra/params.h"
#include "infra/records.h"
#include "infra/safejson.h"
#include "account/session.h"
#include "infra/text.h"
#include "infra/wording.h"

namespace qmcore::chat {

namespace {

// Sends one message without a file through the outbox; answers the sent Message, or raises the
// refusal, or the failure to post (the message then stays "failed").
Json sendOne(const Params &params, const session::Account &account, const std::string &chatId,
    const std::string &chatType, const std::string &content, const std::string &contentType,
    const std::string &metadata, std::int64_t replyToMessageId = 0)
{
    // The size limit is checked before the target is resolved or any record is made, so an
    // oversized message leaves nothing behind.
    if (content.size() > outbox::kMaxContentBytes)
        wording::refuse(wording::Refusal::MessageTooLong);
    // chatType here is "P" or "G", as passed by the callers in this file; the target comes from it
    // together with chatId.
    const outbox::Target target = outbox::resolve(params, account, chatType, chatId);
    records::NewMessage message;
    message.content = content;
    message.contentType = contentType;
    // The message is stamped with the send time in milliseconds, taken here rather than from the
    // caller.
    message.timestamp = nowMs();
    message.metadata = metadata;
    message.replyToMessageId = replyToMessageId;
    outbox::Sent sent = outbox::send(account, target, std::move(message));
    // A non-empty failure text from the outbox becomes a MessageNotSent failure that carries the
    // outbox's reason after the prefix.
    if (!sent.failure.empty())
        wording::fail(wording::Refusal::MessageNotSent, "message not sent: " + sent.failure);
    return std::move(sent.message);
}

// Whether the replied message is recalled in this account's store.
bool replyTargetRecalled(const session::Account &account, const std::string &chatId,
    const std::string &senderId, const std::string &clientMessageId)
{
    Database &db = *account.db;
    const auto lock = db.lock();
    // The message is matched by conversation, sender and client message id, and only the first
    // matching row is looked at.
    Statement query = db.prepare("SELECT status FROM messages WHERE chat_id = ?1 AND sender_id = ?2"
                                 " AND client_message_id = ?3");
    query.bind(1, chatId).bind(2, senderId).bind(3, clientMessageId);
    // A missing row counts as not recalled, so the reply then keeps its quoted words.
    return query.step() && query.text(0) == "recalled";
}

bool isRecalledOrBurnedStatus(const Json &status)
{
    // Only a string status counts, and only "recalled" or "burned"; "deleted" or "failed" still
    // lets the message be forwarded.
    return status.is_string() && (status == "recalled" || status == "burned");
}

// A message handed over for forwarding: recalled or burned by its own status, or by the status
// of the copy stored here under its conversation, sender and client message id.
bool isRecalledOrBurned(const session::Account &account, const Json &message)
{
    // The caller's own copy is checked first: a recalled or burned status there decides without a
    // store lookup.
    if (const auto status = message.find("status");
        status != message.end() && isRecalledOrBurnedStatus(*status))
        return true;
    const auto chat = message.find("chat_id");
    const auto sender = message.find("sender_id");
    const auto id = message.find("client_message_id");
    // Without all three keys as strings there is nothing to look up, so only the caller's status
    // counted and the message is treated as still present.
    if (chat == message.end() || !chat->is_string() || sender == message.end()
        || !sender->is_string() || id == message.end() || !id->is_string())
        return false;
    // The account's lock is taken only for this one lookup and is released on return.
    Database &db = *account.db;
    const auto lock = db.lock();
    const std::optional<Json> stored = records::findMessage(
        db, chat->get<std::string>(), sender->get<std::string>(), id->get<std::string>());
    // A copy not stored here counts as not gone.
    return stored && isRecalledOrBurnedStatus((*stored)["status"]);
}

std::string convType(const Fields &fields, const Params &params)
{
    // Any other value, including an absent conv_type read as empty text, is refused through
    // params.fail.
    const std::string type = fields.text("conv_type");
    if (type != "P" && type != "G")
        params.fail("\"conv_type\" must be \"P\" or \"G\"");
    return type;
}

} // namespace

// Builds the content JSON, checks any reply metadata, blanks the quoted words when the replied
// message is recalled here, then sends through sendOne.
Reply sendPlainTextChat(const Call &call)
{
    const Fields fields = call.params.object();
    const std::string text = fields.text("text");
    const std::string contentType = fields.text("content_type");
    const std::string chatId = fields.nonEmptyText("chat_id");
    const std::string type = convType(fields, call.params);
    // The content always carries "text", even for a contact card, where the text may be empty.
    Json content = Json::object();
    content["text"] = text;
    if (contentType == "text") {
        // Only a text message needs a non-blank text: "  \n" is refused here, but a contact card
        // may go with no text at all.
        if (text.find_first_not_of(" \t\r\n") == std::string::npos)
            call.params.fail("\"text\" must not be empty");
        // The link preview is copied as given; only its being an object is checked.
        if (fields.has("link_preview")) {
            const Json &preview = fields.value("link_preview");
            if (!preview.is_object())
                call.params.fail("\"link_preview\" must be an object");
            content["link_preview"] = preview;
        }
    } else if (contentType == "contact") {
        const Json &contact = fields.value("contact");
        // The contact needs a non-empty string user_id; all its other fields are copied untouched.
        if (!contact.is_object() || !contact.contains("user_id") || !contact["user_id"].is_string()
            || contact["user_id"].get<std::string>().empty())
            call.params.fail("\"contact\" must be an object with a \"user_id\"");
        content["contact"] = contact;
    } else {
        call.params.fail("\"content_type\" must be \"text\" or \"contact\"");
    }
    // A reply: reply_to_message_id -1, and the replied message named in the metadata's
    // reply_metadata. Of the metadata only the reply is taken: the rest is the core's to write.
    const std::int64_t replyTo = fields.optionalInteger("reply_to_message_id").value_or(0);
    // With the key absent the value is 0; any number other than 0 or -1 is refused.
    if (replyTo != 0 && replyTo != -1)
        call.params.fail("\"reply_to_message_id\" must be -1 (a reply) or absent");
    std::string metadata;
    Json kept;
    if (fields.has("message_metadata")) {
        const Json &value = fields.value("message_metadata");
        // The metadata may come as an object or as JSON text; the text is parsed without
        // exceptions, so unparseable text gives a non-object and is refused just below.
        const Json given = value.is_string() ? Json::parse(value.get<std::string>(), nullptr, false)
                                             : value;
        if (!given.is_object())
            call.params.fail("\"message_metadata\" must be an object");
        if (given.contains("reply_metadata")) {
            const Json &reply = given["reply_metadata"];
            // Only these five keys are kept, in this order; the caller's other keys, inside or
            // outside reply_metadata, are dropped.
            static const char *const keys[] = {"reply_to_sender_id",
                "reply_to_client_message_id", "reply_to_sender_name",
                "reply_to_content_snippet", "reply_quote_text"};
            if (!reply.is_object())
                call.params.fail("\"reply_metadata\" must be an object");
            kept = Json::object();
            for (const char *key : keys) {
                // A key that is present must be a string; a missing one becomes "" through
                // reply.value.
                if (reply.contains(key) && !reply[key].is_string())
                    call.params.fail(std::string("\"") + key + "\" must be a text");
                kept[key] = reply.value(key, "");
            }
            // The replied message's sender and client message id must both be non-empty, since the
            // recalled check below looks the message up by them.
            if (kept["reply_to_sender_id"] == "" || kept["reply_to_client_message_id"] == "")
                call.params.fail("\"reply_metadata\" must name the replied message's sender and"
                                 " client message id");
        }
    }
    // kept is still null here when no reply_metadata was given, and a null Json counts as empty.
    if (replyTo == -1 && kept.empty())
        call.params.fail("a reply needs \"message_metadata\" with \"reply_metadata\"");
    const auto account = session::account();
    if (!kept.empty()) {
        // The words of a message recalled here are not sent on in a reply to it.
        if (replyTargetRecalled(*account, chatId, kept["reply_to_sender_id"].get<std::string>(),
                kept["reply_to_client_message_id"].get<std::string>())) {
            kept["reply_to_content_snippet"] = "";
            kept["reply_quote_text"] = "";
        }
        // The stored metadata is exactly {"reply_metadata": {...}} with the kept keys.
        metadata = dumpJson(Json {{"reply_metadata", std::move(kept)}});
    }
    // Any reply metadata makes the message a reply (-1), even when reply_to_message_id was absent;
    // with no metadata the message is sent as 0, a non-reply.
    return Reply::ok(sendOne(call.params, *account, chatId, type, dumpJson(content), contentType,
        metadata, metadata.empty() ? 0 : -1));
}

// Every check runs over all the messages and recipients before the first send, so a refused
// message or a busy group stops the forward before anything goes.
Reply forwardLocalMsgs(const Call &call)
{
    const Fields fields = call.params.object();
    const Json &messages = fields.value("messages");
    if (!messages.is_array() || messages.empty())
        call.params.fail("\"messages\" must be a non-empty array of messages");
    // Both recipient lists are optional, but at least one of them must name someone.
    const std::vector<std::string> users
        = fields.has("user_ids") ? fields.textList("user_ids") : std::vector<std::string>();
    const std::vector<std::string> groups = fields.has("local_group_ids")
        ? fields.textList("local_group_ids")
        : std::vector<std::string>();
    if (users.empty() && groups.empty())
        call.params.fail("no recipient: \"user_ids\" and \"local_group_ids\" are empty");
    // Each message must be an object with string "content" and "content_type"; the rest of it is
    // read only by the later checks and file handling.
    for (const Json &m : messages)
        if (!m.is_object() || !m.contains("content") || !m["content"].is_string()
            || !m.contains("content_type") || !m["content_type"].is_string())
            call.params.fail("each message needs \"content\" and \"content_type\" texts");
    // A line (a group's, a friendship's, a call's) is this side's own record, never sent on.
    for (const Json &m : messages)
        if (!kinds::isUserContent(m["content_type"].get<std::string>()))
            call.params.fail("a message of content type \""
                + clipUtf8(m["content_type"].get<std::string>(), 40) + "\" is not forwarded");
    const auto account = session::account();
    // A recalled or burned message is only its placeholder: nothing of it is sent on, whether
    // the caller's copy or the one stored here says so.
    for (const Json &m : messages)
        if (isRecalledOrBurned(*account, m))
            wording::refuse(wording::Refusal::GoneMessageNotForwardable);
    // A message with a file goes with a copy of the file, which must be here.
    for (const Json &m : messages)
        if (assets::carriesFile(m))
            assets::checkForwardable(call.params, *account, m);
    // A forward is one send for the groups' slow mode: every group is checked before anything
    // goes, and the messages of this forward then pass.
    const slowmode::Batch batch;
    // One group still in slow mode refuses the whole forward, including its sends to users.
    for (const std::string &group : groups)
        slowmode::requireFree(*account, group);
    // Each copy carries only {"forwarded":true} as metadata, so replies and other metadata of the
    // originals are not carried over.
    const std::string metadata = R"({"forwarded":true})";
    // Sends every message, in the given order, to one chat: with its file through
    // assets::forwardFile, otherwise through sendOne.
    auto forward = [&](const std::string &chatId, const std::string &type) {
        for (const Json &m : messages) {
            if (assets::carriesFile(m))
                assets::forwardFile(call.params, *account, type, chatId, m, metadata);
            else
                sendOne(call.params, *account, chatId, type, m["content"].get<std::string>(),
                    m["content_type"].get<std::string>(), metadata);
        }
    };
    // Users come first, then groups, and each recipient gets all the messages. A send that raises
    // stops the remaining sends, while those already made stay sent.
    for (const std::string &user : users)
        forward(user, "P");
    for (const std::string &group : groups)
        forward(group, "G");
    return Reply::ok();
}

// Resends one of this user's own stored messages by its row id, giving the outbox whatever it
// needs to send it again.
Reply resendLocalMsgChat(const Call &call)
{
    // The client hands over the whole Message; it is found by its conversation and client
    // message id among this user's own.
    const Fields fields = call.params.object();
    const std::string chatId = fields.nonEmptyText("chat_id");
    const std::string clientMessageId = fields.nonEmptyText("client_message_id");
    const auto account = session::account();
    std::optional<Json> stored;
    {
        Database &db = *account->db;
        const auto lock = db.lock();
        Statement query = db.prepare(std::string("SELECT ") + records::kMessageColumns
            + " FROM messages WHERE chat_id = ?1 AND sender_id = ?2 AND client_message_id = ?3");
        // Binding this user's id as the sender means only the user's own messages can be resent
        // this way.
        query.bind(1, chatId).bind(2, account->identity.userId).bind(3, clientMessageId);
        if (query.step())
            stored = records::messageOf(query);
    }
    if (!stored)
        call.params.fail("no message " + clipUtf8(clientMessageId, 80) + " of this user in "
            + clipUtf8(chatId, 80));
    outbox::Attach attach;
    // A message with a file whose send failed gets its file attached again; a poll gets its
    // registration; any other message is resent with an empty attachment.
    if ((*stored)["asset_status"] != "none" && (*stored)["status"] == "failed")
        attach = assets::reattach(call.params, *account, *stored);
    else if ((*stored)["content_type"] == "poll")
        attach = polls::registration(
            chatId, account->identity.userId, (*stored)["content"].get<std::string>());
    // The resend goes by the stored row id, so the outbox works on the existing record rather than
    // a new one.
    outbox::Sent sent = outbox::resend(*account, (*stored)["id"].get<std::int64_t>(), attach);
    if (!sent.failure.empty())
        wording::fail(wording::Refusal::MessageNotSent, "message not sent: " + sent.failure);
    return Reply::ok(std::move(sent.message));
}

namespace {

// A system line as the conversation shows it, in the language; empty when content is none.
std::string systemLineOf(const std::string &content, wording::Language language)
{
    // An empty result is what the caller reads as "not a system line", so it falls through to its
    // other wordings.
    if (content.empty())
        return {};
    // A peer's content: parsed only when its nesting is bounded.
    const std::optional<Json> parsed = parseBounded(content, content.size());
    // Content that does not parse within the bound, or is not a JSON object, shows as no system
    // line.
    if (!parsed || !parsed->is_object())
        return {};
    const auto payload = parsed->find("system_message_payload");
    // Without a system_message_payload there is no line; a line that is found is clipped to 200.
    return payload == parsed->end() ? std::string()
                                    : clipUtf8(wording::systemLine(language, *payload), 200);
}

// The rows of the conversation list, newest update first; of one chat when `chatId` is given.
std::string conversationsJson(const session::Account &account, const std::string *chatId)
{
    // Before the account's lock: the language is read from the public store.
    const wording::Language language = wording::clientLanguage();
    Database &db = *account.db;
    const auto lock = db.lock();
    // Columns 0–12 come from the conversation, with its display name being the group's name or the
    // person's remark, then nickname, then the chat id. Columns 13–17 come from the last message:
    // its content type, the burns-after-reading flag, its status, its sender, and its content only
    // when it is a system message.
    Statement query = db.prepare(std::string(
        "SELECT c.chat_id, c.conversation_type,"
        " CASE WHEN c.conversation_type = 'G' THEN COALESCE(g.name, '')"
        " ELSE COALESCE(NULLIF(p.remark, ''), NULLIF(p.nickname, ''), c.chat_id) END,"
        " CASE WHEN c.conversation_type = 'G' THEN COALESCE(g.avatar, '')"
        " ELSE COALESCE(p.avatar_url, '') END,"
        " c.sender_id, c.send_status, c.last_message, c.last_message_id, c.unread_count,"
        " c.is_deleted, c.update_time, c.last_message_time, c.draft, m.content_type, ")
        + records::burnsAfterReadingSql("m.content") + ", m.status, m.sender_id,"
        " CASE WHEN m.content_type = 'system' THEN m.content END"
        + " FROM conversations c LEFT JOIN people p ON p.user_id = c.chat_id"
        " LEFT JOIN groups g ON g.local_group_id = c.chat_id"
        " LEFT JOIN messages m ON m.id = c.last_message_id"
        + (chatId ? " WHERE c.chat_id = ?1" : "")
        + " ORDER BY c.update_time DESC, c.chat_id");
    if (chatId)
        query.bind(1, *chatId);
    // Written out row by row: the list is read whole at start and can be long.
    JsonOut out;
    // The whole list is an array; a single chat is written as a bare object, or as null when it
    // has no row.
    if (!chatId)
        out.beginArray();
    bool any = false;
    while (query.step()) {
        any = true;
        out.beginObject();
        out.key("chat_id").string(query.view(0));
        out.key("conversation_type").string(query.view(1));
        out.key("display_name").string(query.view(2));
        out.key("display_avatar").string(query.view(3));
        out.key("sender_id").string(query.view(4));
        out.key("send_status").string(query.view(5));
        // The last_message text is chosen in this order: null stays null; with no joined message
        // row the stored text is shown; a recalled message shows who recalled it; a system line is
        // worded in the language; anything else goes through shownLastMessage, which is told
        // whether the message burns after reading.
        if (query.isNull(6))
            out.key("last_message").null();
        else if (query.isNull(13))
            out.key("last_message").string(query.view(6));
        else if (query.view(15) == "recalled")
            out.key("last_message")
                .string(wording::recalledAMessage(language, wording::displayName(db, query.text(16)),
                    query.view(16) == account.identity.userId));
        else if (const std::string line = systemLineOf(query.text(17), language); !line.empty())
            out.key("last_message").string(line);
        else
            out.key("last_message")
                .string(records::shownLastMessage(
                    query.text(6), query.text(13), query.integer(14) != 0, language));
        // A missing last message id stays null instead of being written as 0.
        if (query.isNull(7))
            out.key("last_message_id").null();
        else
            out.key("last_message_id").integer(query.integer(7));
        out.key("unread_count").integer(query.integer(8));
        out.key("is_deleted").integer(query.integer(9));
        out.key("update_time").integer(query.integer(10));
        out.key("last_message_time").integer(query.integer(11));
        out.key("draft").string(query.view(12));
        out.endObject();
    }
    if (!chatId)
        out.endArray();
    else if (!any)
        out.null();
    return out.take();
}

} // namespace

Reply getConversations(const Call &call)
{
    // The list takes no parameters; anything passed is refused.
    call.params.requireEmpty();
    return Reply::okText(conversationsJson(*session::account(), nullptr));
}

Reply getConversation(const Call &call)
{
    const std::string chatId = call.params.text();
    // The chat id comes as the bare text parameter; a missing one is answered with an error reply
    // instead of params.fail.
    if (chatId.empty())
        return Reply::error(CodeBadParams, "storage.getOneConversation: the chat id is missing");
    return Reply::okText(conversationsJson(*session::account(), &chatId));
}

namespace {

// Runs an update of one conversation; refuses an unknown chat.
template<class Work> void onConversation(const std::string &chatId, Work work)
{
    // The existence check and the work run under the same lock and inside the same transaction, so
    // the chat cannot disappear between them.
    const auto account = session::account();
    Database &db = *account->db;
    const auto lock = db.lock();
    db.transaction([&] {
        Statement known = db.prepare("SELECT 1 FROM conversations WHERE chat_id = ?1");
        known.bind(1, chatId);
        if (!known.step())
            wording::refuse(wording::Refusal::ConversationNotFound);
        work(db);
    });
}

std::string bareId(const Call &call)
{
    std::string id = call.params.text();
    // An empty identifier is refused before any store access.
    if (id.empty())
        call.params.fail("the identifier is missing");
    return id;
}

} // namespace

Reply removeConversation(const Call &call)
{
    const std::string chatId = bareId(call);
    onConversation(chatId, [&](Database &db) {
        // The row is kept and only flagged as deleted; its unread count is zeroed along with it.
        db.prepare("UPDATE conversations SET is_deleted = 1, unread_count = 0 WHERE chat_id = ?1")
            .bind(1, chatId)
            .run();
    });
    // The event is pushed only after the update has succeeded and the lock has been released, when
    // onConversation returns.
    events::push(Event::conversationUpdate, chatId);
    return Reply::ok();
}

Reply clearUnread(const Call &call)
{
    const std::string chatId = bareId(call);
    onConversation(chatId, [&](Database &db) {
        // Only the counter is reset; no message row is marked read here.
        db.prepare("UPDATE conversations SET unread_count = 0 WHERE chat_id = ?1")
            .bind(1, chatId)
            .run();
    });
    events::push(Event::conversationUpdate, chatId);
    return Reply::ok();
}

Reply updateDraft(const Call &call)
{
    const Fields fields = call.params.object();
    const std::string chatId = fields.nonEmptyText("chat_id");
    const std::string draft = fields.text("draft");
    // A draft has the same size limit as a message's content.
    if (draft.size() > outbox::kMaxContentBytes)
        wording::refuse(wording::Refusal::DraftTooLong);
    // Unlike removing a conversation or clearing its unread count, saving a draft pushes no event.
    onConversation(chatId, [&](Database &db) {
        db.prepare("UPDATE conversations SET draft = ?2 WHERE chat_id = ?1")
            .bind(1, chatId)
            .bind(2, draft)
            .run();
    });
    return Reply::ok();
}

Reply searchMessages(const Call &call)
{
    const Fields fields = call.params.object();
    std::string keyword = fields.text("keyword");
    const std::int64_t limit = fields.optionalInteger("limit").value_or(100);
    const std::int64_t offset = fields.optionalInteger("offset").value_or(0);
    // limit defaults to 100 and offset to 0; a limit of 0 or 1001 is refused.
    if (limit < 1 || limit > 1000 || offset < 0)
        call.params.fail("\"limit\" must be 1..1000 and \"offset\" >= 0");
    // A blank keyword answers an empty list without touching the store.
    if (keyword.find_first_not_of(" \t\r\n") == std::string::npos)
        return Reply::ok(Json::array());
    // LIKE with its wildcards escaped: the keyword matches the message's text as typed (not the
    // JSON around it).
    std::string pattern = "%";
    for (char c : keyword) {
        if (c == '%' || c == '_' || c == '\\')
            pattern += '\\';
        pattern += c;
    }
    pattern += '%';
    const auto account = session::account();
    Database &db = *account->db;
    const auto lock = db.lock();
    // A message that burns after reading is never found by what it says.
    Statement query = db.prepare(std::string("SELECT ") + records::kMessageColumns
        + " FROM messages WHERE (CASE WHEN json_valid(content)"
          " THEN json_extract(content, '$.text') ELSE content END) LIKE ?1 ESCAPE '\\'"
          " AND status NOT IN ('recalled', 'deleted', 'burned') AND NOT "
        + records::burnsAfterReadingSql("content")
        + " ORDER BY timestamp DESC, id DESC LIMIT ?2 OFFSET ?3");
    query.bind(1, pattern).bind(2, limit).bind(3, offset);
    Json out = Json::array();
    while (query.step())
        out.push_back(records::messageOf(query));
    return Reply::ok(std::move(out));
}

Reply updateReceivedVideoThumbnail(const Call &call)
{
    const Fields fields = call.params.object();
    const std::string sender = fields.nonEmptyText("sender_id");
    const std::string clientMessageId = fields.nonEmptyText("client_message_id");
    const std::string path = fields.nonEmptyText("file_path");
    // The path must begin with '/' and be at most 4096 bytes long.
    if (path.front() != '/' || path.size() > 4096)
        call.params.fail("\"file_path\" must be an absolute path");
    struct stat info
    {
    };
    // stat follows links, so the path must resolve now to a regular file; a directory or a missing
    // path is refused.
    if (::stat(path.c_str(), &info) != 0 || !S_ISREG(info.st_mode))
        call.params.fail("\"file_path\" does not name a file: " + clipUtf8(path, 200));
    const auto account = session::account();
    // Only a message from someone else takes a thumbnail here; the user's own messages are
    // refused.
    if (sender == account->identity.userId)
        call.params.fail("only a received message takes a thumbnail this way");
    Database &db = *account->db;
    const auto lock = db.lock();
    db.transaction([&] {
        // The path itself is stored as the thumbnail. The match is on sender and client message id
        // in every conversation, and RETURNING shows whether any row matched.
        Statement update = db.prepare("UPDATE messages SET thumbnail_file_id = ?3"
                                      " WHERE sender_id = ?1 AND client_message_id = ?2"
                                      " RETURNING id");
        update.bind(1, sender).bind(2, clientMessageId).bind(3, path);
        // No returned row means no such message, and the request is refused.
        if (!update.step())
            call.params.fail(
                "no message " + clipUtf8(clientMessageId, 80) + " from " + clipUtf8(sender, 80));
        // Stepping through the remaining returned rows lets the statement run to completion.
        while (update.step()) { }
    });
    return Reply::ok();
}

Reply hasUnreadMessages(const Call &call)
{
    call.params.requireEmpty();
    const auto account = session::account();
    Database &db = *account->db;
    const auto lock = db.lock();
    Statement query = db.prepare(
        "SELECT EXISTS (SELECT 1 FROM conversations WHERE is_deleted = 0 AND unread_count <> 0)");
    // EXISTS always gives exactly one row, 0 or 1, so the result of step is not checked.
    query.step();
    return Reply::ok(Json(query.integer(0) != 0));
}

} // namespace qmcore::chat
