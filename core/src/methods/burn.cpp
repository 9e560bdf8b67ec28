// Burn-after-reading: the read report of a received burn message, its expiry on both sides and
// the sweep that burns what expired (see burn.h).

#include "methods/burn.h"

#include <dirent.h>
#include <unistd.h>

#include <atomic>
#include <limits>
#include <map>
#include <set>
#include <vector>

#include "account/session.h"
#include "events/events.h"
#include "infra/log.h"
#include "infra/params.h"
#include "infra/records.h"
#include "infra/safejson.h"
#include "infra/text.h"
#include "methods/methods.h"
#include "methods/receivers.h"
#include "net/assets.h"
#include "net/inbox.h"
#include "net/kinds.h"
#include "net/outbox.h"
#include "net/received.h"

namespace qmcore::burn {

namespace {

// Stored as the next sweep time while nothing is pending; sweepIfDue compares nowMs() against it,
// so no sweep runs until dueAt or dueNow lowers it.
constexpr std::int64_t kNever = std::numeric_limits<std::int64_t>::max();

// When the next sweep is due; 0 = at once.
std::atomic<std::int64_t> &nextSweep()
{
    // A function-local static shared by every account and thread; starting at 0 makes the first
    // sweepIfDue run a sweep at once.
    static std::atomic<std::int64_t> at {0};
    return at;
}

Json objectOf(const std::string &text)
{
    // Parsing with exceptions off gives a discarded value for bad text, which is not an object, so
    // damaged metadata or content reads as an empty object instead of throwing.
    Json parsed = Json::parse(text, nullptr, false);
    return parsed.is_object() ? parsed : Json::object();
}

bool isGone(const std::string &status)
{
    // A message in any of these statuses has had its content taken, so markRead refuses to report
    // it read.
    return status == "recalled" || status == "burned" || status == "deleted";
}

// A file identifier of the files tree: letters, digits, '-' and '_' only.
bool isFileId(const std::string &id)
{
    // An empty or over-long text is no identifier; this check stands before every removeFileTree
    // call, so a name holding '/' or '.' never reaches localPath or unlink.
    if (id.empty() || id.size() > 128)
        return false;
    for (const char c : id) {
        const bool ok = (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z')
            || c == '-' || c == '_';
        if (!ok)
            return false;
    }
    return true;
}

// Removes a stored file and the links beside it (<id><ext>).
void removeFileTree(const std::string &userDir, const std::string &fileId)
{
    const std::string path = assets::localPath(userDir, fileId);
    // The folder is everything before the last '/'; the links that share the file's identifier
    // live in it too.
    const std::string dir = path.substr(0, path.rfind('/'));
    ::unlink(path.c_str());
    DIR *d = ::opendir(dir.c_str());
    if (!d)
        return;
    std::vector<std::string> names;
    while (const dirent *entry = ::readdir(d)) {
        const std::string name = entry->d_name;
        // A name matches only when the identifier is followed by '.': for id "ab12", "ab12.jpg"
        // matches but "ab123.jpg" does not, its next character being '3'. Names are gathered first
        // and unlinked after closedir.
        if (name.size() > fileId.size() && name.compare(0, fileId.size(), fileId) == 0
            && name[fileId.size()] == '.')
            names.push_back(name);
    }
    ::closedir(d);
    for (const std::string &name : names)
        ::unlink((dir + "/" + name).c_str());
}

// A thumbnail is a file identifier, or a path the core stored; only paths inside the account's
// own folders are removed.
void removeThumbnail(const session::Account &account, const std::string &thumbnail)
{
    if (isFileId(thumbnail)) {
        removeFileTree(account.userDir, thumbnail);
        return;
    }
    // Such a path could begin with an account folder and still lead outside it, so it is refused
    // before the prefix test.
    if (thumbnail.find("/../") != std::string::npos || thumbnail.find("/./") != std::string::npos)
        return;
    // The root must be followed by '/' and at least one more character: with root "/data/u1",
    // "/data/u1/t.png" is removed but "/data/u10/t.png" is not, its character after the root being
    // '0'.
    for (const std::string &root : {account.userDir, account.appCacheDir}) {
        if (!root.empty() && thumbnail.size() > root.size() + 1
            && thumbnail.compare(0, root.size(), root) == 0 && thumbnail[root.size()] == '/') {
            ::unlink(thumbnail.c_str());
            return;
        }
    }
}

// One row of kDueBurnsQuery: the message, its conversation, and the asset and thumbnail to remove
// from disk once the transaction is done.
struct Burned
{
    std::int64_t id = 0;
    std::string chatId;
    std::string assetFileId;
    std::string thumbnail;
};

} // namespace

std::int64_t chosenTtl(Database &db, const std::string &chatId)
{
    // An entry whose expires_at is non-zero and not after now counts as absent; expires_at 0 never
    // expires.
    Statement query = db.prepare(
        "SELECT value FROM kv WHERE key = ?1 AND (expires_at = 0 OR expires_at > ?2)");
    query.bind(1, "chatBurnTtl:" + chatId).bind(2, nowMs());
    if (!query.step())
        return 0;
    const Json value = Json::parse(query.view(0), nullptr, false);
    if (!value.is_number_integer())
        return 0;
    const std::int64_t ttl = value.get<std::int64_t>();
    // A stored 86400 answers 86400; anything above kMaxTtlSeconds answers kMaxTtlSeconds; 0 or
    // negative answers 0.
    return ttl > 0 ? std::min(ttl, kMaxTtlSeconds) : 0;
}

std::string withTtl(const std::string &content, std::int64_t ttl)
{
    Json parsed = Json::parse(content, nullptr, false);
    if (!parsed.is_object())
        return content;
    // With ttl 0 and no burn_ttl present, the original text comes back byte for byte instead of
    // being written out again.
    if (ttl > 0)
        parsed["burn_ttl"] = ttl;
    else if (parsed.contains("burn_ttl"))
        parsed.erase("burn_ttl");
    else
        return content;
    return dumpJson(parsed);
}

std::int64_t ttlOf(const std::string &content)
{
    const Json parsed = objectOf(content);
    const auto it = parsed.find("burn_ttl");
    if (it == parsed.end() || !it->is_number_integer())
        return 0;
    const std::int64_t ttl = it->get<std::int64_t>();
    // The cap keeps ttl * 1000 added to a time in milliseconds inside int64 for every caller that
    // computes an expiry.
    return ttl > 0 ? std::min(ttl, kMaxTtlSeconds) : 0;
}

bool started(const std::string &metadata)
{
    // Only the key's presence counts; any value, even null, means started.
    return objectOf(metadata).contains("burn_expire_at");
}

bool start(Database &db, std::int64_t id, std::int64_t expireAt)
{
    const Json message = records::messageById(db, id);
    const std::string metadataText = message["metadata"].get<std::string>();
    // The check and the write happen under the caller's transaction, so whichever of report and
    // reception starts the burn first fixes the expiry; a later one never extends it.
    if (started(metadataText))
        return false;
    Json metadata = objectOf(metadataText);
    metadata["burn_expire_at"] = expireAt;
    // burn_at is what the sweep's queries read and burn_expire_at is what started() reads; both
    // are written together.
    db.prepare("UPDATE messages SET metadata = ?2, burn_at = ?3 WHERE id = ?1")
        .bind(1, id)
        .bind(2, dumpJson(metadata))
        .bind(3, expireAt)
        .run();
    dueAt(expireAt);
    return true;
}

void dueAt(std::int64_t at)
{
    std::atomic<std::int64_t> &next = nextSweep();
    std::int64_t current = next.load();
    // Only ever lowers the time: a failed compare_exchange_weak reloads current and the loop stops
    // once at is no longer below it. With current 5000, at 3000 stores 3000; at 7000 changes
    // nothing. After a successful exchange current still holds the old value, so the test below is
    // true exactly when this call lowered it.
    while (at < current && !next.compare_exchange_weak(current, at)) { }
    // A poller asleep until a later time wakes to sleep until this one.
    if (at < current)
        inbox::wake();
}

void dueNow()
{
    // Stored unconditionally, so even a later scheduled time is replaced and the next sweepIfDue
    // runs.
    nextSweep().store(0);
    inbox::wake();
}

std::int64_t nextDue()
{
    return nextSweep().load();
}

int sweepIfDue(const session::Account &account)
{
    if (nowMs() < nextSweep().load())
        return 0;
    return sweep(account);
}

int sweep(const session::Account &account)
{
    // Set before the read: a burn started meanwhile lowers it again.
    nextSweep().store(kNever);
    // Taken once so the due query and the next-expiry query use the same cut.
    const std::int64_t now = nowMs();
    std::vector<Burned> burned;
    std::vector<Json> messages;
    Database &db = *account.db;
    {
        const auto lock = db.lock();
        db.transaction([&] {
            Statement due = db.prepare(kDueBurnsQuery);
            due.bind(1, now);
            std::vector<Burned> rows;
            // All rows are read before any wipe, since wipe updates the table this statement is
            // stepping.
            while (due.step())
                rows.push_back(Burned {due.integer(0), due.text(1), due.text(2), due.text(3)});
            std::set<std::string> chats;
            for (Burned &b : rows) {
                wipe(db, b.id, "burned");
                chats.insert(b.chatId);
                burned.push_back(std::move(b));
            }
            // Each conversation is refreshed once, however many of its messages burned.
            for (const std::string &chat : chats)
                records::refreshLastMessage(db, chat);
            // Read again after the wipe so the event carries the burned form of each message.
            for (const Burned &b : burned)
                messages.push_back(records::messageById(db, b.id));
            // The next expiry still to come.
            Statement next = db.prepare(kNextBurnQuery);
            next.bind(1, now);
            // MIN over no rows gives one NULL row; then nothing is scheduled and the time stays
            // kNever.
            if (next.step() && !next.isNull(0))
                dueAt(next.integer(0));
        });
    }
    // Files are removed only after the transaction returned, so a burn that rolled back leaves
    // them on disk.
    if (burned.empty())
        return 0;
    Json files = Json::array();
    std::set<std::string> chats;
    for (const Burned &b : burned) {
        removeLeftovers(account, {b.assetFileId, b.thumbnail});
        if (isFileId(b.assetFileId))
            files.push_back(b.assetFileId);
        chats.insert(b.chatId);
    }
    Json list = Json::array();
    for (Json &m : messages)
        list.push_back(std::move(m));
    events::push(Event::chatMessageNew, dumpJson(list));
    for (const std::string &chat : chats)
        events::push(Event::conversationUpdate, chat);
    if (!files.empty())
        events::push(Event::assetBurned, dumpJson(files));
    return int(burned.size());
}

Leftovers wipe(Database &db, std::int64_t id, const std::string &status)
{
    // A missing row answers empty Leftovers with nothing changed; removeLeftovers then removes
    // nothing, as "" is no file identifier and the thumbnail is empty.
    Leftovers left;
    std::string content;
    {
        Statement row = db.prepare(
            "SELECT asset_file_id, thumbnail_file_id, content FROM messages WHERE id = ?1");
        row.bind(1, id);
        if (!row.step())
            return left;
        left = {row.text(0), row.text(1)};
        content = row.text(2);
    }
    // The kept content is {"text":""} plus the old burn_ttl: {"text":"hi","burn_ttl":30} becomes
    // {"text":"","burn_ttl":30}.
    Json kept = Json::object();
    kept["text"] = "";
    if (const std::int64_t ttl = ttlOf(content); ttl > 0)
        kept["burn_ttl"] = ttl;
    db.prepare("UPDATE messages SET status = ?3, content = ?2,"
               " signature = '', signed_ts = 0,"
               " asset_file_id = '', thumbnail_file_id = '',"
               " asset_status = CASE WHEN asset_status = 'none' THEN 'none'"
               " ELSE 'done' END WHERE id = ?1")
        .bind(1, id)
        .bind(2, dumpJson(kept))
        .bind(3, status)
        .run();
    // Rows of received_assets naming this message are deleted along with the message's asset
    // references.
    db.prepare("DELETE FROM received_assets WHERE message_id = ?1").bind(1, id).run();
    // The pages that held the words stay in the log until it is emptied.
    db.truncateLogAfterCommit();
    return left;
}

void removeLeftovers(const session::Account &account, const Leftovers &leftovers)
{
    if (isFileId(leftovers.assetFileId))
        removeFileTree(account.userDir, leftovers.assetFileId);
    if (!leftovers.thumbnail.empty())
        removeThumbnail(account, leftovers.thumbnail);
}

// --- the methods ---

Reply markRead(const Call &call)
{
    const Fields fields = call.params.object();
    const std::string sender = fields.nonEmptyText("sender_id");
    const std::string clientMessageId = fields.nonEmptyText("client_message_id");
    const std::int64_t ttlGiven = fields.integer("ttl_seconds");
    if (ttlGiven < 1)
        call.params.fail("\"ttl_seconds\" must be an integer >= 1");
    const auto account = session::account();
    // A user's own message is refused here; the sender's copy starts only through receiveRead.
    if (sender == account->identity.userId)
        call.params.fail("only the recipient of a message reports it read");
    Database &db = *account->db;
    Json message;
    {
        const auto lock = db.lock();
        // When several messages share the sender and client id, the lowest id is taken.
        Statement query = db.prepare(kReadMessageQuery);
        query.bind(1, sender).bind(2, clientMessageId);
        if (!query.step())
            call.params.fail("no message " + clipUtf8(clientMessageId, 80) + " from "
                + clipUtf8(sender, 80));
        message = records::messageById(db, query.integer(0));
    }
    if (isGone(message["status"].get<std::string>()))
        call.params.fail("the message is gone");
    // The time is the message's own, whatever the caller says.
    const std::int64_t ttl = ttlOf(message["content"].get<std::string>());
    if (ttl < 1)
        call.params.fail("the message is not a burn-after-reading message");
    // Already started: the stored message is answered with no second report posted and no events.
    if (started(message["metadata"].get<std::string>()))
        return Reply::ok(std::move(message));

    // The sender's side learns it first: a report that cannot be posted changes nothing here.
    Json body = Json::object();
    body["chat_type"] = message["chat_type"];
    // group_id is sent only for group conversations; a private report carries just its chat type
    // and client id.
    if (message["chat_type"] == "G")
        body["group_id"] = message["chat_id"];
    body["client_message_id"] = clientMessageId;
    outbox::post(*account, {sender}, kinds::kBurnRead, body);

    const std::int64_t id = message["id"].get<std::int64_t>();
    Json changed;
    bool fresh = false;
    {
        const auto lock = db.lock();
        changed = db.transaction([&] {
            // The expiry counts from now: ttl 30 at now 1000000 gives 1030000.
            fresh = start(db, id, nowMs() + ttl * 1000);
            return records::messageById(db, id);
        });
    }
    // fresh is false when the burn started between the earlier check and this transaction; then no
    // events are pushed.
    if (fresh) {
        events::push(Event::chatMessageNew, dumpJson(Json::array({changed})));
        events::push(Event::conversationUpdate, changed["chat_id"].get<std::string>());
    }
    return Reply::ok(std::move(changed));
}

Reply cleanup(const Call &call)
{
    call.params.requireEmpty();
    const auto account = session::account();
    // The sweep runs whether due or not, and its count of burned messages is answered.
    return Reply::ok(Json {{"removed", sweep(*account)}});
}

// --- the mailbox ---

// The recipient of this user's burn-after-reading message read it: this copy burns as long
// after the report as the message's own time, once.
void receiveRead(inbox::Context &c)
{
    const auto [chatId, chatType] = inbox::conversationOf(c);
    const Json message = inbox::namedMessage(c, chatId, c.account.identity.userId);
    // A message already gone is skipped without dropping the item.
    if (inbox::isGone(message))
        return;
    const std::int64_t ttl = burn::ttlOf(message["content"].get<std::string>());
    if (ttl < 1)
        throw inbox::Dropped("the message is not a burn-after-reading message");
    const std::int64_t id = message["id"].get<std::int64_t>();
    // The expiry counts from the report's sending time, not from this device's clock: sentAt
    // 1000000 with ttl 30 gives 1030000.
    if (burn::start(c.db, id, c.item.sentAt + ttl * 1000))
        inbox::pushChanged(c, id);
}

} // namespace qmcore::burn
