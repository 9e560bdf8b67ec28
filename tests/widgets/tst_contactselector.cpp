/*
 * Tests the contact selector's state against a fake core whose answer to the contact-select call
 * is held in a field, so each test can swap it before starting. The state loads recent contacts,
 * friends and groups in one call and filters them by a query. It keeps one ordered selection that
 * both the recent strip and the friend list show, and it reports the selection as user ids and
 * group ids. Chips mirror the selection and can be removed, except for targets that no list knows.
 */
#include "ScreenFake.h"
#include "gen_l10n/L10n.h"
#include "widgets/ContactSelectorState.h"

#include <QSignalSpy>
#include <QtTest>
#include "TestRegistry.h"

namespace {

// A contact entry as the core sends it; the remark defaults to empty, so only entries given one
// have a remark.
Json user(const char *id, const char *nickname, const char *remark = "")
{
    return Json::object({{"user_id", id}, {"nickname", nickname}, {"remark", remark}});
}

// A group entry: its id lives under local_group_id, not user_id.
Json group(const char *id, const char *name)
{
    return Json::object({{"local_group_id", id}, {"name", name}});
}

// Row ids in the model's current order, after any filter, so comparisons also check order.
QStringList ids(const SelectorTargetModel *m)
{
    QStringList out;
    for (const auto &r : m->rows())
        out << r.id;
    return out;
}

// Reads the model's SelectedRole at a row; the row index shifts when a filter removes rows above
// it.
bool selectedAt(const SelectorTargetModel *m, int row)
{
    return m->data(m->index(row), SelectorTargetModel::SelectedRole).toBool();
}

} // namespace

class TestContactSelector : public QObject
{
    Q_OBJECT
    ScreenFake fake;
    // The reply the fake returns for contactSelectData; reset in init, replaced by tests that need
    // another reply before start.
    Json answer;

private slots:
    void initTestCase()
    {
        setHandler(&fake);
        L10n::instance().setLocaleCode(QStringLiteral("en"));
        fake.sync.insert(nameOf(M::Groups::contactSelectData),
            [this](const QString &) { return answer; });
    }
    void cleanupTestCase() { setHandler(nullptr); }
    void init()
    {
        fake.calls.clear();
        // The default data: f2 is both a recent contact and a friend, and only the friend copy has
        // a remark. AB7 differs from ab9 only in the case of its id.
        answer = ScreenFake::ok(Json::object({
            {"recent_contacts", Json::array({user("r1", "Rita"), user("f2", "Finn")})},
            {"all_friends",
                Json::array({user("x1", "xAbx"), user("ab9", "Zed"), user("AB7", "Yo"),
                    user("f2", "Finn", "Best Finn"), user("s1", "Sam Lee")})},
            {"groups", Json::array({group("g1", "ABC club"), group("g2", "Zoo")})},
        }));
    }

    void loadAsksOnceWithTheGroupsFlag_data()
    {
        QTest::addColumn<bool>("includeGroups");
        QTest::addColumn<int>("groupRows");
        QTest::newRow("with groups") << true << 2;
        // Groups in the reply are dropped when the state was not asked for them.
        QTest::newRow("without groups") << false << 0; // even though groups arrive
    }
    void loadAsksOnceWithTheGroupsFlag()
    {
        QFETCH(bool, includeGroups);
        QFETCH(int, groupRows);
        ContactSelectorState s;
        s.setIncludeGroups(includeGroups);
        s.start();
        // The second start must not ask again: exactly one recorded call, carrying the flag as a
        // JSON boolean.
        s.start();
        QCOMPARE(fake.calls,
            QStringList {recordedCall("sync", M::Groups::contactSelectData, QStringLiteral("{\"include_groups\":%1}"))
                             .arg(includeGroups ? "true" : "false")});
        QVERIFY(!s.loading());
        QCOMPARE(s.friends()->count(), 5);
        QCOMPARE(s.recentContacts()->count(), 2);
        QCOMPARE(s.groups()->count(), groupRows);
    }

