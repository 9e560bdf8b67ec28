/*
 * Wraps the core's key-value methods for two stores, the account's and the public one, choosing
 * the method name from the method table for each store. Writes, deletes and compaction run as
 * coroutines through HandlerAsync and reduce each answer to a code and message. rawGet reads one
 * key synchronously through handler().callFunc, and batch reads go through CoreCall::sync with a
 * parameter text built by hand. batchParams builds that JSON text in one allocation: escapedLength
 * sizes it first and writeEscaped then fills it, so the two must agree unit for unit. The typed
 * accessors of KVStore and KVStorePublic pair a fixed key or a KVKeys prefix with a KVConvert
 * function and a default.
 */
#include "libso/KVStore.h"
#include "common/FixedTexts.h"

#include "libso/Handler.h"
#include "libso/HandlerAsync.h"
#include "libso/CoreCall.h"

#include <QLoggingCategory>

#include <algorithm>
#include <iterator>
#include <limits>

// Keys only, never values: values include PIN hashes and drafts.
Q_LOGGING_CATEGORY(lcKv, "quillmere.kv", QtWarningMsg)

namespace {

using KVDetail::Store;

// The method of the table for the store: the account's or the public one.
QString methodOf(
    Store store, const quillmere::MethodSpec &account, const quillmere::MethodSpec &shared)
{
    // Picks by store: any value other than Store::account selects the public spec. The name is
    // converted from UTF-8 on each call.
    return QString::fromUtf8((store == Store::account ? account : shared).name);
}

// The parameters' UTF-8, with any text that is not UTF-8 replaced.
std::string encode(const Json &params)
{
    // Indent -1 gives compact output and ensure_ascii false keeps non-ASCII as UTF-8. The replace
    // handler turns invalid UTF-8 inside strings into replacement characters instead of throwing.
    return params.dump(-1, ' ', false, Json::error_handler_t::replace);
}

// Builds {"key": key}; toStdString hands the key over as UTF-8.
Json keyParams(const QString &key)
{
    Json p = Json::object();
    p["key"] = key.toStdString();
    return p;
}

// The code and message of an answer; its data is dropped.
KVResult toResult(const Json &answer, const QString &method)
{
    // fromJson throws RecordError on a malformed answer. Here that becomes a bridge failure naming
    // the method, so the coroutines that call this never see a format exception.
    try {
        KVResult r = KVResult::fromJson(answer, RespConvert::json);
        // Only code and message reach callers of set, del and compact.
        r.data.reset();
        return r;
    } catch (const RecordError &) {
        return KVResult::failure(
            KVResult::bridgeFailureCode, FixedTexts::invalidResponseFormat(method));
    }
}

// Parameters are taken by value so key stays alive in the coroutine frame across the co_await; the
// log line after it still uses key. A ttlSeconds of 0 is what both set paths pass for no time
// limit. Only the key is logged, never the value.
QCoro::Task<KVResult> write(Store store, QString key, Json value, qint64 ttlSeconds)
{
    Json params = Json::object();
    params["key"] = key.toStdString();
    params["value"] = std::move(value);
    params["ttl_seconds"] = ttlSeconds;
    const QString method = methodOf(store, CoreMethod::Kv::set, CoreMethod::PublicKv::set);
    const Json answer = co_await HandlerAsync::callAsync(method, encode(params));
    KVResult r = toResult(answer, method);
    qCDebug(lcKv).noquote() << "[KVstore] set key=" << key << "code=" << r.code;
    co_return r;
}

QCoro::Task<KVResult> remove(Store store, QString key)
{
    const QString method = methodOf(store, CoreMethod::Kv::del, CoreMethod::PublicKv::del);
    const Json answer = co_await HandlerAsync::callAsync(method, encode(keyParams(key)));
    KVResult r = toResult(answer, method);
    qCDebug(lcKv).noquote() << "[KVstore] del key=" << key << "code=" << r.code;
    co_return r;
}

QCoro::Task<KVResult> compactStore(Store store)
{
    const QString method = methodOf(store, CoreMethod::Kv::compact, CoreMethod::PublicKv::compact);
    // Compaction takes no parameters, so an empty text is sent.
    const Json answer = co_await HandlerAsync::callAsync(method, QString());
    co_return toResult(answer, method);
}

// Anything that is not a JSON boolean counts as false, so a stored 1 or "true" does not set a
// flag.
bool isTrue(const Json &v)
{
    return v.is_boolean() && v.get<bool>();
}

// The two-character escape Json::dump writes for a quote, a backslash or a
// control character that has one; nullptr for any other character.
constexpr const char *shortEscape(char16_t c)
{
    switch (c) {
    case u'"':
        return "\\\"";
    case u'\\':
        return "\\\\";
    case u'\b':
        return "\\b";
    case u'\t':
        return "\\t";
    case u'\n':
        return "\\n";
    case u'\f':
        return "\\f";
    case u'\r':
        return "\\r";
    default:
        return nullptr;
    }
}

// The same test escapedLength makes, minus the surrogate case. writeEscaped runs only after
// escapedLength has ruled out lone surrogates, and surrogate pairs are copied unchanged.
bool needsEscape(char16_t c)
{
    return c < 0x20 || c == u'"' || c == u'\\';
}

// The length of text inside a JSON string as Json::dump writes its UTF-8 form
// (quote, backslash and control characters escaped, everything else as it
// is), or -1 when text holds a lone surrogate, which has no UTF-8 form.
qsizetype escapedLength(QStringView text)
{
    const char16_t *p = text.utf16();
    const qsizetype n = text.size();
    // Counted in UTF-16 units, the unit the output QString is sized in. Each input unit starts as
    // one output unit, and escapes add their extra units.
    qsizetype length = n;
    for (qsizetype i = 0; i < n; ++i) {
        const char16_t c = p[i];
        if (c >= 0x20 && c != u'"' && c != u'\\' && !QChar::isSurrogate(c))
            continue;
        // A valid pair is two units in and two units out, so it adds nothing; the low half is
        // skipped.
        if (QChar::isHighSurrogate(c) && i + 1 < n && QChar::isLowSurrogate(p[i + 1]))
            ++i;
        else if (QChar::isSurrogate(c))
            return -1;
        else
            length += shortEscape(c) ? 1 : 5;
    }
    return length;
}

// Writes text escaped as escapedLength counted it.
char16_t *writeEscaped(char16_t *out, QStringView text)
{
    const char16_t *p = text.utf16();
    const qsizetype n = text.size();
    qsizetype plain = 0; // start of the run not yet written
    for (qsizetype i = 0; i < n; ++i) {
        const char16_t c = p[i];
        if (!needsEscape(c))
            continue;
        // Flushes the plain run before this character; plain then moves past it.
        out = std::copy(p + plain, p + i, out);
        plain = i + 1;
        if (const char *e = shortEscape(c)) {
            *out++ = char16_t(e[0]);
            *out++ = char16_t(e[1]);
        } else {
            static constexpr char hex[] = "0123456789abcdef";
            for (char16_t u : {u'\\', u'u', u'0', u'0'})
                *out++ = u;
            *out++ = char16_t(hex[c >> 4]);
            *out++ = char16_t(hex[c & 0xF]);
        }
    }
    // Copies the trailing plain run; the pointer returned is where the next write goes.
    return std::copy(p + plain, p + n, out);
}

} // namespace

