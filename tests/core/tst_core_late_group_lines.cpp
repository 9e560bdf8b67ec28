// A member whose core reads its mailbox only after later changes of the group still takes every
// line of the changes made while it was a member, once and in order: the group's lines are
// judged by the directory's record of each change, not by the group as it is at the reading.
// Ada (this process's core) owns the groups; Bob (a quillmere-peer) is the member who reads
// late; Cleo (another quillmere-peer, Ada's friend) is invited, joins, leaves and is removed.

#include <string>

#include <QByteArray>
#include <QTest>

#include "TestRegistry.h"
#include "TestSql.h"
#include "TwoCores.h"

namespace {

// The template keys of a store's system lines in a group, in the conversation's order.
std::string lineKeysIn(const std::string &path, const std::string &groupId)
{
    return sqlText(path,
        "SELECT group_concat(k, ' ') FROM (SELECT json_extract(content,"
        " '$.system_message_payload.l10n_key') AS k FROM messages WHERE chat_id = "
            + sqlQuoted(groupId) + " AND content_type = 'system' ORDER BY timestamp, id)");
}

} // namespace

class CoreLateGroupLinesTest : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void lateReaderTakesEveryLineOfItsMembership_data();
    void lateReaderTakesEveryLineOfItsMembership();

private:
    // One step: "<ada|cleo> <action> [argument]"; an empty text when done, else what failed.
    std::string step(const QString &text, const std::string &groupId, const std::string &link);
    std::string openLink(const std::string &groupId);
    std::string userNamed(const QString &name) const
    {
        return name == "bob" ? _two.peerId : name == "cleo" ? _cleo.userIdUtf8() : _two.me;
    }

    TwoCores _two;
    PeerProcess _cleo;
};

void CoreLateGroupLinesTest::initTestCase()
{
    const std::string failed = _two.start("Late");
    QVERIFY2(failed.empty(), failed.c_str());
    QVERIFY2(_cleo.start(_two.root.filePath("cleo"), _two.root.filePath("net"), "Cleo"),
        qPrintable(_cleo.error()));
    const Json added = _two.call(
        M::Contacts::addFriend.name, Json {{"chat_id", _cleo.userIdUtf8()}, {"message", ""}});
    QCOMPARE(added.value("code", -1), 0);
    QVERIFY(!_cleo.run("wait friendRequest 5000").contains("timeout"));
    QCOMPARE(_cleo.run("accept " + _two.me).value(Json::json_pointer("/accepted/0/result/code"), -1),
        0);
    QVERIFY(_two.events.waitForEvent("friendRequestAccept", 5000).has_value());
}

// An open link of Ada's into the group, as the invitation a join through it reads.
std::string CoreLateGroupLinesTest::openLink(const std::string &groupId)
{
    const Json answer = _two.call(M::Groups::createInviteLink.name,
        Json {{"local_group_id", groupId}, {"link_type", "open"}, {"expiry_seconds", 0}});
    if (answer.value("code", -1) != 0)
        return {};
    const std::string link = answer["data"].get<std::string>();
    const std::string prefix = "quillMere://join?p=";
    if (link.rfind(prefix, 0) != 0)
        return {};
    return QByteArray::fromBase64(QByteArray::fromStdString(link.substr(prefix.size())),
        QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals)
        .toStdString();
}

std::string CoreLateGroupLinesTest::step(
    const QString &text, const std::string &groupId, const std::string &link)
{
    const QStringList parts = text.split(QLatin1Char(' '), Qt::SkipEmptyParts);
    if (parts.size() < 2)
        return "a step of no action: " + text.toStdString();
    const QString &who = parts[0];
    const QString &action = parts[1];
    const std::string argument = parts.size() > 2 ? parts[2].toStdString() : std::string();
    Json params {{"local_group_id", groupId}};
    const quillmere::MethodSpec *method = nullptr;
    Json plain; // a method of the group's identifier alone
    if (action == "invite") {
        method = &M::Groups::inviteMember;
        params["invitee_user_id"] = userNamed(parts[2]);
    } else if (action == "rename") {
        method = &M::Groups::updateInfo;
        params["group_name"] = argument;
    } else if (action == "slow") {
        method = &M::Groups::setSlowMode;
        params["interval_seconds"] = std::stoll(argument);
    } else if (action == "promote" || action == "revoke") {
        method = action == "promote" ? &M::Groups::promoteToAdmin : &M::Groups::revokeAdmin;
        params["target_user_id"] = userNamed(parts[2]);
    } else if (action == "remove") {
        method = &M::Groups::removeMember;
        params["member_user_ids"] = Json::array({userNamed(parts[2])});
    } else if (action == "join") {
        method = &M::Groups::applyToJoin;
        params = Json {{"link_json", link}};
    } else if (action == "leave" || action == "disband") {
        method = action == "leave" ? &M::Groups::leave : &M::Groups::dismiss;
        plain = groupId;
    } else {
        return "an unknown action: " + text.toStdString();
    }
    const std::string sent = plain.is_string() ? plain.get<std::string>() : params.dump();
    Json answer;
    if (who == "ada") {
        answer = _two.call(method->name, plain.is_string() ? plain : params);
    } else {
        const Json ran = _cleo.runCall(*method, sent);
        answer = ran.value("result", ran);
    }
    if (answer.value("code", -1) != 0)
        return text.toStdString() + ": " + answer.dump();
    return {};
}

