// Contacts: user search and profiles, friend requests, friends, remarks, blocking.

#include "events/events.h"
#include "infra/jsonout.h"
#include "methods/methods.h"
#include "methods/systemlines.h"
#include "infra/wording.h"
#include "net/kinds.h"
#include "net/network.h"
#include "net/outbox.h"
#include "infra/params.h"
#include "infra/records.h"
#include "account/session.h"
#include "infra/text.h"

namespace qmcore::contacts {

namespace {

// Carries out the contact methods of the signed-in account: directory search and profiles, friend
// requests, the friend and blocked lists, remarks, and profile edits. Two stores are involved. The
// account's own database holds people and friend_requests with one row per chat_id. The network
// database holds the directory's users and its own friend_requests, keyed by from_user and
// to_user. Each store is locked on its own and written inside its own transaction; where both are
// held at once, the network lock is taken first. Changes meant for a peer go through the outbox,
// and the client is told of changes through pushed events.
std::string bareId(const Call &call)
{
    std::string id = call.params.text();
    if (id.find_first_not_of(" \t\r\n") == std::string::npos)
        call.params.fail("the user identifier is missing");
    return id;
}

// The signed-in user's User object (the profile row).
Json myUser(const session::Account &account)
{
    Database &db = *account.db;
    const auto lock = db.lock();
    std::optional<Json> user = records::profileOf(db, account.identity.userId);
    // A signed-in account must always have its own profile row, so a missing one is a store error
    // rather than a refusal.
    if (!user)
        throw StoreError("the profile of the signed-in user is missing");
    return std::move(*user);
}

Json directoryUser(const session::Account &account, const std::string &userId)
{
    Database &net = *account.net;
    const auto lock = net.lock();
    std::optional<Json> user = net::findUser(net, userId);
    // A user unknown to the directory gets the UserNotFound refusal.
    if (!user)
        wording::refuse(wording::Refusal::UserNotFound);
    return *user;
}

void postTo(const session::Account &account, const std::string &to, const char *kind,
    const Json &body)
{
    outbox::post(account, {to}, kind, body);
}

// Escapes the LIKE wildcards and the backslash to match the queries' ESCAPE '\\', then wraps the
// text in "%". For example, "50%_a" becomes "%50\%\_a%". An empty query gives "%%", which matches
// any nickname.
std::string likePattern(const std::string &query)
{
    std::string pattern = "%";
    for (char c : query) {
        if (c == '%' || c == '_' || c == '\\')
            pattern += '\\';
        pattern += c;
    }
    return pattern + "%";
}

std::pair<std::int64_t, std::int64_t> page(const Fields &fields, const Params &params)
{
    // Defaults are offset 0 and limit 500; an offset below 0, or a limit of 0 or 10001, fails the
    // parameters.
    const std::int64_t offset = fields.optionalInteger("offset").value_or(0);
    const std::int64_t limit = fields.optionalInteger("limit").value_or(500);
    if (offset < 0 || limit < 1 || limit > 10000)
        params.fail("\"offset\" must be >= 0 and \"limit\" 1..10000");
    return {offset, limit};
}

// The request received from peer, if it is still waiting.
bool hasPendingFrom(Database &db, const std::string &peer)
{
    // chat_id is the peer, and sender_id equal to chat_id marks a request the peer sent. The
    // account's own requests carry its own id as sender_id, as addFriend writes them.
    Statement query = db.prepare("SELECT 1 FROM friend_requests WHERE chat_id = ?1"
                                 " AND sender_id = ?1 AND status = 'pending'");
    query.bind(1, peer);
    return query.step();
}

std::string requestPeer(const Call &call)
{
    // The peer is taken from the field "request_message_id", which must be non-empty text.
    return call.params.object().nonEmptyText("request_message_id");
}

} // namespace

Reply searchUser(const Call &call)
{
    std::string text = call.params.text();
    const std::size_t start = text.find_first_not_of(" \t\r\n");
    if (start == std::string::npos)
        return Reply::ok(Json {{"users", Json::array()}});
    // Surrounding blanks are trimmed, so "  alice \n" searches for "alice".
    text = text.substr(start, text.find_last_not_of(" \t\r\n") - start + 1);
    const auto account = session::account();
    Database &net = *account->net;
    const auto lock = net.lock();
    Statement query
        = net.prepare("SELECT user_id FROM users WHERE user_id = ?1 OR nickname LIKE ?2 ESCAPE '\\'"
                      " ORDER BY user_id = ?1 DESC, nickname LIMIT 50");
    query.bind(1, text).bind(2, likePattern(text));
    std::vector<std::string> ids;
    while (query.step())
        ids.push_back(query.text(0));
    Json users = Json::array();
    // Each found id is read again through net::findUser, and an id it no longer returns is left
    // out of the answer.
    for (const std::string &id : ids)
        if (std::optional<Json> user = net::findUser(net, id))
            users.push_back(std::move(*user));
    return Reply::ok(Json {{"users", std::move(users)}});
}

Reply addFriend(const Call &call)
{
    const Fields fields = call.params.object();
    const std::string peer = fields.nonEmptyText("chat_id");
    const std::string message = fields.has("message") ? fields.text("message") : std::string();
    // The request text may be at most 1000 bytes.
    if (message.size() > 1000)
        wording::refuse(wording::Refusal::RequestMessageTooLong);
    const auto account = session::account();
    if (peer == account->identity.userId)
        wording::refuse(wording::Refusal::FriendRequestToSelf);
    // The peer's profile is fetched from the directory before the local store is locked.
    const Json user = directoryUser(*account, peer);
    const std::int64_t now = nowMs();
    bool shownChanged = false;
    {
        Database &db = *account->db;
        const auto lock = db.lock();
        db.transaction([&] {
            // A refusal here is raised inside the transaction, so nothing of the request is
            // written.
            if (records::relationshipOf(db, peer) == records::Friend)
                wording::refuse(wording::Refusal::AlreadyFriends);
            shownChanged = records::rememberUser(db, user);
            // Because chat_id is unique, a pending request from the peer is replaced by this one,
            // with sender_id set to the account itself. Re-sending resets the status, the text and
            // both times, and clears unread.
            db.prepare("INSERT INTO friend_requests (chat_id, sender_id, status, message,"
                       " create_time, update_time) VALUES (?1, ?2, 'pending', ?3, ?4, ?4)"
                       " ON CONFLICT(chat_id) DO UPDATE SET sender_id = excluded.sender_id,"
                       " status = 'pending', message = excluded.message,"
                       " create_time = excluded.create_time, update_time = excluded.update_time,"
                       " unread = 0")
                .bind(1, peer)
                .bind(2, account->identity.userId)
                .bind(3, message)
                .bind(4, now)
                .run();
        });
    }
    {
        Database &net = *account->net;
        const auto lock = net.lock();
        // The directory's record and the outbox item commit in one network transaction. myUser
        // takes the local lock while the network lock is held.
        net.transaction([&] {
            net.prepare("INSERT INTO friend_requests (from_user, to_user, message, status,"
                        " create_time, update_time) VALUES (?1, ?2, ?3, 'pending', ?4, ?4)"
                        " ON CONFLICT(from_user, to_user) DO UPDATE SET message = excluded.message,"
                        " status = 'pending', create_time = excluded.create_time,"
                        " update_time = excluded.update_time")
                .bind(1, account->identity.userId)
                .bind(2, peer)
                // The request's text travels only sealed, in the item.
                .bind(3, std::string())
                .bind(4, now)
                .run();
            outbox::postLocked(*account, net, peer, kinds::kFriendRequest,
                Json {{"message", message}, {"user", myUser(*account)}});
        });
    }
    events::push(Event::friendRequest, peer);
    // A conversation update is pushed only when rememberUser reports that the stored profile
    // changed.
    if (shownChanged)
        events::push(Event::conversationUpdate, peer);
    return Reply::ok();
}

namespace {

void setNetworkRequestStatus(
    const session::Account &account, const std::string &from, const std::string &status)
{
    Database &net = *account.net;
    const auto lock = net.lock();
    net.transaction([&] {
        // Only the peer's request to this account is updated; if the directory has no such row,
        // nothing changes.
        net.prepare("UPDATE friend_requests SET status = ?3, update_time = ?4"
                    " WHERE from_user = ?1 AND to_user = ?2")
            .bind(1, from)
            .bind(2, account.identity.userId)
            .bind(3, status)
            .bind(4, nowMs())
            .run();
    });
}

} // namespace

Reply acceptFriend(const Call &call)
{
    const std::string peer = bareId(call);
    const auto account = session::account();
    {
        Database &db = *account->db;
        const auto lock = db.lock();
        db.transaction([&] {
            // Only a pending request that the peer sent can be accepted; the status change, the
            // friendship and the private conversation are written together in one transaction.
            if (!hasPendingFrom(db, peer))
                wording::refuse(wording::Refusal::FriendRequestNotPending);
            db.prepare("UPDATE friend_requests SET status = 'accepted', unread = 0,"
                       " update_time = ?2 WHERE chat_id = ?1")
                .bind(1, peer)
                .bind(2, nowMs())
                .run();
            records::setRelationship(db, peer, records::Friend);
            records::touchConversation(db, peer, "P");
        });
    }
    setNetworkRequestStatus(*account, peer, "accepted");
    // Both sides keep the line of the acceptance in their conversation.
    systemlines::Line line = systemlines::newLine(*account, systemlines::kFriendAccepted);
    line.targets = {peer};
    postTo(*account, peer, kinds::kFriendAccept,
        Json {{"user", myUser(*account)}, {"lines", systemlines::wire({line})}});
    systemlines::storeOwn(*account, peer, "P", line);
    events::push(Event::friendContactsUpdate, peer);
    events::push(Event::friendRequest, peer);
    events::push(Event::friendRelationshipChanged, peer);
    events::push(Event::conversationUpdate, peer);
    return Reply::ok();
}

// Ends the pending request from a peer with the given status ("rejected", "ignored").
void closePendingRequest(Database &db, const std::string &peer, const char *status)
{
    const auto lock = db.lock();
    db.transaction([&] {
        // The refusal aborts the transaction before the update, so a request that is not pending
        // keeps its status.
        if (!hasPendingFrom(db, peer))
            wording::refuse(wording::Refusal::FriendRequestNotPending);
        db.prepare("UPDATE friend_requests SET status = ?3, unread = 0,"
                   " update_time = ?2 WHERE chat_id = ?1")
            .bind(1, peer)
            .bind(2, nowMs())
            .bind(3, std::string(status))
            .run();
    });
}

Reply rejectFriend(const Call &call)
{
    const std::string peer = bareId(call);
    const auto account = session::account();
    closePendingRequest(*account->db, peer, "rejected");
    setNetworkRequestStatus(*account, peer, "rejected");
    // Unlike ignoring, a rejection updates the directory's record and tells the peer.
    postTo(*account, peer, kinds::kFriendReject, Json::object());
    events::push(Event::friendRequest, peer);
    return Reply::ok();
}

Reply ignoreFriend(const Call &call)
{
    const std::string peer = requestPeer(call);
    const auto account = session::account();
    // Ignoring changes only the local row; neither the directory nor the peer is told.
    closePendingRequest(*account->db, peer, "ignored");
    events::push(Event::friendRequest, peer);
    return Reply::ok();
}

Reply deleteFriendRequest(const Call &call)
{
    const std::string peer = requestPeer(call);
    const auto account = session::account();
    Database &db = *account->db;
    {
        const auto lock = db.lock();
        db.transaction([&] {
            // Deletes this peer's request whatever its status or direction; the RETURNING row
            // shows whether one existed.
            Statement query = db.prepare("DELETE FROM friend_requests WHERE chat_id = ?1"
                                         " RETURNING chat_id");
            query.bind(1, peer);
            if (!query.step())
                wording::refuse(wording::Refusal::FriendRequestNotFound);
            while (query.step()) { }
        });
    }
    events::push(Event::friendRequest, peer);
    return Reply::ok();
}

Reply getFriendRequests(const Call &call)
{
    call.params.requireEmpty();
    const auto account = session::account();
    Database &db = *account->db;
    const auto lock = db.lock();
    Json out = Json::array();
    {
        Statement query
            = db.prepare("SELECT chat_id, sender_id, status, message, create_time, update_time"
                         " FROM friend_requests ORDER BY update_time DESC, chat_id");
        while (query.step()) {
            Json r = Json::object();
            r["chat_id"] = query.text(0);
            r["sender_id"] = query.text(1);
            r["status"] = query.text(2);
            r["message"] = query.text(3);
            r["create_time"] = query.integer(4);
            r["update_time"] = query.integer(5);
            out.push_back(std::move(r));
        }
    }
    // Seen once listed.
    db.transaction([&] { db.exec("UPDATE friend_requests SET unread = 0 WHERE unread <> 0"); });
    return Reply::ok(std::move(out));
}

Reply hasUnreadFriendRequests(const Call &call)
{
    call.params.requireEmpty();
    const auto account = session::account();
    Database &db = *account->db;
    const auto lock = db.lock();
    // Only unread requests that are pending and were sent by the peer (sender_id = chat_id) count.
    Statement query = db.prepare("SELECT EXISTS (SELECT 1 FROM friend_requests WHERE unread <> 0"
                                 " AND status = 'pending' AND sender_id = chat_id)");
    query.step();
    return Reply::ok(Json(query.integer(0) != 0));
}

Reply getFriendsPaged(const Call &call)
{
    const Fields fields = call.params.object();
    const auto [offset, limit] = page(fields, call.params);
    const std::string query = fields.has("query") ? fields.text("query") : std::string();
    const auto account = session::account();
    Database &db = *account->db;
    const auto lock = db.lock();
    // Pages walk the friends index in order; a search finds few among all, which are sorted
    // faster than the index is walked ("+" keeps the planner off the index).
    Statement rows = db.prepare(std::string("SELECT ") + records::kSimpleColumns
        + (query.empty() ? " FROM people WHERE relationship = 1"
                         : " FROM people WHERE +relationship = 1")
        + " AND (?1 = '' OR nickname LIKE ?2 ESCAPE '\\'"
          " OR remark LIKE ?2 ESCAPE '\\' OR user_id = ?1)"
          " ORDER BY COALESCE(NULLIF(remark, ''), nickname) COLLATE NOCASE, user_id"
          " LIMIT ?3 OFFSET ?4");
    rows.bind(1, query).bind(2, likePattern(query)).bind(3, limit).bind(4, offset);
    // Written out row by row: a search answers up to 10,000 friends at once.
    JsonOut out;
    out.beginArray();
    while (rows.step()) {
        out.beginObject();
        out.key("user_id").string(rows.view(0));
        out.key("nickname").string(rows.view(1));
        out.key("avatar_url").string(rows.view(2));
        out.key("remark").string(rows.view(3));
        out.endObject();
    }
    out.endArray();
    return Reply::okText(out.take());
}

Reply getBlockedUsersPaged(const Call &call)
{
    const Fields fields = call.params.object();
    const auto [offset, limit] = page(fields, call.params);
    const auto account = session::account();
    Database &db = *account->db;
    const auto lock = db.lock();
    Statement rows = db.prepare(std::string("SELECT ") + records::kSimpleColumns
        + " FROM people WHERE relationship = 2 ORDER BY relationship_time DESC, user_id"
          " LIMIT ?1 OFFSET ?2");
    rows.bind(1, limit).bind(2, offset);
    Json out = Json::array();
    while (rows.step())
        out.push_back(records::simpleInfoOf(rows));
    return Reply::ok(std::move(out));
}

Reply getUserSimpleInfos(const Call &call)
{
    const Json &ids = call.params.array();
    const auto account = session::account();
    Json out = Json::object();
    for (const Json &id : ids) {
        if (!id.is_string())
            call.params.fail("the array must hold user identifiers (texts)");
        const std::string userId = id.get<std::string>();
        // A repeated id is answered only once, because the result is an object keyed by id.
        if (out.contains(userId))
            continue;
        std::optional<Json> info;
        {
            Database &db = *account->db;
            const auto lock = db.lock();
            Statement row = db.prepare(std::string("SELECT ") + records::kSimpleColumns
                + " FROM people WHERE user_id = ?1 AND identity_public_key <> ''");
            row.bind(1, userId);
            if (row.step())
                info = records::simpleInfoOf(row);
        }
        if (!info) {
            Database &net = *account->net;
            const auto lock = net.lock();
            if (std::optional<Json> user = net::findUser(net, userId))
                info = Json {{"user_id", userId}, {"nickname", (*user)["nickname"]},
                    {"avatar_url", (*user)["avatar_url"]}, {"remark", ""}};
        }
        if (info)
            out[userId] = std::move(*info);
    }
    return Reply::ok(std::move(out));
}

Reply getUserInfo(const Call &call)
{
    const std::string userId = bareId(call);
    const auto account = session::account();
    // The account's own id is answered from its profile row, not from the directory.
    if (userId == account->identity.userId)
        return Reply::ok(myUser(*account));
    {
        Database &net = *account->net;
        const auto lock = net.lock();
        if (std::optional<Json> user = net::findUser(net, userId)) {
            Database &db = *account->db;
            const auto dbLock = db.lock();
            Statement known = db.prepare("SELECT 1 FROM people WHERE user_id = ?1");
            known.bind(1, userId);
            bool shownChanged = false;
            // The directory's copy refreshes a local row only for someone already in people, so a
            // stranger's lookup stores nothing.
            if (known.step())
                db.transaction([&] { shownChanged = records::rememberUser(db, *user); });
            if (shownChanged)
                events::push(Event::conversationUpdate, userId);
            return Reply::ok(std::move(*user));
        }
    }
    Database &db = *account->db;
    const auto lock = db.lock();
    // When the directory lacks the user, the local copy is the fallback, and without one the
    // UserNotFound refusal follows.
    if (std::optional<Json> user = records::userOf(db, userId))
        return Reply::ok(std::move(*user));
    wording::refuse(wording::Refusal::UserNotFound);
}

Reply checkUserUpdated(const Call &call)
{
    const std::vector<std::string> ids = call.params.object().textList("user_ids");
    const auto account = session::account();
    std::vector<std::string> changed;
    std::vector<std::string> shown;
    for (const std::string &id : ids) {
        std::optional<Json> current;
        {
            Database &net = *account->net;
            const auto lock = net.lock();
            current = net::findUser(net, id);
        }
        if (!current)
            continue;
        Database &db = *account->db;
        const auto lock = db.lock();
        Statement row = db.prepare("SELECT update_time, identity_public_key FROM people"
                                   " WHERE user_id = ?1");
        row.bind(1, id);
        const bool known = row.step();
        // An unchanged update_time is skipped only if the local row also holds an identity key, so
        // a row without a key is always refreshed.
        if (known && row.integer(0) == (*current)["update_time"].get<std::int64_t>()
            && !row.text(1).empty())
            continue;
        // Users the store does not yet know are not added here.
        if (known) {
            bool shownChanged = false;
            db.transaction([&] { shownChanged = records::rememberUser(db, *current); });
            changed.push_back(id);
            if (shownChanged)
                shown.push_back(id);
        }
    }
    // Events are pushed after the loop, once no lock is held.
    for (const std::string &id : changed)
        events::push(Event::userReloadUserInfo, id);
    for (const std::string &id : shown)
        events::push(Event::conversationUpdate, id);
    return Reply::ok();
}

Reply getRelationshipStatus(const Call &call)
{
    const std::string userId = bareId(call);
    const auto account = session::account();
    Database &db = *account->db;
    const auto lock = db.lock();
    return Reply::ok(Json(records::relationshipOf(db, userId)));
}

Reply changeRelationshipStatus(const Call &call)
{
    const Fields fields = call.params.object();
    const std::string userId = fields.nonEmptyText("user_id");
    const std::int64_t status = fields.integer("status");
    // Only none (0) and blocked (2) can be set here; friendship comes only through acceptFriend.
    if (status != records::None && status != records::Blocked)
        call.params.fail("\"status\" must be 0 (none) or 2 (blocked)");
    const auto account = session::account();
    if (userId == account->identity.userId)
        wording::refuse(wording::Refusal::BlockSelf);
    int before = records::None;
    {
        Database &db = *account->db;
        const auto lock = db.lock();
        db.transaction([&] {
            // The earlier relationship is read in the same transaction that overwrites it, so no
            // change can come between the read and the write.
            before = records::relationshipOf(db, userId);
            records::setRelationship(db, userId, static_cast<int>(status));
        });
    }
    // A friendship ends on both sides, and in the directory's record of it, from which a store
    // made anew takes its friends back.
    if (before == records::Friend) {
        {
            Database &net = *account->net;
            const auto lock = net.lock();
            net.transaction([&] {
                // Accepted rows in both directions become "ended", so the directory no longer
                // records the friendship.
                net.prepare("UPDATE friend_requests SET status = 'ended', update_time = ?3"
                            " WHERE ((from_user = ?1 AND to_user = ?2) OR (from_user = ?2"
                            " AND to_user = ?1)) AND status = 'accepted'")
                    .bind(1, account->identity.userId)
                    .bind(2, userId)
                    .bind(3, nowMs())
                    .run();
            });
        }
        // The peer is told only when a friendship actually ended; blocking a stranger sends
        // nothing.
        postTo(*account, userId, kinds::kFriendDeleted, Json::object());
    }
    events::push(Event::friendRelationshipChanged, userId);
    events::push(Event::friendContactsUpdate, userId);
    return Reply::ok();
}

Reply batchUnblockUsers(const Call &call)
{
    const std::vector<std::string> ids = call.params.object().textList("user_ids");
    const auto account = session::account();
    {
        Database &db = *account->db;
        const auto lock = db.lock();
        db.transaction([&] {
            for (const std::string &id : ids)
                db.prepare("UPDATE people SET relationship = 0, relationship_time = ?2"
                           " WHERE user_id = ?1 AND relationship = 2")
                    .bind(1, id)
                    .bind(2, nowMs())
                    .run();
        });
    }
    // Events are pushed for every given id, including ids whose row did not change.
    for (const std::string &id : ids)
        events::push(Event::friendRelationshipChanged, id);
    return Reply::ok();
}

Reply getRemark(const Call &call)
{
    const std::string userId = bareId(call);
    const auto account = session::account();
    Database &db = *account->db;
    const auto lock = db.lock();
    Statement row = db.prepare("SELECT remark FROM people WHERE user_id = ?1");
    row.bind(1, userId);
    // An unknown user has an empty remark.
    return Reply::ok(Json(row.step() ? row.text(0) : std::string()));
}

Reply setRemark(const Call &call)
{
    const Fields fields = call.params.object();
    const std::string userId = fields.nonEmptyText("user_id");
    const std::string remark = fields.text("remark");
    // A remark may be at most 200 bytes.
    if (remark.size() > 200)
        wording::refuse(wording::Refusal::RemarkTooLong);
    const auto account = session::account();
    Database &db = *account->db;
    {
        const auto lock = db.lock();
        db.transaction([&] {
            // A user the store does not know gets a people row that holds only the remark.
            db.prepare("INSERT INTO people (user_id, remark) VALUES (?1, ?2)"
                       " ON CONFLICT(user_id) DO UPDATE SET remark = excluded.remark")
                .bind(1, userId)
                .bind(2, remark)
                .run();
        });
    }
    events::push(Event::conversationUpdate, userId);
    return Reply::ok();
}

Reply getDisplayName(const Call &call)
{
    const std::string userId = call.params.text();
    const auto account = session::account();
    // An empty id gets an empty name without any lookup.
    if (userId.empty())
        return Reply::ok(Json(std::string()));
    Database &db = *account->db;
    const auto lock = db.lock();
    Statement row = db.prepare(
        "SELECT COALESCE(NULLIF(remark, ''), NULLIF(nickname, '')) FROM people WHERE user_id = ?1");
    row.bind(1, userId);
    if (row.step() && !row.isNull(0))
        return Reply::ok(Json(row.text(0)));
    return Reply::ok(Json(userId));
}

Reply updateMyProfile(const Call &call)
{
    const Fields fields = call.params.object();
    const std::string nickname = fields.text("nickname");
    const std::string avatar = fields.has("avatar_url") ? fields.text("avatar_url") : "";
    const std::string address = fields.has("address") ? fields.text("address") : "";
    const std::string info = fields.has("info") ? fields.text("info") : "";
    // An avatar URL longer than 2000 bytes fails the parameters; the other limits answer with
    // refusals.
    if (avatar.size() > 2000)
        call.params.fail("\"avatar_url\" is longer than 2000 bytes");
    // A nickname made only of blanks counts as empty.
    if (nickname.find_first_not_of(" \t\r\n") == std::string::npos)
        wording::refuse(wording::Refusal::NicknameEmpty);
    if (nickname.size() > 200)
        wording::refuse(wording::Refusal::NicknameTooLong);
    if (info.size() > 2000)
        wording::refuse(wording::Refusal::BioTooLong);
    if (address.size() > 200)
        wording::refuse(wording::Refusal::LocationTooLong);
    const auto account = session::account();
    {
        Database &db = *account->db;
        const auto lock = db.lock();
        db.transaction([&] {
            db.prepare("UPDATE profile SET nickname = ?2, avatar_url = ?3, address = ?4,"
                       " info = ?5, update_time = ?6 WHERE user_id = ?1")
                .bind(1, account->identity.userId)
                .bind(2, nickname)
                .bind(3, avatar)
                .bind(4, address)
                .bind(5, info)
                .bind(6, nowMs())
                .run();
        });
    }
    // The profile is read back after the update, so the directory and friends get the stored row.
    const Json user = myUser(*account);
    std::vector<std::string> friends;
    {
        Database &db = *account->db;
        const auto lock = db.lock();
        // The friend list is collected and the local lock released before the network lock is
        // taken.
        Statement rows = db.prepare("SELECT user_id FROM people WHERE relationship = 1");
        while (rows.step())
            friends.push_back(rows.text(0));
    }
    {
        Database &net = *account->net;
        const auto lock = net.lock();
        net.transaction([&] {
            // Publishing to the directory and posting the profile to every friend commit together
            // in one network transaction.
            net::publishUser(net, user);
            for (const std::string &id : friends)
                outbox::postLocked(*account, net, id, kinds::kProfile, Json {{"user", user}});
        });
    }
    return Reply::ok(user);
}

} // namespace qmcore::contacts
