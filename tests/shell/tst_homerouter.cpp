/*
 * Tests HomeRouter on its own. Each test holds items of two kinds and drives HomeGate's home-ready
 * and lock-screen flags, then checks which fake screens opened and in what order. The fake openers
 * are coroutines that record a name, count themselves as open and stay suspended until FakeScreens
 * emits closed, so the test decides when a screen of a kind ends. HomeGate is a process-wide
 * singleton, so init and cleanup both reset its two flags, and cleanup ends every open screen
 * before the router is destroyed.
 */
#include "shell/HomeRouter.h"

#include "services/AuthService.h"

#include <QQuickWindow>
#include <QSignalSpy>
#include <QtTest>

#include <qcoro/qcorosignal.h>

#include "TestRegistry.h"

namespace {

using RouteKind = HomeRouter::Kind;

// The screens the fake openers show; each stays open until closed by the test.
class FakeScreens : public QObject
{
    Q_OBJECT
public:
    // Never cleared during a test, so checks compare the whole history, including screens that
    // have already closed.
    QStringList shown; // "link:<item>" / "media:<item>", in the order opened
    // Counts openers still suspended; cleanup waits for this to reach zero.
    int open = 0;
    // One emit resumes every opener awaiting closed, so a single call ends all open screens of
    // both kinds at once.
    void close() { emit closed(); }
signals:
    void closed();
};

// Records the screen and suspends on the closed signal; the returned task ends only after close(),
// and that is when the router sees the screen of that kind end. The name is taken by value so it
// lives in the coroutine frame.
QCoro::Task<> showScreen(FakeScreens *screens, QString name)
{
    screens->shown << name;
    ++screens->open;
    co_await qCoro(screens, &FakeScreens::closed);
    --screens->open;
}

} // namespace

// The router on its own: a window's content item as the root stack, openers
// that record what they open and keep it open until the test closes it.
class TestHomeRouter : public QObject
{
    Q_OBJECT
    std::unique_ptr<QQuickWindow> window;
    std::unique_ptr<HomeRouter> router;
    std::unique_ptr<FakeScreens> screens;
    // A reference to the shared gate, whose flags outlive each test; init and cleanup reset them.
    HomeGate &gate = HomeGate::instance();

    // Two passes let work posted during the first pass run too; used where a test checks that
    // nothing happened.
    void settle()
    {
        QCoreApplication::processEvents();
        QCoreApplication::processEvents();
    }

private slots:
    void init()
    {
        window = std::make_unique<QQuickWindow>();
        window->resize(200, 200);
        window->show();
        // The root stack is the window's content item, so the window must be exposed before the
        // router gets it.
        QVERIFY(QTest::qWaitForWindowExposed(window.get()));
        screens = std::make_unique<FakeScreens>();
        router = std::make_unique<HomeRouter>();
        router->setRootStack(window->contentItem());
        FakeScreens *s = screens.get();
        // The link opener asserts a non-null stack, so every link test that opens a screen also
        // checks that the router passed its root stack.
        router->setOpener(RouteKind::joinLink, [s](QQuickItem *stack, QVariant item) {
            Q_ASSERT(stack);
            return showScreen(s, QStringLiteral("link:") + item.toString());
        });
        router->setOpener(RouteKind::sharedMedia, [s](QQuickItem *, QVariant item) {
            return showScreen(s, QStringLiteral("media:") + item.toString());
        });
        // Both flags start false, so the gate is closed at the start of every test and each test
        // opens it explicitly.
        gate.setHomeReady(false);
        gate.setLockScreenShown(false);
    }
    void cleanup()
    {
        // Screens still open end their openers before the router goes: the openers resume
        // through the event loop, and would stay suspended if their screens went first.
        screens->close();
        QTRY_COMPARE(screens->open, 0);
        router.reset();
        screens.reset();
        window.reset();
        gate.setHomeReady(false);
        gate.setLockScreenShown(false);
    }

    // What closes the gate: start-up not done, a lock screen, and both.
    void itemWaitsUntilTheGateOpens_data()
    {
        QTest::addColumn<bool>("homeReady");
        QTest::addColumn<bool>("locked");
        QTest::newRow("during start-up") << false << false;
        QTest::newRow("under the lock screen") << true << true;
        QTest::newRow("start-up and lock screen") << false << true;
    }
    void itemWaitsUntilTheGateOpens()
    {
        QFETCH(bool, homeReady);
        QFETCH(bool, locked);
        gate.setHomeReady(homeReady);
        gate.setLockScreenShown(locked);
        // Every row closes the gate in its own way, so mayOpen must be false before anything is
        // held.
        QVERIFY(!router->mayOpen());
        router->hold(RouteKind::joinLink, QStringLiteral("a"));
        settle();
        QVERIFY(screens->shown.isEmpty());
        QVERIFY(router->isHolding(RouteKind::joinLink));

        // Whichever of these two calls opens the gate, the held link opens during that call, with
        // no event loop run before the check.
        gate.setLockScreenShown(false);
        gate.setHomeReady(true);
        QCOMPARE(screens->shown, QStringList {"link:a"});
        QVERIFY(!router->isHolding(RouteKind::joinLink));
        QVERIFY(router->isShowing(RouteKind::joinLink));
    }