    void failedLoadLeavesTheListsEmpty_data()
    {
        QTest::addColumn<QString>("reply");
        // A refusing code, a reply with no data, a list of the wrong type, and a reply that is not
        // an object must all leave every list empty and loading cleared.
        QTest::newRow("refused") << QStringLiteral(R"({"code":3,"message":"x"})");
        QTest::newRow("no data") << QStringLiteral(R"({"code":0})");
        QTest::newRow("unreadable") << QStringLiteral(R"({"code":0,"data":{"all_friends":7}})");
        QTest::newRow("not an object") << QStringLiteral(R"([1])");
    }
    void failedLoadLeavesTheListsEmpty()
    {
        QFETCH(QString, reply);
        answer = Json::parse(reply.toStdString());
        ContactSelectorState s;
        s.setIncludeGroups(true);
        s.start();
        QVERIFY(!s.loading());
        QCOMPARE(s.friends()->count(), 0);
        QCOMPARE(s.recentContacts()->count(), 0);
        QCOMPARE(s.groups()->count(), 0);
    }

    void filter_data()
    {
        QTest::addColumn<QString>("query");
        QTest::addColumn<QStringList>("friends");
        QTest::addColumn<QStringList>("groups");
        // An empty query keeps every row in the order the core sent it.
        QTest::newRow("empty") << QString() << QStringList {"x1", "ab9", "AB7", "f2", "s1"}
                               << QStringList {"g1", "g2"};
        // Names lower-cased; identifiers compared in their own case.
        QTest::newRow("AB") << QStringLiteral("AB") << QStringList {"x1", "ab9"}
                            << QStringList {"g1"};
        // The remark is searched too: "best" only appears in f2's remark.
        QTest::newRow("remark") << QStringLiteral("best") << QStringList {"f2"} << QStringList {};
        // A lone space matches the names that contain one: f2's remark "Best Finn", "Sam Lee" and
        // "ABC club". Finn's nickname has no space, so f2 matches through its remark.
        QTest::newRow("space not trimmed")
            << QStringLiteral(" ") << QStringList {"f2", "s1"} << QStringList {"g1"};
        QTest::newRow("nothing") << QStringLiteral("qqq") << QStringList {} << QStringList {};
    }
    void filter()
    {
        QFETCH(QString, query);
        QFETCH(QStringList, friends);
        QFETCH(QStringList, groups);
        ContactSelectorState s;
        s.setIncludeGroups(true);
        s.start();
        s.applyFilter(query);
        QCOMPARE(ids(s.friends()), friends);
        QCOMPARE(ids(s.groups()), groups);
    }

    // A name with direction controls is found by what the user reads, and shown as written.
    void namesWithDirectionControlsAreFoundAndShownAsWritten()
    {
        // U+202E reverses how the rest of the name is displayed. The filter matches the name
        // without the control, and the shown name becomes the text wrapped in U+2068 and U+2069
        // isolates.
        answer = ScreenFake::ok(Json::object({
            {"recent_contacts", Json::array()},
            {"all_friends", Json::array({user("u1", "in\u202Eeciov"), user("u2", "Ann")})},
            {"groups", Json::array({group("g1", "\u202Ebulc"), group("g2", "Zoo")})},
        }));
        ContactSelectorState s;
        s.setIncludeGroups(true);
        s.start();
        s.applyFilter(QStringLiteral("ineciov"));
        QCOMPARE(ids(s.friends()), QStringList {"u1"});
        QCOMPARE(s.friends()->rows().at(0).name, QStringLiteral("\u2068ineciov\u2069"));
        s.applyFilter(QStringLiteral("bulc"));
        QCOMPARE(ids(s.groups()), QStringList {"g1"});
        QCOMPARE(s.groups()->rows().at(0).name, QStringLiteral("\u2068bulc\u2069"));
        s.applyFilter(QStringLiteral("ann"));
        QCOMPARE(ids(s.friends()), QStringList {"u2"});
        // A name without controls is shown unwrapped.
        QCOMPARE(s.friends()->rows().at(0).name, QStringLiteral("Ann"));
    }

