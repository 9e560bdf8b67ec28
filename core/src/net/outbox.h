#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "infra/params.h"
#include "infra/records.h"
#include "infra/reply.h"
#include "infra/store.h"

namespace qmcore::session {
struct Account;
}

// The one send path of the core. A message is resolved to its recipients by one rule, stored as
// "sending" (and pushed), posted to every recipient in one transaction of the network directory
// (with whatever it carries, a file's sealed bytes say), then marked "sent" or "failed" (and
// pushed again). Texts, contact cards, forwards and files go through send(); the other items
// (friend requests and answers, profiles, group invitations and updates) through post().
namespace qmcore::outbox {

// The caps on what a message item carries, the same for the sender and the receiver: a
// message's content must fit one chatMessageNew frame with room to spare.
inline constexpr std::size_t kMaxContentBytes = 32 * 1024;
inline constexpr std::size_t kMaxMetadataBytes = 16 * 1024;

struct Target
{
    std::string chatType; // "P" or "G"
    std::string chatId;
    std::vector<std::string> recipients;
};

// Who receives a message to that conversation: messages, cards, forwards and shared items go
// to friends and groups only. A private conversation only with a friend known to the directory
// (not oneself, not a blocked user); a group only when it is known here and the directory has
// the user as a member; the recipients are the other members. Refuses through params (code
// 400) otherwise.
Target resolve(const Params &params, const session::Account &account, const std::string &chatType,
    const std::string &chatId);

// Work inside the posting transaction, before the items are written: it may add to the item's
// body (a file's descriptor) and throw to fail the send.
using Attach = std::function<void(Database &net, Json &body)>;

struct Sent
{
    Json message;        // the stored Message as it ends
    std::string failure; // empty when it was sent
};

// A fresh client message id: 32 hex digits, the one form of every message this user makes
// (texts, files, polls, calls, videos). send() gives one to the message it sends; a message
// stored before its send (a video, a call's line) takes one from here.
std::string newClientMessageId();

// Sends one message: message.chatId and chatType must be the target's; its status and its client
// message id are set here (the caller leaves the id empty).
// Refuses (400) a content or metadata over the caps before anything is stored. A failure to post
// is no exception: the message stays "failed" with the reason in its metadata ("sent_failed").
Sent send(const session::Account &account, const Target &target, records::NewMessage message,
    const Attach &attach = {});

// Sends a stored message of this user again (net.resendLocalMsgChat). A failed one goes through
// the same steps with the same client message id (receivers store a message once); a sent one,
// or a failed one whose post the directory took, is answered sent without a second post (nor a
// second upload). attach re-creates what the message carries.
Sent resend(const session::Account &account, std::int64_t messageId, const Attach &attach = {});

// Posts a message this user stored as "sending" beforehand (a video stored while its file was
// still being prepared) and marks it sent or failed, as send() does from its post on.
Sent sendStored(const session::Account &account, const Target &target, std::int64_t messageId,
    const Attach &attach = {});
// Marks such a stored message "failed" with the reason (kept with its file's state) and pushes it.
Json failStored(const session::Account &account, std::int64_t messageId, const std::string &failure);

// Posts one item of a kind other than "message" to each recipient, in one transaction.
void post(const session::Account &account, const std::vector<std::string> &recipients,
    const char *kind, const Json &body);
// The same inside a transaction of the caller, who holds net's lock.
void postLocked(const session::Account &account, Database &net, const std::string &recipient,
    const char *kind, const Json &body);
// Posts one item to each of a target's recipients, in one transaction. A group's member whose
// row in the directory has no valid key is left out (logged): one member's broken row stops
// nothing that goes to the others. A private conversation's recipient without one fails.
void postTo(const session::Account &account, const Target &target, const char *kind, const Json &body);
// One item to each of a group's members, inside a transaction of the caller, who holds net's
// lock; those without a valid key are left out, as above.
void postToEachLocked(const session::Account &account, Database &net,
    const std::vector<std::string> &recipients, const char *kind, const Json &body);

// Posts one group-wide item to all the group's members (net::postToGroup), inside a transaction
// of the caller, who holds net's lock: one item, whatever the group's size.
void postToGroupLocked(const session::Account &account, Database &net, const std::string &groupId,
    const char *kind, const Json &body);

// Settles (and pushes) every message of this user left "sending" by a core that stopped while it
// was being sent: "sent" when the directory took its post (the recipients have it), else
// "failed"; sends running in this process are left alone. Answers how many failed.
int failUnfinished(const session::Account &account);

// The reads of the account's store behind failUnfinished, which every start makes; both are
// served by the partial index messages_unsettled, so they cost what the unsettled sends cost.
// All of this user's sends not settled yet (?1: the user), oldest first.
inline constexpr const char *kUnsettledSendsQuery
    = "SELECT id, client_message_id, status FROM messages"
      " WHERE sender_id = ?1 AND status IN ('sending', 'failed') ORDER BY id";
// One of them by its client message id (?2).
inline constexpr const char *kUnsettledSendQuery
    = "SELECT id, status FROM messages"
      " WHERE sender_id = ?1 AND client_message_id = ?2 AND status IN ('sending', 'failed')";

// What method families add to every send (given with the families, see abi/dispatch.cpp).
struct SendRules
{
    // Throws the refusal of a send into the group when the user is held back (slow mode).
    void (*holdBack)(const session::Account &account, const std::string &groupId) = nullptr;
    // Records a send into the group, inside the posting transaction (net's lock held).
    void (*recordGroupSend)(Database &net, const std::string &groupId, const std::string &userId,
        std::int64_t atMs)
        = nullptr;
    // The content as the conversation's settings make it (its burn-after-reading time), with
    // db's lock held.
    std::string (*withChatSettings)(
        Database &db, const std::string &chatId, const std::string &content)
        = nullptr;
};
void installSendRules(const SendRules &rules);

} // namespace qmcore::outbox
