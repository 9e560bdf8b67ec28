/*
 * Checks that the identity AuthService reads, saves and deletes goes to the keyring and nowhere
 * else. TestSecureStorage installs a KeychainSecureStorage with a per-process service name as
 * SecureStorage's instance. It round-trips entries and checks that a read finishes while the
 * thread is blocked. It also starts its own executable again with probeArgument and a D-Bus
 * address that leads nowhere: securityProbe sends that child into runProbe, and the parent reads
 * the outcomes it prints. TestIdentityPerDirectory clears the instance and switches
 * QUILLMERE_APP_SUPPORT_DIR between calls to see which keyring service each directory gets. Tests
 * that need the keyring skip when no session bus is named.
 */
#include "services/AuthService.h"
#include "libso/NativeHandler.h"

#include <QDirIterator>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QtTest>

#include "TestRegistry.h"

#include <cstdio>

namespace {

// The parent passes this to the child it starts, and securityProbe looks for it to run the probe
// instead of the tests.
const char *const probeArgument = "--probe-without-storage";

// Child mode: reads and writes the identity with whatever bus the environment
// names and prints the outcomes, one per line.
int runProbe(int argc, char **argv)
{
    // QCoro::waitFor turns an event loop, so the child needs an application object before any
    // storage call.
    QCoreApplication app(argc, argv);
    // The child gets a service name of its own, distinct from the per-pid names the test classes
    // use, and AuthService's calls go through it.
    KeychainSecureStorage storage(QStringLiteral("quillmere-test-probe"));
    SecureStorage::setInstance(&storage);
    // Each line is "op status errorText", for example "write unavailable " followed by the error
    // text. The parent takes the second space-separated field as the status and searches the whole
    // line for the message and the marker.
    auto print = [](const char *op, const SecureStorageResult &r) {
        const char *status = r.status == SecureStorageResult::Status::ok ? "ok"
            : r.status == SecureStorageResult::Status::unavailable       ? "unavailable"
                                                                         : "failed";
        std::printf("%s %s %s\n", op, status, qPrintable(r.errorText));
    };
    // Exactly three lines come out, in the order read, write, delete. The write carries the marker
    // "zq-identity-7", which the parent checks never shows up in any output line.
    print("read", QCoro::waitFor(AuthService::readIdentity()));
    print("write",
        QCoro::waitFor(
            AuthService::saveIdentity(QStringLiteral("{\"marker\":\"zq-identity-7\"}"))));
    print("delete", QCoro::waitFor(AuthService::deleteIdentity()));
    // When stdout is a pipe it is fully buffered, so it is flushed here so that the lines reach
    // the parent however the process goes on to exit.
    std::fflush(stdout);
    return 0;
}

} // namespace

class TestSecureStorage : public QObject
{
    Q_OBJECT
    std::unique_ptr<KeychainSecureStorage> storage;

private slots:
    // The pid in the service name keeps concurrent runs, and the user's real entry, apart.
    void initTestCase()
    {
        // A service name of its own, so that no real identity is touched.
        storage = std::make_unique<KeychainSecureStorage>(
            QStringLiteral("quillmere-test-%1").arg(QCoreApplication::applicationPid()));
        // From here on, every AuthService call in this class reads and writes under that service
        // name.
        SecureStorage::setInstance(storage.get());
    }
    void cleanupTestCase()
    {
        // The entry can only exist when a bus was named, because the keyring tests skip otherwise.
        if (qEnvironmentVariableIsSet("DBUS_SESSION_BUS_ADDRESS"))
            QCoro::waitFor(AuthService::deleteIdentity());
        // Cleared before the unique_ptr's storage goes away with the test object, so the instance
        // never points at a destroyed storage.
        SecureStorage::setInstance(nullptr);
    }

