#include "net/inbox.h"

#include <sys/stat.h>

#include <chrono>
#include <cstdlib>
#include <map>
#include <mutex>
#include <optional>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

#include "account/session.h"
#include "events/events.h"
#include "infra/log.h"
#include "infra/records.h"
#include "infra/safejson.h"
#include "infra/text.h"
#include "methods/burn.h"
#include "methods/config.h"
#include "methods/methods.h"
#include "methods/slowmode.h"
#include "methods/polls.h"
#include "infra/wording.h"
#include "net/assets.h"
#include "net/kinds.h"
#include "net/network.h"
#include "net/outbox.h"

namespace qmcore::inbox {

namespace {

using Events = std::vector<std::pair<std::string, std::string>>;

struct LinkState
{
    std::mutex mutex;
    Link link;
};

LinkState &linkState()
{
    static auto *state = new LinkState;
    return *state;
}

// Records the state of the link and pushes "wsConnectStatus" when it changed.
void setLink(int status, const std::string &error, const std::string &node)
{
    LinkState &state = linkState();
    {
        std::lock_guard lock(state.mutex);
        if (state.link.status == status && state.link.error == error && state.link.node == node)
            return;
        state.link = {status, error, node};
    }
    Json payload = Json::object();
    payload["status"] = status;
    payload["errMsg"] = error;
    payload["node"] = node;
    events::push("wsConnectStatus", dumpJson(payload));
}

// Held for the whole of a mailbox read, from taking the account to letting it go.
std::mutex &pollMutex()
{
    static auto *m = new std::mutex;
    return *m;
}

// --- reading what a peer wrote: every field through a reader that checks its type ---

std::string text(const Json &object, const char *key)
{
    const auto it = object.find(key);
    return it != object.end() && it->is_string() ? it->get<std::string>() : std::string();
}

std::int64_t integer(const Json &object, const char *key)
{
    const auto it = object.find(key);
    return it != object.end() && it->is_number_integer() ? it->get<std::int64_t>() : 0;
}

// An item that is refused: it is dropped, and the reason (never the body) logged.
struct Dropped : std::runtime_error
{
    using std::runtime_error::runtime_error;
};

// A text field with a cap: over it, the item is refused.
std::string cappedText(const Json &object, const char *key, std::size_t maxBytes)
{
    std::string value = text(object, key);
    if (value.size() > maxBytes)
        throw Dropped(std::string("\"") + key + "\" is too long");
    return value;
}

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
    Events &out;
    std::vector<std::int64_t> &downloads;
};

// A user's profile as an item carries it, each field read by type and cut to its cap; the keys
// are the directory's (the item cannot change them).
std::optional<Json> profileFrom(Context &c, const Json &user)
{
    if (!user.is_object() || text(user, "user_id") != c.item.sender)
        return std::nullopt;
    std::optional<Json> listed;
    {
        const auto lock = c.net.lock();
        listed = net::findUser(c.net, c.item.sender);
    }
    if (!listed)
        return std::nullopt;
    Json out = *listed;
    out["nickname"] = clipUtf8(text(user, "nickname"), 200);
    out["avatar_url"] = clipUtf8(text(user, "avatar_url"), 2000);
    out["address"] = clipUtf8(text(user, "address"), 200);
    out["info"] = clipUtf8(text(user, "info"), 2000);
    out["short_link"] = clipUtf8(text(user, "short_link"), 200);
    out["update_time"] = integer(user, "update_time");
    return out;
}

// A profile carried in an item counts only for its sender.
void rememberSender(Context &c)
{
    const auto it = c.body.find("user");
    if (it == c.body.end())
        return;
    if (std::optional<Json> user = profileFrom(c, *it))
        records::rememberUser(c.db, *user);
}

bool isAssetKind(const std::string &contentType)
{
    return contentType == "image" || contentType == "video" || contentType == "voice"
        || contentType == "file";
}

// The asset of a message item, when it has one that agrees with the message's content.
std::optional<assets::Descriptor> assetOf(
    const Json &body, const Json &content, const std::string &contentType)
{
    const auto it = body.find("asset");
    if (it == body.end() || !isAssetKind(contentType))
        return std::nullopt;
    std::optional<assets::Descriptor> asset = assets::descriptorOf(*it);
    if (!asset)
        throw Dropped("its file is not described properly");
    // The client finds the file by the content's extension: it must be the one linked.
    const auto part = content.find(contentType);
    if (part == content.end() || !part->is_object() || text(*part, "file_ext") != asset->ext)
        throw Dropped("its file is not described properly");
    return asset;
}

// The sender's and this user's roles in a group of the directory; refuses an item about a group
// that either is not a member of.
std::string requireMembers(Context &c, const std::string &groupId)
{
    const auto lock = c.net.lock();
    const std::optional<std::string> role = net::roleIn(c.net, groupId, c.item.sender);
    if (!role)
        throw Dropped("the sender is not a member of the group");
    if (!net::roleIn(c.net, groupId, c.account.identity.userId))
        throw Dropped("this user is not a member of the group");
    return *role;
}

bool knownGroup(Database &db, const std::string &groupId)
{
    Statement known = db.prepare("SELECT 1 FROM groups WHERE local_group_id = ?1");
    known.bind(1, groupId);
    return known.step();
}

// The group's name as stored here; empty when it has none.
std::string groupName(Database &db, const std::string &groupId)
{
    Statement named = db.prepare("SELECT name FROM groups WHERE local_group_id = ?1");
    named.bind(1, groupId);
    return named.step() ? named.text(0) : std::string();
}

// The conversation of an item about a message here: the group it names (both the sender and
// this user members), or the sender's private conversation (a friend).
std::pair<std::string, std::string> conversationOf(Context &c)
{
    const std::string chatType = text(c.body, "chat_type") == "G" ? "G" : "P";
    if (chatType == "G") {
        const std::string chatId = text(c.body, "group_id");
        if (chatId.empty() || !knownGroup(c.db, chatId))
            throw Dropped("the group is not known here");
        requireMembers(c, chatId);
        return {chatId, chatType};
    }
    // The sending rule, kept on this side too: private messages come from friends.
    if (c.relationship != records::Friend)
        throw Dropped("the sender is not a friend");
    return {c.item.sender, chatType};
}

// A message's metadata as a peer sent it, bounded; reactions come only with reaction items.
std::string receivedMetadata(const std::string &metadata)
{
    if (metadata.empty())
        return metadata;
    const std::optional<Json> parsed = parseBounded(metadata, outbox::kMaxMetadataBytes);
    if (!parsed)
        throw Dropped("the metadata is not bounded JSON");
    // Reactions come only with reaction items, a burn's expiry only from this side's reading.
    if (!parsed->is_object() || (!parsed->contains("reactions") && !parsed->contains("burn_expire_at")))
        return metadata;
    Json kept = *parsed;
    kept.erase("reactions");
    kept.erase("burn_expire_at");
    return dumpJson(kept);
}

struct Received
{
    records::NewMessage message;
    std::optional<assets::Descriptor> asset;
};

Received readMessage(Context &c)
{
    const auto [chatId, chatType] = conversationOf(c);
    Received r;
    records::NewMessage &message = r.message;
    message.chatId = chatId;
    message.chatType = chatType;
    message.senderId = c.item.sender;
    message.clientMessageId = cappedText(c.body, "client_message_id", 64);
    message.content = cappedText(c.body, "content", outbox::kMaxContentBytes);
    message.contentType = cappedText(c.body, "content_type", 32);
    message.timestamp = integer(c.body, "timestamp");
    message.metadata = receivedMetadata(cappedText(c.body, "metadata", outbox::kMaxMetadataBytes));
    message.status = "sent";
    if (message.clientMessageId.empty() || message.contentType.empty())
        throw Dropped("the message has no identifier or no content type");
    const std::int64_t reply = integer(c.body, "reply_to_message_id");
    if (reply != 0 && reply != -1)
        throw Dropped("the reply marker is not -1");
    message.replyToMessageId = reply;
    // A group message carries the server's identifier and time; its time is the server's.
    if (chatType == "G") {
        message.serverMessageId = cappedText(c.body, "server_message_id", 64);
        if (const std::int64_t serverTs = integer(c.body, "server_ts"); serverTs > 0)
            message.timestamp = serverTs;
    }
    // The content and the metadata are JSON that the client reads: bounded before anything
    // parses them.
    const std::optional<Json> content = parseBounded(message.content, outbox::kMaxContentBytes);
    if (!content || !content->is_object())
        throw Dropped("the content is not a bounded JSON object");
    // A poll comes as the directory registered it, with its current counts.
    if (message.contentType == "poll") {
        if (chatType != "G")
            throw Dropped("a poll outside a group");
        const auto lock = c.net.lock();
        message.content = polls::withCurrentState(c.net, c.account.identity.userId, chatId,
            message.senderId, message.clientMessageId, message.content);
    }
    r.asset = assetOf(c.body, *content, message.contentType);
    if (r.asset) {
        message.assetFileId = assets::newFileId();
        message.assetStatus = "downloading";
    }
    // A group member's first message: their profile comes from the directory, for the name.
    if (!records::userOf(c.db, c.item.sender)) {
        const auto lock = c.net.lock();
        if (std::optional<Json> user = net::findUser(c.net, c.item.sender))
            records::rememberUser(c.db, *user);
    }
    return r;
}

// Stores what readMessage made; the stored Message, or nothing when it was stored before.
std::optional<Json> keepMessage(Context &c, const Received &r, bool past)
{
    std::optional<Json> stored = past ? records::storePastMessage(c.db, r.message)
                                      : records::storeMessage(c.db, r.message, true);
    if (!stored)
        return stored;
    if (r.asset) {
        const std::int64_t id = (*stored)["id"].get<std::int64_t>();
        assets::rememberReceived(c.db, id, *r.asset);
        c.downloads.push_back(id);
    }
    return stored;
}

void handleMessage(Context &c)
{
    const Received r = readMessage(c);
    const std::optional<Json> stored = keepMessage(c, r, false);
    if (!stored)
        return;
    const records::NewMessage &message = r.message;
    const std::string &chatId = message.chatId;
    const std::string &chatType = message.chatType;
    c.out.emplace_back("chatMessageNew", dumpJson(Json::array({*stored})));
    c.out.emplace_back("conversationUpdate", chatId);
    // The client shows it only while it is in the background, by its own settings.
    Json notice = Json::object();
    notice["title"] = wording::displayName(c.db, c.item.sender);
    notice["body"] = wording::notificationBody(c.language, message.content, message.contentType);
    notice["chat_id"] = chatId;
    notice["chat_type"] = chatType;
    if (chatType == "G") {
        if (const std::string name = groupName(c.db, chatId); !name.empty())
            notice["group_name"] = name;
    }
    c.out.emplace_back("notificationPush", dumpJson(notice));
}

// --- changes to a stored message: reactions, recalls, edits ---

// The stored message an item about a message names, in the item's conversation.
Json namedMessage(Context &c, const std::string &chatId, const std::string &senderId)
{
    const std::string clientMessageId = cappedText(c.body, "client_message_id", 64);
    if (senderId.empty() || clientMessageId.empty())
        throw Dropped("the item names no message");
    std::optional<Json> message = records::findMessage(c.db, chatId, senderId, clientMessageId);
    if (!message)
        throw Dropped("the message is not stored here");
    return *message;
}

void pushChanged(Context &c, std::int64_t id)
{
    const Json message = records::messageById(c.db, id);
    c.out.emplace_back("chatMessageNew", dumpJson(Json::array({message})));
    c.out.emplace_back("conversationUpdate", message["chat_id"].get<std::string>());
}

bool isGone(const Json &message)
{
    const std::string status = message["status"].get<std::string>();
    return status == "recalled" || status == "burned" || status == "deleted";
}

// A member reacts (or takes a reaction back) as themselves.
void handleReaction(Context &c)
{
    const auto [chatId, chatType] = conversationOf(c);
    const std::string senderId = cappedText(c.body, "sender_id", 200);
    // In a private conversation the message is one of its two users'.
    if (chatType == "P" && senderId != c.item.sender && senderId != c.account.identity.userId)
        throw Dropped("the message is not of this conversation");
    const Json message = namedMessage(c, chatId, senderId);
    if (isGone(message))
        throw Dropped("the message was recalled or burned");
    const std::string emoji = cappedText(c.body, "emoji", records::kMaxEmojiBytes);
    const std::string action = text(c.body, "action");
    if (emoji.empty() || (action != "add" && action != "remove"))
        throw Dropped("the reaction is not one");
    const std::optional<std::string> metadata = records::withReaction(
        message["metadata"].get<std::string>(), emoji, c.item.sender, action == "add", c.item.sentAt);
    if (!metadata)
        return;
    const std::int64_t id = message["id"].get<std::int64_t>();
    c.db.prepare("UPDATE messages SET metadata = ?2 WHERE id = ?1").bind(1, id).bind(2, *metadata).run();
    pushChanged(c, id);
}

// The sender of a message recalls it, within the window.
void handleRecall(Context &c)
{
    const auto [chatId, chatType] = conversationOf(c);
    const Json message = namedMessage(c, chatId, c.item.sender);
    if (isGone(message))
        return;
    if (c.item.sentAt - message["timestamp"].get<std::int64_t>() >= records::kRecallWindowMs)
        throw Dropped("the recall came after its window");
    const std::int64_t id = message["id"].get<std::int64_t>();
    c.db.prepare("UPDATE messages SET status = 'recalled' WHERE id = ?1").bind(1, id).run();
    records::refreshLastMessage(c.db, chatId);
    pushChanged(c, id);
}

// The sender of a private text changes it, within the window.
void handleEdit(Context &c)
{
    const auto [chatId, chatType] = conversationOf(c);
    if (chatType != "P")
        throw Dropped("only private messages are edited");
    const Json message = namedMessage(c, chatId, c.item.sender);
    if (isGone(message) || message["content_type"] != "text")
        throw Dropped("the message cannot be edited");
    if (c.item.sentAt - message["timestamp"].get<std::int64_t>() >= records::kEditWindowMs)
        throw Dropped("the edit came after its window");
    const std::string newText = cappedText(c.body, "text", outbox::kMaxContentBytes);
    const std::optional<std::string> content
        = records::withText(message["content"].get<std::string>(), newText);
    if (!content || content->size() > outbox::kMaxContentBytes)
        throw Dropped("the new text is not one");
    const std::int64_t id = message["id"].get<std::int64_t>();
    c.db.prepare("UPDATE messages SET content = ?2, status = 'edited' WHERE id = ?1")
        .bind(1, id)
        .bind(2, *content)
        .run();
    records::refreshLastMessage(c.db, chatId);
    pushChanged(c, id);
}

// The recipient of this user's burn-after-reading message read it: this copy burns as long
// after the report as the message's own time, once.
void handleBurnRead(Context &c)
{
    const auto [chatId, chatType] = conversationOf(c);
    const Json message = namedMessage(c, chatId, c.account.identity.userId);
    if (isGone(message))
        return;
    const std::int64_t ttl = burn::ttlOf(message["content"].get<std::string>());
    if (ttl < 1)
        throw Dropped("the message is not a burn-after-reading message");
    const std::int64_t id = message["id"].get<std::int64_t>();
    if (burn::start(c.db, id, c.item.sentAt + ttl * 1000))
        pushChanged(c, id);
}

// A member voted in a poll or its creator closed it: the stored poll takes the directory's state.
void handlePollUpdate(Context &c)
{
    const auto [chatId, chatType] = conversationOf(c);
    if (chatType != "G")
        throw Dropped("a poll outside a group");
    const Json message = namedMessage(c, chatId, cappedText(c.body, "poll_sender_id", 200));
    if (message["content_type"] != "poll" || isGone(message))
        throw Dropped("the message is no poll");
    const std::string content = message["content"].get<std::string>();
    std::string updated;
    {
        const auto lock = c.net.lock();
        updated = polls::withCurrentState(c.net, c.account.identity.userId, chatId,
            message["sender_id"].get<std::string>(),
            message["client_message_id"].get<std::string>(), content);
    }
    if (updated == content)
        return;
    const std::int64_t id = message["id"].get<std::int64_t>();
    c.db.prepare("UPDATE messages SET content = ?2 WHERE id = ?1").bind(1, id).bind(2, updated).run();
    pushChanged(c, id);
}

void handleFriendRequest(Context &c)
{
    rememberSender(c);
    const std::int64_t now = nowMs();
    c.db.prepare("INSERT INTO friend_requests (chat_id, sender_id, status, message, create_time,"
                 " update_time, unread) VALUES (?1, ?1, 'pending', ?2, ?3, ?3, 1)"
                 " ON CONFLICT(chat_id) DO UPDATE SET sender_id = excluded.sender_id,"
                 " status = 'pending', message = excluded.message,"
                 " create_time = excluded.create_time, update_time = excluded.update_time,"
                 " unread = 1")
        .bind(1, c.item.sender)
        .bind(2, clipUtf8(text(c.body, "message"), 1000))
        .bind(3, now)
        .run();
    c.out.emplace_back("friendRequest", c.item.sender);
}

void handleFriendAccept(Context &c)
{
    // Only the answer to a request this account sent makes a friend.
    Statement pending = c.db.prepare("SELECT 1 FROM friend_requests WHERE chat_id = ?1"
                                     " AND sender_id = ?2 AND status = 'pending'");
    pending.bind(1, c.item.sender).bind(2, c.account.identity.userId);
    if (!pending.step())
        throw Dropped("no request of this user waits for that answer");
    rememberSender(c);
    c.db.prepare("UPDATE friend_requests SET status = 'accepted', update_time = ?2"
                 " WHERE chat_id = ?1")
        .bind(1, c.item.sender)
        .bind(2, nowMs())
        .run();
    records::setRelationship(c.db, c.item.sender, records::Friend);
    records::touchConversation(c.db, c.item.sender, "P");
    // Shown to the user as it is.
    c.out.emplace_back("friendRequestAccept",
        wording::friendRequestAccepted(c.language, wording::displayName(c.db, c.item.sender)));
    c.out.emplace_back("friendContactsUpdate", c.item.sender);
    c.out.emplace_back("friendRelationshipChanged", c.item.sender);
    c.out.emplace_back("conversationUpdate", c.item.sender);
}

void handleFriendReject(Context &c)
{
    c.db.prepare("UPDATE friend_requests SET status = 'rejected', update_time = ?3"
                 " WHERE chat_id = ?1 AND sender_id = ?2 AND status = 'pending'")
        .bind(1, c.item.sender)
        .bind(2, c.account.identity.userId)
        .bind(3, nowMs())
        .run();
    c.out.emplace_back("friendRequest", c.item.sender);
}

void handleFriendDeleted(Context &c)
{
    if (c.relationship != records::Friend)
        return;
    records::setRelationship(c.db, c.item.sender, records::None);
    c.out.emplace_back("friendRelationshipChanged", c.item.sender);
    c.out.emplace_back("friendContactsUpdate", c.item.sender);
}

void handleProfile(Context &c)
{
    Statement known = c.db.prepare("SELECT 1 FROM people WHERE user_id = ?1");
    known.bind(1, c.item.sender);
    if (!known.step())
        return;
    rememberSender(c);
    c.out.emplace_back("userReloadUserInfo", c.item.sender);
    c.out.emplace_back("conversationUpdate", c.item.sender);
}

// The group an invitation or update names, as the directory has it; both the sender and this
// user must be members. The item's own copy of the group is only compared, never stored.
std::pair<net::DirectoryGroup, std::string> groupOf(Context &c)
{
    const auto group = c.body.find("group");
    if (group == c.body.end() || !group->is_object())
        throw Dropped("the item names no group");
    const std::string groupId = cappedText(*group, "group_id", 200);
    if (groupId.empty())
        throw Dropped("the item names no group");
    const std::string role = requireMembers(c, groupId);
    std::optional<net::DirectoryGroup> listed;
    {
        const auto lock = c.net.lock();
        listed = net::findGroup(c.net, groupId);
    }
    if (!listed || listed->status != "active")
        throw Dropped("the group is not active in the directory");
    return {*listed, role};
}

void storeGroup(Context &c, const net::DirectoryGroup &g)
{
    c.db.prepare("INSERT INTO groups (local_group_id, server_group_id, name, description,"
                 " avatar, owner_user_id, member_count, status, create_time)"
                 " VALUES (?1, ?1, ?2, ?3, ?4, ?5, ?6, 'active', ?7)"
                 " ON CONFLICT(local_group_id) DO UPDATE SET name = excluded.name,"
                 " description = excluded.description, avatar = excluded.avatar,"
                 " member_count = excluded.member_count, status = 'active'")
        .bind(1, g.id)
        .bind(2, g.name)
        .bind(3, g.description)
        .bind(4, g.avatar)
        .bind(5, g.owner)
        .bind(6, g.memberCount)
        .bind(7, g.createTime)
        .run();
}

// An invitation counts from any member of the group (groupOf checks membership).
void handleGroupInvite(Context &c)
{
    const auto [g, role] = groupOf(c);
    storeGroup(c, g);
    records::touchConversation(c.db, g.id, "G");
    // Shown to the user: the inviter by the name known here, else the one they gave; without a
    // name the client names the group itself.
    Json payload = Json::object();
    if (!g.name.empty())
        payload["group_name"] = g.name;
    payload["inviter_nickname"] = wording::displayName(
        c.db, c.item.sender, clipUtf8(text(c.body, "inviter_nickname"), 200));
    payload["local_group_id"] = g.id;
    c.out.emplace_back("groupInviteReceived", dumpJson(payload));
    c.out.emplace_back("conversationUpdate", g.id);
}

// A member tells of a change of membership; a change of the group's name, description or
// avatar counts only from its owner or an administrator.
void handleGroupUpdate(Context &c)
{
    const auto [g, role] = groupOf(c);
    if (!knownGroup(c.db, g.id))
        throw Dropped("the group is not known here");
    const Json &told = c.body["group"];
    const bool changesInfo = text(told, "name") != g.name
        || text(told, "description") != g.description || text(told, "avatar") != g.avatar;
    if (changesInfo && role != "owner" && role != "admin")
        throw Dropped("only the owner or an administrator changes the group");
    storeGroup(c, g);
    c.out.emplace_back("groupLoadFromDB", g.id);
    c.out.emplace_back("groupMemberLoadFromDB", g.id);
    c.out.emplace_back("conversationUpdate", g.id);
}

// The owner tells of a new slow-mode interval. The interval is read from the directory, which
// holds what the owner set, and counts only when the sender is the owner by the directory.
void handleGroupSlowMode(Context &c)
{
    const auto [g, role] = groupOf(c);
    if (!knownGroup(c.db, g.id))
        throw Dropped("the group is not known here");
    if (role != "owner")
        throw Dropped("only the owner sets slow mode");
    std::int64_t interval = 0;
    {
        const auto lock = c.net.lock();
        interval = slowmode::intervalLocked(c.net, g.id);
    }
    slowmode::storeLocalIntervalLocked(c.db, g.id, interval);
    c.out.emplace_back("groupLoadFromDB", g.id);
    c.out.emplace_back("conversationUpdate", g.id);
}

// --- group administration: each item is only a notice; what it tells is read back from the
// directory, so a peer cannot claim a decision that was not made there ---

std::string noticeGroupId(Context &c)
{
    const std::string groupId = cappedText(c.body, "group_id", 200);
    if (groupId.empty())
        throw Dropped("the item names no group");
    return groupId;
}

bool isManager(const std::optional<std::string> &role)
{
    return role && (*role == "owner" || *role == "admin");
}

std::optional<net::DirectoryGroup> directoryGroup(Context &c, const std::string &groupId)
{
    const auto lock = c.net.lock();
    return net::findGroup(c.net, groupId);
}

struct RequestRow
{
    std::string groupId;
    std::string requester;
    std::string status;
    std::string decidedBy;
};

RequestRow requestRow(Context &c, const std::string &groupId)
{
    const std::int64_t id = integer(c.body, "request_id");
    const auto lock = c.net.lock();
    Statement row = c.net.prepare("SELECT group_id, requester_id, status, decided_by"
                                  " FROM group_join_requests WHERE id = ?1");
    row.bind(1, id);
    if (!row.step() || row.text(0) != groupId)
        throw Dropped("the join request is not in the directory");
    return {row.text(0), row.text(1), row.text(2), row.text(3)};
}

// An applicant asks the managers: the request must be the sender's and still pending.
void handleGroupJoinRequest(Context &c)
{
    const std::string groupId = noticeGroupId(c);
    const RequestRow r = requestRow(c, groupId);
    if (r.requester != c.item.sender || r.status != "pending")
        throw Dropped("the join request is not the sender's pending one");
    {
        const auto lock = c.net.lock();
        if (!isManager(net::roleIn(c.net, groupId, c.account.identity.userId)))
            throw Dropped("this user does not manage the group");
    }
    Json payload = Json::object();
    payload["local_group_id"] = groupId;
    payload["requester_id"] = r.requester;
    c.out.emplace_back("groupJoinRequest", dumpJson(payload));
}

// A manager answered this user's request.
void handleGroupJoinAnswer(Context &c)
{
    const std::string groupId = noticeGroupId(c);
    const RequestRow r = requestRow(c, groupId);
    if (r.requester != c.account.identity.userId || r.decidedBy != c.item.sender
        || (r.status != "approved" && r.status != "rejected"))
        throw Dropped("the join request was not decided by the sender");
    const std::optional<net::DirectoryGroup> g = directoryGroup(c, groupId);
    if (!g)
        throw Dropped("the group is not in the directory");
    const bool approved = r.status == "approved";
    if (approved) {
        {
            const auto lock = c.net.lock();
            if (!net::roleIn(c.net, groupId, c.account.identity.userId))
                throw Dropped("this user is not a member of the group");
        }
        storeGroup(c, *g);
        records::touchConversation(c.db, groupId, "G");
    }
    c.db.prepare("INSERT INTO group_applications (local_group_id, server_group_id, group_name,"
                 " status, message, create_time, update_time) VALUES (?1, ?1, ?2, ?3, '', ?4, ?4)"
                 " ON CONFLICT(local_group_id) DO UPDATE SET group_name = excluded.group_name,"
                 " status = excluded.status, update_time = excluded.update_time")
        .bind(1, groupId)
        .bind(2, g->name)
        .bind(3, r.status)
        .bind(4, nowMs())
        .run();
    Json payload = Json::object();
    payload["local_group_id"] = groupId;
    payload["group_name"] = g->name;
    c.out.emplace_back(approved ? "groupJoinApproved" : "groupJoinRejected", dumpJson(payload));
    if (approved)
        c.out.emplace_back("conversationUpdate", groupId);
}

// Another manager handled a request of a group this user manages.
void handleGroupJoinProcessed(Context &c)
{
    const std::string groupId = noticeGroupId(c);
    const RequestRow r = requestRow(c, groupId);
    if (r.decidedBy != c.item.sender || r.status == "pending")
        throw Dropped("the join request was not handled by the sender");
    {
        const auto lock = c.net.lock();
        if (!isManager(net::roleIn(c.net, groupId, c.account.identity.userId)))
            throw Dropped("this user does not manage the group");
    }
    Json payload = Json::object();
    payload["local_group_id"] = groupId;
    c.out.emplace_back("groupJoinRequestProcessed", dumpJson(payload));
}

// A manager removed this user; the directory must agree.
void handleGroupRemoved(Context &c)
{
    const std::string groupId = noticeGroupId(c);
    {
        const auto lock = c.net.lock();
        if (!isManager(net::roleIn(c.net, groupId, c.item.sender)))
            throw Dropped("the sender does not manage the group");
        if (net::roleIn(c.net, groupId, c.account.identity.userId))
            throw Dropped("this user is still a member");
    }
    if (!knownGroup(c.db, groupId))
        throw Dropped("the group is not known here");
    if (const std::optional<net::DirectoryGroup> g = directoryGroup(c, groupId))
        c.db.prepare("UPDATE groups SET member_count = ?2 WHERE local_group_id = ?1")
            .bind(1, groupId)
            .bind(2, g->memberCount)
            .run();
    c.out.emplace_back("groupLoadFromDB", groupId);
    c.out.emplace_back("conversationUpdate", groupId);
}

// A member left: the sender is gone from the directory's members, this user is still there.
void handleGroupLeft(Context &c)
{
    const std::string groupId = noticeGroupId(c);
    {
        const auto lock = c.net.lock();
        if (net::roleIn(c.net, groupId, c.item.sender))
            throw Dropped("the sender is still a member");
        if (!net::roleIn(c.net, groupId, c.account.identity.userId))
            throw Dropped("this user is not a member of the group");
    }
    const std::optional<net::DirectoryGroup> g = directoryGroup(c, groupId);
    if (!g || !knownGroup(c.db, groupId))
        throw Dropped("the group is not known here");
    storeGroup(c, *g);
    c.out.emplace_back("groupMemberLoadFromDB", groupId);
    c.out.emplace_back("conversationUpdate", groupId);
}

// The owner disbanded the group.
void handleGroupDisbanded(Context &c)
{
    const std::string groupId = noticeGroupId(c);
    const std::optional<net::DirectoryGroup> g = directoryGroup(c, groupId);
    if (!g || g->status != "disbanded" || g->owner != c.item.sender)
        throw Dropped("the directory does not show the group disbanded by its owner");
    if (!knownGroup(c.db, groupId))
        throw Dropped("the group is not known here");
    c.db.prepare("UPDATE groups SET status = 'disbanded' WHERE local_group_id = ?1")
        .bind(1, groupId)
        .run();
    c.out.emplace_back("groupLoadFromDB", groupId);
    c.out.emplace_back("conversationUpdate", groupId);
}

// A call signal: the call family decides what it pushes.
void handleCallSignal(Context &c)
{
    for (auto &event : calls::receiveSignal(c.relationship, c.item.sender, c.item.sentAt, c.body))
        c.out.push_back(std::move(event));
}

using Handler = void (*)(Context &);

// The receive table: each kind once, with its handler.
const std::map<std::string_view, Handler> &receiveTable()
{
    static const std::map<std::string_view, Handler> table {
        {kinds::kMessage, handleMessage},
        {kinds::kFriendRequest, handleFriendRequest},
        {kinds::kFriendAccept, handleFriendAccept},
        {kinds::kFriendReject, handleFriendReject},
        {kinds::kFriendDeleted, handleFriendDeleted},
        {kinds::kProfile, handleProfile},
        {kinds::kGroupInvite, handleGroupInvite},
        {kinds::kGroupUpdate, handleGroupUpdate},
        {kinds::kReaction, handleReaction},
        {kinds::kRecall, handleRecall},
        {kinds::kEdit, handleEdit},
        {kinds::kGroupSlowMode, handleGroupSlowMode},
        {kinds::kGroupJoinRequest, handleGroupJoinRequest},
        {kinds::kGroupJoinAnswer, handleGroupJoinAnswer},
        {kinds::kGroupJoinProcessed, handleGroupJoinProcessed},
        {kinds::kGroupRemoved, handleGroupRemoved},
        {kinds::kGroupLeft, handleGroupLeft},
        {kinds::kGroupDisbanded, handleGroupDisbanded},
        {kinds::kPollUpdate, handlePollUpdate},
        {kinds::kCallSignal, handleCallSignal},
        {kinds::kBurnRead, handleBurnRead},
    };
    return table;
}

// Fetches the files of received messages, one after another, and pushes each updated message.
void fetchFiles(const session::Account &account, const std::vector<std::int64_t> &messageIds)
{
    for (const std::int64_t id : messageIds) {
        const std::optional<Json> updated = assets::fetchReceived(account, *account.netPoll, id);
        if (!updated)
            continue;
        const std::string chatId = text(*updated, "chat_id");
        events::push("chatMessageNew", dumpJson(Json::array({*updated})));
        events::push("conversationUpdate", chatId);
        Json progress = Json::object();
        progress["sender_id"] = text(*updated, "sender_id");
        progress["client_message_id"] = text(*updated, "client_message_id");
        progress["asset_status"] = text(*updated, "asset_status");
        events::push("assetDownloadProgress", dumpJson(progress));
    }
}

// --- the mailbox ---

// Items read at once: memory stays bounded whatever waits.
constexpr int kBatch = 32;
// Items older or newer than this are refused (the seen identifiers are kept as long).
constexpr std::int64_t kPastWindowMs = 30LL * 24 * 60 * 60 * 1000;
constexpr std::int64_t kFutureWindowMs = 10LL * 60 * 1000;

// The inbox's own tables in the account store: the items seen per sender (replays are dropped),
// and the items being handled (one that stopped the core twice is skipped).
void prepareTables(Database &db)
{
    db.exec("CREATE TABLE IF NOT EXISTS seen_items (sender TEXT NOT NULL, item_id TEXT NOT NULL,"
            " sent_at INTEGER NOT NULL, PRIMARY KEY (sender, item_id)) WITHOUT ROWID;"
            "CREATE INDEX IF NOT EXISTS seen_items_time ON seen_items(sent_at);"
            "CREATE TABLE IF NOT EXISTS inflight_items (sender TEXT NOT NULL,"
            " item_id TEXT NOT NULL, attempts INTEGER NOT NULL DEFAULT 0,"
            " alone INTEGER NOT NULL DEFAULT 0, PRIMARY KEY (sender, item_id)) WITHOUT ROWID;");
}

bool seen(Database &db, const net::StoredItem &item)
{
    Statement query = db.prepare("SELECT 1 FROM seen_items WHERE sender = ?1 AND item_id = ?2");
    query.bind(1, item.sender).bind(2, item.itemId);
    return query.step();
}

void markSeen(Database &db, const net::StoredItem &item)
{
    db.prepare("INSERT INTO seen_items (sender, item_id, sent_at) VALUES (?1, ?2, ?3)"
               " ON CONFLICT DO NOTHING")
        .bind(1, item.sender)
        .bind(2, item.itemId)
        .bind(3, item.sentAt)
        .run();
    db.prepare("DELETE FROM inflight_items WHERE sender = ?1 AND item_id = ?2")
        .bind(1, item.sender)
        .bind(2, item.itemId)
        .run();
}

// An item opened and ready for its handler.
struct Opened
{
    const net::StoredItem *item = nullptr;
    Json body;
    Handler handler = nullptr;
};

void logDrop(const net::StoredItem &item, const char *why)
{
    // The kind is one of the table's or "unknown"; the body is never written out.
    const bool known = receiveTable().count(item.kind) != 0;
    debugLog("mailbox: dropped an item (%s) from %.12s: %s",
        known ? item.kind.c_str() : "unknown kind", item.sender.c_str(), why);
}

// Runs one item's handler in a savepoint of the caller's transaction: a failure undoes the
// item's writes only, and the item is dropped. The item counts as seen either way.
void handleOne(const session::Account &account, Database &db, Database &net, const Opened &o,
    wording::Language language, Events &out, std::vector<std::int64_t> &downloads)
{
    Events mine;
    std::vector<std::int64_t> myDownloads;
    db.exec("SAVEPOINT item");
    try {
        const int relationship = records::relationshipOf(db, o.item->sender);
        if (relationship == records::Blocked)
            throw Dropped("the sender is blocked");
        Context c {account, db, net, *o.item, o.body, language, relationship, mine, myDownloads};
        o.handler(c);
        db.exec("RELEASE item");
        out.insert(out.end(), mine.begin(), mine.end());
        downloads.insert(downloads.end(), myDownloads.begin(), myDownloads.end());
    } catch (const std::exception &e) {
        db.exec("ROLLBACK TO item");
        db.exec("RELEASE item");
        // A blocked sender's items go without a word, as before.
        if (std::string_view(e.what()) != "the sender is blocked")
            logDrop(*o.item, e.what());
    }
    markSeen(db, *o.item);
}

// The caller holds pollMutex.
int pollAccount(const session::Account &account)
{
    Database &db = *account.db;
    Database &net = *account.netPoll;
    const std::string &me = account.identity.userId;
    std::vector<net::StoredItem> items;
    {
        const auto lock = net.lock();
        // No read position: what was handled is deleted, so whatever is left is new, whatever
        // row ids a writer chose. A body over the cap is not even loaded.
        Statement query = net.prepare(
            "SELECT seq, sender, kind, item_id, sent_at,"
            " CASE WHEN length(body) > ?2 THEN NULL ELSE body END, signature FROM mailbox"
            " WHERE recipient = ?1 ORDER BY sent_at, seq LIMIT ?3");
        query.bind(1, me)
            .bind(2, std::int64_t(net::kMaxSealedItemBytes))
            .bind(3, std::int64_t(kBatch));
        while (query.step()) {
            net::StoredItem item;
            item.seq = query.integer(0);
            item.sender = query.text(1);
            item.kind = query.text(2);
            item.itemId = query.text(3);
            item.sentAt = query.integer(4);
            item.tooLarge = query.isNull(5);
            item.body = item.tooLarge ? std::string() : query.text(5);
            item.signature = query.text(6);
            items.push_back(std::move(item));
        }
    }
    if (items.empty())
        return 0;

    // Opened outside the account's lock: signatures, seals, bounded parses.
    std::vector<Opened> opened;
    const std::int64_t now = nowMs();
    for (const net::StoredItem &item : items) {
        const auto entry = receiveTable().find(item.kind);
        if (entry == receiveTable().end()) {
            logDrop(item, "no handler for its kind");
            continue;
        }
        if (item.itemId.empty() || item.itemId.size() > 64) {
            logDrop(item, "it has no proper identifier");
            continue;
        }
        if (item.sentAt < now - kPastWindowMs || item.sentAt > now + kFutureWindowMs) {
            logDrop(item, "its time is far from this clock");
            continue;
        }
        std::string why;
        std::optional<std::string> text;
        {
            const auto lock = net.lock();
            text = net::openItem(account.identity, net, item, why);
        }
        if (!text) {
            logDrop(item, why.c_str());
            continue;
        }
        std::optional<Json> body = parseBounded(*text, net::kMaxItemBytes);
        wipe(*text);
        if (!body || !body->is_object()) {
            logDrop(item, "its body is not a bounded JSON object");
            continue;
        }
        opened.push_back({&item, std::move(*body), entry->second});
    }

    Events out;
    std::vector<std::int64_t> downloads;
    // Read before the account's lock is taken (it takes the public store's).
    const wording::Language language = wording::clientLanguage();
    if (!opened.empty()) {
        const auto lock = db.lock();
        prepareTables(db);
        // Replays go first; the rest is marked as being handled, durably, before any handler
        // runs: an item that stops the core shows up here again at the next start.
        bool suspect = false;
        db.transaction([&] {
            std::vector<Opened> fresh;
            for (Opened &o : opened) {
                if (seen(db, *o.item)) {
                    logDrop(*o.item, "it was received before");
                    continue;
                }
                Statement mark = db.prepare(
                    "INSERT INTO inflight_items (sender, item_id, attempts) VALUES (?1, ?2, 1)"
                    " ON CONFLICT DO UPDATE SET attempts = attempts + 1 RETURNING attempts");
                mark.bind(1, o.item->sender).bind(2, o.item->itemId);
                if (mark.step() && mark.integer(0) > 1)
                    suspect = true;
                while (mark.step()) { }
                fresh.push_back(std::move(o));
            }
            opened = std::move(fresh);
        });
        if (!suspect) {
            db.transaction([&] {
                for (const Opened &o : opened)
                    handleOne(account, db, net, o, language, out, downloads);
            });
        } else {
            // A batch that stopped the core before: one item at a time, and an item that
            // stopped it while alone is skipped.
            for (const Opened &o : opened) {
                const bool skip = db.transaction([&] {
                    Statement mark
                        = db.prepare("UPDATE inflight_items SET alone = alone + 1 WHERE sender = ?1"
                                     " AND item_id = ?2 RETURNING alone");
                    mark.bind(1, o.item->sender).bind(2, o.item->itemId);
                    const bool again = mark.step() && mark.integer(0) > 1;
                    while (mark.step()) { }
                    if (again) {
                        logDrop(*o.item, "it stopped the core before");
                        markSeen(db, *o.item);
                    }
                    return again;
                });
                if (!skip)
                    db.transaction(
                        [&] { handleOne(account, db, net, o, language, out, downloads); });
            }
        }
        // The seen identifiers are kept as long as an item can be within the window.
        db.transaction([&] {
            db.prepare("DELETE FROM seen_items WHERE sent_at < ?1")
                .bind(1, now - kPastWindowMs - 24LL * 60 * 60 * 1000)
                .run();
        });
    }
    {
        // Delivered (or refused) items go, and the write-ahead log with them.
        const auto lock = net.lock();
        net.transaction([&] {
            for (const net::StoredItem &item : items)
                net.prepare("DELETE FROM mailbox WHERE seq = ?1 AND recipient = ?2")
                    .bind(1, item.seq)
                    .bind(2, me)
                    .run();
        });
        Statement checkpoint = net.prepare("PRAGMA wal_checkpoint(TRUNCATE)");
        while (checkpoint.step()) { }
    }
    for (const auto &[name, payload] : out)
        events::push(name, payload);
    fetchFiles(account, downloads);
    return static_cast<int>(items.size());
}

std::chrono::milliseconds interval()
{
    const char *env = std::getenv("QUILLMERE_NET_POLL_MS");
    if (env && *env) {
        const long value = std::strtol(env, nullptr, 10);
        if (value >= 1 && value <= 60000)
            return std::chrono::milliseconds(value);
    }
    return std::chrono::milliseconds(20);
}

// The app-config file's identity: modification time and size.
std::pair<std::int64_t, std::int64_t> configStamp(const std::string &path)
{
    struct stat info
    {
    };
    if (::stat(path.c_str(), &info) != 0)
        return {-1, -1};
    return {std::int64_t(info.st_mtim.tv_sec) * 1000000000 + info.st_mtim.tv_nsec,
        std::int64_t(info.st_size)};
}

// Whether the account is still the open one (a rotated pre-key replaces the object, not its
// stores), and not being deleted.
bool isCurrent(const std::shared_ptr<const session::Account> &account)
{
    const std::shared_ptr<const session::Account> current = session::accountOrNull();
    return current && current->db == account->db && !account->holders->closing();
}

void run()
{
    const auto every = interval();
    // The account followed last, never kept open here: the thread holds an account only while
    // it holds pollMutex (see pause()), so the one that replaces or closes it is its last owner.
    std::weak_ptr<const session::Account> watched;
    bool watching = false;
    std::int64_t dataVersion = -1;
    std::pair<std::int64_t, std::int64_t> stamp {-1, -1};
    std::optional<Json> lastForced;
    int tick = 0;
    for (;;) {
        std::this_thread::sleep_for(every);
        ++tick;
        std::string networkDir;
        {
            std::lock_guard serial(pollMutex());
            const std::shared_ptr<const session::Account> account = session::accountOrNull();
            if (!account) {
                if (watching) {
                    watched.reset();
                    watching = false;
                    setLink(Closed, "", "");
                }
                continue;
            }
            networkDir = account->networkDir;
            const std::string node = "local:" + networkDir;
            try {
                const std::string configPath = net::appConfigPath(networkDir);
                const bool same = watching && !watched.owner_before(account)
                    && !account.owner_before(watched);
                if (!same) {
                    watched = account;
                    watching = true;
                    dataVersion = -1;
                    stamp = configStamp(configPath);
                    lastForced.reset();
                    // Files a core stopped before fetching.
                    std::vector<std::int64_t> unfinished;
                    {
                        const auto lock = account->db->lock();
                        unfinished = assets::unfinishedDownloads(*account->db);
                    }
                    // Sends a core stopped before finishing end as failed, for the user to resend.
                    outbox::failUnfinished(*account);
                    fetchFiles(*account, unfinished);
                    // What expired while the core was closed burns now.
                    burn::dueNow();
                }
                std::int64_t version = 0;
                {
                    Database &net = *account->netPoll;
                    const auto lock = net.lock();
                    Statement query = net.prepare("PRAGMA data_version");
                    if (query.step())
                        version = query.integer(0);
                }
                // data_version does not move for this connection's own commits (its deletes), so
                // a full read also runs now and then. A closing or replaced account waits for one
                // batch at most.
                if (version != dataVersion || tick % 50 == 0) {
                    dataVersion = version;
                    while (pollAccount(*account) == kBatch && isCurrent(account)) { }
                }
                burn::sweepIfDue(*account);
                setLink(Connected, "", node);
            } catch (const std::exception &e) {
                debugLog("mailbox poll failed: %s", e.what());
                setLink(Failed, e.what(), node);
            }
        }
        if (tick % 5 != 0)
            continue;
        const auto now = configStamp(net::appConfigPath(networkDir));
        if (now == stamp)
            continue;
        stamp = now;
        events::push("refreshAppConfig", "");
        // Each forceUpgrade opens a dialog: the same demand is told once.
        std::optional<Json> forced;
        try {
            forced = config::forcedUpgradeOf(networkDir);
        } catch (const std::exception &e) {
            debugLog("app-config: %s", e.what());
        }
        if (forced && forced != lastForced)
            events::push("forceUpgrade", dumpJson(*forced));
        lastForced = forced;
    }
}

} // namespace

