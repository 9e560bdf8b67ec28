// The group screen's slow mode over a scripted core: the countdown from the
// stored last send, who is held back, what a held send does, the tooltip, and
// the hold that every send path reads (sendHeld).

#include "common/Clock.h"
#include "ChatPageFake.h"
#include "TestJson.h"
#include "models/Global.h"
#include "common/GlobalEvent.h"
#include "conversation/GroupChatPageState.h"
#include "gen_l10n/L10n.h"
#include "libso/KVStore.h"

#include <QSignalSpy>
#include <QtTest>

#include <memory>

#include "TestRegistry.h"

namespace {

constexpr qint64 kT = 1'800'000'000; // seconds since the epoch

Json slowPageInfo(qint64 interval, const char *role, const char *status = "active",
    const char *memberStatus = "joined")
{
    return Json {{"group_info",
                     {{"local_group_id", "g1"}, {"name", "Climbers"}, {"status", status},
                         {"slow_mode_interval", interval}}},
        {"my_member_info", {{"role", role}, {"status", memberStatus}}}};
}

} // namespace

class TestSlowMode : public QObject
{
    Q_OBJECT
    ChatPageFake page; // the group's scripts alone, without a view
    qint64 now = kT;
    int sends = 0;
    bool sendFails = false;

    std::unique_ptr<GroupChatPageState> open()
    {
        auto state = std::make_unique<GroupChatPageState>();
        Clock::setSourceForTests([this] { return now * 1000; });
        state->setSlowModeTickMs(5);
        state->setChatId(QStringLiteral("g1"));
        state->start();
        if (!QTest::qWaitFor([&] { return state->pageInfoLoaded(); }, 2000))
            qWarning("the page information did not load");
        return state;
    }
    qint64 storedLastSend() const
    {
        const auto it = page.fake().kv.constFind(QStringLiteral("SlowModeLastSent:g1"));
        return it == page.fake().kv.constEnd() || !it->is_number_integer() ? 0 : it->get<qint64>();
    }

private slots:
    void initTestCase() { L10n::instance().setLocaleCode(QStringLiteral("en")); }

    void init()
    {
        ScreenFake &fake = page.renew();
        Global::currentUserId = QStringLiteral("me");
        now = kT;
        sends = 0;
        sendFails = false;
        page.info = slowPageInfo(10, "member");
        fake.async.insert(nameOf(M::Chat::sendText), [this](const QString &) {
            ++sends;
            return sendFails ? ScreenFake::fail(429, "Slow mode is on") : ScreenFake::ok();
        });
    }
    void cleanup()
    {
        page.finish();
        Clock::resetForTests();
    }

    // A send at t holds a member back until t+10: 10, 9, ... 1, then free.
    void countdownFromASend()
    {
        auto state = open();
        QCOMPARE(state->slowModeRemaining(), 0);
        QVERIFY(!state->sendHeld());
        state->composer()->setTextFromCode(QStringLiteral("first"));
        QSignalSpy sent(state.get(), &ConversationController::sendFinished);
        state->send();
        QVERIFY(sent.wait());
        QCOMPARE(sent.first().first().toBool(), true);
        QTRY_COMPARE(storedLastSend(), kT);
        QTRY_COMPARE(state->slowModeRemainingShown(), 10);
        QVERIFY(state->slowModeHeld());
        QVERIFY(state->sendHeld());
        QCOMPARE(state->slowModeProgress(), 0.0);
        QVERIFY(state->countdownRunning());
        QList<int> seen;
        for (int s = 1; s <= 10; ++s) {
            now = kT + s;
            QTRY_COMPARE(state->slowModeRemainingShown(), 10 - s);
            seen << state->slowModeRemainingShown();
        }
        QCOMPARE(seen, (QList<int> {9, 8, 7, 6, 5, 4, 3, 2, 1, 0}));
        QVERIFY(!state->slowModeHeld());
        QVERIFY(!state->sendHeld());
        QTRY_VERIFY(!state->countdownRunning());
    }

