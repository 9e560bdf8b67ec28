#pragma once

#include "common/Json.h"
#include "common/RecordError.h"
#include "libso/RespData.h"

#include <QHash>
#include <QObject>
#include <QString>
#include <QStringList>

#include <qcoro/qcorotask.h>

#include <chrono>
#include <functional>
#include <optional>

// The outcome of reading a key when the caller must tell a missing key from a
// read that failed (the app lock's keys): absent, a value, or unreadable (the
// core answered with an error, the bridge failed, or the stored value has the
// wrong kind).
template<typename T> class KVRead
{
public:
    enum class State { absent, value, unreadable };

    static KVRead absent() { return KVRead(State::absent, std::nullopt); }
    static KVRead of(T v) { return KVRead(State::value, std::move(v)); }
    static KVRead unreadable() { return KVRead(State::unreadable, std::nullopt); }

    State state() const { return _state; }
    bool isAbsent() const { return _state == State::absent; }
    bool hasValue() const { return _state == State::value; }
    bool isUnreadable() const { return _state == State::unreadable; }
    // Only when hasValue().
    const T &value() const { return *_value; }
    // The value, or def when absent or unreadable.
    T valueOr(T def) const { return _value ? *_value : std::move(def); }

    bool operator==(const KVRead &) const = default;

private:
    KVRead(State s, std::optional<T> v) : _state(s), _value(std::move(v)) { }
    State _state;
    std::optional<T> _value;
};

// Kind checks for get(): each throws RecordError for any other JSON kind.
namespace KVConvert {
bool boolean(const Json &v);
qint64 integer(const Json &v);
QString text(const Json &v);
} // namespace KVConvert

// The answer of a write, deletion or compaction: code and message, no data.
using KVResult = RespData<Json>;

// Key builders: the prefix followed directly by the identifier.
namespace KVKeys {
QString mutedConvKey(const QString &conversationId);
QString pinnedConvKey(const QString &conversationId);
QString chatDraftKey(const QString &conversationId);
QString chatBurnTtlKey(const QString &conversationId);
QString slowModeLastSentKey(const QString &groupId);
QString topNewsKey(const QString &announcementKey);
QString userAvatarPathKey(const QString &avatarUrl);
QString previewImagePathKey(const QString &imageUrl);
QString transcodeVideoKey(const QString &videoAssetPath);
QString thumbnailOfVideoKey(const QString &videoPath);

// The keys of the app lock. A read of one of them never deletes it.
inline constexpr const char *pinHash = "pinHash";
inline constexpr const char *duressPin = "duressPin";
inline constexpr const char *biometricEnabled = "biometricEnabled";
inline constexpr const char *autoLockDurationMinutes = "autoLockDurationMinutes";
inline constexpr const char *manuallyLocked = "manuallyLocked";
inline constexpr const char *lastUnlockTimeMs = "lastUnlockTimeMs";
bool isSecurityKey(const QString &key);
} // namespace KVKeys

// A conversation's pinned or muted flag that this client stored: the writes of
// KVStore::setConversationPinned and setConversationMuted that the core took.
// Views that keep the flags follow them here instead of reading them again.
class ConversationFlagEvents : public QObject
{
    Q_OBJECT
public:
    static ConversationFlagEvents &instance();

signals:
    void pinnedChanged(const QString &conversationId, bool pinned);
    void mutedChanged(const QString &conversationId, bool muted);

private:
    ConversationFlagEvents() = default;
};

// The signed-in account's key-value store ("kv." methods). Reads are
// synchronous core calls; writes, deletions and compaction are asynchronous
// (5 s time-out) and answer a KVResult that callers may await or drop. A
// dropped task still runs to completion.
class KVStore
{
public:
    KVStore() = delete;

    // --- raw operations ---

    // The converted value, or nullopt when the key is absent, the answer is an
    // error or the bridge fails. A value the conversion rejects is deleted
    // (not awaited) unless it is a security key, and nullopt is answered.
    template<typename T>
    static std::optional<T> get(
        const QString &key, const std::function<T(const Json &)> &conversion);
    // Tells absent from unreadable and never deletes.
    template<typename T>
    static KVRead<T> read(const QString &key, const std::function<T(const Json &)> &conversion);

    // ttl: whole seconds are sent (fractions dropped); none means no expiry.
    static QCoro::Task<KVResult> set(
        QString key, Json value, std::optional<std::chrono::milliseconds> ttl = {});
    static QCoro::Task<KVResult> del(QString key);
    // Every key the core holds of the given ones, with its value; an empty
    // list makes no call. Never fails: a failed read is an empty map.
    static QHash<QString, Json> getBatch(const QStringList &keys);
    static QCoro::Task<KVResult> compact();