    void identityRoundTripThroughTheSecretService()
    {
        if (!qEnvironmentVariableIsSet("DBUS_SESSION_BUS_ADDRESS"))
            QSKIP("needs the D-Bus session with a keyring that tools/test.sh starts");

        // The service name is new, so the first read must succeed with an empty value.
        SecureStorageResult r = QCoro::waitFor(AuthService::readIdentity());
        QVERIFY2(r.isOk(), qPrintable(r.errorText));
        QCOMPARE(r.value, QString()); // no entry reads as empty, not as a failure

        // An escaped quote, non-ASCII text and trailing spaces check that the value comes back
        // exactly as saved, not trimmed or re-encoded.
        const QString identity = QStringLiteral(
            "{\"user_id\":\"u1\",\"key\":\"k\\\"ey\",\"name\":\"日本語 ✓\",\"pad\":\"  \"}");
        r = QCoro::waitFor(AuthService::saveIdentity(identity));
        QVERIFY2(r.isOk(), qPrintable(r.errorText));
        r = QCoro::waitFor(AuthService::readIdentity());
        QVERIFY2(r.isOk(), qPrintable(r.errorText));
        QCOMPARE(r.value, identity);

        // Saving again under the same key must replace the old value rather than fail or keep
        // both.
        const QString replacement = QStringLiteral("{\"user_id\":\"u2\"}");
        QVERIFY(QCoro::waitFor(AuthService::saveIdentity(replacement)).isOk());
        QCOMPARE(QCoro::waitFor(AuthService::readIdentity()).value, replacement);

        // After a delete, a read is again a success with an empty value, the same as a service
        // that never had an entry.
        QVERIFY(QCoro::waitFor(AuthService::deleteIdentity()).isOk());
        r = QCoro::waitFor(AuthService::readIdentity());
        QVERIFY(r.isOk());
        QCOMPARE(r.value, QString());
        // Deleting an absent entry is no error.
        QVERIFY(QCoro::waitFor(AuthService::deleteIdentity()).isOk());
    }

    void aReadGoesOnWhileTheInterfaceThreadIsBusy()
    {
        if (!qEnvironmentVariableIsSet("DBUS_SESSION_BUS_ADDRESS"))
            QSKIP("needs the D-Bus session with a keyring that tools/test.sh starts");
        const QString identity = QStringLiteral("{\"user_id\":\"u3\"}");
        QVERIFY(QCoro::waitFor(AuthService::saveIdentity(identity)).isOk());

        // The read is started before the thread blocks, so any work it needs from this thread's
        // event loop would be held up by the sleep.
        QCoro::Task<SecureStorageResult> read = AuthService::readIdentity();
        // The interface thread turns no event loop for a while, as when it draws the first
        // frame: the keyring's round trips go on without it, and the answer is in at its
        // first turns after.
        QThread::sleep(2);
        // At most five event turns are allowed after the two-second block. If the keyring's round
        // trips depended on this thread during the sleep, the task would still be pending here.
        for (int i = 0; i < 5 && !read.isReady(); ++i)
            QCoreApplication::processEvents();
        QVERIFY(read.isReady());
        QCOMPARE(QCoro::waitFor(std::move(read)).value, identity);
        QVERIFY(QCoro::waitFor(AuthService::deleteIdentity()).isOk());
    }

    // The child's environment sends any fallback write into a temporary home, so that the scan at
    // the end would find it.
    void withoutSecureStorageEveryOperationFailsAndNothingIsWritten()
    {
        QTemporaryDir home;
        QVERIFY(home.isValid());
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        // The bus address names a socket file that does not exist, so no keyring can be reached.
        env.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"),
            QStringLiteral("unix:path=%1/no-bus").arg(home.path()));
        env.insert(QStringLiteral("HOME"), home.path());
        env.insert(QStringLiteral("XDG_CONFIG_HOME"), home.path() + QStringLiteral("/config"));
        env.insert(QStringLiteral("XDG_DATA_HOME"), home.path() + QStringLiteral("/data"));

        QProcess child;
        child.setProcessEnvironment(env);
        child.start(QCoreApplication::applicationFilePath(), {QString::fromLatin1(probeArgument)});
        // Waits up to 60 s for the child; the child's exit code 0 only says the probe ran, not
        // that storage worked.
        QVERIFY(child.waitForFinished(60000));
        QCOMPARE(child.exitCode(), 0);
        const QStringList lines = QString::fromUtf8(child.readAllStandardOutput())
                                      .split(QLatin1Char('\n'), Qt::SkipEmptyParts);
        // One line each for read, write and delete; empty lines from the split are dropped.
        QCOMPARE(lines.size(), 3);
        for (const QString &line : lines) {
            // Field 1 (zero-based) of "op status errorText" is the status word, and it must be
            // "unavailable", not "failed".
            QVERIFY2(line.section(QLatin1Char(' '), 1, 1) == QLatin1String("unavailable"),
                qPrintable(line));
            QVERIFY2(
                line.contains(QLatin1String("No secure storage is available")), qPrintable(line));
            QVERIFY(!line.contains(QLatin1String("zq-identity-7")));
        }