namespace KVDetail {

// Builds {"keys":["<prefix><id>",...]} directly as UTF-16 text. One pass sizes the result, a
// second fills an uninitialized QString, and the assertion checks that the two passes met exactly.
// Example: prefix "p:" with ids a and b gives 11 + 5 + 1 + 5 = 22 units for
// {"keys":["p:a","p:b"]}.
QString batchParams(QStringView prefix, const QStringList &ids)
{
    static constexpr char16_t head[] = u"{\"keys\":[";
    static constexpr char16_t tail[] = u"]}";
    const qsizetype prefixLength = escapedLength(prefix);
    // Keys without a UTF-8 form are written by Json::dump, which replaces
    // what it cannot encode.
    QHash<qsizetype, QString> dumped;
    // std::size counts the terminating zero of each literal, hence the - 1 on each.
    qsizetype size = qsizetype(std::size(head) - 1 + std::size(tail) - 1);
    for (qsizetype i = 0; i < ids.size(); ++i) {
        const qsizetype idLength = escapedLength(ids.at(i));
        // When either half holds a lone surrogate, the whole key goes through encode, and its
        // dumped form already includes the quotes. It is stored by index so the write pass copies
        // it instead of escaping it.
        if (prefixLength < 0 || idLength < 0) {
            const Json key = (prefix.toString() + ids.at(i)).toStdString();
            size += dumped.insert(i, QString::fromStdString(encode(key)))->size();
        } else {
            // Two extra units for the surrounding quotes.
            size += prefixLength + idLength + 2;
        }
        // One comma between adjacent entries, none before the first.
        if (i > 0)
            ++size;
    }
    // Qt::Uninitialized leaves the buffer unfilled, so the write loop must set every unit. That is
    // why both passes must count the same way.
    QString out(size, Qt::Uninitialized);
    char16_t *w = reinterpret_cast<char16_t *>(out.data());
    w = std::copy(std::begin(head), std::end(head) - 1, w);
    for (qsizetype i = 0; i < ids.size(); ++i) {
        if (i > 0)
            *w++ = u',';
        // Keys dumped in the sizing pass are copied verbatim with their own quotes.
        if (const auto it = dumped.constFind(i); it != dumped.constEnd()) {
            w = std::copy(it->utf16(), it->utf16() + it->size(), w);
            continue;
        }
        *w++ = u'"';
        w = writeEscaped(w, prefix);
        w = writeEscaped(w, ids.at(i));
        *w++ = u'"';
    }
    w = std::copy(std::begin(tail), std::end(tail) - 1, w);
    // Debug-only check that the write pass ended exactly at the size computed by the first pass.
    Q_ASSERT(w == reinterpret_cast<const char16_t *>(out.constData()) + out.size());
    return out;
}

} // namespace KVDetail

