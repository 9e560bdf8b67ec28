#include "identity/AuthService.h"

#include <QDirIterator>
#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>

#include "TestRegistry.h"

#include <cstdio>

namespace {

const char *const probeArgument = "--probe-without-storage";

// Child mode: reads and writes the identity with whatever bus the environment
// names and prints the outcomes, one per line.
int runProbe(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    KeychainSecureStorage storage(QStringLiteral("quillmere-test-probe"));
    SecureStorage::setInstance(&storage);
    auto print = [](const char *op, const SecureStorageResult &r) {
        const char *status = r.status == SecureStorageResult::Status::ok ? "ok"
            : r.status == SecureStorageResult::Status::unavailable       ? "unavailable"
                                                                         : "failed";
        std::printf("%s %s %s\n", op, status, qPrintable(r.errorText));
    };
    print("read", QCoro::waitFor(AuthService::readIdentity()));
    print("write",
        QCoro::waitFor(
            AuthService::saveIdentity(QStringLiteral("{\"marker\":\"zq-identity-7\"}"))));
    print("delete", QCoro::waitFor(AuthService::deleteIdentity()));
    std::fflush(stdout);
    return 0;
}

} // namespace

class TestSecureStorage : public QObject
{
    Q_OBJECT
    std::unique_ptr<KeychainSecureStorage> storage;

private slots:
    void initTestCase()
    {
        // A service name of its own, so that no real identity is touched.
        storage = std::make_unique<KeychainSecureStorage>(
            QStringLiteral("quillmere-test-%1").arg(QCoreApplication::applicationPid()));
        SecureStorage::setInstance(storage.get());
    }
    void cleanupTestCase()
    {
        if (qEnvironmentVariableIsSet("DBUS_SESSION_BUS_ADDRESS"))
            QCoro::waitFor(AuthService::deleteIdentity());
        SecureStorage::setInstance(nullptr);
    }

    void identityRoundTripThroughTheSecretService()
    {
        if (!qEnvironmentVariableIsSet("DBUS_SESSION_BUS_ADDRESS"))
            QSKIP("needs the D-Bus session with a keyring that tools/test.sh starts");

        SecureStorageResult r = QCoro::waitFor(AuthService::readIdentity());
        QVERIFY2(r.isOk(), qPrintable(r.errorText));
        QCOMPARE(r.value, QString()); // no entry reads as empty, not as a failure

        const QString identity = QStringLiteral(
            "{\"user_id\":\"u1\",\"key\":\"k\\\"ey\",\"name\":\"日本語 ✓\",\"pad\":\"  \"}");
        r = QCoro::waitFor(AuthService::saveIdentity(identity));
        QVERIFY2(r.isOk(), qPrintable(r.errorText));
        r = QCoro::waitFor(AuthService::readIdentity());
        QVERIFY2(r.isOk(), qPrintable(r.errorText));
        QCOMPARE(r.value, identity);

        const QString replacement = QStringLiteral("{\"user_id\":\"u2\"}");
        QVERIFY(QCoro::waitFor(AuthService::saveIdentity(replacement)).isOk());
        QCOMPARE(QCoro::waitFor(AuthService::readIdentity()).value, replacement);

        QVERIFY(QCoro::waitFor(AuthService::deleteIdentity()).isOk());
        r = QCoro::waitFor(AuthService::readIdentity());
        QVERIFY(r.isOk());
        QCOMPARE(r.value, QString());
        // Deleting an absent entry is no error.
        QVERIFY(QCoro::waitFor(AuthService::deleteIdentity()).isOk());
    }

    void withoutSecureStorageEveryOperationFailsAndNothingIsWritten()
    {
        QTemporaryDir home;
        QVERIFY(home.isValid());
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"),
            QStringLiteral("unix:path=%1/no-bus").arg(home.path()));
        env.insert(QStringLiteral("HOME"), home.path());
        env.insert(QStringLiteral("XDG_CONFIG_HOME"), home.path() + QStringLiteral("/config"));
        env.insert(QStringLiteral("XDG_DATA_HOME"), home.path() + QStringLiteral("/data"));

        QProcess child;
        child.setProcessEnvironment(env);
        child.start(QCoreApplication::applicationFilePath(), {QString::fromLatin1(probeArgument)});
        QVERIFY(child.waitForFinished(60000));
        QCOMPARE(child.exitCode(), 0);
        const QStringList lines = QString::fromUtf8(child.readAllStandardOutput())
                                      .split(QLatin1Char('\n'), Qt::SkipEmptyParts);
        QCOMPARE(lines.size(), 3);
        for (const QString &line : lines) {
            QVERIFY2(line.section(QLatin1Char(' '), 1, 1) == QLatin1String("unavailable"),
                qPrintable(line));
            QVERIFY2(
                line.contains(QLatin1String("No secure storage is available")), qPrintable(line));
            QVERIFY(!line.contains(QLatin1String("zq-identity-7")));
        }

        // No plain fallback: the failed write left no file anywhere under the home.
        QDirIterator it(home.path(), QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
        QStringList files;
        while (it.hasNext())
            files << it.next();
        QVERIFY2(files.isEmpty(), qPrintable(files.join(QLatin1Char(' '))));
    }
};

// Started again by the tests as a process without secure storage.
static int securityProbe(int argc, char **argv)
{
    for (int i = 1; i < argc; ++i) {
        if (qstrcmp(argv[i], probeArgument) == 0)
            return runProbe(argc, argv);
    }
    return -1;
}
QUILLMERE_TEST_EARLY(securityProbe)
QUILLMERE_TEST(TestSecureStorage)

#include "tst_securestorage.moc"
