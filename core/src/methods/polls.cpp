// Polls in group conversations: the poll message, votes, closing, a poll's state and voters, and
// a group's polls. The directory keeps each poll and its votes (the service's record, which
// enforces the rules for every member at once); each member's store keeps the poll message with
// the counts as they were last told, and every vote or close tells every member through their
// mailbox ("poll_update", which names the poll and carries no vote).

#include "methods/polls.h"

#include <algorithm>
#include <map>
#include <set>
#include <stdexcept>


#include "account/session.h"
#include "events/events.h"
#include "infra/params.h"
#include "infra/records.h"
#include "infra/safejson.h"
#include "infra/text.h"
#include "methods/methods.h"
#include "infra/wording.h"
#include "net/kinds.h"
#include "net/network.h"
#include "net/outbox.h"

namespace qmcore::polls {

namespace {

// Each poll needs 2 to 100 options; sendPollChat refuses a list outside that range before anything
// is sent.
constexpr std::size_t kMaxOptions = 100;
// The largest "limit" getVoters accepts, checked by pageWindow.
constexpr std::int64_t kMaxVotersPage = 100;
// The largest "limit" pollList accepts, checked by pageWindow.
constexpr std::int64_t kMaxPollsPage = 200;

bool blank(const std::string &text)
{
    // An empty string has no such character either, so it counts as blank.
    return text.find_first_not_of(" \t\r\n\f\v") == std::string::npos;
}

// Cheap once the tables are there: SQLite sees them and writes nothing.
void ensureTables(Database &net)
{
    prepareTables(net);
}

// One row of the directory's polls table, as findPoll reads it; a status of "closed" means closed,
// and the empty status that registration writes means open.
struct DirectoryPoll
{
    std::string groupId;
    std::string senderId;
    std::string pollId;
    std::int64_t optionCount = 0;
    bool multiSelect = false;
    bool anonymous = false;
    std::int64_t closeTime = 0;
    std::string status;
};

std::optional<DirectoryPoll> findPoll(
    Database &net, const std::string &senderId, const std::string &pollId)
{
    // The tables may not exist yet when no poll has been registered; creating them first lets the
    // SELECT run instead of failing.
    ensureTables(net);
    Statement query = net.prepare(
        "SELECT group_id, option_count, multi_select, mode, close_time, status FROM polls"
        " WHERE sender_id = ?1 AND poll_id = ?2");
    query.bind(1, senderId).bind(2, pollId);
    if (!query.step())
        return std::nullopt;
    DirectoryPoll p;
    p.groupId = query.text(0);
    p.senderId = senderId;
    p.pollId = pollId;
    p.optionCount = query.integer(1);
    p.multiSelect = query.integer(2) != 0;
    // Only the exact mode "anonymous" hides voters; any other stored mode reads as public.
    p.anonymous = query.text(3) == "anonymous";
    p.closeTime = query.integer(4);
    p.status = query.text(5);
    return p;
}

bool isExpired(const DirectoryPoll &p, std::int64_t now)
{
    // A close time of 0 means the poll never expires. With closeTime 1000, a now of 2000 is
    // expired, while a now of exactly 1000 is not.
    return p.closeTime >= 1 && p.closeTime < now;
}

// The poll object of a content text; throws std::runtime_error when there is none.
Json pollOf(const std::string &content)
{
    // The parse is bounded by the outbox's content limit, so oversized content is treated like
    // content without a poll.
    const std::optional<Json> parsed = parseBounded(content, outbox::kMaxContentBytes);
    if (!parsed || !parsed->is_object() || !parsed->contains("poll") || !(*parsed)["poll"].is_object())
        throw std::runtime_error("the content carries no poll");
    return (*parsed)["poll"];
}

// The poll as it is now: the written poll with the directory's counts, the user's votes and the
// state. The caller holds net's lock.
Json currentPoll(Database &net, const std::string &me, const DirectoryPoll &p, Json poll)
{
    Statement counts = net.prepare(
        "SELECT option_index, COUNT(*) FROM poll_votes WHERE sender_id = ?1 AND poll_id = ?2"
        " GROUP BY option_index ORDER BY option_index");
    counts.bind(1, p.senderId).bind(2, p.pollId);
    Json voteCounts = Json::object();
    std::int64_t total = 0;
    while (counts.step()) {
        // Counts are keyed by the option index as a string, and options without votes are absent.
        // For example, two votes for option 0 and one for option 2 give {"0":2,"2":1} with total
        // 3. In a multi-select poll the total counts votes, not voters.
        voteCounts[std::to_string(counts.integer(0))] = counts.integer(1);
        total += counts.integer(1);
    }
    // The user's own choices, in ascending index order; the array stays empty when they have not
    // voted.
    Statement mine = net.prepare(
        "SELECT option_index FROM poll_votes WHERE sender_id = ?1 AND poll_id = ?2"
        " AND voter_id = ?3 ORDER BY option_index");
    mine.bind(1, p.senderId).bind(2, p.pollId).bind(3, me);
    Json myVotes = Json::array();
    while (mine.step())
        myVotes.push_back(mine.integer(0));
    poll["vote_counts"] = std::move(voteCounts);
    poll["my_votes"] = std::move(myVotes);
    poll["total_votes"] = total;
    poll["status"] = p.status;
    // The directory says who wrote the poll; the content cannot name another creator.
    poll["creator_id"] = p.senderId;
    return poll;
}

std::string contentWith(const std::string &content, const Json &poll)
{
    // The parse does not throw; content that is not a JSON object is replaced by an object holding
    // only the poll, so any other fields of such content are lost.
    Json parsed = Json::parse(content, nullptr, false);
    if (!parsed.is_object())
        parsed = Json::object();
    parsed["poll"] = poll;
    return dumpJson(parsed);
}

// The poll message of this user's store that a call names by its sender and identifier.
Json storedPoll(const session::Account &account, const Params &params,
    const std::string &senderId, const std::string &pollId)
{
    Database &db = *account.db;
    const auto lock = db.lock();
    // The query is kPollMessageFrom, so only a group ("G") message with content type "poll", this
    // sender and this client message id matches; anything else is refused as PollNotFound.
    Statement query = db.prepare(std::string("SELECT ") + records::kMessageColumns + kPollMessageFrom);
    query.bind(1, senderId).bind(2, pollId);
    if (!query.step())
        wording::refuse(wording::Refusal::PollNotFound);
    (void)params;
    return records::messageOf(query);
}

// Brings the stored poll message up to date with the directory and pushes it when it changed.
void refreshStored(const session::Account &account, const Json &message)
{
    // changedContent takes and releases net's lock before the store's lock is taken below, so the
    // two locks are never held together here. A poll the directory does not know makes it throw,
    // and that error leaves this function unhandled.
    const std::optional<std::string> updated
        = changedContent(*account.net, account.identity.userId, message);
    if (!updated)
        return;
    Json changed;
    {
        Database &db = *account.db;
        const auto lock = db.lock();
        db.prepare("UPDATE messages SET content = ?2 WHERE id = ?1")
            .bind(1, message["id"].get<std::int64_t>())
            .bind(2, *updated)
            .run();
        // The row is read back after the update so the pushed event carries the stored message as
        // records now present it.
        changed = records::messageById(db, message["id"].get<std::int64_t>());
    }
    // Only a changed message is pushed. When the directory state already matches the stored
    // content, nothing is written and no event fires.
    events::push(Event::chatMessageNew, dumpJson(Json::array({changed})));
}

// Tells every other member of the group that the poll changed. The caller holds net's lock,
// inside the transaction that changed it.
void tellMembers(const session::Account &account, Database &net, const DirectoryPoll &p)
{
    // The body only names the group and the poll. Each receiver reads the counts from the
    // directory itself through receivePollUpdate.
    Json body = Json::object();
    body["chat_type"] = "G";
    body["group_id"] = p.groupId;
    body["poll_sender_id"] = p.senderId;
    body["client_message_id"] = p.pollId;
    Statement members = net.prepare("SELECT user_id FROM group_members WHERE group_id = ?1");
    members.bind(1, p.groupId);
    std::vector<std::string> recipients;
    while (members.step())
        if (members.text(0) != account.identity.userId)
            recipients.push_back(members.text(0));
    outbox::postToEachLocked(account, net, recipients, kinds::kPollUpdate, body);
}

struct Named
{
    std::string groupId;
    std::string senderId;
    std::string pollId;
};

// The poll a vote or close names: by its sender and identifier, in the group when one is named.
Named namedPoll(const Fields &fields, const Params &params, const session::Account &account,
    Json &message)
{
    // groupId is first the optional group the caller named, then the group of the stored message.
    // Every later check therefore uses the group the user's store records for that poll.
    Named n;
    n.groupId = fields.text("local_group_id");
    n.senderId = fields.nonEmptyText("sender_id");
    n.pollId = fields.nonEmptyText("poll_id");
    // The stored poll message is handed back through message, so changePoll can refresh that exact
    // row afterwards.
    message = storedPoll(account, params, n.senderId, n.pollId);
    if (!n.groupId.empty() && n.groupId != message["chat_id"].get<std::string>())
        wording::refuse(wording::Refusal::PollNotInGroup);
    n.groupId = message["chat_id"].get<std::string>();
    return n;
}

Json listEntry(const Json &message)
{
    Json poll = Json::object();
    // Content that is not a poll leaves poll empty, so the entry still lists the message's own
    // fields.
    try {
        poll = pollOf(message["content"].get<std::string>());
    } catch (const std::exception &) {
    }
    Json out = Json::object();
    out["sender_id"] = message["sender_id"];
    out["client_message_id"] = message["client_message_id"];
    out["local_group_id"] = message["chat_id"];
    out["timestamp"] = message["timestamp"];
    for (auto &[key, value] : poll.items())
        if (key != "sender_id" && key != "client_message_id" && key != "local_group_id")
            out[key] = value;
    if (!out.contains("creator_id") || !out["creator_id"].is_string()
        || out["creator_id"].get<std::string>().empty())
        out["creator_id"] = message["sender_id"];
    return out;
}

} // namespace

std::optional<std::string> changedContent(Database &net, const std::string &me, const Json &message)
{
    // The identifiers come from the stored row, so withCurrentState matches them against the
    // directory's registered group and poll.
    const std::string content = message["content"].get<std::string>();
    std::string updated;
    {
        const auto lock = net.lock();
        updated = withCurrentState(net, me, message["chat_id"].get<std::string>(),
            message["sender_id"].get<std::string>(), message["client_message_id"].get<std::string>(),
            content);
    }
    // Comparing whole text means even a field order difference from the written content counts as
    // a change.
    if (updated == content)
        return std::nullopt;
    return updated;
}

void prepareTables(Database &net)
{
    // A poll is keyed by its sender and id. A vote is keyed by voter and option as well, so a
    // voter holds at most one row per option, and inserting the same option twice breaks the key.
    // The index covers getVoters' per-option read ordered by vote_time and voter_id.
    net.exec("CREATE TABLE IF NOT EXISTS polls ("
             " sender_id TEXT NOT NULL,"
             " poll_id TEXT NOT NULL,"
             " group_id TEXT NOT NULL,"
             " option_count INTEGER NOT NULL,"
             " multi_select INTEGER NOT NULL,"
             " mode TEXT NOT NULL,"
             " close_time INTEGER NOT NULL,"
             " status TEXT NOT NULL DEFAULT '',"
             " create_time INTEGER NOT NULL,"
             " PRIMARY KEY (sender_id, poll_id)"
             ") WITHOUT ROWID;"
             "CREATE TABLE IF NOT EXISTS poll_votes ("
             " sender_id TEXT NOT NULL,"
             " poll_id TEXT NOT NULL,"
             " voter_id TEXT NOT NULL,"
             " option_index INTEGER NOT NULL,"
             " vote_time INTEGER NOT NULL,"
             " PRIMARY KEY (sender_id, poll_id, voter_id, option_index)"
             ") WITHOUT ROWID;"
             "CREATE INDEX IF NOT EXISTS poll_votes_option"
             " ON poll_votes(sender_id, poll_id, option_index, vote_time, voter_id);");
}

outbox::Attach registration(
    const std::string &groupId, const std::string &senderId, const std::string &content)
{
    // The poll is known by its message's client message id, which the outbox mints.
    return [=](Database &net, Json &body) {
        const std::string pollId = body.at("client_message_id").get<std::string>();
        const Json poll = pollOf(content);
        ensureTables(net);
        net.prepare("INSERT INTO polls (sender_id, poll_id, group_id, option_count, multi_select,"
                    " mode, close_time, status, create_time) VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7,"
                    " '', ?8) ON CONFLICT DO NOTHING")
            .bind(1, senderId)
            .bind(2, pollId)
            .bind(3, groupId)
            .bind(4, std::int64_t(poll.value("options", Json::array()).size()))
            .bind(5, std::int64_t(poll.value("multi_select", 0)))
            .bind(6, poll.value("mode", std::string("public")))
            .bind(7, poll.value("close_time", std::int64_t(0)))
            .bind(8, nowMs())
            .run();
    };
}

std::string withCurrentState(Database &net, const std::string &me, const std::string &groupId,
    const std::string &senderId, const std::string &pollId, const std::string &content)
{
    Json poll = pollOf(content);
    const std::optional<DirectoryPoll> p = findPoll(net, senderId, pollId);
    // A poll registered under another group is refused, so a message's content cannot pull in the
    // counts of a poll from elsewhere.
    if (!p || p->groupId != groupId)
        throw std::runtime_error("the poll is not registered in this group");
    const Json options = poll.value("options", Json::array());
    // For example, a registered count of 3 with content listing 4 options throws.
    if (!options.is_array() || std::int64_t(options.size()) != p->optionCount)
        throw std::runtime_error("the poll's options differ from the registered poll");
    // Only the poll object is rewritten; the other top-level fields of the content are kept by
    // contentWith.
    return contentWith(content, currentPoll(net, me, *p, std::move(poll)));
}

// --- methods ---

Reply sendPollChat(const Call &call)
{
    const Fields fields = call.params.object();
    const std::string groupId = fields.nonEmptyText("local_group_id");
    const std::string title = fields.text("title");
    const std::string description = fields.text("description");
    const std::vector<std::string> options = fields.textList("options");
    const std::string mode = fields.text("mode");
    const std::int64_t multiSelect = fields.integer("multi_select");
    const std::int64_t closeTime = fields.integer("close_time");
    // Whitespace-only titles are refused too, because blank looks for any non-space character.
    if (blank(title))
        call.params.fail("\"title\" must not be empty");
    if (options.size() < 2)
        call.params.fail("\"options\" needs at least 2 options");
    if (options.size() > kMaxOptions)
        call.params.fail("\"options\" holds more than " + std::to_string(kMaxOptions) + " options");
    std::set<std::string> seen;
    for (const std::string &o : options) {
        if (blank(o))
            call.params.fail("\"options\" holds an empty option");
        // Duplicates are exact text matches, so options that differ only in case or spacing are
        // both accepted.
        if (!seen.insert(o).second)
            call.params.fail("\"options\" holds the same option twice");
    }
    if (mode != "public" && mode != "anonymous")
        call.params.fail("\"mode\" must be \"public\" or \"anonymous\"");
    if (multiSelect != 0 && multiSelect != 1)
        call.params.fail("\"multi_select\" must be 0 or 1");
    // 0 means no close time; any positive value is a millisecond time that isExpired compares with
    // nowMs.
    if (closeTime < 0)
        call.params.fail("\"close_time\" must not be negative");

    const auto account = session::account();
    const outbox::Target target = outbox::resolve(call.params, *account, "G", groupId);

    // The group's send rules (slow mode, a disbanded group) are outbox::send's: it refuses
    // before anything is stored.

    Json poll = Json::object();
    poll["title"] = title;
    poll["description"] = description;
    poll["options"] = options;
    poll["mode"] = mode;
    poll["multi_select"] = multiSelect;
    poll["close_time"] = closeTime;
    // The message starts with empty counts; readers replace them with the directory's counts
    // through withCurrentState.
    poll["vote_counts"] = Json::object();
    poll["my_votes"] = Json::array();
    poll["total_votes"] = 0;
    poll["status"] = "";
    poll["creator_id"] = account->identity.userId;
    Json content = Json::object();
    content["poll"] = std::move(poll);

    records::NewMessage message;
    message.content = dumpJson(content);
    message.contentType = "poll";
    message.timestamp = nowMs();
    // The poll id is not known yet. The attach reads it from the body the outbox mints, inside the
    // same posting transaction, so a message is never posted without its poll registered.
    const outbox::Attach attach = registration(groupId, account->identity.userId, message.content);
    outbox::Sent sent = outbox::send(*account, target, std::move(message), attach);
    if (!sent.failure.empty())
        wording::fail(wording::Refusal::MessageNotSent, "poll not sent: " + sent.failure);
    return Reply::ok(std::move(sent.message));
}

// Changes the poll a call names in the directory, in one transaction: change(net, poll, me)
// refuses or writes; the other members are told, and the stored poll message follows.
template<typename Change> Reply changePoll(const Call &call, const Fields &fields, Change change)
{
    const auto account = session::account();
    Json message;
    // The stored message is read under the store's lock before net's lock is taken, so the two
    // locks are never held together.
    const Named n = namedPoll(fields, call.params, *account, message);
    {
        Database &net = *account->net;
        const auto lock = net.lock();
        ensureTables(net);
        net.transaction([&] {
            // The poll is read again inside the transaction, so change sees the directory's state
            // as it is now and not as it was when the message was stored.
            const std::optional<DirectoryPoll> p = findPoll(net, n.senderId, n.pollId);
            if (!p || p->groupId != n.groupId)
                wording::refuse(wording::Refusal::PollNotFound);
            // When change refuses, it throws before tellMembers, so no member is told and no
            // refresh follows.
            change(net, *p, account->identity.userId);
            tellMembers(*account, net, *p);
        });
    }
    // This runs after net's lock is released, because changedContent takes that lock itself.
    refreshStored(*account, message);
    return Reply::ok();
}

Reply vote(const Call &call)
{
    const Fields fields = call.params.object();
    const std::int64_t option = fields.integer("option_index");
    return changePoll(call, fields, [&](Database &net, const DirectoryPoll &p, const std::string &me) {
        // Membership is taken from the directory now, so someone who has left the group cannot
        // vote even though the stored message remains.
        if (!net::roleIn(net, p.groupId, me))
            wording::refuse(wording::Refusal::PollVoterNotMember);
        if (option < 0 || option >= p.optionCount)
            wording::refuse(wording::Refusal::PollOptionNotFound);
        // The checks run in a fixed order: membership, then option range, then the closed status,
        // then expiry. A closed and expired poll is therefore refused as closed.
        if (p.status == "closed")
            wording::refuse(wording::Refusal::PollClosed);
        // The same instant decides expiry and becomes the vote's vote_time, which orders
        // getVoters.
        const std::int64_t now = nowMs();
        if (isExpired(p, now))
            wording::refuse(wording::Refusal::PollExpired);
        // Reading every earlier choice enforces both rules. In a single-choice poll any earlier
        // vote refuses. In a multi-choice poll only the same option refuses, so the choices 0 then
        // 2 are accepted, but 0 a second time is not.
        Statement mine = net.prepare("SELECT option_index FROM poll_votes"
                                     " WHERE sender_id = ?1 AND poll_id = ?2 AND voter_id = ?3");
        mine.bind(1, p.senderId).bind(2, p.pollId).bind(3, me);
        while (mine.step()) {
            // A vote stands once given; a multiple-choice poll takes further options.
            if (!p.multiSelect)
                wording::refuse(wording::Refusal::PollAlreadyVoted);
            if (mine.integer(0) == option)
                wording::refuse(wording::Refusal::PollOptionAlreadyChosen);
        }
        net.prepare("INSERT INTO poll_votes (sender_id, poll_id, voter_id, option_index,"
                    " vote_time) VALUES (?1, ?2, ?3, ?4, ?5)")
            .bind(1, p.senderId)
            .bind(2, p.pollId)
            .bind(3, me)
            .bind(4, option)
            .bind(5, now)
            .run();
    });
}

Reply close(const Call &call)
{
    const Fields fields = call.params.object();
    return changePoll(call, fields, [](Database &net, const DirectoryPoll &p, const std::string &me) {
        // Only the poll's sender by the directory can close it. The close does not check expiry,
        // so an expired poll can still be closed.
        if (p.senderId != me)
            wording::refuse(wording::Refusal::PollOnlyCreatorCloses);
        if (p.status == "closed")
            wording::refuse(wording::Refusal::PollAlreadyClosed);
        net.prepare("UPDATE polls SET status = 'closed' WHERE sender_id = ?1 AND poll_id = ?2")
            .bind(1, p.senderId)
            .bind(2, p.pollId)
            .run();
    });
}

Reply getDetail(const Call &call)
{
    const Fields fields = call.params.object();
    const std::string senderId = fields.nonEmptyText("sender_id");
    const std::string pollId = fields.nonEmptyText("poll_id");
    const auto account = session::account();
    const Json message = storedPoll(*account, call.params, senderId, pollId);
    const std::string content = message["content"].get<std::string>();
    std::string current;
    {
        // net's lock is held while withCurrentState reads the directory, as that function
        // requires.
        const auto lock = account->net->lock();
        try {
            current = withCurrentState(*account->net, account->identity.userId,
                message["chat_id"].get<std::string>(), senderId, pollId, content);
        } catch (const std::runtime_error &) {
            // Not registered (a poll that was never sent): as it was written.
            current = content;
        }
    }
    Json poll;
    try {
        // When the content itself carries no poll, the call reports PollNotFound instead of a
        // parse error.
        poll = pollOf(current);
    } catch (const std::runtime_error &) {
        wording::refuse(wording::Refusal::PollNotFound);
    }
    // Written content without a creator, or with an empty one, shows the message's sender as the
    // creator.
    if (!poll.contains("creator_id") || poll["creator_id"] == "")
        poll["creator_id"] = senderId;
    return Reply::ok(std::move(poll));
}

namespace {

// "offset" and "limit" of a paged read, checked against the page's largest size.
std::pair<std::int64_t, std::int64_t> pageWindow(const Call &call, const Fields &fields, std::int64_t most)
{
    const std::int64_t offset = fields.integer("offset");
    const std::int64_t limit = fields.integer("limit");
    if (offset < 0)
        call.params.fail("\"offset\" must not be negative");
    // For example, with most set to 100, a limit of 0 or 101 fails, while any offset from 0 upward
    // passes.
    if (limit < 1 || limit > most)
        call.params.fail("\"limit\" must be from 1 to " + std::to_string(most));
    return {offset, limit};
}

} // namespace

Reply getVoters(const Call &call)
{
    const Fields fields = call.params.object();
    const std::string senderId = fields.nonEmptyText("sender_id");
    const std::string pollId = fields.nonEmptyText("poll_id");
    const std::int64_t option = fields.integer("option_index");
    const auto [offset, limit] = pageWindow(call, fields, kMaxVotersPage);
    const auto account = session::account();
    const Json message = storedPoll(*account, call.params, senderId, pollId);
    Database &net = *account->net;
    const auto lock = net.lock();
    const std::optional<DirectoryPoll> p = findPoll(net, senderId, pollId);
    // The poll must still belong to the group of the stored message, so the stored copy names the
    // group the votes are read for.
    if (!p || p->groupId != message["chat_id"].get<std::string>())
        wording::refuse(wording::Refusal::PollNotFound);
    // Voters of an anonymous poll are never listed, though the counts still come through
    // currentPoll.
    if (p->anonymous)
        wording::refuse(wording::Refusal::PollVotersAnonymous);
    if (option < 0 || option >= p->optionCount)
        wording::refuse(wording::Refusal::PollOptionNotFound);
    Statement query = net.prepare(
        "SELECT voter_id, vote_time FROM poll_votes WHERE sender_id = ?1 AND poll_id = ?2"
        " AND option_index = ?3 ORDER BY vote_time, voter_id LIMIT ?4 OFFSET ?5");
    query.bind(1, senderId).bind(2, pollId).bind(3, option).bind(4, limit).bind(5, offset);
    Json voters = Json::array();
    while (query.step())
        voters.push_back(Json {{"voter_id", query.text(0)}, {"vote_time", query.integer(1)}});
    return Reply::ok(std::move(voters));
}

Reply pollList(const Call &call)
{
    const Fields fields = call.params.object();
    const std::string groupId = fields.nonEmptyText("local_group_id");
    const auto [offset, limit] = pageWindow(call, fields, kMaxPollsPage);
    const auto account = session::account();
    Database &db = *account->db;
    const auto lock = db.lock();
    {
        // The group must be known in this user's store; its directory entry is not consulted.
        Statement known = db.prepare("SELECT 1 FROM groups WHERE local_group_id = ?1");
        known.bind(1, groupId);
        if (!known.step())
            wording::refuse(wording::Refusal::GroupUnknownHere);
    }
    // This lists the stored content of each message, which is the counts as last refreshed, not a
    // fresh read of the directory. Recalled, deleted and burned polls are left out. Newest come
    // first, with id breaking timestamp ties.
    Statement query = db.prepare(std::string("SELECT ") + records::kMessageColumns
        + " FROM messages WHERE chat_id = ?1 AND content_type = 'poll'"
          " AND status NOT IN ('recalled', 'deleted', 'burned')"
          " ORDER BY timestamp DESC, id DESC LIMIT ?2 OFFSET ?3");
    query.bind(1, groupId).bind(2, limit).bind(3, offset);
    Json out = Json::array();
    while (query.step())
        out.push_back(listEntry(records::messageOf(query)));
    return Reply::ok(std::move(out));
}

} // namespace qmcore::polls