    // --- per-conversation flags ---

    static bool isConversationMuted(const QString &conversationId);
    // true writes true without expiry; false deletes the key. A write the core
    // took is told through ConversationFlagEvents.
    static QCoro::Task<KVResult> setConversationMuted(QString conversationId, bool muted);
    static QCoro::Task<KVResult> setConversationPinned(QString conversationId, bool pinned);
    // Full key (prefix included) -> whether its value is true, for every key the core returned.
    // A failed read is an empty map; ok, when given, tells it from a read that found nothing.
    static QHash<QString, bool> getPinnedFlags(const QStringList &conversationIds, bool *ok = nullptr);
    static QHash<QString, bool> getMutedFlags(const QStringList &conversationIds, bool *ok = nullptr);

    // Unsent input, kept 30 days and renewed by every write.
    static constexpr std::chrono::seconds chatDraftTtl {2592000};
    static QString getChatDraft(const QString &conversationId);
    static QCoro::Task<KVResult> setChatDraft(QString conversationId, QString text);
    static QCoro::Task<KVResult> deleteChatDraft(QString conversationId);

    // Seconds of the burn-after-reading timer; 0 = off.
    static qint64 getChatBurnTtl(const QString &conversationId);
    static QCoro::Task<KVResult> setChatBurnTtl(QString conversationId, qint64 seconds);

    // Seconds since the epoch of the user's last send in a slow-mode group; 0 = none.
    static qint64 getSlowModeLastSent(const QString &groupId);
    static QCoro::Task<KVResult> setSlowModeLastSent(QString groupId, qint64 epochSeconds);

    // An announcement whose key reads true is hidden.
    static bool isTopNewsClosed(const QString &announcementKey);
    // Hides it for closeDays days; 0 hides it for good.
    static QCoro::Task<KVResult> closeTopNews(QString announcementKey, qint64 closeDays);

    // --- notification and call settings (each true when absent) ---

    static bool getNotificationsEnabled();
    static QCoro::Task<KVResult> setNotificationsEnabled(bool on);
    static bool getPrivateNotifications();
    static QCoro::Task<KVResult> setPrivateNotifications(bool on);
    static bool getGroupNotifications();
    static QCoro::Task<KVResult> setGroupNotifications(bool on);
    static bool getNotificationSound();
    static QCoro::Task<KVResult> setNotificationSound(bool on);
    static bool getNotificationVibration();
    static QCoro::Task<KVResult> setNotificationVibration(bool on);
    static bool getNotificationPreview();
    static QCoro::Task<KVResult> setNotificationPreview(bool on);
    static bool getCallRingtone();
    static QCoro::Task<KVResult> setCallRingtone(bool on);
    static bool getCallVibration();
    static QCoro::Task<KVResult> setCallVibration(bool on);

    // On unless the stored value is exactly the integer 0.
    static bool isLinkPreviewEnabled();
    // Writes 1 or 0.
    static QCoro::Task<KVResult> setLinkPreviewEnabled(bool on);

    // --- media and friends ---

    // Name of the last chosen voice effect; nullopt = the unaltered voice.
    static std::optional<QString> getVoiceRecorderEffect();
    static QCoro::Task<KVResult> setVoiceRecorderEffect(QString effect);
    // The greeting of a friend request; nullopt = the caller's localized default.
    static std::optional<QString> getDefaultFriendMessage();
    // Path of the compressed (or final) file of a video asset; nullopt = not yet compressed.
    static std::optional<QString> getTranscodedVideo(const QString &videoAssetPath);
    static QCoro::Task<KVResult> setTranscodedVideo(QString videoAssetPath, QString outputPath);
    static QCoro::Task<KVResult> setThumbnailOfVideo(QString videoPath, QString thumbnailPath);

    // --- the app lock: reads tell absent from unreadable, never delete ---