    void oneUserIsOneTargetInBothLists()
    {
        ContactSelectorState s;
        s.start();
        QSignalSpy reported(&s, &ContactSelectorState::selectionReported);
        // Selecting f2 through its recent row (index 1) also marks its friend row (index 3),
        // because the selection is kept by user id, not by list.
        s.toggleUser(QStringLiteral("f2")); // from the recent strip
        QVERIFY(selectedAt(s.recentContacts(), 1));
        QVERIFY(selectedAt(s.friends(), 3));
        QVERIFY(!selectedAt(s.friends(), 0));
        // Selection keys carry a U_ prefix for users, and G_ for groups as seen below.
        QCOMPARE(s.selectedKeys(), QStringList {QStringLiteral("U_f2")});
        // Friends are looked up first: the label is the friend's remark.
        QCOMPARE(s.chipLabel(QStringLiteral("U_f2")), QStringLiteral("Best Finn"));
        QCOMPARE(reported.size(), 1);
        // Each report carries the selected user ids first and the selected group ids second.
        QCOMPARE(reported[0][0].toStringList(), QStringList {QStringLiteral("f2")});
        // The selection survives filtering.
        s.applyFilter(QStringLiteral("finn"));
        // After filtering for "finn", f2 is the only friend row, at index 0, and still selected.
        QVERIFY(selectedAt(s.friends(), 0));
    }

    void selectionKeepsItsOrder()
    {
        ContactSelectorState s;
        s.setIncludeGroups(true);
        s.start();
        QSignalSpy reported(&s, &ContactSelectorState::selectionReported);
        s.toggleUser(QStringLiteral("x1"));
        s.toggleGroup(QStringLiteral("g2"));
        s.toggleUser(QStringLiteral("s1"));
        // Toggling x1 again deselects it; selecting it once more puts it after s1, so the user
        // list keeps the order of selection.
        s.toggleUser(QStringLiteral("x1"));
        QCOMPARE(reported.last()[0].toStringList(), QStringList {QStringLiteral("s1")});
        s.toggleUser(QStringLiteral("x1"));
        QCOMPARE(reported.last()[0].toStringList(), (QStringList {"s1", "x1"}));
        QCOMPARE(reported.last()[1].toStringList(), QStringList {QStringLiteral("g2")});
        QCOMPARE(s.selectedKeys(), (QStringList {"G_g2", "U_s1", "U_x1"}));
        // Every toggle reports once: three selections, one deselection and one reselection make
        // five.
        QCOMPARE(reported.size(), 5);
    }

    void removingAChipDeselects()
    {
        ContactSelectorState s;
        s.setIncludeGroups(true);
        s.start();
        s.toggleGroup(QStringLiteral("g1"));
        s.toggleUser(QStringLiteral("r1"));
        // The spy starts after setup, so only the removal is counted.
        QSignalSpy reported(&s, &ContactSelectorState::selectionReported);
        QVERIFY(s.removeChip(QStringLiteral("G_g1")));
        QVERIFY(!selectedAt(s.groups(), 0));
        QCOMPARE(reported.size(), 1);
        // With g1 removed no group is left, so the report's group list is empty.
        QCOMPARE(reported[0][1].toStringList(), QStringList());
        QCOMPARE(s.chips().size(), 1);
        // The remaining chip is r1, which only the recent list holds; its label is the nickname
        // found there.
        QCOMPARE(s.chips().first().toMap().value("label").toString(), QStringLiteral("Rita"));
    }

    void unknownTargetKeepsAnUnremovableChip()
    {
        ContactSelectorState s;
        // An initial id that none of the loaded lists contain is still selected.
        s.setInitialUserIds({QStringLiteral("ghost")});
        s.start();
        QCOMPARE(s.selectedUserIds(), QStringList {QStringLiteral("ghost")});
        // Its chip falls back to the localized "unknown" label.
        QCOMPARE(s.chipLabel(QStringLiteral("U_ghost")), L10n::instance().tr().unknown());
        QSignalSpy reported(&s, &ContactSelectorState::selectionReported);
        // Removing such a chip returns false, reports nothing and keeps the key selected.
        QVERIFY(!s.removeChip(QStringLiteral("U_ghost")));
        QCOMPARE(reported.size(), 0);
        QCOMPARE(s.selectedKeys(), QStringList {QStringLiteral("U_ghost")});
    }
};

QUILLMERE_TEST(TestContactSelector)
#include "tst_contactselector.moc"
