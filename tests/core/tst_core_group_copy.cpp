// This device's copy of a group against the directory's, and whom an invitation into a group is
// taken from. The account is a core in this process (its objects linked in).

#include <QTemporaryDir>
#include <QTest>

#include <cstdlib>

#include "TestRegistry.h"
#include "account/session.h"
#include "infra/records.h"
#include "methods/groupadmin.h"

using namespace qmcore;

// Every test shares the one account registered in initTestCase and its database. Rows and tests
// leave their rows behind, so each case uses a group id or inviter id of its own.
class CoreGroupCopyTest : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();

    void copyTakesWhatTheDirectoryHolds();
    void invitationIsTakenFromFriendsOnly_data();
    void invitationIsTakenFromFriendsOnly();

private:
    // Valid only after initTestCase has registered the account, since it dereferences whatever
    // session::account() holds at the time.
    Database &db() { return *session::account()->db; }

    // Holds the account's support and cache folders, and the "net" network folder when the
    // environment names none; it is removed with the test object.
    QTemporaryDir _root;
};

void CoreGroupCopyTest::initTestCase()
{
    QVERIFY(_root.isValid());
    // An existing non-empty QUILLMERE_NETWORK_DIR is kept; only a missing or empty one is pointed
    // to the temporary "net" folder.
    const char *dir = std::getenv("QUILLMERE_NETWORK_DIR");
    if (!dir || !*dir)
        qputenv("QUILLMERE_NETWORK_DIR", _root.filePath("net").toUtf8());
    // Set before registerAccount, so the registration below already sees it.
    qputenv("QUILLMERE_NET_POLL_MS", "60000");
    const std::string support = _root.filePath("me/support").toStdString();
    // A nonzero code fails initTestCase, and QtTest then skips every test after it.
    QCOMPARE(session::registerAccount(support, _root.filePath("me/cache").toStdString(), "Ada", "")
                 .code,
        0);
}

void CoreGroupCopyTest::copyTakesWhatTheDirectoryHolds()
{
    // The copy as this device first stores it; the directory's later version below reuses the same
    // id.
    records::Group first;
    first.id = "g-copy";
    first.name = "Hikers";
    first.description = "Sundays";
    first.avatar = "avatar-1";
    first.owner = "owner-1";
    first.memberCount = 3;
    first.createTime = 1000;
    {
        // Each use of db() in these tests happens under its lock. The braces release the lock
        // before the checks.
        const auto lock = db().lock();
        records::storeGroup(db(), first);
        // The owner's slow-mode notice sets the interval of the copy.
        db().prepare("UPDATE groups SET slow_mode_interval = 30 WHERE local_group_id = ?1")
            .bind(1, first.id)
            .run();
    }

    // What the directory holds later: renamed, grown, handed over, disbanded.
    records::Group later = first;
    // Every field the directory sends differs from the first copy, including an emptied
    // description, so each comparison below shows which side won.
    later.name = "Hikers and climbers";
    later.description = "";
    later.avatar = "avatar-2";
    later.owner = "owner-2";
    later.memberCount = 7;
    later.status = "disbanded";
    later.slowModeInterval = 0; // the directory's copy carries none
    // createTime 5000 is also offered, yet the check below expects 1000 to stay.
    later.createTime = 5000;
    std::optional<records::Group> stored;
    {
        const auto lock = db().lock();
        // A second storeGroup with an id already stored is the update path under test.
        records::storeGroup(db(), later);
        stored = records::groupOf(db(), first.id);
    }
    QVERIFY(stored.has_value());
    QCOMPARE(stored->name, later.name);
    QCOMPARE(stored->description, later.description);
    QCOMPARE(stored->avatar, later.avatar);
    QCOMPARE(stored->owner, later.owner);
    QCOMPARE(stored->memberCount, later.memberCount);
    QCOMPARE(stored->status, later.status);
    // serverId is expected to be the id given as first.id.
    QCOMPARE(stored->serverId, first.id);
    // What only this copy knows stays.
    QCOMPARE(stored->slowModeInterval, 30);
    QCOMPARE(stored->createTime, first.createTime);

    // This lock is held to the end of the function; a lookup of an id never stored must give no
    // value.
    const auto lock = db().lock();
    QVERIFY(!records::groupOf(db(), "g-unknown").has_value());
}

void CoreGroupCopyTest::invitationIsTakenFromFriendsOnly_data()
{
    // Each row sets its relationships in order and expects the outcome of the last one. For
    // example, Blocked, None, Friend is taken, while Friend, Blocked is not.
    QTest::addColumn<std::vector<int>>("relationships"); // in the order they were set
    QTest::addColumn<bool>("taken");
    QTest::newRow("a friend") << std::vector<int> {records::Friend} << true;
    // The empty vector sets no relationship at all for the inviter.
    QTest::newRow("a stranger never met") << std::vector<int> {} << false;
    QTest::newRow("a stranger known by name") << std::vector<int> {records::None} << false;
    QTest::newRow("a former friend") << std::vector<int> {records::Friend, records::None} << false;
    QTest::newRow("a friend blocked here")
        << std::vector<int> {records::Friend, records::Blocked} << false;
    QTest::newRow("a user blocked, then a friend again")
        << std::vector<int> {records::Blocked, records::None, records::Friend} << true;
}

void CoreGroupCopyTest::invitationIsTakenFromFriendsOnly()
{
    QFETCH(std::vector<int>, relationships);
    QFETCH(bool, taken);
    // The data tag makes a fresh inviter per row, so relationships set by earlier rows in the
    // shared database do not carry over.
    const std::string inviter = std::string("inviter-") + QTest::currentDataTag();
    const auto lock = db().lock();
    for (const int relationship : relationships)
        records::setRelationship(db(), inviter, relationship);
    const std::optional<std::string> why = groupadmin::whyInvitationDropped(db(), inviter);
    // A value from whyInvitationDropped means the invitation is dropped, and no value means it is
    // taken; the row's flag must match.
    QCOMPARE(!why.has_value(), taken);
    // A dropped invitation must carry a non-empty reason.
    if (why)
        QVERIFY(!why->empty());
}

QUILLMERE_TEST(CoreGroupCopyTest)
#include "tst_core_group_copy.moc"
