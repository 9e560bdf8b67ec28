// A core that cannot start says why: an application-data folder others can change, a damaged
// store of the application's settings and a network directory of another user each give their
// own reason (with what to do), in a form the client can show in the user's language, and
// quillmere-peer prints the reason rather than a word about the event socket.

#include <filesystem>
#include <fstream>

#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

#include <sys/stat.h>
#include <unistd.h>

#include "BuildPaths.h"
#include "JsonCompare.h"
#include "PeerProcess.h"
#include "TestRegistry.h"

namespace {

Json probeOf(const QStringList &arguments, const QString &networkDir)
{
    QProcess probe;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("QUILLMERE_NETWORK_DIR"), networkDir);
    probe.setProcessEnvironment(env);
    probe.start(buildFile(QUILLMERE_CORE_PROBE), arguments);
    if (!probe.waitForFinished(20000) || probe.exitCode() != 0)
        return Json {{"probe", "failed"}};
    return Json::parse(probe.readAllStandardOutput().trimmed().toStdString(), nullptr, false);
}

} // namespace

class CoreStartFaultsTest : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase() { QVERIFY(_root.isValid()); }
    void initPublicNamesItsReason_data();
    void initPublicNamesItsReason();
    void networkDirectoryOfAnotherUserIsNamed();
    void peerPrintsTheCoresReason();

private:
    QTemporaryDir _root;
};

void CoreStartFaultsTest::initPublicNamesItsReason_data()
{
    QTest::addColumn<QString>("fault");
    QTest::addColumn<QString>("kind");
    QTest::addColumn<QString>("said");
    QTest::newRow("application-data folder open to everyone") << "open" << "unsafe_folder"
                                                              << "writable by other users";
    QTest::newRow("application-data folder of another user") << "owner" << "unsafe_folder"
                                                             << "belongs to another user";
    QTest::newRow("settings store damaged") << "damaged" << "damaged_store" << "damaged";
}
void CoreStartFaultsTest::initPublicNamesItsReason()
{
    QFETCH(QString, fault);
    QFETCH(QString, kind);
    QFETCH(QString, said);
    const QString support = _root.filePath("support-" + fault);
    std::filesystem::create_directories(support.toStdString());
    if (fault == QLatin1String("open")) {
        QCOMPARE(::chmod(support.toUtf8().constData(), 0777), 0);
    } else if (fault == QLatin1String("owner")) {
        if (::geteuid() != 0)
            QSKIP("giving a folder to another user needs root");
        QCOMPARE(::chown(support.toUtf8().constData(), 4242, 4242), 0);
    } else {
        std::filesystem::create_directories((support + "/prod/public").toStdString());
        std::ofstream garbage((support + "/prod/public/public.db").toStdString());
        garbage << "not a database, not at all, and long enough to be read as one";
    }
    const Json answer = probeOf({"public", support}, _root.filePath("net"));
    QVERIFY2(answer.contains("error"), answer.dump().c_str());
    JSON_COMPARE(answer["error_kind"], kind.toStdString());
    QVERIFY2(answer["error"].get<std::string>().find(said.toStdString()) != std::string::npos,
        answer.dump().c_str());
    if (kind == QLatin1String("unsafe_folder"))
        JSON_COMPARE(answer["path"], support.toStdString());
}

// The account's network directory belongs to another user: the account does not open, and the
// reason names the folder and what to do; its code tells the client that it is no network fault.
void CoreStartFaultsTest::networkDirectoryOfAnotherUserIsNamed()
{
    if (::geteuid() != 0)
        QSKIP("giving a folder to another user needs root");
    const QString support = _root.filePath("support-net");
    const QString network = _root.filePath("net-owned");
    {
        PeerProcess made;
        QVERIFY2(made.start(support, network, "Ned"), qPrintable(made.error()));
        made.stop();
    }
    QCOMPARE(::chown(network.toUtf8().constData(), 4242, 4242), 0);
    const Json opened = probeOf({"initc", support, support + "/cache",
                                    support + "/quillmere-peer-identity.json"},
        network);
    JSON_COMPARE(opened["init"], false);
    JSON_COMPARE(opened["user"]["code"], 423);
    const std::string message = opened["user"]["message"];
    QVERIFY2(message.find(network.toStdString()) != std::string::npos, message.c_str());
    QVERIFY2(message.find("only you can change") != std::string::npos, message.c_str());
}

void CoreStartFaultsTest::peerPrintsTheCoresReason()
{
    const QString support = _root.filePath("support-peer");
    std::filesystem::create_directories(support.toStdString());
    QCOMPARE(::chmod(support.toUtf8().constData(), 0777), 0);
    QProcess peer;
    peer.start(PeerProcess::program(),
        {"--support", support, "--network", _root.filePath("net-peer"), "id"});
    QVERIFY(peer.waitForFinished(20000));
    QCOMPARE(peer.exitCode(), 2);
    const QString said = QString::fromUtf8(peer.readAllStandardError());
    QVERIFY2(said.contains("the core did not start") && said.contains("writable by other users"),
        qPrintable(said));
    QVERIFY2(!said.contains("event socket"), qPrintable(said));
}

QUILLMERE_TEST(CoreStartFaultsTest)
#include "tst_core_start_faults.moc"