        // No plain fallback: the failed write left no file anywhere under the home.
        QDirIterator it(home.path(), QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
        // Hidden files are included, since a fallback store could be a dotfile under HOME or the
        // XDG directories.
        QStringList files;
        while (it.hasNext())
            files << it.next();
        QVERIFY2(files.isEmpty(), qPrintable(files.join(QLatin1Char(' '))));
    }
};

// The identity entry belongs to the application-data directory: a second directory is a
// second user, and the standard directory keeps the entry where existing installs have it.
class TestIdentityPerDirectory : public QObject
{
    Q_OBJECT
    QTemporaryDir root;
    // Filled in initTestCase, and it must be non-empty, since the expected service names are built
    // from it.
    QString name; // the application's name, the standard directory's service

    // An empty directory unsets the variable, which the tests expect to behave like the standard
    // directory.
    void useDirectory(const QString &dir)
    {
        if (dir.isEmpty())
            qunsetenv("QUILLMERE_APP_SUPPORT_DIR");
        else
            qputenv("QUILLMERE_APP_SUPPORT_DIR", dir.toUtf8());
    }
    // A failed read becomes "<failed: errorText>", so a QCOMPARE against an identity shows the
    // error instead of an empty string.
    QString read()
    {
        const SecureStorageResult r = QCoro::waitFor(AuthService::readIdentity());
        return r.isOk() ? r.value : QStringLiteral("<failed: %1>").arg(r.errorText);
    }
    // Only meaningful after initTestCase turns on QStandardPaths test mode, so it names a test
    // location and not the user's.
    QString standardDir() const
    {
        return QStandardPaths::writableLocation(QStandardPaths::AppDataLocation);
    }

private slots:
    // Test mode is enabled first, because standardDir() is used both in the data rows and in the
    // tests.
    void initTestCase()
    {
        // The standard directory under the test's own home, not the user's.
        QStandardPaths::setTestModeEnabled(true);
        QVERIFY(root.isValid());
        QVERIFY(QDir().mkpath(root.filePath(QStringLiteral("a"))));
        QVERIFY(QDir().mkpath(root.filePath(QStringLiteral("b"))));
        // b-link is a symbolic link to b, used to check that a link and its target get one
        // service.
        QVERIFY(QFile::link(
            root.filePath(QStringLiteral("b")), root.filePath(QStringLiteral("b-link"))));
        name = QCoreApplication::applicationName();
        QVERIFY(!name.isEmpty());
        // With no fixed instance, AuthService's storage is free to depend on
        // QUILLMERE_APP_SUPPORT_DIR.
        SecureStorage::setInstance(nullptr);
    }
    // Resets after every test function, so a directory set in one test never carries over to the
    // next.
    void cleanup() { useDirectory({}); }
    void cleanupTestCase()
    {
        // Removes the entries for the standard directory, a and b; b-link shares b's entry, so it
        // needs no pass of its own.
        if (qEnvironmentVariableIsSet("DBUS_SESSION_BUS_ADDRESS")) {
            for (const QString &dir : {QString(), root.filePath(QStringLiteral("a")),
                     root.filePath(QStringLiteral("b"))}) {
                useDirectory(dir);
                QCoro::waitFor(AuthService::deleteIdentity());
            }
        }
        useDirectory({});
    }

