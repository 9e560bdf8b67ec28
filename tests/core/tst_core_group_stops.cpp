// A group change whose actor's core stops between the directory's commit and its own store: the
// actor is a quillmere-peer ("Bob") told to end its process at that point, as a kill would. The
// members (this process's core, "Ada") have the change and its line at once; the actor's store
// has neither until its next start, which brings the group's copy to the directory's and stores
// the actor's own line, once.

#include <string>

#include <QDateTime>
#include <QTest>

#include "TestRegistry.h"
#include "TestSql.h"
#include "TwoCores.h"

class CoreGroupStopsTest : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void changeSurvivesAStopBeforeTheOwnStore_data();
    void changeSurvivesAStopBeforeTheOwnStore();
    void ownLinesComeFromTheOwnNote();
    void refusedChangeLeavesNothingToFinish();
    void changeTheDirectoryNeverTookIsForgotten();

private:
    // The group's name in a store; "" when the store has no such group.
    std::string nameIn(const std::string &store, const std::string &groupId)
    {
        return sqlText(
            store, "SELECT name FROM groups WHERE local_group_id = " + sqlQuoted(groupId));
    }
    // The store's copy of the group: name, member count, slow-mode interval and status.
    std::string copyIn(const std::string &store, const std::string &groupId)
    {
        return sqlText(store,
            "SELECT name || '|' || member_count || '|' || slow_mode_interval || '|' || status"
            " FROM groups WHERE local_group_id = "
                + sqlQuoted(groupId));
    }
    // The client message id of Bob's line of that template in a store's group, "" when none.
    std::string bobsLine(const std::string &store, const std::string &groupId, const char *key)
    {
        return sqlText(store,
            "SELECT client_message_id FROM messages WHERE chat_id = " + sqlQuoted(groupId)
                + " AND sender_id = " + sqlQuoted(_two.peerId)
                + " AND content_type = 'system' AND content LIKE "
                + sqlQuoted(std::string("%") + key + "%"));
    }
    int linesWithId(const std::string &store, const std::string &cmid)
    {
        return std::stoi("0"
            + sqlText(store,
                "SELECT count(*) FROM messages WHERE client_message_id = " + sqlQuoted(cmid)));
    }
    std::string unfinished(const std::string &store)
    {
        return sqlText(store, "SELECT count(*) FROM own_group_changes");
    }

    TwoCores _two;
};

void CoreGroupStopsTest::initTestCase()
{
    const std::string failed = _two.start("Stops");
    QVERIFY2(failed.empty(), failed.c_str());
}

void CoreGroupStopsTest::changeSurvivesAStopBeforeTheOwnStore_data()
{
    // The group: Ada's with Bob as an administrator, Bob's own with Ada, or none (Bob makes it).
    QTest::addColumn<QString>("group");
    // Bob's action: a peer action, or "call" with a method of the table and its parameters;
    // %G is the group, %A is Ada.
    QTest::addColumn<QString>("action");
    QTest::addColumn<QString>("key");     // the template of Bob's line
    QTest::addColumn<QString>("newName"); // the group's name after it ("" when unchanged)
    const auto call = [](const quillmere::MethodSpec &method, const char *params) {
        return QStringLiteral("call ") + QString::fromLatin1(method.name) + QLatin1Char(' ')
            + QString::fromUtf8(params);
    };
    QTest::newRow("an administrator renames")
        << "ada's" << call(M::Groups::updateInfo, R"({"local_group_id":"%G","group_name":"Quay"})")
        << "msgGroupNameChanged" << "Quay";
    QTest::newRow("a member leaves")
        << "ada's" << call(M::Groups::leave, "%G") << "msgGroupMemberLeft" << "";
    QTest::newRow("a member creates a group")
        << "" << "create-group Harbour %A" << "msgGroupCreated" << "Harbour";
    QTest::newRow("the owner sets slow mode")
        << "bob's"
        << call(M::Groups::setSlowMode, R"({"local_group_id":"%G","interval_seconds":30})")
        << "msgSlowModeEnabledSeconds" << "";
    QTest::newRow("the owner promotes")
        << "bob's"
        << call(M::Groups::promoteToAdmin, R"({"local_group_id":"%G","target_user_id":"%A"})")
        << "msgAdminPromoted" << "";
    QTest::newRow("the owner removes")
        << "bob's"
        << call(M::Groups::removeMember, R"({"local_group_id":"%G","member_user_ids":["%A"]})")
        << "msgMembersRemoved" << "";
    QTest::newRow("the owner disbands")
        << "bob's" << call(M::Groups::dismiss, "%G") << "msgGroupDisbanded" << "";
}

