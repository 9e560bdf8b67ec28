/*
 * Implements the app lock and the account wipe. The identity entry goes straight to SecureStorage,
 * PINs are hashed and checked with libsodium's Argon2id string functions, and the lock settings
 * are read and written through KVStore. Each hashing entry point first passes through sodiumReady,
 * so libsodium is initialised before use. A successful verifyPin or verifyDuressPin can start a
 * rewrite of an outdated hash in the key it was read from. shouldLock combines the stored PIN, the
 * manual lock, the auto-lock duration, the last unlock time and unlockedInForeground; markUnlocked
 * and lockNow set that flag before their writes.
 */
#include "services/AuthService.h"
#include "common/Clock.h"

#include "models/Global.h"
#include "libso/HandlerAsync.h"
#include "libso/RespData.h"
#include "libso/api/System.h"

#include <QDateTime>
#include <QLoggingCategory>

#include <sodium.h>

#include <limits>

Q_LOGGING_CATEGORY(lcAuth, "quillmere.auth", QtWarningMsg)

namespace {

// Argon2id cost of a new PIN hash. A verification takes one such hash, on the
// user-interface thread, so the cost stays at libsodium's interactive level;
// older hashes with other costs still verify and are rewritten.
const unsigned long long pinOpsLimit = crypto_pwhash_OPSLIMIT_INTERACTIVE;
const size_t pinMemLimit = crypto_pwhash_MEMLIMIT_INTERACTIVE;
constexpr char argon2idPrefix[] = "$argon2id$";

bool sodiumReady()
{
    // A function-local static, so sodium_init runs on the first call only and its result is
    // cached. After a failed init, hashPin gives "", verifyPinHash gives false and
    // pinHashNeedsRehash gives false.
    static const bool ready = sodium_init() >= 0;
    return ready;
}

// A stored hash string as libsodium wants it: NUL-terminated and shorter than
// crypto_pwhash_STRBYTES; nullopt for anything that cannot be one of ours.
std::optional<QByteArray> storedHashBytes(const QString &storedHash)
{
    // The size check leaves room for the terminating NUL that QByteArray keeps past size(), so
    // constData() can go to libsodium as a C string of at most crypto_pwhash_STRBYTES bytes.
    QByteArray bytes = storedHash.toUtf8();
    if (bytes.isEmpty() || bytes.size() >= qsizetype(crypto_pwhash_STRBYTES)
        || !bytes.startsWith(argon2idPrefix))
        return std::nullopt;
    return bytes;
}

// Starts a rewrite of a matching hash made with outdated costs; not awaited.
void rehashIfNeeded(const QString &pin, const QString &storedHash, bool duress)
{
    // Runs only after a match, so the plain PIN is known. A failed hashPin leaves the old hash in
    // place, and the returned store write is not awaited, so its outcome is not seen here.
    if (!AuthService::pinHashNeedsRehash(storedHash))
        return;
    const QString fresh = AuthService::hashPin(pin);
    if (fresh.isEmpty())
        return;
    if (duress)
        KVStore::setDuressPin(fresh);
    else
        KVStore::setPinHash(fresh);
}

} // namespace

// --- identity entry ---

QCoro::Task<SecureStorageResult> AuthService::readIdentity()
{
    return SecureStorage::instance().read(QString::fromLatin1(identityKey));
}

QCoro::Task<SecureStorageResult> AuthService::saveIdentity(QString identityJson)
{
    return SecureStorage::instance().write(
        QString::fromLatin1(identityKey), std::move(identityJson));
}

QCoro::Task<SecureStorageResult> AuthService::deleteIdentity()
{
    return SecureStorage::instance().remove(QString::fromLatin1(identityKey));
}