    // Placeholders are substituted in serviceOfADirectory. The directory uses the raw temporary
    // path, but the expected service uses its canonical form. For example, "<root>/b-link" must
    // give "<name>:" followed by the canonical root and "/b".
    void serviceOfADirectory_data()
    {
        QTest::addColumn<QString>("dir"); // "<standard>" and "<root>" are replaced
        QTest::addColumn<QString>("service"); // "<name>" and "<root>" are replaced
        QTest::newRow("standard directory keeps the old entry") << "<standard>"
                                                                << "<name>";
        QTest::newRow("standard directory spelt with a trailing slash") << "<standard>/"
                                                                        << "<name>";
        // "<standard>/../" followed by the standard directory's last component resolves back to
        // the standard directory itself.
        QTest::newRow("standard directory spelt with dots")
            << "<standard>/../" + QFileInfo(standardDir()).fileName() << "<name>";
        QTest::newRow("no directory") << ""
                                      << "<name>";
        QTest::newRow("another directory") << "<root>/a"
                                           << "<name>:<root>/a";
        QTest::newRow("a link names its target") << "<root>/b-link"
                                                 << "<name>:<root>/b";
    }
    void serviceOfADirectory()
    {
        QFETCH(QString, dir);
        QFETCH(QString, service);
        // Canonicalised because serviceFor is expected to resolve links, and the temporary path
        // itself may pass through one.
        const QString realRoot = QFileInfo(root.path()).canonicalFilePath();
        dir.replace(QLatin1String("<standard>"), standardDir())
            .replace(QLatin1String("<root>"), root.path());
        service.replace(QLatin1String("<name>"), name).replace(QLatin1String("<root>"), realRoot);
        QCOMPARE(KeychainSecureStorage::serviceFor(dir), service);
    }

    void twoDirectoriesKeepTwoIdentities()
    {
        if (!qEnvironmentVariableIsSet("DBUS_SESSION_BUS_ADDRESS"))
            QSKIP("needs the D-Bus session with a keyring that tools/test.sh starts");
        const QString a = root.filePath(QStringLiteral("a"));
        const QString b = root.filePath(QStringLiteral("b"));

        // An install from before: its entry sits under the application's name.
        KeychainSecureStorage standard(name);
        QVERIFY(QCoro::waitFor(standard.write(QString::fromLatin1(AuthService::identityKey),
                                   QStringLiteral("{\"user_id\":\"old\"}")))
                    .isOk());

        useDirectory(a);
        // A directory that has never saved an identity reads as empty, not as the old entry.
        QCOMPARE(read(), QString()); // a new directory starts without an identity
        QVERIFY(QCoro::waitFor(AuthService::saveIdentity(QStringLiteral("{\"user_id\":\"a\"}")))
                    .isOk());
        useDirectory(b);
        QCOMPARE(read(), QString());
        QVERIFY(QCoro::waitFor(AuthService::saveIdentity(QStringLiteral("{\"user_id\":\"b\"}")))
                    .isOk());

        useDirectory(a);
        QCOMPARE(read(), QStringLiteral("{\"user_id\":\"a\"}"));
        // Read through the link, this must find the identity saved under b.
        useDirectory(root.filePath(QStringLiteral("b-link")));
        QCOMPARE(read(), QStringLiteral("{\"user_id\":\"b\"}"));
        // The standard directory, named or not, still signs in as before.
        useDirectory({});
        QCOMPARE(read(), QStringLiteral("{\"user_id\":\"old\"}"));
        useDirectory(standardDir());
        QCOMPARE(read(), QStringLiteral("{\"user_id\":\"old\"}"));

        // Signing out of one directory leaves the others signed in.
        useDirectory(a);
        // Deleting in a must leave b's entry and the old entry in place.
        QVERIFY(QCoro::waitFor(AuthService::deleteIdentity()).isOk());
        QCOMPARE(read(), QString());
        useDirectory(b);
        QCOMPARE(read(), QStringLiteral("{\"user_id\":\"b\"}"));
        useDirectory({});
        QCOMPARE(read(), QStringLiteral("{\"user_id\":\"old\"}"));
    }
};

// Started again by the tests as a process without secure storage.
static int securityProbe(int argc, char **argv)
{
    // Every argument is scanned, not just the first. Without probeArgument, -1 is returned and the
    // probe is not run.
    for (int i = 1; i < argc; ++i) {
        if (qstrcmp(argv[i], probeArgument) == 0)
            return runProbe(argc, argv);
    }
    return -1;
}
QUILLMERE_TEST_EARLY(securityProbe)
QUILLMERE_TEST(TestSecureStorage)
QUILLMERE_TEST(TestIdentityPerDirectory)

#include "tst_securestorage.moc"
