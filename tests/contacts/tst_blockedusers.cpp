/*
 * Tests the blocked-users page state against a fake core. Its paged load answers from the pages
 * queue, and its batch unblock succeeds or fails according to unblockCode. Each state is
 * constructed and then awaited with waitAnswered, which blocks until the state's answered signal;
 * that signal follows both page loads and unblocks. The tests cover paging by 200, unblocking one
 * row or a selection, the order of the selection and what a failure keeps.
 */
#include "ScreenFake.h"
#include "contacts/BlockedUsersPageState.h"

#include <QSignalSpy>
#include <QtTest>
#include "TestRegistry.h"

namespace {

// Builds n entries with ids b<from> to b<from+n-1>; blockedPage(0, 3) gives b0, b1 and b2.
Json blockedPage(int from, int n)
{
    Json list = Json::array();
    for (int i = from; i < from + n; ++i)
        list.push_back(Json::object(
            {{"user_id", "b" + std::to_string(i)}, {"nickname", "B" + std::to_string(i)}}));
    return list;
}

QStringList blockedIds(const UserListModel &m)
{
    QStringList out;
    for (const auto &u : m.users())
        out << u.userId;
    return out;
}

} // namespace

class TestBlockedUsers : public QObject
{
    Q_OBJECT
    ScreenFake fake;
    QList<Json> pages; // answers of the page loads, in order
    int unblockCode = 0;

    // Fails the test if answered does not arrive within one second.
    void waitAnswered(BlockedUsersPageState &s)
    {
        QSignalSpy spy(&s, &BlockedUsersPageState::answered);
        QVERIFY(spy.wait(1000));
    }

private slots:
    void initTestCase()
    {
        setHandler(&fake);
        fake.async.insert(
            nameOf(M::Contacts::blockedUsersPaged), [this](const QString &) {
                // Queued answers are taken in order; once the queue is empty, every further load
                // gets an empty list.
                return pages.isEmpty() ? ScreenFake::ok(Json::array()) : pages.takeFirst();
            });
        fake.async.insert(nameOf(M::Contacts::batchUnblock), [this](const QString &) {
            return unblockCode == 0 ? ScreenFake::ok() : ScreenFake::fail(unblockCode, "refused");
        });
    }
    void cleanupTestCase() { setHandler(nullptr); }
    void init()
    {
        fake.calls.clear();
        pages.clear();
        unblockCode = 0;
    }

    void pagesOfTwoHundred()
    {
        // A full page of 200 leaves hasMore set. The empty second page, asked for at offset 200,
        // clears it.
        pages = {ScreenFake::ok(blockedPage(0, 200)), ScreenFake::ok(Json::array())};
        BlockedUsersPageState s;
        waitAnswered(s);
        QCOMPARE(s.model()->count(), 200);
        QVERIFY(s.hasMore());
        s.onNearEnd();
        waitAnswered(s);
        QVERIFY(!s.hasMore());
        const QStringList loads = fake.calls.filter(QStringLiteral("getBlockedUsersPaged"));
        QCOMPARE(loads,
            QStringList({recordedCall("async", M::Contacts::blockedUsersPaged, R"({"offset":0,"limit":200})"),
                recordedCall("async", M::Contacts::blockedUsersPaged, R"({"offset":200,"limit":200})")}));
    }

    void unblockOneNeedsNoDialog()
    {
        pages = {ScreenFake::ok(blockedPage(0, 3))};
        BlockedUsersPageState s;
        waitAnswered(s);
        QSignalSpy asked(&s, &BlockedUsersPageState::unblockConfirmationRequested);
        s.unblockOne(QStringLiteral("b1"));
        // The repeated call for b1 while the first still runs makes no call of its own, so exactly
        // one batch call listing b1 is recorded.
        s.unblockOne(QStringLiteral("b1")); // the row is busy: no second call
        waitAnswered(s);
        QCOMPARE(asked.size(), 0);
        QCOMPARE(blockedIds(*s.model()), QStringList({"b0", "b2"}));
        QCOMPARE(fake.calls.filter(QStringLiteral("batchUnblockUsers")),
            QStringList {recordedCall("async", M::Contacts::batchUnblock, QStringLiteral(R"({"user_ids":["b1"]})"))});
    }

    void batchInSelectionOrder()
    {
        pages = {ScreenFake::ok(blockedPage(0, 4))};
        BlockedUsersPageState s;
        waitAnswered(s);
        s.toggleSelectMode();
        // b2 is toggled twice and ends unselected. The call lists b3 then b0, the order in which
        // they were picked rather than the row order.
        s.toggleRow(QStringLiteral("b3"));
        s.toggleRow(QStringLiteral("b0"));
        s.toggleRow(QStringLiteral("b2"));
        s.toggleRow(QStringLiteral("b2"));
        QCOMPARE(s.selectedCount(), 2);
        s.unblockSelected();
        // Declining the confirmation sends nothing and keeps both picks.
        s.answerUnblockSelected(false);
        QCOMPARE(fake.count(QStringLiteral("batchUnblockUsers")), 0);
        QCOMPARE(s.selectedCount(), 2);
        s.unblockSelected();
        s.answerUnblockSelected(true);
        waitAnswered(s);
        QCOMPARE(fake.calls.filter(QStringLiteral("batchUnblockUsers")),
            QStringList {
                recordedCall("async", M::Contacts::batchUnblock, QStringLiteral(R"({"user_ids":["b3","b0"]})"))});
        QCOMPARE(blockedIds(*s.model()), QStringList({"b1", "b2"}));
        QVERIFY(!s.selectMode());
        QCOMPARE(s.selectedCount(), 0);
    }

    void failedBatchKeepsTheSelection()
    {
        pages = {ScreenFake::ok(blockedPage(0, 2))};
        BlockedUsersPageState s;
        waitAnswered(s);
        s.toggleSelectMode();
        s.selectAll();
        QVERIFY(s.allSelected());
        // With code 4 the batch fails, and the rows, the selection and select mode all stay.
        unblockCode = 4;
        s.unblockSelected();
        s.answerUnblockSelected(true);
        waitAnswered(s);
        QCOMPARE(s.model()->count(), 2);
        QCOMPARE(s.selectedCount(), 2);
        QVERIFY(s.selectMode());
        s.selectAll(); // all selected: clears
        QCOMPARE(s.selectedCount(), 0);
        s.selectAll();
        s.toggleSelectMode(); // leaving select mode clears
        QCOMPARE(s.selectedCount(), 0);
    }

    void unblockingEveryShownRowLoadsTheNextPage()
    {
        // Unblocking all 200 shown rows empties the list, so the state loads again from offset 0.
        // The fake answers that load with the five remaining entries.
        pages = {ScreenFake::ok(blockedPage(0, 200)), ScreenFake::ok(blockedPage(200, 5))};
        BlockedUsersPageState s;
        waitAnswered(s);
        s.toggleSelectMode();
        s.selectAll();
        s.unblockSelected();
        s.answerUnblockSelected(true);
        QTRY_COMPARE(s.model()->count(), 5);
        QVERIFY(fake.calls.contains(
            recordedCall("async", M::Contacts::blockedUsersPaged, QStringLiteral(R"({"offset":0,"limit":200})"))));
    }
};

QUILLMERE_TEST(TestBlockedUsers)
#include "tst_blockedusers.moc"