namespace {

// One "kv.getBatch" of the keys prefix + id: reserve(count) and then
// take(key, value) for each member of the answer's data object, in its order.
// Nothing for an empty list, a failed call or an answer without a data object;
// the answer's code is not read.
template<typename Reserve, typename Take>
// False when the read failed (no answer with a data object).
bool readBatch(QStringView prefix, const QStringList &ids, Reserve reserve, Take take)
{
    // An empty list succeeds without calling the core, so callers get an empty result and ok stays
    // true.
    if (ids.isEmpty())
        return true;
    try {
        // The method is a template argument of CoreCall::sync, and the parameter text is the
        // hand-built batch JSON.
        Json answer
            = CoreCall::sync<CoreMethod::Kv::getBatch>(KVDetail::batchParams(prefix, ids));
        if (!answer.is_object())
            return false;
        const auto data = answer.find("data");
        if (data == answer.end() || !data->is_object())
            return false;
        // reserve runs once with the member count before any take, so the hash is sized once.
        reserve(qsizetype(data->size()));
        // Member names are passed on as the core returned them, converted from UTF-8.
        for (auto it = data->begin(); it != data->end(); ++it)
            take(QString::fromStdString(it.key()), it.value());
        return true;
    } catch (const std::exception &e) {
        qCDebug(lcKv).noquote() << "[KVstore] getBatch failed:" << e.what();
        return false;
    }
}

// Maps each returned key to whether its value is boolean true. When ok is not null it receives the
// read result, so a caller can tell an empty hash after a failure from a hash with no flags.
QHash<QString, bool> trueFlags(QStringView prefix, const QStringList &ids, bool *ok)
{
    QHash<QString, bool> out;
    const bool read = readBatch(
        prefix, ids, [&out](qsizetype n) { out.reserve(n); },
        [&out](QString key, const Json &value) { out.insert(std::move(key), isTrue(value)); });
    if (ok)
        *ok = read;
    return out;
}

// The converters are wrapped once as std::function objects at static initialization and shared by
// every accessor below.
const std::function<bool(const Json &)> asBool = KVConvert::boolean;
const std::function<qint64(const Json &)> asInt = KVConvert::integer;
const std::function<QString(const Json &)> asText = KVConvert::text;

// Reads a boolean from the account store; whenever get returns no value, def is returned instead.
bool accountBool(const char *key, bool def)
{
    return KVStore::get(QLatin1String(key), asBool).value_or(def);
}

// The keys are ASCII literals, so QLatin1String is enough.
QCoro::Task<KVResult> setAccountBool(const char *key, bool on)
{
    return KVStore::set(QLatin1String(key), on);
}

} // namespace

