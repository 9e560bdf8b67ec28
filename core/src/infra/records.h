#pragma once

#include <optional>
#include <string>

#include "infra/reply.h"
#include "infra/store.h"
#include "infra/wording.h"

// Rows of the account store as the client's records, and the writes that both the methods and
// the inbox make. Every function expects the caller to hold the database's lock.
namespace qmcore::records {

// Relationship codes of the people table.
enum Relationship : int { None = 0, Friend = 1, Blocked = 2 };

// The Message record of a row of messages (the columns of kMessageColumns).
extern const char *const kMessageColumns;
Json messageOf(const Statement &row);
Json messageById(Database &db, std::int64_t id);

// A message to store; chat_id is this account's view of the conversation.
struct NewMessage
{
    std::string chatId;
    std::string chatType;
    std::string senderId;
    std::string clientMessageId;
    std::string content;
    std::string contentType;
    std::int64_t timestamp = 0;
    std::string metadata;
    std::string status;
    // The attached file: its identifier in the files tree and its state ("none" without one).
    std::string assetFileId;
    std::string assetStatus = "none";
    // -1 for a reply (the metadata's reply_metadata names the replied message), else 0.
    std::int64_t replyToMessageId = 0;
    // A group message's identifier on the server (its timestamp is then the server's).
    std::string serverMessageId;
    // The sender's signature of the message (see account/credential.h) and the time it covers,
    // which stays the sender's when the timestamp becomes the server's; "" when it has none.
    std::string signature;
    std::int64_t signedTs = 0;
    // A received message: the signed time of the item that brought it; 0 for this user's own.
    std::int64_t sentAt = 0;
};

// Stores the message (once per chat, sender and client message id) and brings the conversation
// up to date: last message, times, unread count (+1 when incoming), shown again if hidden.
// Answers the stored Message, or nothing when it was stored before.
std::optional<Json> storeMessage(Database &db, const NewMessage &message, bool incoming);
// Stores a message of the past (group history pulled from the server): no unread count, and the
// conversation's last message changes only when this one is newer. Nothing when stored before.
std::optional<Json> storePastMessage(Database &db, const NewMessage &message);

// A stored message by its conversation, sender and client message id.
std::optional<Json> findMessage(Database &db, const std::string &chatId,
    const std::string &senderId, const std::string &clientMessageId);

// After messages of a conversation were changed or removed: its last message (preview, sender,
// status, time) becomes the newest one still stored, or none.
void refreshLastMessage(Database &db, const std::string &chatId);

// The preview text of a message for the conversation list, as stored: its text, else a system
// line's plain text, else (a message without text) the placeholder of its content type; the
// placeholder of "burn" for a message that burns after reading (wording::burnsAfterReading),
// whatever its kind; the placeholder of "recalled" for a recalled message.
std::string previewOf(
    const std::string &content, const std::string &contentType, const std::string &status);
// The SQL expression, 1 or 0, of whether the content in that column burns after reading (the
// same rule as wording::burnsAfterReading; content that is not JSON does not).
std::string burnsAfterReadingSql(std::string_view column);
// The stored preview of a message of that content type without text: "[image]" and the like,
// the same in every language.
std::string placeholderOf(const std::string &contentType);

// The conversation list's last message as the user reads it: the stored preview, except that the
// placeholder of a message without text becomes the label of its kind in that language, and that
// of a message that burns after reading (burning) the burn label. lastType is the stored last
// message's content type (nothing when that message is not stored). A recalled last message is
// worded by its reader (wording::recalledAMessage), who knows its sender.
std::string shownLastMessage(const std::string &stored, const std::optional<std::string> &lastType,
    bool burning, wording::Language language);

// Changes to a sent message: who may make them is the caller's rule; these are the windows, from
// the message's signed time (windowStart), within which its sender recalls or edits it.
inline constexpr std::int64_t kRecallWindowMs = 2 * 60 * 1000;
inline constexpr std::int64_t kEditWindowMs = 5 * 60 * 1000;
// Whether at lies within windowMs after since (a clock up to kMaxTimeSkewMs behind since counts
// as its start); overflow-safe for any two times.
bool withinWindow(std::int64_t since, std::int64_t at, std::int64_t windowMs);
// Where a stored message's windows start: the signed time of the item that brought it, or for
// this user's own (and messages stored before that time was kept) its timestamp.
std::int64_t windowStart(Database &db, std::int64_t messageId);

// How far a received message's own time may lie from the signed time of the item that brought
// it; a time farther away is the sender's choice, not a clock's, and the item's time stands.
inline constexpr std::int64_t kMaxTimeSkewMs = 2LL * 60 * 1000;
std::int64_t trustedTime(std::int64_t claimed, std::int64_t signedAt);
// The longest reaction (one emoji, with its modifiers and joiners).
inline constexpr std::size_t kMaxEmojiBytes = 64;

// The metadata text with userId's reaction emoji added (at time) or removed: "reactions" maps
// each emoji to an object whose keys are the users who reacted. Nothing when it would not
// change. Metadata that is not an object is started afresh.
std::optional<std::string> withReaction(const std::string &metadata, const std::string &emoji,
    const std::string &userId, bool add, std::int64_t time);

// The content text with its "text" replaced, the rest kept; nothing when the new text is
// blank or the same.
std::optional<std::string> withText(const std::string &content, const std::string &text);

// The people row of a user from a User object (profile columns only; remark and relationship
// stay as they are). True when the name or picture it shows changed, or the user is new.
[[nodiscard]] bool rememberUser(Database &db, const Json &user);
int relationshipOf(Database &db, const std::string &userId);
void setRelationship(Database &db, const std::string &userId, int relationship);

// UserSimpleInfo of a known person (nickname and avatar from the people table).
Json simpleInfoOf(const Statement &row);
extern const char *const kSimpleColumns;

// The columns of a User object, in the order userOfRow reads them: the same in the people and
// profile tables of the account store and in the users table of the network directory.
extern const char *const kUserColumns;
// The User object of a row that starts with kUserColumns.
Json userOfRow(const Statement &row);

// A User object of a people row; nothing when unknown.
std::optional<Json> userOf(Database &db, const std::string &userId);
// The signed-in user's User object (the profile row); nothing when it is missing.
std::optional<Json> profileOf(Database &db, const std::string &userId);

// A group: this device's copy (the groups table of the account store) or the network
// directory's, which is the record of groups and which the copy follows.
struct Group
{
    std::string id; // the local identifier; the same as the directory's
    std::string serverId;
    std::string name;
    std::string description;
    std::string avatar;
    std::string owner;
    std::string status = "active"; // "active" or "disbanded"
    std::int64_t memberCount = 0;
    // Kept here from the owner's notices; a copy read from the directory carries 0.
    std::int64_t slowModeInterval = 0;
    std::int64_t createTime = 0;
};

// The columns of a Group in the order groupOfRow reads them, as the account store names them;
// the directory's read gives its own columns in the same order.
extern const char *const kGroupColumns;
// The Group of a row that starts with kGroupColumns.
Group groupOfRow(const Statement &row);
// This device's copy of a group; nothing when it is not known here.
std::optional<Group> groupOf(Database &db, const std::string &groupId);
// Brings this device's copy of a group to what the directory holds: a new group is inserted; a
// known one takes the given name, description, avatar, owner, member count and status, always
// (every caller hands over what it just read from or wrote to the directory, which is never older
// than the copy here). The slow-mode interval (told by its own notice) and the creation time
// stay as they are.
void storeGroup(Database &db, const Group &group);

// Shows or creates the conversation of a chat without a message (a new group, a new friend).
void touchConversation(Database &db, const std::string &chatId, const std::string &type);

} // namespace qmcore::records
