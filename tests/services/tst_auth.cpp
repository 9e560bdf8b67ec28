/*
 * Tests AuthService's PIN lock. It covers shouldLock's decision from four stored account keys,
 * lockNow and markUnlocked writing those keys, Argon2id PIN hashes, the duress PIN and biometric
 * settings, and the defaults used when keys are absent or unreadable. A FakeKvHandler stands in
 * for the store: tests put JSON values in fake.account, name keys in fake.unreadable to make their
 * reads fail, and check fake.writes for the resulting "set key" and "del key" entries. The clock
 * is fixed at now for the whole case, and init empties the fake and clears unlockedInForeground so
 * no test inherits stored values or that flag.
 */
#include "common/Clock.h"
#include "FakeKvHandler.h"
#include "services/AuthService.h"

#include <QCryptographicHash>
#include <QtTest>

#include <sodium.h>
#include "TestRegistry.h"

namespace {

// The fixed clock in milliseconds. Rows state unlock times relative to it, so elapsed times are
// exact.
constexpr qint64 now = 1'700'000'000'000;

// A hash string of the PIN with the given Argon2 algorithm and costs.
QString hashWith(const QString &pin, int alg, unsigned long long ops, size_t mem)
{
    char out[crypto_pwhash_STRBYTES];
    const QByteArray bytes = pin.toUtf8();
    if (crypto_pwhash_str_alg(out, bytes.constData(), quint64(bytes.size()), ops, mem, alg) != 0)
        return {};
    return QString::fromLatin1(out);
}

// An unsalted hex digest, an older form of stored PIN that must never verify.
QString sha256Hex(const QString &pin)
{
    return QString::fromLatin1(
        QCryptographicHash::hash(pin.toUtf8(), QCryptographicHash::Sha256).toHex());
}

// Turns a row's text into Json, so rows can store values of any JSON kind, including the wrong
// kind for a key.
Json parsed(const QString &jsonText)
{
    return Json::parse(jsonText.toStdString());
}

} // namespace

class TestAuth : public QObject
{
    Q_OBJECT
    FakeKvHandler fake;

private slots:
    void initTestCase()
    {
        // sodium_init returns -1 on failure, and 0 or 1 when the library is ready.
        QVERIFY(sodium_init() >= 0);
        setHandler(&fake);
        Clock::setSourceForTests([] { return now; });
    }
    void cleanupTestCase()
    {
        Clock::resetForTests();
        setHandler(nullptr);
    }
    void init()
    {
        fake.account.clear();
        fake.unreadable.clear();
        fake.writes.clear();
        // unlockedInForeground is static state on AuthService. Several tests and rows set it, so
        // it is cleared here.
        AuthService::unlockedInForeground = false;
    }

    // --- the lock decision ---