namespace KVConvert {

// Strict: only JSON booleans pass, and any other kind throws RecordError instead of being coerced.
bool boolean(const Json &v)
{
    if (!v.is_boolean())
        throw RecordError("value is not a boolean");
    return v.get<bool>();
}

// Non-negative integers can be stored as unsigned, so they are checked against the qint64 range
// before the cast: 2^63 throws, 2^63 - 1 passes. Floating-point values fail is_number_integer and
// throw.
qint64 integer(const Json &v)
{
    if (v.is_number_unsigned()) {
        if (v.get<std::uint64_t>() > static_cast<std::uint64_t>(std::numeric_limits<qint64>::max()))
            throw RecordError("value is out of range");
        return static_cast<qint64>(v.get<std::uint64_t>());
    }
    if (!v.is_number_integer())
        throw RecordError("value is not an integer");
    return v.get<qint64>();
}

QString text(const Json &v)
{
    if (!v.is_string())
        throw RecordError("value is not a text");
    // get_ref reads the stored string without a copy; its bytes are taken as UTF-8.
    return QString::fromStdString(v.get_ref<const std::string &>());
}

} // namespace KVConvert

namespace KVKeys {

// Each key is a fixed prefix followed by the id as given. getPinnedFlags and getMutedFlags pass an
// empty id to get the bare prefix for batch reads, so those prefixes serve both paths.
QString mutedConvKey(const QString &id)
{
    return QStringLiteral("muted_conv:") + id;
}
QString pinnedConvKey(const QString &id)
{
    return QStringLiteral("pinned_conv:") + id;
}
QString chatDraftKey(const QString &id)
{
    return QStringLiteral("chatDraft:") + id;
}
QString chatBurnTtlKey(const QString &id)
{
    return QStringLiteral("chatBurnTtl:") + id;
}
QString slowModeLastSentKey(const QString &id)
{
    return QStringLiteral("SlowModeLastSent:") + id;
}
QString topNewsKey(const QString &key)
{
    return QStringLiteral("topNews:") + key;
}
QString userAvatarPathKey(const QString &url)
{
    return QStringLiteral("userAvatarPath:") + url;
}
QString previewImagePathKey(const QString &url)
{
    return QStringLiteral("previewImagePath:") + url;
}
QString transcodeVideoKey(const QString &path)
{
    return QStringLiteral("transcodeVideo:") + path;
}
QString thumbnailOfVideoKey(const QString &path)
{
    return QStringLiteral("thumbnailOfVideo:") + path;
}

// Exact match against the six security key names; dropWrongKind never deletes these.
bool isSecurityKey(const QString &key)
{
    for (const char *k : {pinHash, duressPin, biometricEnabled, autoLockDurationMinutes,
             manuallyLocked, lastUnlockTimeMs}) {
        if (key == QLatin1String(k))
            return true;
    }
    return false;
}

} // namespace KVKeys

