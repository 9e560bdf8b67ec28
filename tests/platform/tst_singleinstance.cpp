/*
 * Checks how SingleInstance shares one running program per data directory through a local socket.
 * The first start for a data directory becomes primary. Later starts for the same directory send
 * their links over the socket and get handedOver, and the primary emits linkReceived once per link
 * and activationRequested once per hand-over. Each test uses its own subdirectory of one
 * QTemporaryDir, so their sockets cannot meet. Further tests cover the socket directory's
 * permissions, a stale socket file, how received lines are framed, a hand-over between two
 * processes using the SI_PROBE helper, and DeepLinks' link parsing.
 */
#include "platform/DeepLinks.h"
#include "services/SingleInstance.h"

#include <QLocalSocket>
#include <QProcess>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtTest>

#include <sys/stat.h>
#include "TestRegistry.h"
#include "BuildPaths.h"

class TestSingleInstance : public QObject
{
    Q_OBJECT
    QTemporaryDir dir;

    // Only builds a path; SingleInstance::start is expected to create the directory itself.
    QString socketDir(const char *name) { return dir.filePath(QString::fromLatin1(name)); }

private slots:
    void secondStartHandsItsLinksOverInProcess()
    {
        SingleInstance first(QStringLiteral("/data/a"), socketDir("s1"));
        QCOMPARE(first.start({}), SingleInstance::Role::primary);
        QSignalSpy links(&first, &SingleInstance::linkReceived);
        QSignalSpy shown(&first, &SingleInstance::activationRequested);

        SingleInstance second(QStringLiteral("/data/a"), socketDir("s1"));
        // Links arrive unchanged in case and in their original order, one signal each.
        QCOMPARE(second.start({QStringLiteral("quillMere://join?p=1"),
                     QStringLiteral("quillmere://join?p=2")}),
            SingleInstance::Role::handedOver);
        QTRY_COMPARE(links.size(), 2);
        QCOMPARE(links[0][0].toString(), QStringLiteral("quillMere://join?p=1"));
        QCOMPARE(links[1][0].toString(), QStringLiteral("quillmere://join?p=2"));
        QTRY_COMPARE(shown.size(), 1);

        // A plain second start asks only to be shown.
        SingleInstance third(QStringLiteral("/data/a"), socketDir("s1"));
        // A start with no links still asks to be shown, but adds no linkReceived.
        QCOMPARE(third.start({}), SingleInstance::Role::handedOver);
        QTRY_COMPARE(shown.size(), 2);
        QCOMPARE(links.size(), 2);
    }

    void anotherDataDirectoryRunsOnItsOwn()
    {
        // The same socket directory with different data directories gives two socket paths, so
        // both starts become primary.
        SingleInstance a(QStringLiteral("/data/a"), socketDir("s2"));
        SingleInstance b(QStringLiteral("/data/b"), socketDir("s2"));
        QCOMPARE(a.start({}), SingleInstance::Role::primary);
        QCOMPARE(b.start({}), SingleInstance::Role::primary);
        QVERIFY(a.socketPath() != b.socketPath());
    }

    void socketDirectoryIsPrivate()
    {
        SingleInstance a(QStringLiteral("/data/a"), socketDir("s3"));
        QCOMPARE(a.start({}), SingleInstance::Role::primary);
        struct stat st
        {
        };
        // The directory start created must have mode 0700 exactly; the mask keeps only the
        // permission bits.
        QCOMPARE(::stat(QFile::encodeName(socketDir("s3")).constData(), &st), 0);
        QCOMPARE(int(st.st_mode & 0777), 0700);
    }

    void sharedDirectoryIsRefused()
    {
        const QString shared = socketDir("s4");
        QVERIFY(QDir().mkpath(shared));
        ::chmod(QFile::encodeName(shared).constData(), 0755);
        SingleInstance a(QStringLiteral("/data/a"), shared);
        QCOMPARE(a.start({}), SingleInstance::Role::standalone);
        QVERIFY(a.lastError().contains(QStringLiteral("not private")));
        QVERIFY(!QFile::exists(a.socketPath()));
    }

    void staleSocketFromAnEndedProgramIsReplaced()
    {
        // This instance is never started; it is built only to learn the socket path for the same
        // data and socket directories.
        const QString path = [&] {
            SingleInstance gone(QStringLiteral("/data/a"), socketDir("s5"));
            return gone.socketPath();
        }();
        QVERIFY(QDir().mkpath(socketDir("s5")));
        ::chmod(QFile::encodeName(socketDir("s5")).constData(), 0700);
        // An empty plain file at the socket path has no program listening on it; start must still
        // become primary.
        QFile stale(path);
        QVERIFY(stale.open(QIODevice::WriteOnly));
        stale.close();
        SingleInstance next(QStringLiteral("/data/a"), socketDir("s5"));
        QCOMPARE(
            next.start({QStringLiteral("quillmere://join?p=1")}), SingleInstance::Role::primary);
    }