    // Setting the gate's lock flag also sets AuthService::lockScreenVisible, so code that reads
    // that flag sees the same lock state.
    void theGateMirrorsTheLockFlagTheLockCheckReads()
    {
        gate.setLockScreenShown(true);
        QVERIFY(AuthService::lockScreenVisible);
        gate.setLockScreenShown(false);
        QVERIFY(!AuthService::lockScreenVisible);
    }

    void theRootStackMustBeShown()
    {
        gate.setHomeReady(true);
        // With no root stack, a held link waits even while the gate is open; setting the stack
        // opens it at once.
        router->setRootStack(nullptr);
        router->hold(RouteKind::joinLink, QStringLiteral("a"));
        QVERIFY(screens->shown.isEmpty());
        router->setRootStack(window->contentItem());
        QCOMPARE(screens->shown, QStringList {"link:a"});
    }

    void theLatestOfAKindWins()
    {
        router->hold(RouteKind::joinLink, QStringLiteral("first"));
        // Holding a kind again replaces its held item, so only "second" is ever opened.
        router->hold(RouteKind::joinLink, QStringLiteral("second"));
        QCOMPARE(router->held(RouteKind::joinLink).toString(), QStringLiteral("second"));
        gate.setHomeReady(true);
        QCOMPARE(screens->shown, QStringList {"link:second"});
    }

    void kindsOpenInTheOrderTheyArrived()
    {
        // The media item is held first and opens first, though links and media are separate kinds.
        router->hold(RouteKind::sharedMedia, QStringLiteral("m"));
        router->hold(RouteKind::joinLink, QStringLiteral("l"));
        gate.setHomeReady(true);
        QCOMPARE(screens->shown, (QStringList {"media:m", "link:l"}));
    }

    void anItemWaitsWhileTheScreenOfItsKindIsOpen()
    {
        gate.setHomeReady(true);
        router->hold(RouteKind::sharedMedia, QStringLiteral("1"));
        QCOMPARE(screens->shown, QStringList {"media:1"});
        // "2" is held, not opened, because media screen "1" is still open.
        router->hold(RouteKind::sharedMedia, QStringLiteral("2"));
        // A link is of another kind: it does not wait for the share screen.
        router->hold(RouteKind::joinLink, QStringLiteral("l"));
        settle();
        QCOMPARE(screens->shown, (QStringList {"media:1", "link:l"}));
        QVERIFY(router->isHolding(RouteKind::sharedMedia));
        // Gate changes while it waits open nothing of that kind.
        gate.setLockScreenShown(true);
        gate.setLockScreenShown(false);
        QCOMPARE(screens->shown.size(), 2);

        // Both openers resume, and the router then opens the held "2" through the event loop,
        // hence the QTRY.
        screens->close(); // both screens close
        QTRY_COMPARE(screens->shown, (QStringList {"media:1", "link:l", "media:2"}));
        QVERIFY(!router->isHolding(RouteKind::sharedMedia));
    }

    void nothingOpensTwice()
    {
        gate.setHomeReady(true);
        router->hold(RouteKind::joinLink, QStringLiteral("a"));
        QCOMPARE(screens->shown, QStringList {"link:a"});
        // Toggling the gate while "a" shows never opens it again, and after it closes, toggling
        // opens nothing because nothing is held.
        for (int i = 0; i < 3; ++i) {
            gate.setLockScreenShown(true);
            gate.setLockScreenShown(false);
            gate.setHomeReady(false);
            gate.setHomeReady(true);
        }
        screens->close();
        settle();
        gate.setHomeReady(false);
        gate.setHomeReady(true);
        settle();
        QCOMPARE(screens->shown, QStringList {"link:a"});
        QCOMPARE(screens->open, 0);
    }

    void anItemWaitingWhenTheGateClosesAgainKeepsWaiting()
    {
        gate.setHomeReady(true);
        router->hold(RouteKind::joinLink, QStringLiteral("a"));
        // The lock screen is shown before a's screen closes, so when it ends the gate is closed
        // and "b" stays held until the unlock.
        router->hold(RouteKind::joinLink, QStringLiteral("b")); // waits for a's screen
        gate.setLockScreenShown(true);
        screens->close();
        settle();
        QCOMPARE(screens->shown, QStringList {"link:a"});
        QVERIFY(router->isHolding(RouteKind::joinLink));
        gate.setLockScreenShown(false);
        QCOMPARE(screens->shown, (QStringList {"link:a", "link:b"}));
    }
};

QUILLMERE_TEST(TestHomeRouter)
#include "tst_homerouter.moc"