    static KVRead<QString> getPinHash();
    static QCoro::Task<KVResult> setPinHash(QString hash);
    static QCoro::Task<KVResult> deletePinHash();
    static KVRead<QString> getDuressPin();
    static QCoro::Task<KVResult> setDuressPin(QString hash);
    static QCoro::Task<KVResult> deleteDuressPin();
    // Default when absent: false.
    static KVRead<bool> getBiometricEnabled();
    static QCoro::Task<KVResult> setBiometricEnabled(bool on);
    // Minutes; -1 and 0 have special meanings for the lock. Default when absent: 5.
    static constexpr qint64 defaultAutoLockDurationMinutes = 5;
    static KVRead<qint64> getAutoLockDurationMinutes();
    static QCoro::Task<KVResult> setAutoLockDurationMinutes(qint64 minutes);
    // Default when absent: false.
    static KVRead<bool> getManuallyLocked();
    static QCoro::Task<KVResult> setManuallyLocked(bool locked);
    // Milliseconds since the epoch of the last unlock. Default when absent: 0.
    static KVRead<qint64> getLastUnlockTimeMs();
    static QCoro::Task<KVResult> setLastUnlockTimeMs(qint64 ms);
};

// The account-independent store ("public.kv." methods); usable right after the
// core's public initialisation. It never sets a time to live and has no batch read.
class KVStorePublic
{
public:
    KVStorePublic() = delete;

    template<typename T>
    static std::optional<T> get(
        const QString &key, const std::function<T(const Json &)> &conversion);
    static QCoro::Task<KVResult> set(QString key, Json value);
    static QCoro::Task<KVResult> del(QString key);
    static QCoro::Task<KVResult> compact();

    enum class ThemeMode { system = 0, dark = 1, light = 2 };
    // 1 dark, 2 light, anything else (absent included) follows the system.
    static ThemeMode getThemeMode();
    static QCoro::Task<KVResult> setThemeMode(ThemeMode mode);

    // nullopt (absent or empty) follows the system.
    static std::optional<QString> getLanguage();
    // nullopt writes the empty text.
    static QCoro::Task<KVResult> setLanguage(std::optional<QString> languageCode);

    // nullopt when absent or not a boolean.
    static std::optional<bool> getDesktopThreeColumnLayout();
    static QCoro::Task<KVResult> setDesktopThreeColumnLayout(bool wanted);

    // Local paths the core stored after downloading; nullopt = not downloaded yet.
    static std::optional<QString> getUserAvatarPath(const QString &avatarUrl);
    static std::optional<QString> getPreviewImagePath(const QString &imageUrl);

    // ICE of new calls (lists of texts; empty when absent or not a list of texts): the server
    // addresses, and the local addresses ICE may use. Callers check the entries.
    static QStringList getCallIceServers();
    static QCoro::Task<KVResult> setCallIceServers(QStringList urls);
    static QStringList getCallIceAddresses();
    static QCoro::Task<KVResult> setCallIceAddresses(QStringList addresses);
};

// --- implementation of the templates ---

namespace KVDetail {

enum class Store { account, publicStore };

// The raw synchronous read: state absent (no data), value (the stored JSON)
// or unreadable (error code or bridge failure).
struct RawRead
{
    enum class State { absent, value, unreadable } state;
    Json value;
};
RawRead rawGet(Store store, const QString &key);
// Starts the deletion of a value of the wrong kind without waiting; never for
// a security key.
void dropWrongKind(Store store, const QString &key, const char *error);
// The parameters of "kv.getBatch" for the keys prefix + id, one per id, in the
// text Json::dump gives for {"keys": [...]}.
QString batchParams(QStringView prefix, const QStringList &ids);

template<typename T>
KVRead<T> convert(Store store, const QString &key, const std::function<T(const Json &)> &conversion,
    bool deleteWrongKind)
{
    const RawRead raw = rawGet(store, key);
    if (raw.state == RawRead::State::absent)
        return KVRead<T>::absent();
    if (raw.state == RawRead::State::unreadable)
        return KVRead<T>::unreadable();
    try {
        return KVRead<T>::of(conversion(raw.value));
    } catch (const RecordError &e) {
        if (deleteWrongKind)
            dropWrongKind(store, key, e.what());
        return KVRead<T>::unreadable();
    }
}

} // namespace KVDetail

template<typename T>
std::optional<T> KVStore::get(const QString &key, const std::function<T(const Json &)> &conversion)
{
    const auto r = KVDetail::convert<T>(KVDetail::Store::account, key, conversion, true);
    return r.hasValue() ? std::optional<T>(r.value()) : std::nullopt;
}

template<typename T>
KVRead<T> KVStore::read(const QString &key, const std::function<T(const Json &)> &conversion)
{
    return KVDetail::convert<T>(KVDetail::Store::account, key, conversion, false);
}

template<typename T>
std::optional<T> KVStorePublic::get(
    const QString &key, const std::function<T(const Json &)> &conversion)
{
    const auto r = KVDetail::convert<T>(KVDetail::Store::publicStore, key, conversion, true);
    return r.hasValue() ? std::optional<T>(r.value()) : std::nullopt;
}