    void shouldLock_data()
    {
        // Each stored value is JSON text; an empty text leaves the key absent.
        QTest::addColumn<QString>("pin");
        QTest::addColumn<QString>("manual");
        QTest::addColumn<QString>("minutes");
        QTest::addColumn<QString>("last");
        QTest::addColumn<QStringList>("unreadable");
        QTest::addColumn<bool>("unlockedInForeground");
        QTest::addColumn<bool>("expected");

        // Any non-empty string serves as the stored hash here, since deciding whether to lock only
        // needs a PIN to be present.
        const QString pin = QStringLiteral("\"$argon2id$stored\"");
        // For example, ago(300000) gives "1699999700000", which is now minus five minutes.
        auto ago = [](qint64 ms) { return QString::number(now - ms); };

        QTest::newRow("no PIN never locks, even when manually locked")
            << ""
            << "true"
            << ""
            << "" << QStringList() << false << false;
        QTest::newRow("empty PIN never locks") << "\"\""
                                               << "true"
                                               << ""
                                               << "" << QStringList() << false << false;
        QTest::newRow("PIN, nothing else stored: no unlock yet")
            << pin << ""
            << ""
            << "" << QStringList() << false << true;
        QTest::newRow("PIN, last unlock 0") << pin << ""
                                            << "5"
                                            << "0" << QStringList() << true << true;
        QTest::newRow("5 min, unlocked 299999 ms ago")
            << pin << ""
            << "5" << ago(299999) << QStringList() << false << false;
        // Five minutes is 300000 ms. Exactly that much elapsed does not lock and one millisecond
        // more does, so the lock needs elapsed time strictly greater than the duration.
        QTest::newRow("5 min, unlocked exactly 300000 ms ago")
            << pin << ""
            << "5" << ago(300000) << QStringList() << false << false;
        QTest::newRow("5 min, unlocked 300001 ms ago")
            << pin << ""
            << "5" << ago(300001) << QStringList() << false << true;
        QTest::newRow("default 5 min when absent, recent unlock")
            << pin << ""
            << "" << ago(1000) << QStringList() << false << false;
        // A last unlock one millisecond after now gives a negative elapsed time, which locks.
        QTest::newRow("last unlock in the future counts as expired")
            << pin << ""
            << "5" << QString::number(now + 1) << QStringList() << true << true;
        QTest::newRow("manual lock wins over a recent unlock")
            << pin << "true"
            << "5" << ago(1) << QStringList() << true << true;
        QTest::newRow("manual false, recent unlock")
            << pin << "false"
            << "5" << ago(1) << QStringList() << false << false;
        // -1 minutes means the app never locks by time; only a manual lock applies.
        QTest::newRow("never: no unlock needed") << pin << ""
                                                 << "-1"
                                                 << "0" << QStringList() << false << false;
        QTest::newRow("never, but manually locked") << pin << "true"
                                                    << "-1"
                                                    << "" << QStringList() << true << true;
        // Zero minutes locks unless the app was unlocked in the foreground, however recent the
        // last unlock.
        QTest::newRow("immediately, not unlocked in foreground (cold start)")
            << pin << ""
            << "0" << ago(1) << QStringList() << false << true;
        QTest::newRow("immediately, unlocked in foreground")
            << pin << ""
            << "0"
            << "0" << QStringList() << true << false;
        QTest::newRow("minutes below -1 always expire")
            << pin << ""
            << "-5" << ago(0) << QStringList() << false << true;
        // The largest qint64 as minutes, which would overflow if multiplied out to milliseconds,
        // must still read as a long duration that has not run out.
        QTest::newRow("huge duration does not overflow") << pin << ""
                                                         << "9223372036854775807"
                                                         << "1" << QStringList() << false << false;
        // now minus this time would overflow qint64. An unlock this old must count as expired.
        QTest::newRow("very old unlock does not overflow")
            << pin << ""
            << "5"
            << "-9223372036854775807" << QStringList() << false << true;

        // Fail closed: a lock key that cannot be read locks.
        QTest::newRow("unreadable pinHash") << ""
                                            << ""
                                            << ""
                                            << "" << QStringList {"pinHash"} << true << true;
        QTest::newRow("unreadable manuallyLocked")
            << pin << ""
            << "-1"
            << "" << QStringList {"manuallyLocked"} << true << true;
        QTest::newRow("unreadable autoLockDurationMinutes")
            << pin << ""
            << "" << ago(1) << QStringList {"autoLockDurationMinutes"} << true << true;
        QTest::newRow("unreadable lastUnlockTimeMs")
            << pin << ""
            << "5"
            << "" << QStringList {"lastUnlockTimeMs"} << true << true;
        // A number where a string is expected is the wrong kind. Like an unreadable key, it locks.
        QTest::newRow("pinHash of the wrong kind") << "5"
                                                   << ""
                                                   << "-1"
                                                   << "" << QStringList() << true << true;
        QTest::newRow("manuallyLocked of the wrong kind") << pin << "\"no\""
                                                          << "-1"
                                                          << "" << QStringList() << true << true;
        QTest::newRow("minutes of the wrong kind")
            << pin << ""
            << "\"5\"" << ago(1) << QStringList() << true << true;
        QTest::newRow("last unlock of the wrong kind")
            << pin << ""
            << "5"
            << "\"recent\"" << QStringList() << true << true;
    }
    void shouldLock()
    {
        QFETCH(QString, pin);
        QFETCH(QString, manual);
        QFETCH(QString, minutes);
        QFETCH(QString, last);
        QFETCH(QStringList, unreadable);
        QFETCH(bool, unlockedInForeground);
        QFETCH(bool, expected);

        const std::pair<const char *, QString> entries[]
            = {{"pinHash", pin}, {"manuallyLocked", manual}, {"autoLockDurationMinutes", minutes},
                {"lastUnlockTimeMs", last}};
        // An empty row value leaves the key absent, so the defaults apply to it.
        for (const auto &[key, value] : entries) {
            if (!value.isEmpty())
                fake.account.insert(QLatin1String(key), parsed(value));
        }
        for (const QString &key : unreadable)
            fake.unreadable.insert(key);
        AuthService::unlockedInForeground = unlockedInForeground;

        QCOMPARE(AuthService::shouldLock(), expected);
        // Lets any queued write land before checking that none happened.
        QCoreApplication::processEvents();
        QVERIFY2(fake.writes.isEmpty(), "reading the lock keys must never write or delete them");
    }