    void oversizedAndCutOffLinesAreDropped()
    {
        SingleInstance first(QStringLiteral("/data/a"), socketDir("s6"));
        QCOMPARE(first.start({}), SingleInstance::Role::primary);
        QSignalSpy links(&first, &SingleInstance::linkReceived);
        QSignalSpy shown(&first, &SingleInstance::activationRequested);
        QLocalSocket raw;
        raw.connectToServer(first.socketPath());
        QVERIFY(raw.waitForConnected(1000));
        // An oversized line (maxLinkBytes + 1 bytes), one valid line, and a last line with no
        // newline. Only the middle link may arrive, with one activation for the connection.
        raw.write(QByteArray(SingleInstance::maxLinkBytes + 1, 'x')
            + "\nquillmere://join?p=ok\nquillmere://join?p=cut");
        QVERIFY(raw.waitForBytesWritten(1000));
        raw.disconnectFromServer();
        QTRY_COMPARE(shown.size(), 1);
        QCOMPARE(links.size(), 1);
        QCOMPARE(links[0][0].toString(), QStringLiteral("quillmere://join?p=ok"));
    }

    void handOverBetweenTwoProcesses()
    {
        const QString sockets = socketDir("s7");
        // The other program runs; this one is the second start.
        QProcess server;
        // The helper takes the socket directory, the data directory and a mode. In "serve" mode it
        // prints "listening" when ready, then prints the link it gets and exits with 0.
        server.start(buildFile(SI_PROBE),
            {sockets, QStringLiteral("/data/p"), QStringLiteral("serve")});
        QVERIFY(server.waitForStarted());
        QVERIFY(server.waitForReadyRead(5000));
        QCOMPARE(server.readLine().trimmed(), QByteArray("listening"));
        SingleInstance second(QStringLiteral("/data/p"), sockets);
        QCOMPARE(second.start({QStringLiteral("QUILLMERE://join?p=abc")}),
            SingleInstance::Role::handedOver);
        QVERIFY(server.waitForFinished(5000));
        QCOMPARE(server.exitCode(), 0);
        QCOMPARE(server.readAll().trimmed(), QByteArray("link QUILLMERE://join?p=abc"));

        // This one runs; the other program is the second start and ends.
        SingleInstance first(QStringLiteral("/data/q"), sockets);
        QCOMPARE(first.start({}), SingleInstance::Role::primary);
        QSignalSpy links(&first, &SingleInstance::linkReceived);
        QProcess client;
        client.start(buildFile(SI_PROBE),
            {sockets, QStringLiteral("/data/q"), QStringLiteral("start"),
                QStringLiteral("quillmere://join?p=xyz")});
        QTRY_COMPARE(links.size(), 1);
        // The client may already have ended by the time the link arrives, and waitForFinished
        // fails on a process that is not running, so it is only called while the client is still
        // running.
        if (client.state() != QProcess::NotRunning)
            QVERIFY(client.waitForFinished(5000));
        QCOMPARE(client.exitCode(), 0);
        QCOMPARE(client.readAll().trimmed(), QByteArray("handedOver"));
        QCOMPARE(links[0][0].toString(), QStringLiteral("quillmere://join?p=xyz"));
    }

    void linksAmongTheArguments()
    {
        const QStringList args {QStringLiteral("/usr/bin/quillmere"), QStringLiteral("--verbose"),
            QStringLiteral("QuillMere://join?p=1"), QStringLiteral("https://x.org"),
            QStringLiteral("quillmere:join")};
        // The program path, options and other schemes are dropped. Links with the quillmere scheme
        // in any case are kept, even one with no host.
        QCOMPARE(DeepLinks::linksFromArguments(args),
            (QStringList {
                QStringLiteral("QuillMere://join?p=1"), QStringLiteral("quillmere:join")}));
    }

    void joinLinks_data()
    {
        QTest::addColumn<QString>("link");
        QTest::addColumn<bool>("join");
        // isJoinLink ignores case in the scheme and the host, and ignores the query entirely, so a
        // damaged query still counts. "quillmere:join" has no host, so it is not a join link.
        QTest::newRow("as written") << "quillMere://join?p=abc" << true;
        QTest::newRow("upper case scheme") << "QUILLMERE://join?data=abc" << true;
        QTest::newRow("mixed case host") << "quillmere://Join?p=abc" << true;
        QTest::newRow("damaged query") << "quillMere://join?p=%%%zz" << true;
        QTest::newRow("other host") << "quillmere://group?p=abc" << false;
        QTest::newRow("other scheme") << "https://join?p=abc" << false;
        QTest::newRow("no host") << "quillmere:join" << false;
        QTest::newRow("empty") << "" << false;
    }
    void joinLinks()
    {
        QFETCH(QString, link);
        QFETCH(bool, join);
        QCOMPARE(DeepLinks::isJoinLink(link), join);
    }
};

QUILLMERE_TEST(TestSingleInstance)
#include "tst_singleinstance.moc"
