// The rules a received system line is held to: a group's line counts only from who may make
// that change by the directory (the owner, a manager, the link's group), only when the directory
// holds the line from its actor as sent, and names only a change the directory records under
// it: the invited were invited by the actor under that line, a join by link is of a newcomer who
// joined through the link, the removed were removed by the actor. What became of them since
// does not count: an invitee who is gone, or a removed member who is back, leave the line as it
// was.
// Items are written into Vic's mailbox as a peer's core would write them; Vic is a member of
// Olga's group with Fred (who joined through its link) and Ines (whom Olga invited); Rex was a
// member until Olga removed him.

#include <algorithm>
#include <iterator>

#include <QTest>

#include "MailboxVictim.h"
#include "TestRegistry.h"
#include "infra/clock.h"
#include "methods/group_line_records.h"
#include "methods/groupadmin.h"
#include "net/inbox.h"
#include "net/kinds.h"

using namespace qmcore;

// Fixture for one data-driven check: the directory behind _net gets a group and its history, Vic's
// core gets the group, and each row posts one group update to Vic and looks for its line in his
// mailbox. _fred, _net and the posting and polling helpers are used here without being declared in
// this class.
class CoreSystemLineRulesTest : public QObject, protected MailboxVictim
{
    Q_OBJECT

private slots:
    void initTestCase();
    void linesCountOnlyFromWhoMayMakeTheChange_data();
    void linesCountOnlyFromWhoMayMakeTheChange();

private:
    // The change the directory records under a line ("joined FRED FRED": who, by whom).
    void record(const std::string &lineId, const QString &change);
    // Swaps the placeholders VIC, FRED, OLGA, INES, REX and TRUDY in a row's text for the users'
    // ids, so rows can be written before the ids exist.
    QString named(QString text);

    Identity _olga;
    Identity _ines;
    // Rex gets no member row in the directory; his removal exists only as a change recorded under
    // a row's line.
    Identity _rex;
    // Trudy is never put in the directory's group, so she stands for one who never was a member.
    Identity _trudy;
    // The group as the directory holds it, read back after setup and sent on the wire with every
    // update.
    records::Group _group;
};

// Runs once before all rows, so every row shares this directory state; only the records and lines
// written per row differ.
void CoreSystemLineRulesTest::initTestCase()
{
    // startVictim returns an error text, empty on success; a non-empty text stops the whole test
    // case.
    const std::string failed = startVictim(true);
    QVERIFY2(failed.empty(), failed.c_str());
    _olga = peer("Olga");
    _ines = peer("Ines");
    _rex = peer("Rex");
    _trudy = peer("Trudy");
    const std::string me = victim()->identity.userId;
    {
        // The directory's lock is held across the transaction and the read-back of the group,
        // which then sees the committed rows.
        const auto lock = _net->lock();
        _net->transaction([&] {
            _net->prepare("INSERT INTO groups (group_id, name, description, avatar, owner_user_id,"
                          " create_time, update_time) VALUES ('g-rules', 'Rules', '', '', ?1, 1, 1)")
                .bind(1, _olga.userId)
                .run();
            // Olga owns the group; Fred, Vic and Ines are plain members. Rex and Trudy get no row,
            // so the directory shows neither as a member now.
            for (const auto &[id, role] : {std::pair {_olga.userId, "owner"},
                     std::pair {_fred.userId, "member"}, std::pair {me, "member"},
                     std::pair {_ines.userId, "member"}})
                _net->prepare("INSERT INTO group_members (group_id, user_id, role, join_time)"
                              " VALUES ('g-rules', ?1, ?2, 1)")
                    .bind(1, id)
                    .bind(2, std::string(role))
                    .run();
            // The link rows name as "l-rules", made by Olga; "l-nowhere" in the rows matches no
            // link.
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
            // Fred came through the open link by himself.
            _net->prepare("INSERT INTO group_join_requests (group_id, requester_id, link_id, status,"
                          " decided_by, request_time, update_time)"
                          " VALUES ('g-rules', ?1, 'l-rules', 'approved', '', 1, 1)")
                .bind(1, _fred.userId)
                .run();
        });
        // The lookup is dereferenced without a check: the group was just inserted under this id.
        _group = *net::findGroup(*_net, "g-rules");
    }
    // Vic's own database gets the directory's group and a "G" conversation under its id, the state
    // a member's core holds before an update of the group arrives.
    Database &db = *victim()->db;
    const auto lock = db.lock();
    db.transaction([&] {
        records::storeGroup(db, _group);
        records::touchConversation(db, _group.id, "G");
    });
}

QString CoreSystemLineRulesTest::named(QString text)
{
    // Each placeholder is replaced everywhere it appears; for example "joined VIC OLGA" becomes
    // "joined", Vic's id and Olga's id.
    return text.replace(QStringLiteral("VIC"), QString::fromStdString(victim()->identity.userId))
        .replace(QStringLiteral("FRED"), QString::fromStdString(_fred.userId))
        .replace(QStringLiteral("OLGA"), QString::fromStdString(_olga.userId))
        .replace(QStringLiteral("INES"), QString::fromStdString(_ines.userId))
        .replace(QStringLiteral("REX"), QString::fromStdString(_rex.userId))
        .replace(QStringLiteral("TRUDY"), QString::fromStdString(_trudy.userId));
}