    // Return while held back: nothing goes to the core and the text stays.
    void heldSendKeepsTheText()
    {
        page.fake().kv.insert(QStringLiteral("SlowModeLastSent:g1"), kT - 3);
        auto state = open();
        QTRY_COMPARE(state->slowModeRemainingShown(), 7);
        state->composer()->setTextFromCode(QStringLiteral("too soon"));
        state->send();
        QTest::qWait(20); // the refused send is not made later either
        QCOMPARE(sends, 0);
        QCOMPARE(state->composer()->text(), QStringLiteral("too soon"));
        // The image preview's check refuses as well.
        QVERIFY(!state->sendCheck());
        now = kT + 7;
        QTRY_VERIFY(!state->sendHeld());
        QVERIFY(state->sendCheck());
        state->send();
        QTRY_COMPARE(sends, 1);
    }

    // The owner and administrators are never held back, yet their sends are
    // recorded; losing the role holds the user back at once.
    void exemptRoles_data()
    {
        QTest::addColumn<QString>("role");
        QTest::addColumn<bool>("held");
        QTest::newRow("member") << "member" << true;
        QTest::newRow("administrator") << "admin" << false;
        QTest::newRow("owner") << "owner" << false;
    }
    void exemptRoles()
    {
        QFETCH(QString, role);
        QFETCH(bool, held);
        page.info = slowPageInfo(30, role.toUtf8().constData());
        auto state = open();
        QCOMPARE(state->isAdminOrOwner(), !held);
        state->afterSent();
        QTRY_COMPARE(storedLastSend(), kT);
        QTRY_COMPARE(state->slowModeRemainingShown(), 30);
        QCOMPARE(state->slowModeHeld(), held);
        QCOMPARE(state->sendHeld(), held);
        QCOMPARE(state->sendCheck(), !held);
        // The role is taken away: the recorded send holds back after the reload.
        page.info = slowPageInfo(30, "member");
        emitGlobalEvent(GlobalEventType::groupLoadFromDB, QStringLiteral("g1"));
        QTRY_VERIFY(state->slowModeHeld());
    }

    // Reopening the screen three seconds after a send shows where the countdown would be.
    void reopenedScreenResumes()
    {
        {
            auto state = open();
            state->afterSent();
            QTRY_COMPARE(state->slowModeRemainingShown(), 10);
        }
        now = kT + 3;
        auto state = open();
        QTRY_COMPARE(state->slowModeRemainingShown(), 7);
        QVERIFY(state->slowModeHeld());
    }

    // A failed text send records nothing: the user may send again at once.
    void failedSendRecordsNothing()
    {
        auto state = open();
        sendFails = true;
        state->composer()->setTextFromCode(QStringLiteral("refused"));
        QSignalSpy sent(state.get(), &ConversationController::sendFinished);
        state->send();
        QVERIFY(sent.wait());
        QCOMPARE(sent.first().first().toBool(), false);
        QCOMPARE(storedLastSend(), 0);
        QCOMPARE(state->slowModeRemainingShown(), 0);
        QVERIFY(!state->sendHeld());
    }

    // Only sends made under slow mode count: one made while it is off holds no one back once
    // it is turned on, and one from an earlier slow mode is forgotten while it is off.
    void onlySendsUnderSlowModeCount()
    {
        page.info = slowPageInfo(0, "member");
        page.fake().kv.insert(QStringLiteral("SlowModeLastSent:g1"), kT - 2);
        auto state = open();
        QTRY_COMPARE(storedLastSend(), 0);
        QSignalSpy sent(state.get(), &ConversationController::sendFinished);
        state->composer()->setTextFromCode(QStringLiteral("before slow mode"));
        state->send();
        QVERIFY(sent.wait());
        QCOMPARE(sent.takeFirst().first().toBool(), true);
        QCOMPARE(storedLastSend(), 0);

        page.info = slowPageInfo(10, "member");
        emitGlobalEvent(GlobalEventType::groupLoadFromDB, QStringLiteral("g1"));
        QTRY_COMPARE(state->slowModeInterval(), 10);
        QCOMPARE(state->slowModeRemainingShown(), 0);
        QVERIFY(!state->sendHeld());
        // The first send under slow mode goes, and holds the next one back.
        state->composer()->setTextFromCode(QStringLiteral("first under slow mode"));
        state->send();
        QVERIFY(sent.wait());
        QCOMPARE(sent.takeFirst().first().toBool(), true);
        QCOMPARE(sends, 2);
        QTRY_COMPARE(storedLastSend(), kT);
        QTRY_VERIFY(state->sendHeld());
    }