namespace KVDetail {

// A synchronous single read with three outcomes. A nonzero answer code or any exception means
// unreadable, a zero code with no data means absent, and anything else returns the data as the
// value. Only the key is logged.
RawRead rawGet(Store store, const QString &key)
{
    const QString method = methodOf(store, CoreMethod::Kv::get, CoreMethod::PublicKv::get);
    try {
        const Json answer = handler().callFunc(method, encode(keyParams(key)));
        const KVResult r = KVResult::fromJson(answer, RespConvert::json);
        if (r.code != 0) {
            qCDebug(lcKv).noquote() << "[KVstore] get failed key=" << key << "code=" << r.code;
            return {RawRead::State::unreadable, Json()};
        }
        if (!r.data)
            return {RawRead::State::absent, Json()};
        qCDebug(lcKv).noquote() << "[KVstore] hit key=" << key;
        return {RawRead::State::value, *r.data};
    } catch (const std::exception &e) {
        qCDebug(lcKv).noquote() << "[KVstore] get failed key=" << key << e.what();
        return {RawRead::State::unreadable, Json()};
    }
}

// Logs the conversion error for key. For ordinary keys the value is then deleted from the store it
// was read from, while security keys are only logged.
void dropWrongKind(Store store, const QString &key, const char *error)
{
    qCDebug(lcKv).noquote() << "❌ KV Parse Error [key:" << key << "]:" << error;
    if (KVKeys::isSecurityKey(key))
        return;
    // Not awaited: the task runs to completion on its own.
    if (store == Store::account)
        KVStore::del(key);
    else
        KVStorePublic::del(key);
}

} // namespace KVDetail

// --- KVStore ---

QCoro::Task<KVResult> KVStore::set(
    QString key, Json value, std::optional<std::chrono::milliseconds> ttl)
{
    // duration_cast truncates: 1500 ms gives 1 s, and anything under one second gives 0, the same
    // as no ttl.
    const qint64 seconds = ttl ? std::chrono::duration_cast<std::chrono::seconds>(*ttl).count() : 0;
    return write(Store::account, std::move(key), std::move(value), seconds);
}

QCoro::Task<KVResult> KVStore::del(QString key)
{
    return remove(Store::account, std::move(key));
}

// Keys are read as given, with no prefix. The result of readBatch is ignored here, so a failed
// read and an empty list both give an empty hash.
QHash<QString, Json> KVStore::getBatch(const QStringList &keys)
{
    QHash<QString, Json> out;
    readBatch(
        QStringView(), keys, [&out](qsizetype n) { out.reserve(n); },
        [&out](QString key, Json &value) { out.insert(std::move(key), std::move(value)); });
    return out;
}

QCoro::Task<KVResult> KVStore::compact()
{
    return compactStore(Store::account);
}

bool KVStore::isConversationMuted(const QString &conversationId)
{
    // When get returns no value the conversation counts as not muted.
    return get(KVKeys::mutedConvKey(conversationId), asBool).value_or(false);
}

ConversationFlagEvents &ConversationFlagEvents::instance()
{
    // A function-local static gives one shared signal source, created on first use.
    static ConversationFlagEvents events;
    return events;
}

QCoro::Task<KVResult> KVStore::setConversationMuted(QString conversationId, bool muted)
{
    // Muting stores true and unmuting deletes the key instead of storing false. The signal is
    // emitted only when the answer code is 0.
    const QString key = KVKeys::mutedConvKey(conversationId);
    // A named task: GCC 12 ends a temporary awaited in place before the coroutine resumes.
    QCoro::Task<KVResult> writing = muted ? set(key, true) : del(key);
    KVResult r = co_await writing;
    if (r.code == 0)
        emit ConversationFlagEvents::instance().mutedChanged(conversationId, muted);
    co_return r;
}

QCoro::Task<KVResult> KVStore::setConversationPinned(QString conversationId, bool pinned)
{
    // Same shape as setConversationMuted: pinning stores true, unpinning deletes, and the signal
    // follows only a code of 0.
    const QString key = KVKeys::pinnedConvKey(conversationId);
    // A named task: GCC 12 ends a temporary awaited in place before the coroutine resumes.
    QCoro::Task<KVResult> writing = pinned ? set(key, true) : del(key);
    KVResult r = co_await writing;
    if (r.code == 0)
        emit ConversationFlagEvents::instance().pinnedChanged(conversationId, pinned);
    co_return r;
}

