// The rules a received system line is held to: a group's line counts only from who may make
// that change by the directory (the owner, a manager, the link's group). Items are written into
// Vic's mailbox as a peer's core would write them; Vic is a member of Olga's group with Fred.

#include <QTest>

#include "MailboxVictim.h"
#include "TestRegistry.h"
#include "infra/clock.h"
#include "methods/groupadmin.h"
#include "net/inbox.h"
#include "net/kinds.h"

using namespace qmcore;

class CoreSystemLineRulesTest : public QObject, protected MailboxVictim
{
    Q_OBJECT

private slots:
    void initTestCase();
    void linesCountOnlyFromWhoMayMakeTheChange_data();
    void linesCountOnlyFromWhoMayMakeTheChange();

private:
    Identity _olga;
    records::Group _group;
};

void CoreSystemLineRulesTest::initTestCase()
{
    const std::string failed = startVictim(true);
    QVERIFY2(failed.empty(), failed.c_str());
    _olga = peer("Olga");
    const std::string me = victim()->identity.userId;
    {
        const auto lock = _net->lock();
        _net->transaction([&] {
            _net->prepare("INSERT INTO groups (group_id, name, description, avatar, owner_user_id,"
                          " create_time, update_time) VALUES ('g-rules', 'Rules', '', '', ?1, 1, 1)")
                .bind(1, _olga.userId)
                .run();
            for (const auto &[id, role] : {std::pair {_olga.userId, "owner"},
                     std::pair {_fred.userId, "member"}, std::pair {me, "member"}})
                _net->prepare("INSERT INTO group_members (group_id, user_id, role, join_time)"
                              " VALUES ('g-rules', ?1, ?2, 1)")
                    .bind(1, id)
                    .bind(2, std::string(role))
                    .run();
            _net->prepare("INSERT INTO group_invite_links (link_id, group_id, link_type, created_by,"
                          " expire_time, max_uses, use_count, create_time)"
                          " VALUES ('l-rules', 'g-rules', 'open', ?1, 0, 0, 0, 1)")
                .bind(1, _olga.userId)
                .run();
            // Olga let Vic in through the link.
            _net->prepare("INSERT INTO group_join_requests (group_id, requester_id, link_id, status,"
                          " decided_by, request_time, update_time)"
                          " VALUES ('g-rules', ?1, 'l-rules', 'approved', ?2, 1, 1)")
                .bind(1, me)
                .bind(2, _olga.userId)
                .run();
        });
        _group = *net::findGroup(*_net, "g-rules");
    }
    Database &db = *victim()->db;
    const auto lock = db.lock();
    db.transaction([&] {
        records::storeGroup(db, _group);
        records::touchConversation(db, _group.id, "G");
    });
}

void CoreSystemLineRulesTest::linesCountOnlyFromWhoMayMakeTheChange_data()
{
    QTest::addColumn<bool>("fromOwner");
    QTest::addColumn<QString>("line");
    QTest::addColumn<bool>("kept");
    QTest::newRow("the owner renames")
        << true << R"({"key":"msgGroupNameChanged","value":"Quay"})" << true;
    QTest::newRow("a member claims a rename")
        << false << R"({"key":"msgGroupNameChanged","value":"Quay"})" << false;
    QTest::newRow("a member claims a promotion")
        << false << R"({"key":"msgAdminPromoted","targets":["%1"]})" << false;
    QTest::newRow("a member claims slow mode")
        << false << R"({"key":"msgSlowModeEnabledSeconds","seconds":30})" << false;
    QTest::newRow("a member joined through the group's link")
        << false << R"({"key":"msgMemberJoinedViaLink","link_id":"l-rules"})" << true;
    QTest::newRow("a join through a link of no group")
        << false << R"({"key":"msgMemberJoinedViaLink","link_id":"l-nowhere"})" << false;
    QTest::newRow("the owner approved a join through the group's link")
        << true << R"({"key":"msgMemberJoinedViaLink","link_id":"l-rules","targets":["%1"]})"
        << true;
    QTest::newRow("a member claims to have approved a join")
        << false << R"({"key":"msgMemberJoinedViaLink","link_id":"l-rules","targets":["%1"]})"
        << false;
    QTest::newRow("an approval the directory does not show")
        << true << R"({"key":"msgMemberJoinedViaLink","link_id":"l-rules","targets":["%2"]})"
        << false;
    QTest::newRow("an approved join that names two newcomers")
        << true << R"({"key":"msgMemberJoinedViaLink","link_id":"l-rules","targets":["%1","%1"]})"
        << false;
    QTest::newRow("a promotion that names nobody")
        << true << R"({"key":"msgAdminPromoted"})" << false;
    QTest::newRow("a key this notice does not carry")
        << true << R"({"key":"msgGroupDisbanded"})" << false;
}

void CoreSystemLineRulesTest::linesCountOnlyFromWhoMayMakeTheChange()
{
    QFETCH(bool, fromOwner);
    QFETCH(QString, line);
    QFETCH(bool, kept);
    Json wired = Json::parse(
        QString(line)
            .replace(QStringLiteral("%1"), QString::fromStdString(victim()->identity.userId))
            .replace(QStringLiteral("%2"), QString::fromStdString(_fred.userId))
            .toStdString());
    const std::string id = net::newId("line");
    wired["id"] = id;
    wired["time"] = nowMs();
    postJson(fromOwner ? _olga : _fred, kinds::kGroupUpdate,
        Json {{"group", groupadmin::wireGroup(_group)}, {"lines", Json::array({wired})}});
    QCOMPARE(inbox::pollOnce(), 1);
    QCOMPARE(hasMessage(id), kept);
}

QUILLMERE_TEST(CoreSystemLineRulesTest)
#include "tst_core_system_line_rules.moc"