void CoreGroupStopsTest::changeSurvivesAStopBeforeTheOwnStore()
{
    QFETCH(QString, group);
    QFETCH(QString, action);
    QFETCH(QString, key);
    QFETCH(QString, newName);
    const std::string keyText = key.toStdString();
    const bool creates = group.isEmpty();
    const std::string tag = QTest::currentDataTag();
    std::string groupId;
    if (group == "ada's") {
        groupId = _two.groupWithPeer("Before " + tag);
        QVERIFY(!groupId.empty());
        const Json promoted = _two.call(M::Groups::promoteToAdmin.name,
            Json {{"local_group_id", groupId}, {"target_user_id", _two.peerId}});
        QCOMPARE(promoted.value("code", -1), 0);
    } else if (group == "bob's") {
        _two.events.drain();
        const Json made = _two.peer.run(
            "create-group Bob" + std::to_string(std::hash<std::string> {}(tag)) + " " + _two.me);
        groupId = made.value("data", Json::object()).value("local_group_id", std::string());
        QVERIFY2(!groupId.empty(), made.dump().c_str());
        QVERIFY(_two.events.waitForEvent("groupInviteReceived", 5000).has_value());
    }
    _two.events.drain();
    const std::string oldName = creates ? std::string() : nameIn(_two.peerDatabase(), groupId);
    QCOMPARE(_two.peer.run("stop-at group-directory-committed").value("code", -1), 0);
    const QString run = QString(action)
                            .replace(QStringLiteral("%G"), QString::fromStdString(groupId))
                            .replace(QStringLiteral("%A"), QString::fromStdString(_two.me));
    const Json answer = _two.peer.run(run, 5000);
    QVERIFY2(answer.contains("error"), answer.dump().c_str());
    QTRY_VERIFY_WITH_TIMEOUT(!_two.peer.isRunning(), 5000);
    _two.peer.stop();

    // The members have it at once: the new group or name, and Bob's line.
    if (creates) {
        QVERIFY(_two.events.waitForEvent("groupInviteReceived", 5000).has_value());
        groupId = sqlText(_two.myDatabase(),
            "SELECT local_group_id FROM groups WHERE name = " + sqlQuoted(newName.toStdString()));
        QVERIFY(!groupId.empty());
    }
    std::string line;
    QTRY_VERIFY_WITH_TIMEOUT(
        !(line = bobsLine(_two.myDatabase(), groupId, keyText.c_str())).empty(), 5000);
    if (!newName.isEmpty())
        QCOMPARE(nameIn(_two.myDatabase(), groupId), newName.toStdString());

    // The stop came before Bob's own store took anything of it.
    QCOMPARE(linesWithId(_two.peerDatabase(), line), 0);
    QCOMPARE(nameIn(_two.peerDatabase(), groupId), oldName);
    if (key != "msgAdminPromoted") // a role is no part of the copy
        QVERIFY(copyIn(_two.peerDatabase(), groupId) != copyIn(_two.myDatabase(), groupId));
    QCOMPARE(unfinished(_two.peerDatabase()), std::string("1"));

    // The next start finishes it: the group as the members have it, the line once.
    QVERIFY2(_two.startPeer(), qPrintable(_two.peer.error()));
    QTRY_COMPARE_WITH_TIMEOUT(linesWithId(_two.peerDatabase(), line), 1, 5000);
    QCOMPARE(copyIn(_two.peerDatabase(), groupId), copyIn(_two.myDatabase(), groupId));
    // The change is forgotten after its lines are stored: first here, then in the directory.
    QTRY_COMPARE_WITH_TIMEOUT(unfinished(_two.peerDatabase()), std::string("0"), 5000);
    QTRY_COMPARE_WITH_TIMEOUT(sqlText(_two.root.filePath("net").toStdString() + "/network.db",
                                  "SELECT count(*) FROM group_changes_done"),
        std::string("0"), 5000);
    // And once for good: a start after that stores nothing again.
    _two.peer.stop();
    QVERIFY2(_two.startPeer(), qPrintable(_two.peer.error()));
    QCOMPARE(_two.peer.run("id").contains("error"), false);
    QCOMPARE(linesWithId(_two.peerDatabase(), line), 1);
}

