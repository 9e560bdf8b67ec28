// The key-value stores: "kv." on the signed-in account's store, "public.kv." on the public
// store (which has no batch read). Values are any JSON value but null, kept as their JSON text so
// that their type comes back exactly. "ttl_seconds" is an integer >= 0, 0 (or absent) meaning no
// expiry; an expired entry reads as absent and compaction removes it from the file. Writes to one
// store run in their order when called asynchronously (one lane per store, see dispatch.cpp).

#include <limits>
#include <unordered_set>

#include "account/session.h"
#include "infra/safejson.h"
#include "infra/text.h"
#include "methods/methods.h"

namespace qmcore::kv {

namespace {

// The largest value a key holds, as JSON text.
constexpr std::size_t kMaxValueBytes = std::size_t(1) << 20;

std::shared_ptr<Database> accountStore()
{
    return session::account()->db;
}

// Milliseconds since the epoch at which an entry set now with this time to live expires.
std::int64_t expiryOf(std::int64_t ttlSeconds)
{
    if (ttlSeconds == 0)
        return 0;
    const std::int64_t now = nowMs();
    const std::int64_t max = std::numeric_limits<std::int64_t>::max();
    if (ttlSeconds > (max - now) / 1000)
        return max;
    return now + ttlSeconds * 1000;
}

// The live value of key, if any. The caller holds the database's lock.
std::optional<Json> lookUp(Database &db, const std::string &key, std::int64_t now)
{
    Statement query
        = db.prepare("SELECT value FROM kv WHERE key = ?1 AND (expires_at = 0 OR expires_at > ?2)");
    query.bind(1, key).bind(2, now);
    if (!query.step())
        return std::nullopt;
    std::optional<Json> value = parseBounded(query.view(0), kMaxValueBytes);
    if (!value)
        throw StoreError("the stored value of a key is damaged");
    return value;
}

Reply getIn(Database &db, const Call &call)
{
    const std::string key = call.params.object().nonEmptyText("key");
    const auto lock = db.lock();
    std::optional<Json> value = lookUp(db, key, nowMs());
    return value ? Reply::ok(std::move(*value)) : Reply::ok();
}

Reply setIn(Database &db, const Call &call)
{
    const Fields fields = call.params.object();
    const std::string key = fields.nonEmptyText("key");
    // Its nesting is bounded with the parameters' own.
    const Json &given = fields.value("value");
    const std::string value = dumpJson(given);
    if (value.size() > kMaxValueBytes)
        throw MethodError(CodeTooLarge, "\"value\" is larger than 1 MiB");
    const std::int64_t ttl = fields.optionalInteger("ttl_seconds").value_or(0);
    if (ttl < 0)
        call.params.fail("\"ttl_seconds\" must be an integer >= 0");
    const auto lock = db.lock();
    db.transaction([&] {
        db.prepare("INSERT INTO kv (key, value, expires_at) VALUES (?1, ?2, ?3)"
                   " ON CONFLICT(key) DO UPDATE SET value = excluded.value,"
                   " expires_at = excluded.expires_at")
            .bind(1, key)
            .bind(2, value)
            .bind(3, expiryOf(ttl))
            .run();
    });
    return Reply::ok();
}

Reply delIn(Database &db, const Call &call)
{
    const std::string key = call.params.object().nonEmptyText("key");
    const auto lock = db.lock();
    db.transaction([&] { db.prepare("DELETE FROM kv WHERE key = ?1").bind(1, key).run(); });
    return Reply::ok();
}

Reply compactIn(Database &db, const Call &call)
{
    call.params.requireEmpty();
    const auto lock = db.lock();
    db.transaction([&] {
        db.prepare("DELETE FROM kv WHERE expires_at > 0 AND expires_at <= ?1")
            .bind(1, nowMs())
            .run();
    });
    db.exec("PRAGMA wal_checkpoint(TRUNCATE)");
    db.exec("VACUUM");
    return Reply::ok();
}

} // namespace

Reply get(const Call &call)
{
    return getIn(*accountStore(), call);
}

Reply set(const Call &call)
{
    return setIn(*accountStore(), call);
}

Reply del(const Call &call)
{
    return delIn(*accountStore(), call);
}

Reply getBatch(const Call &call)
{
    const std::vector<std::string> keys = call.params.object().textList("keys");
    const std::shared_ptr<Database> store = accountStore();
    Database &db = *store;
    const auto lock = db.lock();
    const std::int64_t now = nowMs();
    // Built directly in key order; ordered_json's own insertion searches linearly.
    Json found = Json::object();
    auto &entries = found.get_ref<Json::object_t &>();
    std::unordered_set<std::string> seen;
    for (const std::string &key : keys) {
        if (!seen.insert(key).second)
            continue;
        if (std::optional<Json> value = lookUp(db, key, now))
            entries.emplace_back(key, std::move(*value));
    }
    return Reply::ok(std::move(found));
}

Reply compact(const Call &call)
{
    return compactIn(*accountStore(), call);
}

Reply publicGet(const Call &call)
{
    return getIn(*session::publicStore(), call);
}

Reply publicSet(const Call &call)
{
    return setIn(*session::publicStore(), call);
}

Reply publicDel(const Call &call)
{
    return delIn(*session::publicStore(), call);
}

Reply publicCompact(const Call &call)
{
    return compactIn(*session::publicStore(), call);
}

} // namespace qmcore::kv
