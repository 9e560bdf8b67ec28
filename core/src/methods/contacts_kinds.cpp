// The friendship items of the mailbox (requests, answers, removals) and profile changes.

#include "account/session.h"
#include "infra/records.h"
#include "infra/text.h"
#include "infra/wording.h"
#include "methods/receivers.h"
#include "methods/systemlines.h"
#include "net/network.h"
#include "net/received.h"

namespace qmcore::contacts {

namespace {

// After the user rejected or ignored a sender's request, the sender's new ones stay quiet this
// long: counted on the closed row, neither waiting again nor unread.
constexpr std::int64_t kQuietAfterNoMs = 24LL * 60 * 60 * 1000;

} // namespace

// A new request from a sender whose request was rejected or ignored less than a day ago (for
// example, 3 hours after) only raises quiet_repeats on that closed row and pushes no event; after
// a full day (for example, 25 hours) it falls through and is stored as pending again.
void receiveFriendRequest(inbox::Context &c)
{
    const std::int64_t now = nowMs();
    {
        Statement closed = c.db.prepare(
            "UPDATE friend_requests SET quiet_repeats = quiet_repeats + 1"
            " WHERE chat_id = ?1 AND sender_id = ?1 AND status IN ('rejected', 'ignored')"
            " AND ?2 - update_time < ?3 RETURNING quiet_repeats");
        closed.bind(1, c.item.sender).bind(2, now).bind(3, kQuietAfterNoMs);
        if (closed.step()) {
            // The remaining rows are stepped through so the statement finishes before the early
            // return.
            while (closed.step()) { }
            return;
        }
    }
    inbox::rememberSender(c);
    // The row is keyed on chat_id, so this replaces any earlier row for this chat, whatever its
    // status or sender, and resets the quiet count.
    c.db.prepare("INSERT INTO friend_requests (chat_id, sender_id, status, message, create_time,"
                 " update_time, unread) VALUES (?1, ?1, 'pending', ?2, ?3, ?3, 1)"
                 " ON CONFLICT(chat_id) DO UPDATE SET sender_id = excluded.sender_id,"
                 " status = 'pending', message = excluded.message,"
                 " create_time = excluded.create_time, update_time = excluded.update_time,"
                 " unread = 1, quiet_repeats = 0")
        .bind(1, c.item.sender)
        .bind(2, clipUtf8(inbox::text(c.body, "message"), 1000))
        .bind(3, now)
        .run();
    c.out.emplace_back(Event::friendRequest, c.item.sender);
}

void receiveFriendAccept(inbox::Context &c)
{
    // Only the answer to a request this account sent makes a friend.
    Statement pending = c.db.prepare("SELECT 1 FROM friend_requests WHERE chat_id = ?1"
                                     " AND sender_id = ?2 AND status = 'pending'");
    // An own outgoing request is stored with the other user as chat and this account as sender;
    // any other row, or none, drops the item.
    pending.bind(1, c.item.sender).bind(2, c.account.identity.userId);
    if (!pending.step())
        throw inbox::Dropped("no request of this user waits for that answer");
    inbox::rememberSender(c);
    c.db.prepare("UPDATE friend_requests SET status = 'accepted', update_time = ?2"
                 " WHERE chat_id = ?1")
        .bind(1, c.item.sender)
        .bind(2, nowMs())
        .run();
    records::setRelationship(c.db, c.item.sender, records::Friend);
    records::touchConversation(c.db, c.item.sender, "P");
    // Shown to the user as it is.
    c.out.emplace_back(Event::friendRequestAccept,
        wording::friendRequestAccepted(c.language, wording::displayName(c.db, c.item.sender)));
    c.out.emplace_back(Event::friendContactsUpdate, c.item.sender);
    c.out.emplace_back(Event::friendRelationshipChanged, c.item.sender);
    c.out.emplace_back(Event::conversationUpdate, c.item.sender);
    // The relationship and conversation are stored before the events and the system line, so they
    // reflect the new friendship.
    systemlines::receive(c, c.item.sender, "P", {systemlines::kFriendAccepted});
}

void receiveFriendReject(inbox::Context &c)
{
    // Only this account's own pending request to the sender can be rejected; other rows stay as
    // they are.
    c.db.prepare("UPDATE friend_requests SET status = 'rejected', update_time = ?3"
                 " WHERE chat_id = ?1 AND sender_id = ?2 AND status = 'pending'")
        .bind(1, c.item.sender)
        .bind(2, c.account.identity.userId)
        .bind(3, nowMs())
        .run();
    // Pushed whether or not a row changed.
    c.out.emplace_back(Event::friendRequest, c.item.sender);
}

void receiveFriendDeleted(inbox::Context &c)
{
    // A removal from someone who is not a friend here, or a repeated one, changes nothing and
    // pushes no event.
    if (c.relationship != records::Friend)
        return;
    records::setRelationship(c.db, c.item.sender, records::None);
    c.out.emplace_back(Event::friendRelationshipChanged, c.item.sender);
    c.out.emplace_back(Event::friendContactsUpdate, c.item.sender);
}

void receiveProfile(inbox::Context &c)
{
    Statement known = c.db.prepare("SELECT 1 FROM people WHERE user_id = ?1");
    known.bind(1, c.item.sender);
    // Profile changes from users not already in people are ignored, and no row is added for them.
    if (!known.step())
        return;
    inbox::rememberSender(c);
    c.out.emplace_back(Event::userReloadUserInfo, c.item.sender);
    c.out.emplace_back(Event::conversationUpdate, c.item.sender);
}

} // namespace qmcore::contacts
