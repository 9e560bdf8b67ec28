// Changes to a stored message that reach it through the mailbox: reactions, recalls, edits.

#include "account/session.h"
#include "infra/records.h"
#include "methods/burn.h"
#include "methods/receivers.h"
#include "net/network.h"
#include "net/outbox.h"
#include "net/received.h"

namespace qmcore::actions {

// A member reacts (or takes a reaction back) as themselves.
void receiveReaction(inbox::Context &c)
{
    const auto [chatId, chatType] = inbox::conversationOf(c);
    const std::string senderId = inbox::cappedText(c.body, "sender_id", 200);
    // In a private conversation the message is one of its two users'.
    if (chatType == "P" && senderId != c.item.sender && senderId != c.account.identity.userId)
        throw inbox::Dropped("the message is not of this conversation");
    const Json message = inbox::namedMessage(c, chatId, senderId);
    if (inbox::isGone(message))
        throw inbox::Dropped("the message was recalled or burned");
    const std::string emoji = inbox::cappedText(c.body, "emoji", records::kMaxEmojiBytes);
    const std::string action = inbox::text(c.body, "action");
    if (emoji.empty() || (action != "add" && action != "remove"))
        throw inbox::Dropped("the reaction is not one");
    const std::optional<std::string> metadata
        = records::withReaction(message["metadata"].get<std::string>(), emoji, c.item.sender,
            action == "add", c.item.sentAt);
    if (!metadata)
        return;
    const std::int64_t id = message["id"].get<std::int64_t>();
    c.db.prepare("UPDATE messages SET metadata = ?2 WHERE id = ?1")
        .bind(1, id)
        .bind(2, *metadata)
        .run();
    inbox::pushChanged(c, id);
}

// The sender of a message recalls it, within the window.
void receiveRecall(inbox::Context &c)
{
    const auto [chatId, chatType] = inbox::conversationOf(c);
    const Json message = inbox::namedMessage(c, chatId, c.item.sender);
    if (inbox::isGone(message))
        return;
    if (!records::withinWindow(records::windowStart(c.db, message["id"].get<std::int64_t>()),
            c.item.sentAt, records::kRecallWindowMs))
        throw inbox::Dropped("the recall came after its window");
    // The words and the file go; the row stays for the placeholder. The file goes at once: an
    // item that fails after this is dropped, and its message is recalled all the same by the
    // sender's side.
    const std::int64_t id = message["id"].get<std::int64_t>();
    const burn::Leftovers leftovers = burn::wipe(c.db, id, "recalled");
    records::refreshLastMessage(c.db, chatId);
    burn::removeLeftovers(c.account, leftovers);
    inbox::pushChanged(c, id);
}

// The sender of a private text changes it, within the window.
void receiveEdit(inbox::Context &c)
{
    const auto [chatId, chatType] = inbox::conversationOf(c);
    if (chatType != "P")
        throw inbox::Dropped("only private messages are edited");
    const Json message = inbox::namedMessage(c, chatId, c.item.sender);
    if (inbox::isGone(message) || message["content_type"] != "text")
        throw inbox::Dropped("the message cannot be edited");
    if (!records::withinWindow(records::windowStart(c.db, message["id"].get<std::int64_t>()),
            c.item.sentAt, records::kEditWindowMs))
        throw inbox::Dropped("the edit came after its window");
    const std::string newText = inbox::cappedText(c.body, "text", outbox::kMaxContentBytes);
    const std::optional<std::string> content
        = records::withText(message["content"].get<std::string>(), newText);
    if (!content || content->size() > outbox::kMaxContentBytes)
        throw inbox::Dropped("the new text is not one");
    // The sender's signature of the changed message; without one, the old signature, which
    // no longer holds, goes.
    const std::string signature = inbox::cappedText(c.body, "signature", 128);
    const std::int64_t id = message["id"].get<std::int64_t>();
    c.db.prepare("UPDATE messages SET content = ?2, status = 'edited', signature = ?3,"
                 " signed_ts = ?4 WHERE id = ?1")
        .bind(1, id)
        .bind(2, *content)
        .bind(3, signature)
        .bind(4, signature.empty() ? std::int64_t(0) : inbox::integer(c.body, "signed_ts"))
        .run();
    records::refreshLastMessage(c.db, chatId);
    inbox::pushChanged(c, id);
}

} // namespace qmcore::actions