QCoro::Task<AuthService::WipeResult> AuthService::wipeAccount(int timeoutSeconds)
{
    WipeResult result;
    // Zero or negative timeouts become nullopt, which leaves nukeLocalData's own default.
    const std::optional<int> timeout
        = timeoutSeconds > 0 ? std::optional<int>(timeoutSeconds) : std::nullopt;
    // At most two attempts, and the loop stops after the first success. On failure, coreError
    // holds the message of the latest attempt.
    for (int attempt = 0; attempt < 2 && !result.coreWiped; ++attempt) {
        const Json answer = co_await CoreApi::System::nukeLocalData(timeout);
        const RespData<Json> wiped = RespData<Json>::read(answer, RespConvert::json);
        result.coreWiped = wiped.isSuccess();
        if (!result.coreWiped) {
            qCWarning(lcAuth) << "the core's wipe failed, code" << wiped.code;
            result.coreError = wiped.message;
        }
    }
    // A second attempt that succeeds clears the error text left by the first.
    if (result.coreWiped)
        result.coreError.clear();
    // The identity removal runs even when both core wipes failed.
    SecureStorageResult removed = co_await deleteIdentity();
    if (!removed.isOk())
        removed = co_await deleteIdentity();
    result.identityRemoved = removed.isOk();
    if (!result.identityRemoved) {
        qCWarning(lcAuth) << "the identity entry could not be removed";
        result.identityError = removed.errorText;
    } else {
        // The wiped user must not linger into the registration that follows.
        Global::setCurrentUser(std::nullopt);
    }
    co_return result;
}

// --- PIN hashing ---

QString AuthService::hashPin(const QString &pin)
{
    if (!sodiumReady())
        return {};
    QByteArray bytes = pin.toUtf8();
    // libsodium fills out with a NUL-terminated ASCII string, and fromLatin1 reads it up to that
    // NUL.
    char out[crypto_pwhash_STRBYTES];
    const int rc = crypto_pwhash_str_alg(out, bytes.constData(), quint64(bytes.size()), pinOpsLimit,
        pinMemLimit, crypto_pwhash_ALG_ARGON2ID13);
    // On both paths, the UTF-8 copy of the PIN is zeroed before returning. The QString argument
    // itself is not cleared.
    sodium_memzero(bytes.data(), size_t(bytes.size()));
    if (rc != 0) {
        qCDebug(lcAuth) << "[AuthService] PIN hashing failed";
        return {};
    }
    return QString::fromLatin1(out);
}

bool AuthService::verifyPinHash(const QString &pin, const QString &storedHash)
{
    if (!sodiumReady())
        return false;
    const auto stored = storedHashBytes(storedHash);
    if (!stored)
        return false;
    QByteArray bytes = pin.toUtf8();
    // crypto_pwhash_str_verify takes the cost parameters and salt from the stored string, so
    // hashes made with other costs still verify.
    const bool match
        = crypto_pwhash_str_verify(stored->constData(), bytes.constData(), quint64(bytes.size()))
        == 0;
    sodium_memzero(bytes.data(), size_t(bytes.size()));
    return match;
}

bool AuthService::pinHashNeedsRehash(const QString &storedHash)
{
    if (!sodiumReady())
        return false;
    const auto stored = storedHashBytes(storedHash);
    // A string that is not an Argon2id hash counts as needing a rehash. rehashIfNeeded only runs
    // after a match, and such a string never gives one.
    if (!stored)
        return true;
    return crypto_pwhash_str_needs_rehash(stored->constData(), pinOpsLimit, pinMemLimit) != 0;
}

// --- reads ---

bool AuthService::verifyPin(const QString &pin)
{
    const KVRead<QString> stored = KVStore::getPinHash();
    if (!stored.hasValue() || !verifyPinHash(pin, stored.value()))
        return false;
    rehashIfNeeded(pin, stored.value(), false);
    return true;
}

bool AuthService::verifyDuressPin(const QString &pin)
{
    const KVRead<QString> stored = KVStore::getDuressPin();
    if (!stored.hasValue() || !verifyPinHash(pin, stored.value()))
        return false;
    rehashIfNeeded(pin, stored.value(), true);
    return true;
}

bool AuthService::hasPin()
{
    const KVRead<QString> stored = KVStore::getPinHash();
    // Unreadable counts as set: offering "set a PIN" would replace one unchecked.
    return stored.isUnreadable() || (stored.hasValue() && !stored.value().isEmpty());
}

bool AuthService::hasDuressPin()
{
    const KVRead<QString> stored = KVStore::getDuressPin();
    // Follows the same rule as hasPin: an unreadable duress PIN counts as set.
    return stored.isUnreadable() || (stored.hasValue() && !stored.value().isEmpty());
}

bool AuthService::isBiometricEnabled()
{
    return KVStore::getBiometricEnabled().valueOr(false);
}

qint64 AuthService::autoLockDurationMinutes()
{
    return KVStore::getAutoLockDurationMinutes().valueOr(KVStore::defaultAutoLockDurationMinutes);
}