    void lockNowLocksWhateverTheDurationUntilUnlocked()
    {
        QVERIFY(QCoro::waitFor(AuthService::setPin(QStringLiteral("123456"))));
        // -1 minutes would never lock by time, so only the manual lock can cause the lock checked
        // below.
        fake.account.insert(QStringLiteral("autoLockDurationMinutes"), -1);
        fake.writes.clear();

        AuthService::unlockedInForeground = true;
        auto lock = AuthService::lockNow();
        // lockNow clears the flag before its coroutine is awaited, so the app counts as locked
        // immediately.
        QVERIFY(!AuthService::unlockedInForeground); // before the first write lands
        QCoro::waitFor(std::move(lock));
        // Locking writes the manual flag first, then resets the last unlock time to 0.
        QCOMPARE(fake.writes, (QStringList {"set manuallyLocked", "set lastUnlockTimeMs"}));
        QCOMPARE(fake.account.value("manuallyLocked"), Json(true));
        QCOMPARE(fake.account.value("lastUnlockTimeMs"), Json(0));
        QVERIFY(AuthService::shouldLock());

        fake.writes.clear();
        // markUnlocked sets the flag at once, then stores manual false and the current time as the
        // last unlock.
        auto unlock = AuthService::markUnlocked();
        QVERIFY(AuthService::unlockedInForeground);
        QCoro::waitFor(std::move(unlock));
        QCOMPARE(fake.writes, (QStringList {"set manuallyLocked", "set lastUnlockTimeMs"}));
        QCOMPARE(fake.account.value("manuallyLocked"), Json(false));
        QCOMPARE(fake.account.value("lastUnlockTimeMs"), Json(now));
        QVERIFY(!AuthService::shouldLock());
    }

    // --- PIN hashes ---

    void hashVerifiesOnlyItsPin()
    {
        const QString hash = AuthService::hashPin(QStringLiteral("123456"));
        QVERIFY(hash.startsWith(QLatin1String("$argon2id$")));
        QVERIFY(AuthService::verifyPinHash(QStringLiteral("123456"), hash));
        QVERIFY(!AuthService::verifyPinHash(QStringLiteral("123457"), hash));
        QVERIFY(!AuthService::verifyPinHash(QString(), hash));
        // A fresh hash already uses the current costs, so it needs no rehash.
        QVERIFY(!AuthService::pinHashNeedsRehash(hash));
    }
    void hashesAreSalted()
    {
        const QString a = AuthService::hashPin(QStringLiteral("000000"));
        const QString b = AuthService::hashPin(QStringLiteral("000000"));
        QVERIFY(!a.isEmpty());
        // Random salt makes two hashes of the same PIN differ, while each still verifies.
        QVERIFY(a != b);
        QVERIFY(AuthService::verifyPinHash(QStringLiteral("000000"), b));
    }
    void otherFormsNeverVerify_data()
    {
        QTest::addColumn<QString>("stored");
        const QString pin = QStringLiteral("123456");
        QTest::newRow("unsalted SHA-256 hex of the PIN") << sha256Hex(pin);
        QTest::newRow("the PIN itself") << pin;
        QTest::newRow("empty") << QString();
        // The first 40 characters of a valid hash, which must fail as a whole.
        QTest::newRow("truncated hash") << AuthService::hashPin(pin).left(40);
        QTest::newRow("Argon2i instead of Argon2id") << hashWith(pin, crypto_pwhash_ALG_ARGON2I13,
            crypto_pwhash_OPSLIMIT_MIN + 2, crypto_pwhash_MEMLIMIT_MIN);
        QTest::newRow("overlong text")
            << QStringLiteral("$argon2id$") + QString(200, QLatin1Char('a'));
    }
    void otherFormsNeverVerify()
    {
        QFETCH(QString, stored);
        QVERIFY(!AuthService::verifyPinHash(QStringLiteral("123456"), stored));
        // The same stored value is also checked through the store by verifyPin.
        fake.account.insert(QStringLiteral("pinHash"), stored.toStdString());
        QVERIFY(!AuthService::verifyPin(QStringLiteral("123456")));
    }