void CoreSystemLineRulesTest::record(const std::string &lineId, const QString &change)
{
    const QStringList parts = named(change).split(QLatin1Char(' '), Qt::SkipEmptyParts);
    // An empty change means the directory records nothing under the line, which rows with an empty
    // recorded column rely on.
    if (parts.isEmpty())
        return;
    // A change is always kind, who and by whom; on a mismatch QCOMPARE fails the row and returns
    // from this helper only.
    QCOMPARE(parts.size(), 3);
    const std::string kind = parts[0].toStdString();
    // The word is matched against the library's own constants and the matching constant is passed
    // on, so a misspelt kind fails here instead of recording an unknown change.
    const char *const kinds[] = {groupadmin::membership::kInvited,
        groupadmin::membership::kJoined, groupadmin::membership::kRemoved};
    const char *const *found = std::find_if(std::begin(kinds), std::end(kinds),
        [&](const char *k) { return kind == k; });
    QVERIFY(found != std::end(kinds));
    const auto lock = _net->lock();
    _net->transaction([&] {
        // The second word is the one the change is about and the third the actor: "invited INES
        // OLGA" records that Olga invited Ines under this line id.
        groupadmin::membership::record(*_net, _group.id, lineId, parts[1].toStdString(), *found,
            parts[2].toStdString());
    });
}

void CoreSystemLineRulesTest::linesCountOnlyFromWhoMayMakeTheChange_data()
{
    QTest::addColumn<QString>("from");
    QTest::addColumn<QString>("line");
    // What the directory records under the line: "joined|invited|removed WHO BY", or nothing.
    QTest::addColumn<QString>("recorded");
    // What the directory holds of the line itself: "yes" (from its sender, as sent), "no",
    // "other key" or "other targets".
    QTest::addColumn<QString>("written");
    // True when the posted line should end up in Vic's mailbox.
    QTest::addColumn<bool>("kept");
    QTest::newRow("the owner renames")
        << "OLGA" << R"({"key":"msgGroupNameChanged","value":"Quay"})" << "" << "yes" << true;
    QTest::newRow("a rename the directory holds no line of")
        << "OLGA" << R"({"key":"msgGroupNameChanged","value":"Quay"})" << "" << "no" << false;
    // The directory holds a line under this id, but as an avatar change, while the wire names a
    // description update.
    QTest::newRow("a line the directory holds under another key")
        << "OLGA" << R"({"key":"msgGroupDescriptionUpdated"})" << "" << "other key" << false;
    QTest::newRow("a member claims a rename")
        << "FRED" << R"({"key":"msgGroupNameChanged","value":"Quay"})" << "" << "yes" << false;
    QTest::newRow("a member claims a promotion")
        << "FRED" << R"({"key":"msgAdminPromoted","targets":["VIC"]})" << "" << "yes" << false;
    QTest::newRow("a member claims slow mode")
        << "FRED" << R"({"key":"msgSlowModeEnabledSeconds","seconds":30})" << ""
        << "yes" << false;
    // Matches Fred's own join request through l-rules, whose decided_by is empty: he came in by
    // himself.
    QTest::newRow("a member joined through the group's link")
        << "FRED" << R"({"key":"msgMemberJoinedViaLink","link_id":"l-rules"})"
        << "joined FRED FRED" << "yes" << true;
    QTest::newRow("a join the directory records under no line")
        << "FRED" << R"({"key":"msgMemberJoinedViaLink","link_id":"l-rules"})" << ""
        << "yes" << false;
    // Ines has no join request through the link, so a recorded join does not make her line count.
    QTest::newRow("an invited member claims a join through the link")
        << "INES" << R"({"key":"msgMemberJoinedViaLink","link_id":"l-rules"})"
        << "joined INES INES" << "yes" << false;
    QTest::newRow("a join through a link of no group")
        << "FRED" << R"({"key":"msgMemberJoinedViaLink","link_id":"l-nowhere"})"
        << "joined FRED FRED" << "yes" << false;
    // Matches Vic's request through l-rules, which Olga decided.
    QTest::newRow("the owner approved a join through the group's link")
        << "OLGA" << R"({"key":"msgMemberJoinedViaLink","link_id":"l-rules","targets":["VIC"]})"
        << "joined VIC OLGA" << "yes" << true;
    QTest::newRow("a member claims to have approved a join")
        << "FRED" << R"({"key":"msgMemberJoinedViaLink","link_id":"l-rules","targets":["VIC"]})"
        << "joined VIC FRED" << "yes" << false;
    // Fred's request was decided by nobody, so the directory does not show Olga approving it.
    QTest::newRow("an approval the directory does not show")
        << "OLGA" << R"({"key":"msgMemberJoinedViaLink","link_id":"l-rules","targets":["FRED"]})"
        << "joined FRED OLGA" << "yes" << false;
    // The recorded join names Vic once; a line naming him twice does not match it.
    QTest::newRow("an approved join that names two newcomers")
        << "OLGA"
        << R"({"key":"msgMemberJoinedViaLink","link_id":"l-rules","targets":["VIC","VIC"]})"
        << "joined VIC OLGA" << "yes" << false;
    QTest::newRow("the owner invited a member")
        << "OLGA" << R"({"key":"msgMemberInvited","targets":["INES"]})" << "invited INES OLGA"
        << "yes" << true;
    // A plain member may invite: the line counts because the record names Fred as the inviter.
    QTest::newRow("a member invites a member")
        << "FRED" << R"({"key":"msgMemberInvited","targets":["INES"]})" << "invited INES FRED"
        << "yes" << true;
    QTest::newRow("a member claims another's invitation")
        << "FRED" << R"({"key":"msgMemberInvited","targets":["INES"]})" << "invited INES OLGA"
        << "yes" << false;
    QTest::newRow("a member's invitation of a non-member")
        << "FRED" << R"({"key":"msgMemberInvited","targets":["TRUDY"]})" << ""
        << "yes" << false;
    // Trudy is no member now, but the record of Fred inviting her is what counts.
    QTest::newRow("an invitation of one who is no member now")
        << "FRED" << R"({"key":"msgMemberInvited","targets":["TRUDY"]})" << "invited TRUDY FRED"
        << "yes" << true;
    QTest::newRow("the owner removed a member")
        << "OLGA" << R"({"key":"msgMembersRemoved","targets":["REX"]})" << "removed REX OLGA"
        << "yes" << true;
    QTest::newRow("a removal of people who never were members")
        << "OLGA" << R"({"key":"msgMembersRemoved","targets":["TRUDY","u-nobody-1","u-nobody-2"]})"
        << "" << "yes" << false;
    // Fred is a member now, yet the recorded removal by Olga still keeps the line.
    QTest::newRow("a removal of one who is a member again")
        << "OLGA" << R"({"key":"msgMembersRemoved","targets":["FRED"]})" << "removed FRED OLGA"
        << "yes" << true;
    // The directory's line under this id names Trudy, while the wire names Rex.
    QTest::newRow("a line naming others than the directory's")
        << "OLGA" << R"({"key":"msgMembersRemoved","targets":["REX"]})" << "removed REX OLGA"
        << "other targets" << false;
    QTest::newRow("a removal naming the removed and one who never was")
        << "OLGA" << R"({"key":"msgMembersRemoved","targets":["REX","TRUDY"]})"
        << "removed REX OLGA" << "yes" << false;
    QTest::newRow("a promotion that names nobody")
        << "OLGA" << R"({"key":"msgAdminPromoted"})" << "" << "yes" << false;
    // Disbanding is not accepted in this notice, even from the owner.
    QTest::newRow("a key this notice does not carry")
        << "OLGA" << R"({"key":"msgGroupDisbanded"})" << "" << "yes" << false;
}

