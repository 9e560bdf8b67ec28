#include "libso/KVStore.h"

#include "libso/Handler.h"
#include "libso/HandlerAsync.h"

#include <QLoggingCategory>

#include <limits>

// Keys only, never values: values include PIN hashes and drafts.
Q_LOGGING_CATEGORY(lcKv, "quillmere.kv", QtWarningMsg)

namespace {

using KVDetail::Store;

QString methodOf(Store store, const char *op)
{
    return QLatin1String(store == Store::account ? "kv." : "public.kv.") + QLatin1String(op);
}

QString encode(const Json &params)
{
    return QString::fromStdString(params.dump(-1, ' ', false, Json::error_handler_t::replace));
}

Json keyParams(const QString &key)
{
    Json p = Json::object();
    p["key"] = key.toStdString();
    return p;
}

// The code and message of an answer; its data is dropped.
KVResult toResult(const Json &answer, const QString &method)
{
    try {
        KVResult r = KVResult::fromJson(answer, RespConvert::json);
        r.data.reset();
        return r;
    } catch (const RecordError &) {
        return KVResult::failure(
            KVResult::bridgeFailureCode, QStringLiteral("Invalid response format: ") + method);
    }
}

QCoro::Task<KVResult> write(Store store, QString key, Json value, qint64 ttlSeconds)
{
    Json params = Json::object();
    params["key"] = key.toStdString();
    params["value"] = std::move(value);
    params["ttl_seconds"] = ttlSeconds;
    const QString method = methodOf(store, "set");
    const Json answer = co_await HandlerAsync::callAsync(method, encode(params));
    KVResult r = toResult(answer, method);
    qCDebug(lcKv).noquote() << "[KVstore] set key=" << key << "code=" << r.code;
    co_return r;
}

QCoro::Task<KVResult> remove(Store store, QString key)
{
    const QString method = methodOf(store, "del");
    const Json answer = co_await HandlerAsync::callAsync(method, encode(keyParams(key)));
    KVResult r = toResult(answer, method);
    qCDebug(lcKv).noquote() << "[KVstore] del key=" << key << "code=" << r.code;
    co_return r;
}

QCoro::Task<KVResult> compactStore(Store store)
{
    const QString method = methodOf(store, "compact");
    const Json answer = co_await HandlerAsync::callAsync(method, QString());
    co_return toResult(answer, method);
}

bool isTrue(const Json &v)
{
    return v.is_boolean() && v.get<bool>();
}

QHash<QString, bool> trueFlags(const QStringList &keys)
{
    QHash<QString, bool> out;
    const QHash<QString, Json> values = KVStore::getBatch(keys);
    for (auto it = values.begin(); it != values.end(); ++it)
        out.insert(it.key(), isTrue(it.value()));
    return out;
}

const std::function<bool(const Json &)> asBool = KVConvert::boolean;
const std::function<qint64(const Json &)> asInt = KVConvert::integer;
const std::function<QString(const Json &)> asText = KVConvert::text;

bool accountBool(const char *key, bool def)
{
    return KVStore::get(QLatin1String(key), asBool).value_or(def);
}

QCoro::Task<KVResult> setAccountBool(const char *key, bool on)
{
    return KVStore::set(QLatin1String(key), on);
}

} // namespace

namespace KVConvert {

bool boolean(const Json &v)
{
    if (!v.is_boolean())
        throw RecordError("value is not a boolean");
    return v.get<bool>();
}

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
    return QString::fromStdString(v.get_ref<const std::string &>());
}

} // namespace KVConvert

namespace KVKeys {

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

RawRead rawGet(Store store, const QString &key)
{
    const QString method = methodOf(store, "get");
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
    const qint64 seconds = ttl ? std::chrono::duration_cast<std::chrono::seconds>(*ttl).count() : 0;
    return write(Store::account, std::move(key), std::move(value), seconds);
}

QCoro::Task<KVResult> KVStore::del(QString key)
{
    return remove(Store::account, std::move(key));
}

QHash<QString, Json> KVStore::getBatch(const QStringList &keys)
{
    QHash<QString, Json> out;
    if (keys.isEmpty())
        return out;
    Json params = Json::object();
    Json list = Json::array();
    for (const QString &k : keys)
        list.push_back(k.toStdString());
    params["keys"] = std::move(list);
    try {
        const Json answer = handler().callFunc(QStringLiteral("kv.getBatch"), encode(params));
        const auto data = answer.is_object() ? answer.find("data") : answer.end();
        if (answer.is_object() && data != answer.end() && data->is_object()) {
            for (const auto &[k, v] : data->items())
                out.insert(QString::fromStdString(k), v);
        }
    } catch (const std::exception &e) {
        qCDebug(lcKv).noquote() << "[KVstore] getBatch failed:" << e.what();
    }
    return out;
}

QCoro::Task<KVResult> KVStore::compact()
{
    return compactStore(Store::account);
}

bool KVStore::isConversationMuted(const QString &conversationId)
{
    return get(KVKeys::mutedConvKey(conversationId), asBool).value_or(false);
}

QCoro::Task<KVResult> KVStore::setConversationMuted(QString conversationId, bool muted)
{
    const QString key = KVKeys::mutedConvKey(conversationId);
    return muted ? set(key, true) : del(key);
}

QCoro::Task<KVResult> KVStore::setConversationPinned(QString conversationId, bool pinned)
{
    const QString key = KVKeys::pinnedConvKey(conversationId);
    return pinned ? set(key, true) : del(key);
}

QHash<QString, bool> KVStore::getPinnedFlags(const QStringList &conversationIds)
{
    QStringList keys;
    keys.reserve(conversationIds.size());
    for (const QString &id : conversationIds)
        keys.append(KVKeys::pinnedConvKey(id));
    return trueFlags(keys);
}

QHash<QString, bool> KVStore::getMutedFlags(const QStringList &conversationIds)
{
    QStringList keys;
    keys.reserve(conversationIds.size());
    for (const QString &id : conversationIds)
        keys.append(KVKeys::mutedConvKey(id));
    return trueFlags(keys);
}

QString KVStore::getChatDraft(const QString &conversationId)
{
    return get(KVKeys::chatDraftKey(conversationId), asText).value_or(QString());
}

QCoro::Task<KVResult> KVStore::setChatDraft(QString conversationId, QString text)
{
    return set(KVKeys::chatDraftKey(conversationId), text.toStdString(), chatDraftTtl);
}

QCoro::Task<KVResult> KVStore::deleteChatDraft(QString conversationId)
{
    return del(KVKeys::chatDraftKey(conversationId));
}

qint64 KVStore::getChatBurnTtl(const QString &conversationId)
{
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
    if (closeDays > 0)
        ttl = std::chrono::hours(24) * closeDays;
    return set(KVKeys::topNewsKey(announcementKey), true, ttl);
}

bool KVStore::getNotificationsEnabled()
{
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