QHash<QString, bool> KVStore::getPinnedFlags(const QStringList &conversationIds, bool *ok)
{
    // The empty id yields the bare pinned_conv: prefix, which batchParams puts in front of every
    // id.
    return trueFlags(KVKeys::pinnedConvKey(QString()), conversationIds, ok);
}

QHash<QString, bool> KVStore::getMutedFlags(const QStringList &conversationIds, bool *ok)
{
    // The bare muted_conv: prefix is put in front of every id, as in getPinnedFlags.
    return trueFlags(KVKeys::mutedConvKey(QString()), conversationIds, ok);
}

QString KVStore::getChatDraft(const QString &conversationId)
{
    return get(KVKeys::chatDraftKey(conversationId), asText).value_or(QString());
}

QCoro::Task<KVResult> KVStore::setChatDraft(QString conversationId, QString text)
{
    // Drafts are written with the chatDraftTtl time limit, so they expire on their own.
    return set(KVKeys::chatDraftKey(conversationId), text.toStdString(), chatDraftTtl);
}

QCoro::Task<KVResult> KVStore::deleteChatDraft(QString conversationId)
{
    return del(KVKeys::chatDraftKey(conversationId));
}

qint64 KVStore::getChatBurnTtl(const QString &conversationId)
{
    // 0 is returned when no value is read.
    return get(KVKeys::chatBurnTtlKey(conversationId), asInt).value_or(0);
}

QCoro::Task<KVResult> KVStore::setChatBurnTtl(QString conversationId, qint64 seconds)
{
    return set(KVKeys::chatBurnTtlKey(conversationId), seconds);
}

qint64 KVStore::getSlowModeLastSent(const QString &groupId)
{
    return get(KVKeys::slowModeLastSentKey(groupId), asInt).value_or(0);
}

QCoro::Task<KVResult> KVStore::setSlowModeLastSent(QString groupId, qint64 epochSeconds)
{
    return set(KVKeys::slowModeLastSentKey(groupId), epochSeconds);
}

bool KVStore::isTopNewsClosed(const QString &announcementKey)
{
    return get(KVKeys::topNewsKey(announcementKey), asBool).value_or(false);
}

QCoro::Task<KVResult> KVStore::closeTopNews(QString announcementKey, qint64 closeDays)
{
    std::optional<std::chrono::milliseconds> ttl;
    // A closeDays of 0 or less stores the flag with no time limit. 3 days gives 72 h, which write
    // receives as 259200 s.
    if (closeDays > 0)
        ttl = std::chrono::hours(24) * closeDays;
    return set(KVKeys::topNewsKey(announcementKey), true, ttl);
}

bool KVStore::getNotificationsEnabled()
{
    // The notification and call switches below all default to on when get returns no value.
    return accountBool("notificationsEnabled", true);
}
QCoro::Task<KVResult> KVStore::setNotificationsEnabled(bool on)
{
    return setAccountBool("notificationsEnabled", on);
}
bool KVStore::getPrivateNotifications()
{
    return accountBool("privateNotifications", true);
}
QCoro::Task<KVResult> KVStore::setPrivateNotifications(bool on)
{
    return setAccountBool("privateNotifications", on);
}
bool KVStore::getGroupNotifications()
{
    return accountBool("groupNotifications", true);
}
QCoro::Task<KVResult> KVStore::setGroupNotifications(bool on)
{
    return setAccountBool("groupNotifications", on);
}
bool KVStore::getNotificationSound()
{
    return accountBool("notificationSound", true);
}
QCoro::Task<KVResult> KVStore::setNotificationSound(bool on)
{
    return setAccountBool("notificationSound", on);
}
bool KVStore::getNotificationVibration()
{
    return accountBool("notificationVibration", true);
}
QCoro::Task<KVResult> KVStore::setNotificationVibration(bool on)
{
    return setAccountBool("notificationVibration", on);
}
bool KVStore::getNotificationPreview()
{
    return accountBool("notificationPreview", true);
}
QCoro::Task<KVResult> KVStore::setNotificationPreview(bool on)
{
    return setAccountBool("notificationPreview", on);
}
bool KVStore::getCallRingtone()
{
    return accountBool("callRingtone", true);
}
QCoro::Task<KVResult> KVStore::setCallRingtone(bool on)
{
    return setAccountBool("callRingtone", on);
}
bool KVStore::getCallVibration()
{
    return accountBool("callVibration", true);
}
QCoro::Task<KVResult> KVStore::setCallVibration(bool on)
{
    return setAccountBool("callVibration", on);
}