bool AuthService::shouldLock()
{
    const KVRead<QString> pin = KVStore::getPinHash();
    // The checks run in order. An unreadable PIN hash locks, and having no PIN never locks,
    // whatever the later keys hold.
    if (pin.isUnreadable())
        return true;
    if (!pin.hasValue() || pin.value().isEmpty())
        return false;

    const KVRead<bool> manual = KVStore::getManuallyLocked();
    if (manual.isUnreadable() || manual.valueOr(false))
        return true;

    const KVRead<qint64> minutes = KVStore::getAutoLockDurationMinutes();
    if (minutes.isUnreadable())
        return true;
    const qint64 m = minutes.valueOr(KVStore::defaultAutoLockDurationMinutes);
    // -1 never auto-locks. 0 locks whenever the app has not been unlocked since
    // unlockedInForeground was last cleared.
    if (m == -1)
        return false;
    if (m == 0)
        return !unlockedInForeground;

    const KVRead<qint64> last = KVStore::getLastUnlockTimeMs();
    if (last.isUnreadable())
        return true;
    const qint64 t = last.valueOr(0);
    // 0 is what lockNow writes and also the fallback for an absent key; in both cases a fresh
    // unlock is required.
    if (t == 0)
        return true;
    const qint64 now = nowMs();
    if (t > now)
        return true; // a clock set back, or a forged value: the unlock is not trusted
    // Wide arithmetic: neither the difference nor the limit may overflow.
    const __int128 elapsed = __int128(now) - __int128(t);
    // Example: with m = 5 the limit is 300000. An unlock exactly 300000 ms ago gives elapsed ==
    // limit, so no lock; one millisecond more locks.
    const __int128 limit = __int128(m) * 60000;
    return elapsed > limit;
}

// --- writes ---

QCoro::Task<bool> AuthService::setPin(QString pin)
{
    const QString hash = hashPin(pin);
    if (hash.isEmpty())
        co_return false;
    const KVResult r = co_await KVStore::setPinHash(hash);
    co_return r.isSuccess();
}

QCoro::Task<bool> AuthService::changePin(QString oldPin, QString newPin)
{
    if (!verifyPin(oldPin))
        co_return false;
    co_return co_await setPin(std::move(newPin));
}

QCoro::Task<> AuthService::removePin()
{
    // Each step is awaited in turn, and no result is checked, so a failed delete does not stop the
    // steps after it.
    co_await KVStore::deletePinHash();
    co_await KVStore::deleteDuressPin();
    co_await KVStore::setBiometricEnabled(false);
}

QCoro::Task<bool> AuthService::setDuressPin(QString pin)
{
    const QString hash = hashPin(pin);
    if (hash.isEmpty())
        co_return false;
    const KVResult r = co_await KVStore::setDuressPin(hash);
    co_return r.isSuccess();
}

QCoro::Task<> AuthService::removeDuressPin()
{
    co_await KVStore::deleteDuressPin();
}

QCoro::Task<> AuthService::setBiometricEnabled(bool on)
{
    co_await KVStore::setBiometricEnabled(on);
}

QCoro::Task<> AuthService::setAutoLockDurationMinutes(qint64 minutes)
{
    co_await KVStore::setAutoLockDurationMinutes(minutes);
}

QCoro::Task<> AuthService::markUnlocked()
{
    // The flag is set before the writes, so a shouldLock call with duration 0 already sees the
    // unlock while the writes are pending.
    unlockedInForeground = true;
    co_await KVStore::setManuallyLocked(false);
    co_await KVStore::setLastUnlockTimeMs(nowMs());
}

QCoro::Task<> AuthService::lockNow()
{
    unlockedInForeground = false;
    co_await KVStore::setManuallyLocked(true);
    // 0 is the last-unlock value that shouldLock always treats as requiring an unlock.
    co_await KVStore::setLastUnlockTimeMs(0);
}

// --- biometrics ---

QCoro::Task<bool> AuthService::isBiometricAvailable()
{
    // No biometric authentication is offered to applications on this system.
    qCDebug(lcAuth) << "[AuthService] biometric not available";
    co_return false;
}

// isBiometricAvailable always yields false, so this returns false before its log line is reached.
QCoro::Task<bool> AuthService::authenticateWithBiometric(QString reason)
{
    Q_UNUSED(reason)
    if (!co_await isBiometricAvailable())
        co_return false;
    // An authenticator reported available but without a prompt to show.
    qCDebug(lcAuth) << "[AuthService] authenticateWithBiometric error: no prompt";
    co_return false;
}

// --- clock ---

qint64 AuthService::nowMs()
{
    return Clock::nowMs();
}
