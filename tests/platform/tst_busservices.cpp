// The suite's session bus starts no service of the machine's, and the check that every test
// program makes at its start and end (BusServices.h) finds a service a bus started while it
// runs, and only then: on a bus of the test's own that can start one helper.
#include "BusServices.h"
#include "TestRegistry.h"

#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusReply>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTimer>
#include <QtTest>

#include <csignal>

namespace {

const char *const helperName = "org.quillmere.TestActivated";

// The helper a bus starts: this program with --own-bus-name NAME takes the name on the bus that
// started it and runs until it is ended or that bus goes.
int ownBusNameHelper(int argc, char **argv)
{
    if (argc < 3 || qstrcmp(argv[1], "--own-bus-name") != 0)
        return -1;
    QCoreApplication app(argc, argv);
    QDBusConnection bus = QDBusConnection::connectToBus(
        qEnvironmentVariable("DBUS_STARTER_ADDRESS"), QStringLiteral("starter"));
    if (!bus.isConnected() || !bus.registerService(QString::fromLocal8Bit(argv[2])))
        return 1;
    QTimer poll;
    QObject::connect(&poll, &QTimer::timeout, &app, [&] {
        if (!bus.isConnected())
            app.quit();
    });
    poll.start(100);
    return app.exec();
}

} // namespace

QUILLMERE_TEST_EARLY(ownBusNameHelper)

class TestBusServices : public QObject
{
    Q_OBJECT

private slots:
    // Nothing but the bus itself can be started on the bus the suite runs on.
    void theSuitesBusStartsNothingOfTheMachines()
    {
        if (qEnvironmentVariableIsEmpty("DBUS_SESSION_BUS_ADDRESS"))
            QSKIP("no session bus (run through tools/test.sh)");
        const QDBusReply<QStringList> names
            = QDBusConnection::sessionBus().interface()->activatableServiceNames();
        QVERIFY(names.isValid());
        QCOMPARE(names.value(), QStringList {QStringLiteral("org.freedesktop.DBus")});
    }

    // A service the bus started counts while it runs; before it is started and once it has
    // ended, nothing runs.
    void aStartedServiceIsFoundWhileItRuns()
    {
        const QString daemonProgram = QStandardPaths::findExecutable(QStringLiteral("dbus-daemon"));
        QVERIFY2(!daemonProgram.isEmpty(), "dbus-daemon is not installed");
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        QVERIFY(QDir(dir.path()).mkpath(QStringLiteral("services")));
        QFile service(dir.filePath(QStringLiteral("services/helper.service")));
        QVERIFY(service.open(QIODevice::WriteOnly));
        service.write(QStringLiteral("[D-BUS Service]\nName=%1\nExec=%2 --own-bus-name %1\n")
                          .arg(QLatin1String(helperName), QCoreApplication::applicationFilePath())
                          .toUtf8());
        service.close();
        QFile config(dir.filePath(QStringLiteral("bus.conf")));
        QVERIFY(config.open(QIODevice::WriteOnly));
        config.write(QStringLiteral(
            "<!DOCTYPE busconfig PUBLIC \"-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN\"\n"
            " \"http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd\">\n"
            "<busconfig><type>session</type><listen>unix:dir=%1</listen><auth>EXTERNAL</auth>"
            "<servicedir>%1/services</servicedir><policy context=\"default\">"
            "<allow send_destination=\"*\" eavesdrop=\"true\"/><allow eavesdrop=\"true\"/>"
            "<allow own=\"*\"/></policy></busconfig>\n").arg(dir.path()).toUtf8());
        config.close();

        QProcess daemon;
        daemon.start(daemonProgram, {QStringLiteral("--nofork"), QStringLiteral("--print-address=1"),
            QStringLiteral("--config-file=") + config.fileName()});
        QVERIFY(daemon.waitForStarted());
        const auto end = qScopeGuard([&] {
            daemon.terminate();
            daemon.waitForFinished(5000);
        });
        QTRY_VERIFY_WITH_TIMEOUT(daemon.canReadLine(), 10000);
        const QString address = QString::fromUtf8(daemon.readLine()).trimmed();
        QDBusConnection bus = QDBusConnection::connectToBus(address, QStringLiteral("ownBus"));
        const auto disconnect = qScopeGuard([] { QDBusConnection::disconnectFromBus(QStringLiteral("ownBus")); });
        QVERIFY2(bus.isConnected(), qPrintable(bus.lastError().message()));

        QVERIFY(bus.interface()->activatableServiceNames().value().contains(QLatin1String(helperName)));
        QCOMPARE(BusServices::runningActivated(bus), QStringList());
        // A name of the test's own, taken by hand, is no service the bus started.
        QVERIFY(bus.registerService(QStringLiteral("org.quillmere.TestOwn")));
        QCOMPARE(BusServices::runningActivated(bus), QStringList());

        const QDBusReply<void> started = bus.interface()->startService(QLatin1String(helperName));
        QVERIFY2(started.isValid(), qPrintable(started.error().message()));
        QTRY_COMPARE(BusServices::runningActivated(bus), QStringList {QLatin1String(helperName)});

        const QDBusReply<uint> pid = bus.interface()->servicePid(QLatin1String(helperName));
        QVERIFY(pid.isValid() && pid.value() > 0);
        QCOMPARE(::kill(pid_t(pid.value()), SIGTERM), 0);
        QTRY_COMPARE(BusServices::runningActivated(bus), QStringList());
    }
};

QUILLMERE_TEST(TestBusServices)
#include "tst_busservices.moc"
