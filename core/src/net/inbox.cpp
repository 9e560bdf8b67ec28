#include "net/inbox.h"

#include <sys/stat.h>

#include <chrono>
#include <cstdlib>
#include <mutex>
#include <optional>
#include <thread>
#include <utility>
#include <vector>

#include "net/assets.h"
#include "methods/config.h"
#include "events/events.h"
#include "infra/log.h"
#include "net/network.h"
#include "infra/records.h"
#include "account/session.h"
#include "infra/text.h"
#include "methods/wording.h"

namespace qmcore::inbox {

namespace {

using Events = std::vector<std::pair<std::string, std::string>>;

struct Item
{
    std::int64_t seq = 0;
    std::string sender;
    std::string kind;
    std::string body;
    std::string signature;
};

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

std::mutex &pollMutex()
{
    static auto *m = new std::mutex;
    return *m;
}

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

// A profile carried in an item counts only for its sender.
void rememberSender(Database &db, const Json &body, const std::string &sender)
{
    const auto it = body.find("user");
    if (it != body.end() && it->is_object() && text(*it, "user_id") == sender)
        records::rememberUser(db, *it);
}

bool isAssetKind(const std::string &contentType)
{
    return contentType == "image" || contentType == "video" || contentType == "voice"
        || contentType == "file";
}

// The asset of a message item, when it has one that agrees with the message's content; nothing
// in ok when the item is malformed.
std::optional<assets::Descriptor> assetOf(
    const Json &body, const records::NewMessage &message, bool &ok)
{
    ok = true;
    const auto it = body.find("asset");
    if (it == body.end() || !isAssetKind(message.contentType))
        return std::nullopt;
    std::optional<assets::Descriptor> asset = assets::descriptorOf(*it);
    ok = false;
    if (!asset)
        return std::nullopt;
    // The client finds the file by the content's extension: it must be the one linked.
    try {
        const Json content = Json::parse(message.content);
        const auto part = content.find(message.contentType);
        if (part == content.end() || !part->is_object() || text(*part, "file_ext") != asset->ext)
            return std::nullopt;
    } catch (const Json::exception &) {
        return std::nullopt;
    }
    ok = true;
    return asset;
}

// Turns one mailbox item into records and events; language is the one texts for the user are
// written in.
void handle(const session::Account &account, Database &db, const Item &item, const Json &body,
    wording::Language language, Events &out, std::vector<std::int64_t> &downloads)
{
    const std::string &me = account.identity.userId;
    const int relationship = records::relationshipOf(db, item.sender);
    if (relationship == records::Blocked)
        return;
    if (item.kind == "message") {
        const std::string chatType = text(body, "chat_type") == "G" ? "G" : "P";
        std::string chatId = item.sender;
        if (chatType == "G") {
            chatId = text(body, "group_id");
            Statement known = db.prepare("SELECT 1 FROM groups WHERE local_group_id = ?1");
            known.bind(1, chatId);
            if (!known.step())
                return;
        }
        records::NewMessage message;
        message.chatId = chatId;
        message.chatType = chatType;
        message.senderId = item.sender;
        message.clientMessageId = text(body, "client_message_id");
        message.content = text(body, "content");
        message.contentType = text(body, "content_type");
        message.timestamp = integer(body, "timestamp");
        message.metadata = text(body, "metadata");
        message.status = "sent";
        if (message.clientMessageId.empty() || message.contentType.empty())
            return;
        bool wellFormed = true;
        const std::optional<assets::Descriptor> asset = assetOf(body, message, wellFormed);
        if (!wellFormed) {
            debugLog("mailbox: dropped a message whose file is not described properly");
            return;
        }
        if (asset) {
            message.assetFileId = assets::newFileId();
            message.assetStatus = "downloading";
        }
        // A stranger's first message: its profile comes from the directory, for the list's name.
        if (!records::userOf(db, item.sender)) {
            Database &net = *account.netPoll;
            const auto lock = net.lock();
            if (std::optional<Json> user = net::findUser(net, item.sender))
                records::rememberUser(db, *user);
        }
        if (std::optional<Json> stored = records::storeMessage(db, message, true)) {
            if (asset) {
                const std::int64_t id = (*stored)["id"].get<std::int64_t>();
                assets::rememberReceived(db, id, *asset);
                downloads.push_back(id);
            }
            out.emplace_back("chatMessageNew", dumpJson(Json::array({*stored})));
            out.emplace_back("conversationUpdate", chatId);
            // The client shows it only while it is in the background, by its own settings.
            Json notice = Json::object();
            notice["title"] = wording::displayName(db, item.sender);
            notice["body"]
                = wording::notificationBody(language, message.content, message.contentType);
            notice["chat_id"] = chatId;
            notice["chat_type"] = chatType;
            out.emplace_back("notificationPush", dumpJson(notice));
        }
    } else if (item.kind == "friend_request") {
        rememberSender(db, body, item.sender);
        const std::int64_t now = nowMs();
        db.prepare("INSERT INTO friend_requests (chat_id, sender_id, status, message, create_time,"
                   " update_time, unread) VALUES (?1, ?1, 'pending', ?2, ?3, ?3, 1)"
                   " ON CONFLICT(chat_id) DO UPDATE SET sender_id = excluded.sender_id,"
                   " status = 'pending', message = excluded.message,"
                   " update_time = excluded.update_time, unread = 1")
            .bind(1, item.sender)
            .bind(2, clipUtf8(text(body, "message"), 1000))
            .bind(3, now)
            .run();
        out.emplace_back("friendRequest", item.sender);
    } else if (item.kind == "friend_accept") {
        // Only the answer to a request this account sent makes a friend.
        Statement pending = db.prepare("SELECT 1 FROM friend_requests WHERE chat_id = ?1"
                                       " AND sender_id = ?2 AND status = 'pending'");
        pending.bind(1, item.sender).bind(2, me);
        if (!pending.step())
            return;
        rememberSender(db, body, item.sender);
        db.prepare("UPDATE friend_requests SET status = 'accepted', update_time = ?2"
                   " WHERE chat_id = ?1")
            .bind(1, item.sender)
            .bind(2, nowMs())
            .run();
        records::setRelationship(db, item.sender, records::Friend);
        records::touchConversation(db, item.sender, "P");
        // Shown to the user as it is.
        out.emplace_back("friendRequestAccept",
            wording::friendRequestAccepted(language, wording::displayName(db, item.sender)));
        out.emplace_back("friendContactsUpdate", item.sender);
        out.emplace_back("friendRelationshipChanged", item.sender);
        out.emplace_back("conversationUpdate", item.sender);
    } else if (item.kind == "friend_reject") {
        db.prepare("UPDATE friend_requests SET status = 'rejected', update_time = ?3"
                   " WHERE chat_id = ?1 AND sender_id = ?2 AND status = 'pending'")
            .bind(1, item.sender)
            .bind(2, me)
            .bind(3, nowMs())
            .run();
        out.emplace_back("friendRequest", item.sender);
    } else if (item.kind == "friend_deleted") {
        if (relationship == records::Friend) {
            records::setRelationship(db, item.sender, records::None);
            out.emplace_back("friendRelationshipChanged", item.sender);
            out.emplace_back("friendContactsUpdate", item.sender);
        }
    } else if (item.kind == "profile") {
        Statement known = db.prepare("SELECT 1 FROM people WHERE user_id = ?1");
        known.bind(1, item.sender);
        if (known.step()) {
            rememberSender(db, body, item.sender);
            out.emplace_back("userReloadUserInfo", item.sender);
            out.emplace_back("conversationUpdate", item.sender);
        }
    } else if (item.kind == "group_invite" || item.kind == "group_update") {
        const auto group = body.find("group");
        if (group == body.end() || !group->is_object())
            return;
        const std::string groupId = text(*group, "group_id");
        if (groupId.empty())
            return;
        if (item.kind == "group_update") {
            Statement known = db.prepare("SELECT 1 FROM groups WHERE local_group_id = ?1");
            known.bind(1, groupId);
            if (!known.step())
                return;
        }
        db.prepare("INSERT INTO groups (local_group_id, server_group_id, name, description,"
                   " avatar, owner_user_id, member_count, status, create_time)"
                   " VALUES (?1, ?1, ?2, ?3, ?4, ?5, ?6, 'active', ?7)"
                   " ON CONFLICT(local_group_id) DO UPDATE SET name = excluded.name,"
                   " description = excluded.description, avatar = excluded.avatar,"
                   " member_count = excluded.member_count, status = 'active'")
            .bind(1, groupId)
            .bind(2, text(*group, "name"))
            .bind(3, text(*group, "description"))
            .bind(4, text(*group, "avatar"))
            .bind(5, text(*group, "owner_user_id"))
            .bind(6, integer(*group, "member_count"))
            .bind(7, integer(*group, "create_time"))
            .run();
        if (item.kind == "group_invite") {
            records::touchConversation(db, groupId, "G");
            // Shown to the user: the inviter by the name known here, else the one they gave;
            // without a name the client names the group itself.
            Json payload = Json::object();
            const std::string name = text(*group, "name");
            if (!name.empty())
                payload["group_name"] = name;
            payload["inviter_nickname"] = wording::displayName(
                db, item.sender, clipUtf8(text(body, "inviter_nickname"), 200));
            payload["local_group_id"] = groupId;
            out.emplace_back("groupInviteReceived", dumpJson(payload));
        }
        out.emplace_back("conversationUpdate", groupId);
    }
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

int pollAccount(const session::Account &account)
{
    std::lock_guard serial(pollMutex());
    Database &db = *account.db;
    Database &net = *account.netPoll;
    const std::string &me = account.identity.userId;
    std::int64_t cursor = 0;
    {
        const auto lock = db.lock();
        Statement query = db.prepare("SELECT value FROM net_state WHERE key = 'mailbox_seq'");
        if (query.step())
            cursor = query.integer(0);
    }
    std::vector<Item> items;
    {
        const auto lock = net.lock();
        Statement query = net.prepare("SELECT seq, sender, kind, body, signature FROM mailbox"
                                      " WHERE recipient = ?1 AND seq > ?2 ORDER BY seq LIMIT 500");
        query.bind(1, me).bind(2, cursor);
        while (query.step())
            items.push_back(
                {query.integer(0), query.text(1), query.text(2), query.text(3), query.text(4)});
        for (Item &item : items)
            if (!net::verify(net, item.sender, me, item.kind, item.body, item.signature)) {
                debugLog("mailbox: dropped an item whose signature does not verify");
                item.kind.clear();
            }
    }
    if (items.empty())
        return 0;
    Events out;
    std::vector<std::int64_t> downloads;
    // Read before the account's lock is taken (it takes the public store's).
    const wording::Language language = wording::clientLanguage();
    {
        const auto lock = db.lock();
        db.transaction([&] {
            for (const Item &item : items) {
                if (item.kind.empty())
                    continue;
                Json body;
                try {
                    body = Json::parse(item.body);
                } catch (const Json::exception &) {
                    continue;
                }
                if (body.is_object())
                    handle(account, db, item, body, language, out, downloads);
            }
            db.prepare("INSERT INTO net_state (key, value) VALUES ('mailbox_seq', ?1)"
                       " ON CONFLICT(key) DO UPDATE SET value = excluded.value")
                .bind(1, items.back().seq)
                .run();
        });
    }
    {
        const auto lock = net.lock();
        net.transaction([&] {
            net.prepare("DELETE FROM mailbox WHERE recipient = ?1 AND seq <= ?2")
                .bind(1, me)
                .bind(2, items.back().seq)
                .run();
        });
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

void run()
{
    const auto pause = interval();
    std::shared_ptr<const session::Account> watched;
    std::int64_t dataVersion = -1;
    std::pair<std::int64_t, std::int64_t> stamp {-1, -1};
    std::optional<Json> lastForced;
    int tick = 0;
    for (;;) {
        std::this_thread::sleep_for(pause);
        ++tick;
        const std::shared_ptr<const session::Account> account = session::accountOrNull();
        if (!account) {
            if (watched) {
                watched.reset();
                setLink(Closed, "", "");
            }
            continue;
        }
        const std::string node = "local:" + account->networkDir;
        try {
            const std::string configPath = net::appConfigPath(account->networkDir);
            if (account != watched) {
                watched = account;
                dataVersion = -1;
                stamp = configStamp(configPath);
                lastForced.reset();
                // Files a core stopped before fetching.
                std::vector<std::int64_t> unfinished;
                {
                    const auto lock = account->db->lock();
                    unfinished = assets::unfinishedDownloads(*account->db);
                }
                std::lock_guard serial(pollMutex());
                fetchFiles(*account, unfinished);
            }
            std::int64_t version = 0;
            {
                Database &net = *account->netPoll;
                const auto lock = net.lock();
                Statement query = net.prepare("PRAGMA data_version");
                if (query.step())
                    version = query.integer(0);
            }
            // data_version does not move for this connection's own commits (its deletes), so a
            // full read also runs now and then.
            if (version != dataVersion || tick % 50 == 0) {
                dataVersion = version;
                while (pollAccount(*account) == 500) { }
            }
            setLink(Connected, "", node);
        } catch (const std::exception &e) {
            debugLog("mailbox poll failed: %s", e.what());
            setLink(Failed, e.what(), node);
        }
        if (tick % 5 != 0)
            continue;
        const auto now = configStamp(net::appConfigPath(account->networkDir));
        if (now == stamp)
            continue;
        stamp = now;
        events::push("refreshAppConfig", "");
        // Each forceUpgrade opens a dialog: the same demand is told once.
        std::optional<Json> forced;
        try {
            forced = config::forcedUpgradeOf(account->networkDir);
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
    const std::shared_ptr<const session::Account> account = session::accountOrNull();
    return account ? pollAccount(*account) : 0;
}

} // namespace qmcore::inbox
