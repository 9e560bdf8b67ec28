// Calls: the signalling a client sends to its peer ("call.signal"), the system lines a call leaves
// in the private conversation ("call.systemMessage"), and what the inbox makes of a received
// signal. The media never pass through here; only the offer, answer, candidates and endings do.

#include <algorithm>
#include <set>

#include "methods/calls.h"

#include "account/session.h"
#include "events/events.h"
#include "infra/params.h"
#include "infra/records.h"
#include "infra/text.h"
#include "infra/wording.h"
#include "methods/methods.h"
#include "methods/systemlines.h"
#include "net/kinds.h"
#include "net/outbox.h"
#include "net/received.h"

namespace qmcore::calls {

namespace {

// An SDP text or a candidate; generous, far inside what one mailbox item may carry.
constexpr std::size_t kMaxPayloadBytes = 64 * 1024;
constexpr std::size_t kMaxCallIdBytes = 64;
// An offer older than this no longer rings: the caller has given up long since.
constexpr std::int64_t kOfferLifetimeMs = 60 * 1000;

const std::set<std::string> &signalTypes()
{
    static const std::set<std::string> types {"offer", "answer", "ice", "hangup", "reject", "busy"};
    return types;
}

bool isMediaType(const std::string &mediaType)
{
    return mediaType == "audio" || mediaType == "video";
}

std::string twoDigits(std::int64_t value)
{
    return value < 10 ? "0" + std::to_string(value) : std::to_string(value);
}

// "mm:ss", the minutes unbounded.
std::string durationText(std::int64_t seconds)
{
    return twoDigits(seconds / 60) + ":" + twoDigits(seconds % 60);
}

// The payload the client renders with its own templates; plain_text is the English line for a
// client that lacks the template.
Json systemPayload(const std::string &type, const std::string &mediaType, std::int64_t duration,
    const std::string &myName)
{
    Json args = Json::array();
    std::string key;
    if (type == "started") {
        key = mediaType == "video" ? "msgCallStartedVideo" : "msgCallStartedVoice";
        args.push_back(systemlines::textArg(myName));
    } else if (type == "ended") {
        key = "msgCallEnded";
        args.push_back(systemlines::textArg(durationText(duration)));
    } else if (type == "declined") {
        key = "msgCallDeclined";
    } else {
        key = "msgCallBusy";
    }
    return wording::linePayload(key, std::move(args));
}

bool isLineType(const std::string &type)
{
    return type == "started" || type == "ended" || type == "declined" || type == "busy";
}

bool isDuration(std::int64_t seconds)
{
    return seconds >= 0 && seconds <= 366LL * 24 * 3600;
}

// The caller's nickname, as the peer knows it; the shown name when there is none.
std::string nicknameOf(Database &db, const std::string &userId)
{
    if (const std::optional<Json> profile = records::profileOf(db, userId);
        profile && profile->contains("nickname") && (*profile)["nickname"].is_string()
        && !(*profile)["nickname"].get<std::string>().empty())
        return (*profile)["nickname"].get<std::string>();
    return wording::displayName(db, userId);
}

// Stores one call line of the private conversation; its sender made it (the caller's name of a
// "started" line is the sender's). Inside a transaction, db's lock held; nothing when the line
// was stored before.
std::optional<Json> storeLine(Database &db, records::NewMessage message, const std::string &type,
    const std::string &mediaType, std::int64_t duration, bool incoming)
{
    const Json payload = systemPayload(type, mediaType, duration, nicknameOf(db, message.senderId));
    message.chatType = "P";
    return records::storeMessage(
        db, systemlines::lineMessage(std::move(message), payload), incoming);
}

// The calls noted with each friend, in the order noted (seq): who offered (outgoing: this
// user), when the answer went or came (answer_time, 0: not answered), whether the caller's start
// line is in, and the one outcome the call took ('' until then). Made on first use; the records
// of an earlier core (a table of calls and one of the lines received) are carried over.
void prepareCalls(Database &db)
{
    db.exec("CREATE TABLE IF NOT EXISTS call_records (seq INTEGER PRIMARY KEY,"
            " peer TEXT NOT NULL, call_id TEXT NOT NULL, outgoing INTEGER NOT NULL,"
            " offer_time INTEGER NOT NULL, answer_time INTEGER NOT NULL DEFAULT 0,"
            " started INTEGER NOT NULL DEFAULT 0, outcome TEXT NOT NULL DEFAULT '',"
            " UNIQUE (peer, call_id));"
            "CREATE INDEX IF NOT EXISTS call_records_time ON call_records(offer_time);");
    Statement earlier
        = db.prepare("SELECT 1 FROM sqlite_master WHERE type = 'table' AND name = 'call_log'");
    const bool carryOver = earlier.step();
    while (earlier.step()) { }
    if (!carryOver)
        return;
    db.exec("CREATE TABLE IF NOT EXISTS call_lines_received (peer TEXT NOT NULL,"
            " call_id TEXT NOT NULL, type TEXT NOT NULL, PRIMARY KEY (peer, call_id, type));"
            "INSERT OR IGNORE INTO call_records (peer, call_id, outgoing, offer_time, started,"
            " outcome) SELECT l.peer, l.call_id, l.outgoing, l.offer_time,"
            " EXISTS (SELECT 1 FROM call_lines_received r WHERE r.peer = l.peer"
            "  AND r.call_id = l.call_id AND r.type = 'started'),"
            " COALESCE((SELECT r.type FROM call_lines_received r WHERE r.peer = l.peer"
            "  AND r.call_id = l.call_id AND r.type <> 'started' LIMIT 1), '')"
            " FROM call_log l ORDER BY l.offer_time;"
            "DROP TABLE call_lines_received;"
            "DROP TABLE call_log;");
}

// Calls are kept as long as a mailbox item can be on its way.
constexpr std::int64_t kCallKeptMs = 31LL * 24 * 60 * 60 * 1000;

struct NotedCall
{
    std::string callId;
    bool outgoing = false;
    std::int64_t answerTime = 0;
    bool started = false;
    std::string outcome;
};

constexpr const char *kNotedCallColumns = "call_id, outgoing, answer_time, started, outcome";

NotedCall notedCallOf(const Statement &row)
{
    return {row.text(0), row.integer(1) != 0, row.integer(2), row.integer(3) != 0, row.text(4)};
}

std::optional<NotedCall> notedCall(Database &db, const std::string &peer, const std::string &callId)
{
    Statement row = db.prepare(std::string("SELECT ") + kNotedCallColumns
        + " FROM call_records WHERE peer = ?1 AND call_id = ?2");
    row.bind(1, peer).bind(2, callId);
    if (!row.step())
        return std::nullopt;
    return notedCallOf(row);
}

// The newest call noted with peer that this user can write a line of that type for: one this
// user made for "started", one peer made for "declined" and "busy", either for "ended".
std::optional<NotedCall> newestCallFor(Database &db, const std::string &peer, const std::string &type)
{
    // outgoing: 1 for the user's own calls, 0 for the peer's, -1 for either.
    const std::int64_t outgoing = type == "started" ? 1 : (type == "declined" || type == "busy") ? 0 : -1;
    Statement row = db.prepare(std::string("SELECT ") + kNotedCallColumns
        + " FROM call_records WHERE peer = ?1 AND (?2 < 0 OR outgoing = ?2)"
          " ORDER BY seq DESC LIMIT 1");
    row.bind(1, peer).bind(2, outgoing);
    if (!row.step())
        return std::nullopt;
    return notedCallOf(row);
}

// Takes a line of that type into the call's record: why it is refused (the call has its start,
// or its outcome, already), else "" with the line marked.
std::string takeLine(
    Database &db, const std::string &peer, const NotedCall &call, const std::string &type)
{
    if (type == "started") {
        if (call.started)
            return "the call has its start line already";
        db.prepare("UPDATE call_records SET started = 1 WHERE peer = ?1 AND call_id = ?2")
            .bind(1, peer)
            .bind(2, call.callId)
            .run();
        return {};
    }
    if (!call.outcome.empty())
        return "the call has ended already (" + call.outcome + ")";
    db.prepare("UPDATE call_records SET outcome = ?3 WHERE peer = ?1 AND call_id = ?2")
        .bind(1, peer)
        .bind(2, call.callId)
        .bind(3, type)
        .run();
    return {};
}

// The seconds an ended call can have lasted: at most from its answer, as this side noted it, to
// now, the part of a second rounded up (each side counts from its own moment of the answer);
// none when it was never answered.
std::int64_t boundedDuration(const std::optional<NotedCall> &call, std::int64_t seconds)
{
    if (!call || call->answerTime <= 0)
        return 0;
    const std::int64_t since = std::max<std::int64_t>(0, nowMs() - call->answerTime);
    return std::min(seconds, (since + 999) / 1000);
}

// Whether the peer's side can have made a line of that type for a call: the one who called
// starts it, the one called declines it or is busy, either ends it; the start counts once and
// the call takes one outcome. Inside the inbox's transaction, db's lock held; throws to drop
// the line. The call's record otherwise.
NotedCall requireSignalledCall(
    Database &db, const std::string &peer, const std::string &callId, const std::string &type)
{
    prepareCalls(db);
    const std::optional<NotedCall> call = notedCall(db, peer, callId);
    if (!call)
        throw inbox::Dropped("the call line names no call signalled with its sender");
    if (type == "started" && call->outgoing)
        throw inbox::Dropped("a call is started by its caller");
    if ((type == "declined" || type == "busy") && !call->outgoing)
        throw inbox::Dropped("a call is declined or busy on the side that was called");
    if (const std::string refused = takeLine(db, peer, *call, type); !refused.empty())
        throw inbox::Dropped(refused);
    return *call;
}

} // namespace

bool rememberCall(Database &db, const std::string &peer, const std::string &callId, bool outgoing,
    std::int64_t atMs)
{
    prepareCalls(db);
    db.prepare("DELETE FROM call_records WHERE offer_time < ?1").bind(1, atMs - kCallKeptMs).run();
    Statement noted = db.prepare("INSERT INTO call_records (peer, call_id, outgoing, offer_time)"
                                 " VALUES (?1, ?2, ?3, ?4) ON CONFLICT DO NOTHING RETURNING 1");
    noted.bind(1, peer).bind(2, callId).bind(3, std::int64_t(outgoing ? 1 : 0)).bind(4, atMs);
    const bool inserted = noted.step();
    while (noted.step()) { }
    return inserted;
}

void forgetCall(Database &db, const std::string &peer, const std::string &callId)
{
    prepareCalls(db);
    db.prepare("DELETE FROM call_records WHERE peer = ?1 AND call_id = ?2")
        .bind(1, peer)
        .bind(2, callId)
        .run();
}

namespace {

// The answer of a call noted with peer, made by this user (outgoing) or by peer: it counts
// once, and not after the call's outcome.
void markAnswered(Database &db, const std::string &peer, const std::string &callId, bool outgoing)
{
    prepareCalls(db);
    db.prepare("UPDATE call_records SET answer_time = ?4 WHERE peer = ?1 AND call_id = ?2"
               " AND outgoing = ?3 AND answer_time = 0 AND outcome = ''")
        .bind(1, peer)
        .bind(2, callId)
        .bind(3, std::int64_t(outgoing ? 1 : 0))
        .bind(4, std::max<std::int64_t>(1, nowMs()))
        .run();
}

} // namespace

void noteReceivedSignal(
    Database &db, const std::string &peer, const Json &body, const Signalled &events)
{
    const std::string type = inbox::text(body, "type");
    const std::string callId = inbox::text(body, "call_id");
    if (callId.empty())
        return;
    if (type == "offer") {
        // Only an offer that rang: one that came too late to ring left nothing to write about.
        for (const auto &[name, payload] : events)
            if (name == Event::callIncoming)
                rememberCall(db, peer, callId, false, nowMs());
    } else if (type == "answer") {
        markAnswered(db, peer, callId, true);
    }
}

Reply signal(const Call &call)
{
    const Fields fields = call.params.object();
    const std::string type = fields.text("type");
    const std::string callId = fields.nonEmptyText("call_id");
    const std::string calleeId = fields.nonEmptyText("callee_id");
    const std::string payload = fields.text("payload");
    const std::string mediaType = fields.text("media_type");
    // The sender is always the signed-in user; a caller_id of the request is not believed.
    (void)fields.text("caller_id");
    if (!signalTypes().count(type))
        call.params.fail("\"type\" must be \"offer\", \"answer\", \"ice\", \"hangup\", \"reject\" or "
                         "\"busy\"");
    if (callId.size() > kMaxCallIdBytes)
        call.params.fail("\"call_id\" is too long");
    if (payload.size() > kMaxPayloadBytes)
        call.params.fail("\"payload\" is too long");
    if ((type == "offer" || type == "answer" || type == "ice") && payload.empty())
        call.params.fail("\"payload\" is empty");
    if (type == "offer" && !isMediaType(mediaType))
        call.params.fail("\"media_type\" must be \"audio\" or \"video\"");
    if (!mediaType.empty() && !isMediaType(mediaType))
        call.params.fail("\"media_type\" must be \"audio\", \"video\" or empty");
    const auto account = session::account();
    // Friends only, as for messages: never to oneself, to a stranger or to a blocked user.
    const outbox::Target target = outbox::resolve(call.params, *account, "P", calleeId);
    Json body = Json::object();
    body["type"] = type;
    body["call_id"] = callId;
    body["media_type"] = mediaType;
    body["payload"] = payload;
    // The call's lines from the peer's side count for the call this offer names, and the answer
    // starts the time an ended call can have lasted. Both are noted before the signal goes, so
    // that what the peer sends back finds them.
    Database &db = *account->db;
    bool noted = false;
    if (type == "offer" || type == "answer") {
        const auto lock = db.lock();
        db.transaction([&] {
            if (type == "offer")
                noted = rememberCall(db, target.chatId, callId, true, nowMs());
            else
                markAnswered(db, target.chatId, callId, false);
        });
    }
    try {
        outbox::postTo(*account, target, kinds::kCallSignal, body);
    } catch (...) {
        if (noted) {
            const auto lock = db.lock();
            db.transaction([&] { forgetCall(db, target.chatId, callId); });
        }
        throw;
    }
    return Reply::ok();
}

Reply systemMessage(const Call &call)
{
    const Fields fields = call.params.object();
    const std::string chatId = fields.nonEmptyText("chat_id");
    const std::string type = fields.text("type");
    std::string mediaType = fields.text("media_type");
    const std::optional<std::int64_t> duration = fields.optionalInteger("duration");
    if (!isLineType(type))
        call.params.fail("\"type\" must be \"started\", \"ended\", \"declined\" or \"busy\"");
    if (!isMediaType(mediaType))
        call.params.fail("\"media_type\" must be \"audio\" or \"video\"");
    if (duration && !isDuration(*duration))
        call.params.fail("\"duration\" is out of range");
    const auto account = session::account();
    // Only the conversation with a friend takes call lines (the same rule as its messages).
    const outbox::Target target = outbox::resolve(call.params, *account, "P", chatId);
    const std::string &me = account->identity.userId;

    records::NewMessage message;
    message.chatId = chatId;
    message.senderId = me;
    message.clientMessageId = outbox::newClientMessageId();
    message.timestamp = nowMs();
    Json stored;
    std::optional<std::string> callId;
    std::int64_t seconds = duration.value_or(0);
    {
        Database &db = *account->db;
        const auto lock = db.lock();
        std::string refused;
        std::optional<Json> kept = db.transaction([&]() -> std::optional<Json> {
            prepareCalls(db);
            // The line is of the newest call with the peer that it can be of; without one, the
            // peer's core keeps no copy. The call takes one outcome, whichever side wrote it.
            const std::optional<NotedCall> noted = newestCallFor(db, chatId, type);
            if (noted) {
                refused = takeLine(db, chatId, *noted, type);
                if (!refused.empty())
                    return std::nullopt;
                callId = noted->callId;
            }
            if (type == "ended")
                seconds = boundedDuration(noted, seconds);
            return storeLine(db, message, type, mediaType, seconds, false);
        });
        if (!refused.empty())
            throw MethodError(CodeBadParams, refused);
        if (!kept)
            throw StoreError("the call line was not stored");
        stored = std::move(*kept);
    }
    events::push(Event::chatMessageNew, dumpJson(Json::array({stored})));
    events::push(Event::conversationUpdate, chatId);

    // The peer keeps the same line: one call, the same history on both sides.
    Json body = Json::object();
    body["client_message_id"] = message.clientMessageId;
    body["type"] = type;
    body["media_type"] = mediaType;
    if (duration)
        body["duration"] = seconds;
    body["timestamp"] = message.timestamp;
    if (callId)
        body["call_id"] = *callId;
    outbox::postTo(*account, target, kinds::kCallLine, body);
    return Reply::ok();
}

std::optional<Json> receiveLine(
    Database &db, int relationship, const std::string &sender, std::int64_t sentAtMs, const Json &body)
{
    // Only a friend's call leaves a line here, as only a friend's call rings.
    if (relationship != records::Friend)
        throw inbox::Dropped("a call line from someone who is not a friend");
    const std::string type = inbox::cappedText(body, "type", 16);
    const std::string mediaType = inbox::cappedText(body, "media_type", 16);
    const std::string clientMessageId = inbox::cappedText(body, "client_message_id", 64);
    const std::string callId = inbox::cappedText(body, "call_id", kMaxCallIdBytes);
    if (!isLineType(type) || !isMediaType(mediaType) || clientMessageId.empty())
        throw inbox::Dropped("the call line is not one of ours");
    if (callId.empty())
        throw inbox::Dropped("the call line names no call");
    std::int64_t duration = 0;
    if (const auto it = body.find("duration"); it != body.end()) {
        if (!it->is_number_integer() || !isDuration(it->get<std::int64_t>()))
            throw inbox::Dropped("the call line's duration is out of range");
        duration = it->get<std::int64_t>();
    }
    const NotedCall call = requireSignalledCall(db, sender, callId, type);
    if (type == "ended")
        duration = boundedDuration(call, duration);
    records::NewMessage message;
    message.chatId = sender;
    message.senderId = sender;
    message.clientMessageId = clientMessageId;
    message.timestamp = records::trustedTime(inbox::integer(body, "timestamp"), sentAtMs);
    return storeLine(db, message, type, mediaType, duration, true);
}

Signalled receiveSignal(int relationship, const std::string &sender, std::int64_t sentAtMs,
    const Json &body)
{
    // A call from anyone but a friend never rings, and nothing of it reaches the client.
    if (relationship != records::Friend)
        throw std::runtime_error("a call signal from someone who is not a friend");
    auto textOf = [&body](const char *key, std::size_t cap) {
        const auto it = body.find(key);
        if (it == body.end() || !it->is_string())
            return std::string();
        std::string value = it->get<std::string>();
        if (value.size() > cap)
            throw std::runtime_error(std::string("\"") + key + "\" is too long");
        return value;
    };
    const std::string type = textOf("type", 16);
    const std::string callId = textOf("call_id", kMaxCallIdBytes);
    const std::string payload = textOf("payload", kMaxPayloadBytes);
    std::string mediaType = textOf("media_type", 16);
    if (callId.empty())
        throw std::runtime_error("the signal names no call");
    Json event = Json::object();
    event["call_id"] = callId;
    // The sender, as the directory knows it: the client checks it against its call's peer.
    event["caller_id"] = sender;
    Signalled out;
    if (type == "offer") {
        if (payload.empty())
            throw std::runtime_error("an offer without its description");
        // An old offer no longer rings; its call is still noted (see calls_kinds.cpp).
        if (nowMs() - sentAtMs > kOfferLifetimeMs)
            return out;
        event["media_type"] = isMediaType(mediaType) ? mediaType : "audio";
        event["payload"] = payload;
        out.push_back({Event::callIncoming, dumpJson(event)});
    } else if (type == "answer") {
        event["payload"] = payload;
        out.push_back({Event::callAccepted, dumpJson(event)});
    } else if (type == "ice") {
        event["payload"] = payload;
        out.push_back({Event::callICE, dumpJson(event)});
    } else if (type == "reject" || type == "busy") {
        event["reason"] = type;
        out.push_back({Event::callRejected, dumpJson(event)});
    } else if (type == "hangup") {
        out.push_back({Event::callHangup, dumpJson(event)});
    } else {
        throw std::runtime_error("an unknown kind of call signal");
    }
    return out;
}

} // namespace qmcore::calls
