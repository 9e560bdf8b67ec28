#pragma once

#include "libso/KVStore.h"
#include "platform/SecureStorage.h"

#include <QString>

#include <qcoro/qcorotask.h>

#include <functional>

// Who may use the application: the identity entry in secure storage, the app
// lock's settings in the account store and the lock's process-wide flags.
// Static members only.
//
// PINs are stored as salted Argon2id hash strings (libsodium's crypto_pwhash_str
// format, which keeps the algorithm's parameters beside the hash) and verified
// in constant time. Any other stored form (for example a bare SHA-256 hex
// digest) never verifies.
class AuthService
{
public:
    AuthService() = delete;

    // The secure-storage key of the identity entry.
    static constexpr const char *identityKey = "ravolo_identity";

    // --- identity entry (secure storage) ---

    // The stored identity JSON text in value, "" (status ok) when there is none.
    // A failure (no secure storage reachable, storage locked) is a non-ok status
    // with errorText for the user; there is no plain fallback.
    static QCoro::Task<SecureStorageResult> readIdentity();
    // Writes the entry, replacing any earlier value.
    static QCoro::Task<SecureStorageResult> saveIdentity(QString identityJson);
    // Removes the entry; removing an absent entry is no error.
    static QCoro::Task<SecureStorageResult> deleteIdentity();

    // What wipeAccount reached: the core's wipe and the identity entry's removal, each
    // with the failure text for the user when it failed.
    struct WipeResult
    {
        bool coreWiped = false;
        QString coreError;
        bool identityRemoved = false;
        QString identityError;
    };
    // Wipes the account from this device, one rule for every caller: the core's local
    // data (CoreApi::System::nukeLocalData; a refused or unanswered wipe is asked once more),
    // then the identity entry, removed whatever the core answered (tried twice), since an
    // identity left behind would sign in again to what remains. Once the entry is gone the
    // signed-in user is forgotten. timeoutSeconds 0 takes the call's default.
    static QCoro::Task<WipeResult> wipeAccount(int timeoutSeconds = 0);

    // --- PIN hashing ---

    // A new salted Argon2id hash string of the PIN; "" when hashing failed
    // (out of memory). Two calls for one PIN give different strings.
    static QString hashPin(const QString &pin);
    // Whether the PIN matches a stored hash string; false for an empty, malformed
    // or non-Argon2id value.
    static bool verifyPinHash(const QString &pin, const QString &storedHash);
    // Whether the hash string was made with weaker parameters than the current
    // ones (or is not one of ours), so it should be rewritten after a successful
    // verification.
    static bool pinHashNeedsRehash(const QString &storedHash);

    // --- reads (synchronous key-value reads through the core) ---

    // pinHash is present and matches pin. A match whose hash uses outdated
    // parameters starts (not awaited) a rewrite with the current ones.
    static bool verifyPin(const QString &pin);
    // duressPin is present and matches pin (rewritten like verifyPin).
    static bool verifyDuressPin(const QString &pin);
    // pinHash is present and not empty. An unreadable pinHash counts as present.
    static bool hasPin();
    static bool hasDuressPin();
    static bool isBiometricEnabled();
    // autoLockDurationMinutes, 5 when absent or unreadable.
    static qint64 autoLockDurationMinutes();
    // Whether the lock screen must be shown now. Any unreadable lock key gives
    // true; a last unlock time in the future counts as expired.
    static bool shouldLock();

    // --- writes (awaited key-value writes in the order given) ---

    // pinHash = hash of pin. False when the PIN could not be hashed (nothing is
    // written) or the store answered with an error.
    static QCoro::Task<bool> setPin(QString pin);
    // False, writing nothing, when oldPin does not verify; else setPin(newPin).
    static QCoro::Task<bool> changePin(QString oldPin, QString newPin);
    // Deletes pinHash, then duressPin, then sets biometricEnabled false.
    static QCoro::Task<> removePin();
    // duressPin = hash of pin. The caller refuses a duress PIN equal to the
    // unlock PIN by asking verifyPin(pin) first (the hashes are salted, so they
    // cannot be compared).
    static QCoro::Task<bool> setDuressPin(QString pin);
    static QCoro::Task<> removeDuressPin();
    static QCoro::Task<> setBiometricEnabled(bool on);
    static QCoro::Task<> setAutoLockDurationMinutes(qint64 minutes);
    // unlockedInForeground = true at once, then manuallyLocked false, then
    // lastUnlockTimeMs = now.
    static QCoro::Task<> markUnlocked();
    // unlockedInForeground = false at once, then manuallyLocked true, then
    // lastUnlockTimeMs = 0.
    static QCoro::Task<> lockNow();

    // --- biometrics (never fail) ---

    // This platform has no biometric unlock: always false.
    static QCoro::Task<bool> isBiometricAvailable();
    // False without a prompt when biometrics are unavailable.
    static QCoro::Task<bool> authenticateWithBiometric(QString reason);

    // --- process-wide flags ---

    // True while a lock screen pushed by the lock check or the manual lock is shown.
    static inline bool lockScreenVisible = false;
    // True after an unlock for as long as the application is not paused
    // (AppLifecycle clears it on pause).
    static inline bool unlockedInForeground = false;

    // --- clock ---

    // Milliseconds since the epoch, on the client's clock.
    static qint64 nowMs();
};