bool KVStore::isLinkPreviewEnabled()
{
    // Stored as an integer, not a bool. Only an explicit 0 disables previews; absence or any other
    // number means enabled.
    const auto v = get(QStringLiteral("setting:link_preview_enabled"), asInt);
    return !(v && *v == 0);
}

QCoro::Task<KVResult> KVStore::setLinkPreviewEnabled(bool on)
{
    return set(QStringLiteral("setting:link_preview_enabled"), on ? 1 : 0);
}

std::optional<QString> KVStore::getVoiceRecorderEffect()
{
    return get(QStringLiteral("voiceRecorderEffect"), asText);
}

QCoro::Task<KVResult> KVStore::setVoiceRecorderEffect(QString effect)
{
    return set(QStringLiteral("voiceRecorderEffect"), effect.toStdString());
}

std::optional<QString> KVStore::getDefaultFriendMessage()
{
    return get(QStringLiteral("defaultFriendMessage"), asText);
}

std::optional<QString> KVStore::getTranscodedVideo(const QString &videoAssetPath)
{
    return get(KVKeys::transcodeVideoKey(videoAssetPath), asText);
}

QCoro::Task<KVResult> KVStore::setTranscodedVideo(QString videoAssetPath, QString outputPath)
{
    return set(KVKeys::transcodeVideoKey(videoAssetPath), outputPath.toStdString());
}

QCoro::Task<KVResult> KVStore::setThumbnailOfVideo(QString videoPath, QString thumbnailPath)
{
    return set(KVKeys::thumbnailOfVideoKey(videoPath), thumbnailPath.toStdString());
}

KVRead<QString> KVStore::getPinHash()
{
    // Security settings go through read and return KVRead instead of the optional that get
    // returns.
    return read(QLatin1String(KVKeys::pinHash), asText);
}
QCoro::Task<KVResult> KVStore::setPinHash(QString hash)
{
    return set(QLatin1String(KVKeys::pinHash), hash.toStdString());
}
QCoro::Task<KVResult> KVStore::deletePinHash()
{
    return del(QLatin1String(KVKeys::pinHash));
}
KVRead<QString> KVStore::getDuressPin()
{
    return read(QLatin1String(KVKeys::duressPin), asText);
}
QCoro::Task<KVResult> KVStore::setDuressPin(QString hash)
{
    return set(QLatin1String(KVKeys::duressPin), hash.toStdString());
}
QCoro::Task<KVResult> KVStore::deleteDuressPin()
{
    return del(QLatin1String(KVKeys::duressPin));
}
KVRead<bool> KVStore::getBiometricEnabled()
{
    return read(QLatin1String(KVKeys::biometricEnabled), asBool);
}
QCoro::Task<KVResult> KVStore::setBiometricEnabled(bool on)
{
    return set(QLatin1String(KVKeys::biometricEnabled), on);
}
KVRead<qint64> KVStore::getAutoLockDurationMinutes()
{
    return read(QLatin1String(KVKeys::autoLockDurationMinutes), asInt);
}
QCoro::Task<KVResult> KVStore::setAutoLockDurationMinutes(qint64 minutes)
{
    return set(QLatin1String(KVKeys::autoLockDurationMinutes), minutes);
}
KVRead<bool> KVStore::getManuallyLocked()
{
    return read(QLatin1String(KVKeys::manuallyLocked), asBool);
}
QCoro::Task<KVResult> KVStore::setManuallyLocked(bool locked)
{
    return set(QLatin1String(KVKeys::manuallyLocked), locked);
}
KVRead<qint64> KVStore::getLastUnlockTimeMs()
{
    return read(QLatin1String(KVKeys::lastUnlockTimeMs), asInt);
}
QCoro::Task<KVResult> KVStore::setLastUnlockTimeMs(qint64 ms)
{
    return set(QLatin1String(KVKeys::lastUnlockTimeMs), ms);
}

