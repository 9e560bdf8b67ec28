#pragma once

// What the handler of a mailbox kind sees of its item, and the readers and checks that the
// families' handlers share. Every field a peer wrote is read through a reader that checks its
// type; a handler refuses an item by throwing Dropped, which undoes what it wrote.

#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "events/events.h"
#include "infra/reply.h"
#include "infra/store.h"
#include "infra/wording.h"
#include "net/network.h"

namespace qmcore::session {
struct Account;
}

namespace qmcore::inbox {

// Events to push once the item's writes are committed: name and payload.
using Events = std::vector<std::pair<Event, std::string>>;

// An item to post once the item's writes are committed (a receipt to its sender).
struct Answer
{
    std::string recipient;
    const char *kind;
    Json body;
};
using Answers = std::vector<Answer>;

// An item that is refused: it is dropped, and the reason (never the body) logged.
struct Dropped : std::runtime_error
{
    using std::runtime_error::runtime_error;
};

// What one handler sees of the item it handles.
struct Context
{
    const session::Account &account;
    Database &db;
    Database &net; // the poller's connection; handlers lock it themselves
    const net::StoredItem &item;
    const Json &body;
    wording::Language language;
    int relationship;
    // Pulled history: stored without unread counts, events or notifications.
    bool past;
    // Set by the handler when it stored something new.
    bool stored;
    Events &out;
    std::vector<std::int64_t> &downloads;
    Answers &answers;
};

// --- reading what a peer wrote ---

// A text field; empty when it is missing or no string.
std::string text(const Json &object, const char *key);
// An integer field; 0 when it is missing or no integer.
std::int64_t integer(const Json &object, const char *key);
// A text field with a cap: over it, the item is refused.
std::string cappedText(const Json &object, const char *key, std::size_t maxBytes);

// --- people ---

// A user's profile as an item carries it, each field read by type and cut to its cap; the keys
// are the directory's (the item cannot change them).
std::optional<Json> profileFrom(Context &c, const Json &user);
// A profile carried in an item counts only for its sender.
void rememberSender(Context &c);

// --- groups and conversations ---

// The sender's and this user's roles in a group of the directory; refuses an item about a group
// that either is not a member of.
std::string requireMembers(Context &c, const std::string &groupId);
bool knownGroup(Database &db, const std::string &groupId);
// The group's name as stored here; empty when it has none.
std::string groupName(Database &db, const std::string &groupId);
// The conversation of an item about a message here: the group it names (both the sender and
// this user members), or the sender's private conversation (a friend).
std::pair<std::string, std::string> conversationOf(Context &c);
// The group an invitation or update names, as the directory has it; both the sender and this
// user must be members. The item's own copy of the group is only compared, never stored.
std::pair<net::DirectoryGroup, std::string> groupOf(Context &c);

// --- stored messages ---

// The stored message an item about a message names, in the item's conversation.
Json namedMessage(Context &c, const std::string &chatId, const std::string &senderId);
// Pushes the changed message and its conversation.
void pushChanged(Context &c, std::int64_t id);
// Adds the notification of a new message of the conversation to the item's events: its title,
// its body, and the group's name when it is a group's (the client shows it only while it is in
// the background, by its own settings).
void pushNotification(Context &c, const std::string &title, const std::string &body,
    const std::string &chatId, const std::string &chatType);
// Whether the message was recalled, burned or deleted.
bool isGone(const Json &message);

} // namespace qmcore::inbox