void CoreSystemLineRulesTest::linesCountOnlyFromWhoMayMakeTheChange()
{
    QFETCH(QString, from);
    QFETCH(QString, line);
    QFETCH(QString, recorded);
    QFETCH(QString, written);
    QFETCH(bool, kept);
    // Names are filled in before parsing, so targets on the wire carry real user ids.
    Json wired = Json::parse(named(line).toStdString());
    // A fresh id per row keeps records and lines of earlier rows from matching this one.
    const std::string id = net::newId("line");
    wired["id"] = id;
    wired["time"] = nowMs();
    // The directory's record is written before its line and before the update is posted.
    record(id, recorded);
    // Only OLGA, INES and FRED appear in the from column; any other value would fall through to
    // Fred.
    const Identity &sender = from == "OLGA" ? _olga : from == "INES" ? _ines : _fred;
    // With "no", the directory holds no line under this id at all.
    if (written != "no") {
        systemlines::Line made;
        made.id = id;
        // "other key" stores the line as an avatar change, so it no longer matches the key on the
        // wire.
        made.key = written == "other key" ? std::string(systemlines::kAvatarChanged)
                                          : wired["key"].get<std::string>();
        // Targets default to none when the wired line has none, as for renames and slow mode.
        made.targets = wired.value("targets", std::vector<std::string>());
        if (written == "other targets")
            made.targets = {_trudy.userId};
        made.linkId = wired.value("link_id", std::string());
        const auto lock = _net->lock();
        // Records the line as sent by the row's sender, under the directory's lock and inside a
        // transaction.
        _net->transaction(
            [&] { groupadmin::recordLinesLocked(*_net, _group.id, sender.userId, {made}); });
    }
    // One group update carrying the directory's group and the single wired line, posted as coming
    // from the sender.
    postJson(sender, kinds::kGroupUpdate,
        Json {{"group", groupadmin::wireGroup(_group)}, {"lines", Json::array({wired})}});
    // Exactly one item must be taken from the mailbox, whether or not its line is kept.
    QCOMPARE(inbox::pollOnce(), 1);
    // The line is looked up by the id the row gave it.
    QCOMPARE(hasMessage(id), kept);
}

QUILLMERE_TEST(CoreSystemLineRulesTest)
#include "tst_core_system_line_rules.moc"