    // The owner turns slow mode off or changes the interval: the countdown follows.
    void intervalChanges()
    {
        page.fake().kv.insert(QStringLiteral("SlowModeLastSent:g1"), kT);
        auto state = open();
        QTRY_COMPARE(state->slowModeRemainingShown(), 10);
        page.info = slowPageInfo(60, "member");
        emitGlobalEvent(GlobalEventType::groupLoadFromDB, QStringLiteral("g1"));
        QTRY_COMPARE(state->slowModeRemainingShown(), 60);
        page.info = slowPageInfo(0, "member");
        emitGlobalEvent(GlobalEventType::groupLoadFromDB, QStringLiteral("g1"));
        QTRY_COMPARE(state->slowModeRemainingShown(), 0);
        QVERIFY(!state->sendHeld());
        QTRY_VERIFY(!state->countdownRunning());
        // Another group's change leaves this screen alone.
        page.info = slowPageInfo(60, "member");
        const int reads = page.fake().count(nameOf(M::Groups::pageInfo));
        emitGlobalEvent(GlobalEventType::groupLoadFromDB, QStringLiteral("g2"));
        QTest::qWait(20); // no reload follows
        QCOMPARE(page.fake().count(nameOf(M::Groups::pageInfo)), reads);
    }

    void tooltipText_data()
    {
        QTest::addColumn<int>("interval");
        QTest::addColumn<QString>("text");
        QTest::newRow("59 seconds") << 59 << "1 message every 59 seconds";
        QTest::newRow("60 seconds") << 60 << "1 message every 1 minutes";
        QTest::newRow("90 seconds") << 90 << "1 message every 1 minutes";
        QTest::newRow("one hour") << 3600 << "1 message every 60 minutes";
    }
    void tooltipText()
    {
        QFETCH(int, interval);
        QFETCH(QString, text);
        page.info = slowPageInfo(interval, "owner");
        auto state = open();
        QCOMPARE(state->slowModeTooltipText(), text);
        QCOMPARE(state->slowModeTooltip(), QStringLiteral("Slow Mode ") + text);
    }

    // The disabled bar holds every send back too.
    void disabledBarHolds_data()
    {
        QTest::addColumn<QString>("groupStatus");
        QTest::addColumn<QString>("memberStatus");
        QTest::addColumn<bool>("held");
        QTest::newRow("joined") << "active" << "joined" << false;
        QTest::newRow("disbanded") << "disbanded" << "joined" << true;
        QTest::newRow("left") << "active" << "left" << true;
    }
    void disabledBarHolds()
    {
        QFETCH(QString, groupStatus);
        QFETCH(QString, memberStatus);
        QFETCH(bool, held);
        page.info = slowPageInfo(0, "member", groupStatus.toUtf8().constData(),
            memberStatus.toUtf8().constData());
        auto state = open();
        QCOMPARE(state->sendHeld(), held);
        state->composer()->setTextFromCode(QStringLiteral("hello"));
        state->send();
        QTest::qWait(20); // a held send is not made later either
        QCOMPARE(sends, held ? 0 : 1);
    }
};

QUILLMERE_TEST(TestSlowMode)
#include "tst_slow_mode.moc"