void start()
{
    static std::once_flag once;
    std::call_once(once, [] { std::thread(run).detach(); });
}

Link link()
{
    LinkState &state = linkState();
    std::lock_guard lock(state.mutex);
    return state.link;
}

int pollOnce()
{
    std::lock_guard serial(pollMutex());
    const std::shared_ptr<const session::Account> account = session::accountOrNull();
    return account ? pollAccount(*account) : 0;
}

std::unique_lock<std::mutex> pause()
{
    return std::unique_lock<std::mutex>(pollMutex());
}

int storePast(const session::Account &account, const std::string &groupId,
    const std::vector<net::StoredItem> &items)
{
    std::vector<Opened> opened;
    for (const net::StoredItem &item : items) {
        std::string why;
        std::optional<std::string> body;
        if (item.kind == kinds::kMessage) {
            const auto lock = account.net->lock();
            body = net::openItem(account.identity, *account.net, item, why);
        } else {
            why = "not a message";
        }
        std::optional<Json> parsed;
        if (body) {
            parsed = parseBounded(*body, net::kMaxItemBytes);
            wipe(*body);
        }
        if (!parsed || !parsed->is_object() || text(*parsed, "chat_type") != "G"
            || text(*parsed, "group_id") != groupId) {
            logDrop(item, why.empty() ? "not a message of that group" : why.c_str());
            continue;
        }
        opened.push_back({&item, std::move(*parsed), handleMessage});
    }
    int stored = 0;
    Events out;
    std::vector<std::int64_t> downloads;
    const wording::Language language = wording::clientLanguage();
    {
        Database &db = *account.db;
        const auto lock = db.lock();
        db.transaction([&] {
            for (const Opened &o : opened) {
                db.exec("SAVEPOINT item");
                try {
                    const int relationship = records::relationshipOf(db, o.item->sender);
                    if (relationship == records::Blocked)
                        throw Dropped("the sender is blocked");
                    Context c {account, db, *account.net, *o.item, o.body, language, relationship,
                        out, downloads};
                    if (keepMessage(c, readMessage(c), true))
                        ++stored;
                    db.exec("RELEASE item");
                } catch (const std::exception &e) {
                    db.exec("ROLLBACK TO item");
                    db.exec("RELEASE item");
                    logDrop(*o.item, e.what());
                }
            }
        });
    }
    if (stored > 0)
        events::push("conversationUpdate", groupId);
    fetchFiles(account, downloads);
    return stored;
}

} // namespace qmcore::inbox