// The directory's mark of a stopped change is anyone's to rewrite: the lines the next start
// stores are those of the actor's own note, never what the mark is made to hold.
void CoreGroupStopsTest::ownLinesComeFromTheOwnNote()
{
    _two.events.drain();
    const Json made = _two.peer.run("create-group Noted " + _two.me);
    const std::string groupId
        = made.value("data", Json::object()).value("local_group_id", std::string());
    QVERIFY2(!groupId.empty(), made.dump().c_str());
    QVERIFY(_two.events.waitForEvent("groupInviteReceived", 5000).has_value());
    QCOMPARE(_two.peer.run("stop-at group-directory-committed").value("code", -1), 0);
    const Json answer = _two.peer.runCall(M::Groups::updateInfo,
        Json {{"local_group_id", groupId}, {"group_name", "Quay"}}.dump(), 5000);
    QVERIFY2(answer.contains("error"), answer.dump().c_str());
    QTRY_VERIFY_WITH_TIMEOUT(!_two.peer.isRunning(), 5000);
    _two.peer.stop();
    std::string line;
    QTRY_VERIFY_WITH_TIMEOUT(
        !(line = bobsLine(_two.myDatabase(), groupId, "msgGroupNameChanged")).empty(), 5000);

    // A member rewrites the mark: the rename made huge and dated a year ahead, a disbanding and
    // a promotion that never happened.
    const std::int64_t ahead = QDateTime::currentMSecsSinceEpoch() + 400LL * 86400 * 1000;
    const Json forged = Json::array({
        {{"id", line}, {"key", "msgGroupNameChanged"}, {"value", std::string(200000, 'x')},
            {"time", ahead}},
        {{"id", "forged-disband"}, {"key", "msgGroupDisbanded"}, {"time", ahead}},
        {{"id", "forged-promote"}, {"key", "msgAdminPromoted"}, {"targets", {"u-mallory"}},
            {"time", ahead}},
    });
    const std::string networkDb = _two.root.filePath("net").toStdString() + "/network.db";
    QCOMPARE(sqlText(networkDb,
                 "SELECT count(*) FROM group_changes_done WHERE group_id = " + sqlQuoted(groupId)),
        std::string("1"));
    QVERIFY(execSql(networkDb,
        "UPDATE group_changes_done SET lines = " + sqlQuoted(forged.dump())
            + " WHERE group_id = " + sqlQuoted(groupId)));

    QVERIFY2(_two.startPeer(), qPrintable(_two.peer.error()));
    QTRY_COMPARE_WITH_TIMEOUT(unfinished(_two.peerDatabase()), std::string("0"), 5000);
    QCOMPARE(linesWithId(_two.peerDatabase(), line), 1);
    const std::string where = " FROM messages WHERE chat_id = " + sqlQuoted(groupId)
        + " AND client_message_id = " + sqlQuoted(line);
    QCOMPARE(sqlText(_two.peerDatabase(), "SELECT timestamp" + where),
        sqlText(_two.myDatabase(), "SELECT timestamp" + where));
    const std::string content = sqlText(_two.peerDatabase(), "SELECT content" + where);
    QVERIFY2(content.find("Quay") != std::string::npos && content.size() < 2000,
        content.substr(0, 200).c_str());
    QCOMPARE(sqlText(_two.peerDatabase(),
                 "SELECT count(*) FROM messages WHERE chat_id = " + sqlQuoted(groupId)
                     + " AND client_message_id IN ('forged-disband', 'forged-promote')"),
        std::string("0"));
    QCOMPARE(nameIn(_two.peerDatabase(), groupId), std::string("Quay"));
}

// A change the directory refuses stops nothing and leaves nothing for a start to finish.
void CoreGroupStopsTest::refusedChangeLeavesNothingToFinish()
{
    const std::string groupId = _two.groupWithPeer("Refused");
    QVERIFY(!groupId.empty());
    QCOMPARE(_two.peer.run("stop-at group-directory-committed").value("code", -1), 0);
    // Bob is a plain member of this group: a rename is not his to make.
    const Json answer = _two.peer.runCall(M::Groups::updateInfo,
        Json {{"local_group_id", groupId}, {"group_name", "Not his"}}.dump());
    QVERIFY2(!answer.contains("error") && answer.value("code", 0) != 0, answer.dump().c_str());
    QVERIFY(_two.peer.isRunning());
    QCOMPARE(unfinished(_two.peerDatabase()), std::string("0"));
}

// A stop before the directory's commit leaves a note and no mark: the next start forgets the
// note and changes nothing.
void CoreGroupStopsTest::changeTheDirectoryNeverTookIsForgotten()
{
    const std::string groupId = _two.groupWithPeer("Never");
    QVERIFY(!groupId.empty());
    _two.peer.stop();
    const std::string before = copyIn(_two.peerDatabase(), groupId);
    const std::string messages
        = sqlText(_two.peerDatabase(), "SELECT count(*) FROM messages");
    QVERIFY(execSql(_two.peerDatabase(),
        "CREATE TABLE IF NOT EXISTS own_group_changes (change_id TEXT PRIMARY KEY NOT NULL,"
        " group_id TEXT NOT NULL, create_time INTEGER NOT NULL) WITHOUT ROWID;"
        "INSERT INTO own_group_changes (change_id, group_id, create_time) VALUES ('c-never', "
            + sqlQuoted(groupId) + ", 1);"));
    QCOMPARE(unfinished(_two.peerDatabase()), std::string("1"));
    QVERIFY2(_two.startPeer(), qPrintable(_two.peer.error()));
    QTRY_COMPARE_WITH_TIMEOUT(unfinished(_two.peerDatabase()), std::string("0"), 5000);
    QCOMPARE(copyIn(_two.peerDatabase(), groupId), before);
    QCOMPARE(sqlText(_two.peerDatabase(), "SELECT count(*) FROM messages"), messages);
}

QUILLMERE_TEST(CoreGroupStopsTest)
#include "tst_core_group_stops.moc"
