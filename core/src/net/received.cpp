/*
 * Readers and refusal checks that the mailbox handlers share. The field readers turn a missing or
 * mistyped value into an empty string or 0, and every check refuses an item by throwing Dropped.
 * Directory lookups go through c.net, each under its own hold of the lock, while stored groups and
 * messages come from c.db. Events are only queued in c.out. conversationOf, namedMessage and
 * groupOf chain the friendship and membership checks, so a handler settles whose conversation an
 * item belongs to before it touches a stored message.
 */
#include "net/received.h"

#include "account/identity.h"
#include "account/session.h"
#include "infra/records.h"
#include "infra/text.h"

namespace qmcore::inbox {

// A missing key and a key holding a number or an object both give the same empty string, so a
// caller cannot tell absence from a wrong type.
std::string text(const Json &object, const char *key)
{
    const auto it = object.find(key);
    return it != object.end() && it->is_string() ? it->get<std::string>() : std::string();
}

// Only an integer-typed value counts: 1.5 or "12" gives 0, the same as a missing key.
std::int64_t integer(const Json &object, const char *key)
{
    const auto it = object.find(key);
    return it != object.end() && it->is_number_integer() ? it->get<std::int64_t>() : 0;
}

// The cap counts bytes of the text, not characters. It is applied after the typed read, so a
// non-string field passes as empty instead of being refused.
std::string cappedText(const Json &object, const char *key, std::size_t maxBytes)
{
    std::string value = text(object, key);
    if (value.size() > maxBytes)
        throw Dropped(std::string("\"") + key + "\" is too long");
    return value;
}

// Gives nothing unless the carried profile names the item's own sender. The result starts from the
// directory's row, and only the display fields are replaced, each clipped to 200 or 2000 bytes of
// UTF-8. A missing update_time becomes 0.
std::optional<Json> profileFrom(Context &c, const Json &user)
{
    if (!user.is_object() || text(user, "user_id") != c.item.sender)
        return std::nullopt;
    std::optional<Json> listed;
    {
        // The lock is released at the end of this scope, before the profile is built.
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

void rememberSender(Context &c)
{
    const auto it = c.body.find("user");
    if (it == c.body.end())
        return;
    // The conversation event is queued only when rememberUser returns true.
    if (std::optional<Json> user = profileFrom(c, *it); user && records::rememberUser(c.db, *user))
        c.out.emplace_back(Event::conversationUpdate, c.item.sender);
}

std::string requireMembers(Context &c, const std::string &groupId)
{
    // Both role lookups run under one hold of the lock. The sender's role is returned; this user's
    // role is only checked for presence.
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

std::string groupName(Database &db, const std::string &groupId)
{
    Statement named = db.prepare("SELECT name FROM groups WHERE local_group_id = ?1");
    named.bind(1, groupId);
    return named.step() ? named.text(0) : std::string();
}

std::pair<std::string, std::string> conversationOf(Context &c)
{
    // Anything but exactly "G", including a missing chat_type, is read as private. For example,
    // "g" selects the friend check.
    const std::string chatType = text(c.body, "chat_type") == "G" ? "G" : "P";
    if (chatType == "G") {
        const std::string chatId = text(c.body, "group_id");
        // The group must already be stored here before membership is asked of the directory.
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

Json namedMessage(Context &c, const std::string &chatId, const std::string &senderId)
{
    // The 64-byte cap is checked before emptiness, so an overlong identifier is refused with the
    // length reason.
    const std::string clientMessageId = cappedText(c.body, "client_message_id", 64);
    if (senderId.empty() || clientMessageId.empty())
        throw Dropped("the item names no message");
    // The lookup is keyed by chat, sender and client identifier, so an item cannot name a message
    // of another conversation.
    std::optional<Json> message = records::findMessage(c.db, chatId, senderId, clientMessageId);
    if (!message)
        throw Dropped("the message is not stored here");
    return *message;
}

void pushChanged(Context &c, std::int64_t id)
{
    // The row is read back by id, so the pushed copy is what is stored now. The new-message
    // payload is a one-element array.
    const Json message = records::messageById(c.db, id);
    c.out.emplace_back(Event::chatMessageNew, dumpJson(Json::array({message})));
    c.out.emplace_back(Event::conversationUpdate, message["chat_id"].get<std::string>());
}

void pushNotification(Context &c, const std::string &title, const std::string &body,
    const std::string &chatId, const std::string &chatType)
{
    Json notice = Json::object();
    notice["title"] = title;
    notice["body"] = body;
    notice["chat_id"] = chatId;
    notice["chat_type"] = chatType;
    // Only a group with a non-empty stored name adds group_name; a private notice never carries
    // it.
    if (chatType == "G") {
        if (const std::string name = groupName(c.db, chatId); !name.empty())
            notice["group_name"] = name;
    }
    c.out.emplace_back(Event::notificationPush, dumpJson(notice));
}

bool isGone(const Json &message)
{
    const std::string status = message["status"].get<std::string>();
    // Only these three statuses count as gone.
    return status == "recalled" || status == "burned" || status == "deleted";
}

std::pair<net::DirectoryGroup, std::string> groupOf(Context &c)
{
    const auto group = c.body.find("group");
    if (group == c.body.end() || !group->is_object())
        throw Dropped("the item names no group");
    const std::string groupId = cappedText(*group, "group_id", 200);
    if (groupId.empty())
        throw Dropped("the item names no group");
    // Membership is checked before the directory's copy is fetched, in a separate lock scope. The
    // role returned is the sender's.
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

} // namespace qmcore::inbox