void CoreLateGroupLinesTest::lateReaderTakesEveryLineOfItsMembership_data()
{
    // What happens while Bob's core is stopped, one step a line.
    QTest::addColumn<QStringList>("steps");
    // The lines Bob then has in the group, in order (the creation's he read before).
    QTest::addColumn<QString>("lines");
    QTest::newRow("an invitee who leaves at once")
        << QStringList {"ada invite cleo", "cleo leave"}
        << "msgGroupCreated msgMemberInvited msgGroupMemberLeft";
    QTest::newRow("a removed member who joins again")
        << QStringList {"ada invite cleo", "ada remove cleo", "cleo join"}
        << "msgGroupCreated msgMemberInvited msgMembersRemoved msgMemberJoinedViaLink";
    QTest::newRow("an administrator's rename, then her role revoked")
        << QStringList {"ada invite cleo", "ada promote cleo", "cleo rename Quay",
               "ada revoke cleo"}
        << "msgGroupCreated msgMemberInvited msgAdminPromoted msgGroupNameChanged"
           " msgAdminRevoked";
    QTest::newRow("a join through the link, then removed")
        << QStringList {"cleo join", "ada remove cleo"}
        << "msgGroupCreated msgMemberJoinedViaLink msgMembersRemoved";
    QTest::newRow("six changes, then the group disbanded")
        << QStringList {"ada rename Quay", "ada slow 30", "ada invite cleo", "ada promote cleo",
               "cleo rename Pier", "ada revoke cleo", "ada disband"}
        << "msgGroupCreated msgGroupNameChanged msgSlowModeEnabledSeconds msgMemberInvited"
           " msgAdminPromoted msgGroupNameChanged msgAdminRevoked msgGroupDisbanded";
    QTest::newRow("the reader removed: the lines up to the removal, none after")
        << QStringList {"ada invite cleo", "ada promote cleo", "ada remove bob",
               "ada rename After", "ada revoke cleo", "cleo leave"}
        << "msgGroupCreated msgMemberInvited msgAdminPromoted msgMembersRemoved";
    QTest::newRow("a join through the link, then the reader removed")
        << QStringList {"cleo join", "ada remove bob", "ada remove cleo"}
        << "msgGroupCreated msgMemberJoinedViaLink msgMembersRemoved";
    QTest::newRow("the reader promoted and revoked, then removed")
        << QStringList {"ada promote bob", "ada revoke bob", "ada remove bob"}
        << "msgGroupCreated msgAdminPromoted msgAdminRevoked msgMembersRemoved";
}

void CoreLateGroupLinesTest::lateReaderTakesEveryLineOfItsMembership()
{
    QFETCH(QStringList, steps);
    QFETCH(QString, lines);
    if (!_two.peer.isRunning())
        QVERIFY2(_two.startPeer(), qPrintable(_two.peer.error()));
    const std::string groupId = _two.groupWithPeer(QTest::currentDataTag());
    QVERIFY(!groupId.empty());
    QTRY_COMPARE_WITH_TIMEOUT(lineKeysIn(_two.peerDatabase(), groupId),
        std::string("msgGroupCreated"), 5000);
    const std::string link = openLink(groupId);
    QVERIFY(!link.empty());
    _two.peer.stop();
    for (const QString &each : steps) {
        const std::string failed = step(each, groupId, link);
        QVERIFY2(failed.empty(), failed.c_str());
    }

    // Bob's core reads everything at its start: each line of his membership, once, in order.
    QVERIFY2(_two.startPeer(), qPrintable(_two.peer.error()));
    const std::string networkDb = _two.root.filePath("net").toStdString() + "/network.db";
    QTRY_COMPARE_WITH_TIMEOUT(sqlText(networkDb,
                                  "SELECT count(*) FROM mailbox WHERE recipient = "
                                      + sqlQuoted(_two.peerId)),
        std::string("0"), 10000);
    QTRY_COMPARE_WITH_TIMEOUT(
        lineKeysIn(_two.peerDatabase(), groupId), lines.toStdString(), 10000);
    // A later read takes nothing more.
    QCOMPARE(_two.peer.run("id").contains("error"), false);
    QCOMPARE(lineKeysIn(_two.peerDatabase(), groupId), lines.toStdString());
}

QUILLMERE_TEST(CoreLateGroupLinesTest)
#include "tst_core_late_group_lines.moc"
