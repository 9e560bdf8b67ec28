// Calls: the signalling a client sends to its peer ("call.signal"), the system lines a call leaves
// in the private conversation ("call.systemMessage"), and what the inbox makes of a received
// signal. The media never pass through here; only the offer, answer, candidates and endings do.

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

// The calls noted with each friend, and the kinds of line received for each. Made on first use.
void prepareCalls(Database &db)
{
    db.exec("CREATE TABLE IF NOT EXISTS call_log (peer TEXT NOT NULL, call_id TEXT NOT NULL,"
            " outgoing INTEGER NOT NULL, offer_time INTEGER NOT NULL,"
            " PRIMARY KEY (peer, call_id)) WITHOUT ROWID;"
            "CREATE INDEX IF NOT EXISTS call_log_time ON call_log(peer, offer_time);"
            "CREATE TABLE IF NOT EXISTS call_lines_received (peer TEXT NOT NULL,"
            " call_id TEXT NOT NULL, type TEXT NOT NULL,"
            " PRIMARY KEY (peer, call_id, type)) WITHOUT ROWID;");
}

// Calls are kept as long as a mailbox item can be on its way.
constexpr std::int64_t kCallKeptMs = 31LL * 24 * 60 * 60 * 1000;

// Whether the peer's side can have made a line of that type for a call: the one who called
// starts it, the one called declines it or is busy, either ends it; each kind counts once.
// Inside the inbox's transaction, db's lock held; throws to drop the line.
void requireSignalledCall(
    Database &db, const std::string &peer, const std::string &callId, const std::string &type)
{
    prepareCalls(db);
    Statement call = db.prepare("SELECT outgoing FROM call_log WHERE peer = ?1 AND call_id = ?2");
    call.bind(1, peer).bind(2, callId);
    if (!call.step())
        throw inbox::Dropped("the call line names no call signalled with its sender");
    const bool outgoing = call.integer(0) != 0;
    if (type == "started" && outgoing)
        throw inbox::Dropped("a call is started by its caller");
    if ((type == "declined" || type == "busy") && !outgoing)
        throw inbox::Dropped("a call is declined or busy on the side that was called");
    Statement first = db.prepare("INSERT INTO call_lines_received (peer, call_id, type)"
                                 " VALUES (?1, ?2, ?3) ON CONFLICT DO NOTHING RETURNING 1");
    first.bind(1, peer).bind(2, callId).bind(3, type);
    const bool isFirst = first.step();
    while (first.step()) { }
    if (!isFirst)
        throw inbox::Dropped("the call has a line of that kind already");
}

} // namespace

void rememberCall(Database &db, const std::string &peer, const std::string &callId, bool outgoing,
    std::int64_t atMs)
{
    prepareCalls(db);
    db.prepare("INSERT INTO call_log (peer, call_id, outgoing, offer_time) VALUES (?1, ?2, ?3, ?4)"
               " ON CONFLICT DO NOTHING")
        .bind(1, peer)
        .bind(2, callId)
        .bind(3, std::int64_t(outgoing ? 1 : 0))
        .bind(4, atMs)
        .run();
    db.prepare("DELETE FROM call_lines_received WHERE peer = ?1 AND call_id IN"
               " (SELECT call_id FROM call_log WHERE peer = ?1 AND offer_time < ?2)")
        .bind(1, peer)
        .bind(2, atMs - kCallKeptMs)
        .run();
    db.prepare("DELETE FROM call_log WHERE peer = ?1 AND offer_time < ?2")
        .bind(1, peer)
        .bind(2, atMs - kCallKeptMs)
        .run();
}

std::optional<std::string> latestCallWith(
    Database &db, const std::string &peer, const std::string &lineType)
{
    prepareCalls(db);
    // outgoing: 1 for the user's own calls, 0 for the peer's, -1 for either.
    const std::int64_t outgoing = lineType == "started"  ? 1
        : (lineType == "declined" || lineType == "busy") ? 0
                                                         : -1;
    Statement row = db.prepare("SELECT call_id FROM call_log WHERE peer = ?1"
                               " AND (?2 < 0 OR outgoing = ?2) ORDER BY offer_time DESC LIMIT 1");
    row.bind(1, peer).bind(2, outgoing);
    if (!row.step())
        return std::nullopt;
    return row.text(0);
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
    outbox::postTo(*account, target, kinds::kCallSignal, body);
    // The call's lines from the peer's side count for the call this offer names.
    if (type == "offer") {
        Database &db = *account->db;
        const auto lock = db.lock();
        db.transaction([&] { rememberCall(db, target.chatId, callId, true, nowMs()); });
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
    {
        Database &db = *account->db;
        const auto lock = db.lock();
        // The line is of the newest call with the peer that it can be of; without one, the
        // peer's core keeps no copy.
        callId = latestCallWith(db, chatId, type);
        std::optional<Json> kept = db.transaction(
            [&] { return storeLine(db, message, type, mediaType, duration.value_or(0), false); });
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
        body["duration"] = *duration;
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
    requireSignalledCall(db, sender, callId, type);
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