    void pinAndDuressPinThroughTheStore()
    {
        QVERIFY(!AuthService::verifyPin(QStringLiteral("123456"))); // nothing stored
        QVERIFY(!AuthService::hasPin());
        QVERIFY(QCoro::waitFor(AuthService::setPin(QStringLiteral("123456"))));
        QVERIFY(QCoro::waitFor(AuthService::setDuressPin(QStringLiteral("654321"))));
        QVERIFY(AuthService::hasPin());
        QVERIFY(AuthService::hasDuressPin());

        const std::string stored = fake.account.value("pinHash").get<std::string>();
        // The stored hash contains no plain copy of the PIN.
        QVERIFY(stored.find("123456") == std::string::npos);

        QVERIFY(AuthService::verifyPin(QStringLiteral("123456")));
        QVERIFY(!AuthService::verifyPin(QStringLiteral("654321")));
        QVERIFY(AuthService::verifyDuressPin(QStringLiteral("654321")));
        QVERIFY(!AuthService::verifyDuressPin(QStringLiteral("123456")));
    }
    void changePinChecksTheOldOne()
    {
        QVERIFY(QCoro::waitFor(AuthService::setPin(QStringLiteral("111111"))));
        fake.writes.clear();
        // A wrong old PIN makes changePin return false before anything is written.
        QVERIFY(!QCoro::waitFor(
            AuthService::changePin(QStringLiteral("222222"), QStringLiteral("333333"))));
        QVERIFY(fake.writes.isEmpty());
        QVERIFY(QCoro::waitFor(
            AuthService::changePin(QStringLiteral("111111"), QStringLiteral("333333"))));
        QVERIFY(AuthService::verifyPin(QStringLiteral("333333")));
        QVERIFY(!AuthService::verifyPin(QStringLiteral("111111")));
    }
    void removePinTakesDuressAndBiometricsWithIt()
    {
        QVERIFY(QCoro::waitFor(AuthService::setPin(QStringLiteral("111111"))));
        QVERIFY(QCoro::waitFor(AuthService::setDuressPin(QStringLiteral("999999"))));
        QCoro::waitFor(AuthService::setBiometricEnabled(true));
        fake.account.insert(QStringLiteral("manuallyLocked"), true);
        fake.writes.clear();

        QCoro::waitFor(AuthService::removePin());
        QCOMPARE(
            fake.writes, (QStringList {"del pinHash", "del duressPin", "set biometricEnabled"}));
        QVERIFY(!AuthService::hasPin());
        QVERIFY(!AuthService::hasDuressPin());
        QVERIFY(!AuthService::isBiometricEnabled());
        // Without a PIN, a manuallyLocked left set to true no longer locks.
        QVERIFY(!AuthService::shouldLock()); // manuallyLocked left behind does not lock
    }
    void weakerHashIsRewrittenAfterAMatch()
    {
        // A hash at the minimum costs counts as weaker than current hashes.
        const QString weak = hashWith(QStringLiteral("123456"), crypto_pwhash_ALG_ARGON2ID13,
            crypto_pwhash_OPSLIMIT_MIN, crypto_pwhash_MEMLIMIT_MIN);
        QVERIFY(AuthService::pinHashNeedsRehash(weak));
        fake.account.insert(QStringLiteral("pinHash"), weak.toStdString());

        QVERIFY(!AuthService::verifyPin(QStringLiteral("000000")));
        QCoreApplication::processEvents();
        // A failed attempt leaves the weak hash as it is.
        QVERIFY(fake.writes.isEmpty()); // a failed attempt rewrites nothing

        QVERIFY(AuthService::verifyPin(QStringLiteral("123456")));
        // The rewrite lands after verifyPin has returned, so the check waits for it.
        QTRY_COMPARE(fake.writes, QStringList {"set pinHash"});
        const QString fresh
            = QString::fromStdString(fake.account.value("pinHash").get<std::string>());
        QVERIFY(fresh != weak);
        QVERIFY(!AuthService::pinHashNeedsRehash(fresh));
        QVERIFY(AuthService::verifyPin(QStringLiteral("123456")));
    }

    void readsFallBackToDefaults()
    {
        // With nothing stored, the duration defaults to 5 and biometrics read as off.
        QCOMPARE(AuthService::autoLockDurationMinutes(), 5);
        QVERIFY(!AuthService::isBiometricEnabled());
        fake.account.insert(QStringLiteral("autoLockDurationMinutes"), 0);
        QCOMPARE(AuthService::autoLockDurationMinutes(), 0);
        // An unreadable pinHash is reported as set, so no screen offers to replace it unchecked.
        fake.unreadable.insert(QStringLiteral("pinHash"));
        QVERIFY(AuthService::hasPin());
        QVERIFY(!AuthService::verifyPin(QStringLiteral("123456")));
    }

    void biometricsAreUnavailable()
    {
        // Both biometric calls report false, so biometric unlock is never offered or granted.
        QVERIFY(!QCoro::waitFor(AuthService::isBiometricAvailable()));
        QVERIFY(!QCoro::waitFor(AuthService::authenticateWithBiometric(QStringLiteral("Unlock"))));
    }
};

QUILLMERE_TEST(TestAuth)
#include "tst_auth.moc"
