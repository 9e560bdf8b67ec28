// What a user does to a message after it was sent: reacting to it, recalling it, editing it.
// Each change reaches the other side of the conversation through the outbox first, then is made
// here, and both sides push the changed message.

#include "account/credential.h"
#include "account/session.h"
#include "events/events.h"
#include "infra/params.h"
#include "infra/records.h"
#include "infra/text.h"
#include "methods/methods.h"
#include "net/kinds.h"
#include "net/network.h"
#include "net/outbox.h"
#include "infra/wording.h"
#include "methods/burn.h"

namespace qmcore::actions {

namespace {

using wording::refuse;
using wording::Refusal;

// The row is read under the account database's lock, and the lock is released before any refusal.
// A message is found only by all three of conversation, sender and client message identifier.
Json stored(const session::Account &account, const std::string &chatId,
    const std::string &senderId, const std::string &clientMessageId)
{
    std::optional<Json> message;
    {
        Database &db = *account.db;
        const auto lock = db.lock();
        message = records::findMessage(db, chatId, senderId, clientMessageId);
    }
    if (!message)
        refuse(Refusal::MessageNotInConversation);
    return *message;
}

// These are the statuses after which a message's content is no longer there. react refuses
// reactions to them.
bool isGone(const Json &message)
{
    const std::string status = message["status"].get<std::string>();
    return status == "recalled" || status == "burned" || status == "deleted";
}

enum class Change { Recall, Edit };

// The checks a change by its sender passes: sent, not gone, and within the window.
void requireChangeable(const Json &message, std::int64_t windowMs, Change change)
{
    // The checks run in this order, so a recalled message that is also past its window gets the
    // recalled refusal, not the window one. "sending" and "pending" share one refusal for recall
    // and edit alike.
    const bool recall = change == Change::Recall;
    const std::string status = message["status"].get<std::string>();
    if (status == "recalled")
        refuse(recall ? Refusal::MessageAlreadyRecalled : Refusal::RecalledMessageNotEditable);
    if (status == "burned" || status == "deleted")
        refuse(recall ? Refusal::GoneMessageNotRecallable : Refusal::GoneMessageNotEditable);
    if (status == "failed")
        refuse(recall ? Refusal::UnsentMessageNotRecallable : Refusal::UnsentMessageNotEditable);
    if (status == "sending" || status == "pending")
        refuse(Refusal::MessageStillSending);
    // The window is reported in whole minutes, rounded down: a windowMs of 150000 is reported as
    // 2.
    if (!records::withinWindow(message["timestamp"].get<std::int64_t>(), nowMs(), windowMs))
        refuse(recall ? Refusal::RecallWindowPassed : Refusal::EditWindowPassed,
            std::to_string(windowMs / 60000));
}

// The item's head: which conversation, for the receiver.
Json itemAbout(const Json &message)
{
    // A private item carries only chat_type. A group item also names the group, whose identifier
    // is the conversation's.
    Json body = Json::object();
    body["chat_type"] = message["chat_type"];
    if (message["chat_type"] == "G")
        body["group_id"] = message["chat_id"];
    return body;
}

// Writes a change to the stored message, then pushes it. A message's new signature, when the
// change makes one, is bound as ?3 with the time it covers as ?4.
void applyAndPush(const session::Account &account, std::int64_t id, const char *sql,
    const std::string &value, const std::optional<std::pair<std::string, std::int64_t>> &signature = {})
{
    // The update, the reread of the row and the refresh of the conversation's last message run in
    // one transaction under the lock. The events go out only after the lock is released, with the
    // message pushed as a one-element array.
    Json changed;
    {
        Database &db = *account.db;
        const auto lock = db.lock();
        changed = db.transaction([&] {
            Statement update = db.prepare(sql);
            update.bind(1, id);
            if (!value.empty())
                update.bind(2, value);
            if (signature)
                update.bind(3, signature->first).bind(4, signature->second);
            update.run();
            Json m = records::messageById(db, id);
            records::refreshLastMessage(db, m["chat_id"].get<std::string>());
            return m;
        });
    }
    events::push(Event::chatMessageNew, dumpJson(Json::array({changed})));
    events::push(Event::conversationUpdate, changed["chat_id"].get<std::string>());
}

} // namespace

// The parameters are validated first. Then the stored message is checked against them: its
// conversation type must match, and a gone message takes no reactions. The reaction is recorded
// under the signed-in user with the current time. It is posted to the outbox before the local row
// changes, so a post that throws leaves the stored message as it was.
Reply react(const Call &call)
{
    const Fields fields = call.params.object();
    const std::string chatId = fields.nonEmptyText("chat_id");
    const std::string convType = fields.text("conv_type");
    const std::string senderId = fields.nonEmptyText("sender_id");
    const std::string clientMessageId = fields.nonEmptyText("client_message_id");
    const std::string emoji = fields.nonEmptyText("emoji");
    const std::string action = fields.text("action");
    if (convType != "P" && convType != "G")
        call.params.fail("\"conv_type\" must be \"P\" or \"G\"");
    if (action != "add" && action != "remove")
        call.params.fail("\"action\" must be \"add\" or \"remove\"");
    if (emoji.size() > records::kMaxEmojiBytes)
        call.params.fail("\"emoji\" is longer than one emoji");
    const auto account = session::account();
    const std::string &me = account->identity.userId;
    const Json message = stored(*account, chatId, senderId, clientMessageId);
    // A message found by its identifiers but of the other conversation type counts as not in this
    // conversation.
    if (message["chat_type"] != convType)
        refuse(Refusal::MessageNotInConversation);
    if (isGone(message))
        refuse(Refusal::MessageTakesNoReactions);
    const std::optional<std::string> metadata = records::withReaction(
        message["metadata"].get<std::string>(), emoji, me, action == "add", nowMs());
    // Already as asked: nothing to change or to tell.
    if (!metadata)
        return Reply::ok();
    // Metadata grown past the outbox's limit is refused as too many reactions.
    if (metadata->size() > outbox::kMaxMetadataBytes)
        refuse(Refusal::TooManyReactions);
    // Recipients are resolved only once the change is known to be needed and small enough.
    const outbox::Target target = outbox::resolve(call.params, *account, convType, chatId);
    Json body = itemAbout(message);
    body["sender_id"] = senderId;
    body["client_message_id"] = clientMessageId;
    body["emoji"] = emoji;
    body["action"] = action;
    outbox::postTo(*account, target, kinds::kReaction, body);
    applyAndPush(*account, message["id"].get<std::int64_t>(),
        "UPDATE messages SET metadata = ?2 WHERE id = ?1", *metadata);
    return Reply::ok();
}

Reply recallMessage(const Call &call)
{
    const Fields fields = call.params.object();
    const std::string chatId = fields.nonEmptyText("chat_id");
    const std::string clientMessageId = fields.nonEmptyText("client_message_id");
    const auto account = session::account();
    // Only one's own message: the sender is the signed-in user.
    const Json message = stored(*account, chatId, account->identity.userId, clientMessageId);
    requireChangeable(message, records::kRecallWindowMs, Change::Recall);
    const std::string chatType = message["chat_type"].get<std::string>();
    const outbox::Target target = outbox::resolve(call.params, *account, chatType, chatId);
    Json body = itemAbout(message);
    body["client_message_id"] = clientMessageId;
    {
        // The server forgets a recalled group message, so that no pull brings it back.
        Database &net = *account->net;
        const auto lock = net.lock();
        // Forgetting the group history and queuing the recall items share one transaction on the
        // network store, under its lock. A group goes through postToEachLocked, while a private
        // conversation queues one item per recipient.
        net.transaction([&] {
            if (chatType == "G")
                net::forgetInGroupHistory(net, chatId, account->identity.userId, clientMessageId);
            if (chatType == "G")
                outbox::postToEachLocked(*account, net, target.recipients, kinds::kRecall, body);
            else
                for (const std::string &to : target.recipients)
                    outbox::postLocked(*account, net, to, kinds::kRecall, body);
        });
    }
    // The words and the file go from this side too; the row stays for the placeholder.
    const std::int64_t id = message["id"].get<std::int64_t>();
    // Locally, the content is wiped with status "recalled" in one transaction that also refreshes
    // the last message and rereads the row. The files burn::wipe reports are removed only after
    // the lock is released, and then the changed message is pushed.
    Json changed;
    burn::Leftovers leftovers;
    {
        Database &db = *account->db;
        const auto lock = db.lock();
        changed = db.transaction([&] {
            leftovers = burn::wipe(db, id, "recalled");
            records::refreshLastMessage(db, message["chat_id"].get<std::string>());
            return records::messageById(db, id);
        });
    }
    burn::removeLeftovers(*account, leftovers);
    events::push(Event::chatMessageNew, dumpJson(Json::array({changed})));
    events::push(Event::conversationUpdate, changed["chat_id"].get<std::string>());
    return Reply::ok();
}

// new_content must parse as a JSON object with a string "text". Parsing without exceptions yields
// a discarded value for bad JSON, which fails is_object. Text made only of spaces, tabs and line
// breaks is refused. Only the user's own private text messages are edited, and withText returns
// nothing when the text is unchanged.
Reply editMessage(const Call &call)
{
    const Fields fields = call.params.object();
    const std::string chatId = fields.nonEmptyText("chat_id");
    const std::string clientMessageId = fields.nonEmptyText("client_message_id");
    const std::string newContent = fields.text("new_content");
    const Json parsed = Json::parse(newContent, nullptr, false);
    if (!parsed.is_object() || !parsed.contains("text") || !parsed["text"].is_string())
        call.params.fail("\"new_content\" must be the JSON text of an object with a \"text\"");
    const std::string text = parsed["text"].get<std::string>();
    if (text.find_first_not_of(" \t\r\n") == std::string::npos)
        refuse(Refusal::EditTextEmpty);
    const auto account = session::account();
    const Json message = stored(*account, chatId, account->identity.userId, clientMessageId);
    if (message["chat_type"] != "P")
        refuse(Refusal::EditOnlyPrivate);
    if (message["content_type"] != "text")
        refuse(Refusal::EditOnlyText);
    requireChangeable(message, records::kEditWindowMs, Change::Edit);
    const std::optional<std::string> content
        = records::withText(message["content"].get<std::string>(), text);
    if (!content)
        refuse(Refusal::EditTextUnchanged);
    if (content->size() > outbox::kMaxContentBytes)
        refuse(Refusal::EditTextTooLong);
    // The conversation type is always "P" here, since non-private messages were refused above.
    const outbox::Target target = outbox::resolve(call.params, *account, "P", chatId);
    // The changed message is signed afresh; the time it covers stays the message's.
    const std::int64_t signedTs = message["timestamp"].get<std::int64_t>();
    const std::string signature = credential::sign(account->identity,
        {account->identity.userId, "P", chatId, clientMessageId, "text", signedTs, *content});
    Json body = itemAbout(message);
    body["client_message_id"] = clientMessageId;
    body["text"] = text;
    body["signature"] = signature;
    body["signed_ts"] = signedTs;
    // The edit is posted before the local update. The stored row then gets the new content, status
    // 'edited' and the new signature, with its time bound as ?3 and ?4.
    outbox::postTo(*account, target, kinds::kEdit, body);
    applyAndPush(*account, message["id"].get<std::int64_t>(),
        "UPDATE messages SET content = ?2, status = 'edited', signature = ?3, signed_ts = ?4"
        " WHERE id = ?1",
        *content, std::make_pair(signature, signedTs));
    return Reply::ok();
}

} // namespace qmcore::actions