// --- KVStorePublic ---

QCoro::Task<KVResult> KVStorePublic::set(QString key, Json value)
{
    // The public store takes no time limit, so 0 is passed, as for a KVStore write without a ttl.
    return write(Store::publicStore, std::move(key), std::move(value), 0);
}

QCoro::Task<KVResult> KVStorePublic::del(QString key)
{
    return remove(Store::publicStore, std::move(key));
}

QCoro::Task<KVResult> KVStorePublic::compact()
{
    return compactStore(Store::publicStore);
}

KVStorePublic::ThemeMode KVStorePublic::getThemeMode()
{
    // 1 reads as dark and 2 as light; 0, no value, or any other number mean system.
    switch (get(QStringLiteral("themeMode"), asInt).value_or(0)) {
    case 1:
        return ThemeMode::dark;
    case 2:
        return ThemeMode::light;
    default:
        return ThemeMode::system;
    }
}

QCoro::Task<KVResult> KVStorePublic::setThemeMode(ThemeMode mode)
{
    return set(QStringLiteral("themeMode"), static_cast<int>(mode));
}

std::optional<QString> KVStorePublic::getLanguage()
{
    auto v = get(QStringLiteral("language"), asText);
    // An empty stored text reads as no language, so setLanguage(nullopt), which stores "", reads
    // back as nullopt.
    if (!v || v->isEmpty())
        return std::nullopt;
    return v;
}

QCoro::Task<KVResult> KVStorePublic::setLanguage(std::optional<QString> languageCode)
{
    return set(QStringLiteral("language"), languageCode.value_or(QString()).toStdString());
}

std::optional<bool> KVStorePublic::getDesktopThreeColumnLayout()
{
    return get(QStringLiteral("desktopThreeColumnLayout"), asBool);
}

QCoro::Task<KVResult> KVStorePublic::setDesktopThreeColumnLayout(bool wanted)
{
    return set(QStringLiteral("desktopThreeColumnLayout"), wanted);
}

std::optional<QString> KVStorePublic::getUserAvatarPath(const QString &avatarUrl)
{
    return get(KVKeys::userAvatarPathKey(avatarUrl), asText);
}

std::optional<QString> KVStorePublic::getPreviewImagePath(const QString &imageUrl)
{
    return get(KVKeys::previewImagePathKey(imageUrl), asText);
}

// --- ICE settings of calls ---

namespace {

QStringList asTextList(const Json &v)
{
    // Strict: a value that is not an array, or any item that is not a string, throws RecordError
    // for the whole list.
    if (!v.is_array())
        throw RecordError("not a list");
    QStringList out;
    for (const Json &item : v) {
        if (!item.is_string())
            throw RecordError("a list item is not a text");
        out.append(QString::fromStdString(item.get<std::string>()));
    }
    return out;
}

Json textListJson(const QStringList &items)
{
    Json out = Json::array();
    for (const QString &item : items)
        out.push_back(item.toStdString());
    return out;
}

} // namespace

QStringList KVStorePublic::getCallIceServers()
{
    // When get returns no value the result is an empty list.
    return get<QStringList>(QStringLiteral("callIceServers"), asTextList).value_or(QStringList());
}

QCoro::Task<KVResult> KVStorePublic::setCallIceServers(QStringList urls)
{
    // Stored as a JSON array of strings, the shape asTextList reads back.
    return set(QStringLiteral("callIceServers"), textListJson(urls));
}

QStringList KVStorePublic::getCallIceAddresses()
{
    return get<QStringList>(QStringLiteral("callIceAddresses"), asTextList).value_or(QStringList());
}

QCoro::Task<KVResult> KVStorePublic::setCallIceAddresses(QStringList addresses)
{
    return set(QStringLiteral("callIceAddresses"), textListJson(addresses));
}
