/*
 * Tests AppLifecycle, the shared instance that turns window visibility and application state into
 * a paused flag, a background flag and an appResumed global event. Each test starts from reset(),
 * clears AuthService's foreground unlock flag and zeroes the counter of appResumed events. That
 * counter is kept by a listener registered once in initTestCase. Pausing is expected to clear the
 * unlock flag, while merely becoming inactive is not.
 */
#include "common/GlobalEvent.h"
#include "services/AppLifecycle.h"
#include "services/AuthService.h"

#include <QGuiApplication>
#include <QSignalSpy>
#include <QWindow>
#include <QtTest>
#include "TestRegistry.h"

class TestAppLifecycle : public QObject
{
    Q_OBJECT
    int resumedEvents = 0;
    // Holds the subscription returned by listenGlobalEvents for as long as the test object lives.
    GlobalEventSubscription events;

private slots:
    void initTestCase()
    {
        events = listenGlobalEvents(this, [this](const GlobalEvent &e) {
            if (e.type == GlobalEventType::appResumed)
                ++resumedEvents;
        });
    }
    void init()
    {
        AppLifecycle::instance().reset();
        resumedEvents = 0;
        AuthService::unlockedInForeground = false;
    }

    void startsInTheForegroundAndNotPaused()
    {
        QVERIFY(!AppLifecycle::appInBackground());
        QVERIFY(!AppLifecycle::instance().isPaused());
    }

    void pauseAndResumeAreReportedOncePerCycle()
    {
        // Minimized and Hidden both count as paused, while Windowed and Maximized count as shown.
        // Only a change between the two groups emits paused or resumed, and pausing clears the
        // unlock. The appResumed event arrives after the signal, so QTRY waits for it, and qWait
        // checks that no duplicate follows.
        AppLifecycle &life = AppLifecycle::instance();
        QSignalSpy paused(&life, &AppLifecycle::paused);
        QSignalSpy resumed(&life, &AppLifecycle::resumed);
        AuthService::unlockedInForeground = true;

        life.windowVisibilityChanged(QWindow::Minimized);
        QVERIFY(life.isPaused());
        QVERIFY(AppLifecycle::appInBackground());
        QVERIFY(!AuthService::unlockedInForeground);
        life.windowVisibilityChanged(QWindow::Hidden); // still paused: no second pause
        QCOMPARE(paused.size(), 1);

        life.windowVisibilityChanged(QWindow::Windowed);
        life.windowVisibilityChanged(QWindow::Maximized); // still shown: no second resume
        QCOMPARE(resumed.size(), 1);
        QTRY_COMPARE(resumedEvents, 1);
        QTest::qWait(10); // no second resumption is posted afterwards
        QCOMPARE(resumedEvents, 1);
    }

    void inactiveAloneIsBackgroundButNoPause()
    {
        // ApplicationInactive sets the background flag without pausing or clearing the unlock.
        // Going back to Active restores the flag, giving two change signals and no appResumed
        // event.
        AppLifecycle &life = AppLifecycle::instance();
        QSignalSpy background(&life, &AppLifecycle::appInBackgroundChanged);
        QSignalSpy paused(&life, &AppLifecycle::paused);
        AuthService::unlockedInForeground = true;

        life.applicationStateChanged(Qt::ApplicationInactive);
        QVERIFY(AppLifecycle::appInBackground());
        QVERIFY(!life.isPaused());
        QVERIFY(AuthService::unlockedInForeground); // switching to another window keeps the unlock
        life.applicationStateChanged(Qt::ApplicationActive);
        QVERIFY(!AppLifecycle::appInBackground());
        QCOMPARE(background.size(), 2);
        QCOMPARE(paused.size(), 0);
        QTest::qWait(10); // no resumption is posted afterwards
        QCOMPARE(resumedEvents, 0);
    }

    void followsARealWindow()
    {
        // With a real window attached, hide and show reach AppLifecycle through the platform after
        // a delay, hence the QTRY checks. reset() at the end returns the shared instance to its
        // start state before the window goes out of scope.
        QWindow window;
        window.resize(200, 200);
        AppLifecycle &life = AppLifecycle::instance();
        life.attach(&window); // not shown yet: not paused
        QVERIFY(!life.isPaused());
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        QVERIFY(!life.isPaused());

        AuthService::unlockedInForeground = true;
        window.hide();
        QTRY_VERIFY(life.isPaused());
        QVERIFY(!AuthService::unlockedInForeground);

        window.show();
        QTRY_VERIFY(!life.isPaused());
        QTRY_COMPARE(resumedEvents, 1);
        // Minimising is covered by the state table above: the offscreen platform
        // reports window states unlike a desktop's window manager.

        life.reset();
    }
};

QUILLMERE_TEST(TestAppLifecycle)
#include "tst_applifecycle.moc"
