// The private page's more-options sheet through its view over a scripted core:
// mute and unmute from the sheet, and the blocked peer's bar with the sheet
// still offered.

#include "PageTestSupport.h"
#include "QuickItems.h"
#include "ScreenFake.h"
#include "common/Global.h"
#include "conversation/PrivateChatPageState.h"
#include "models/User.h"
#include "theme/Theme.h"

#include <QQmlApplicationEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QtTest>

#include "TestRegistry.h"

class PrivatePageViews : public QObject
{
    Q_OBJECT
    ScreenFake fake;
    QQmlApplicationEngine *engine = nullptr;
    int relationship = 1;

    QQuickWindow *load()
    {
        engine->loadData(pageWindowQml(
            QStringLiteral("PrivateChatPage { chatId: \"peer-0002\"; title: \"Mika\" }"), 480, 720));
        auto *window = qobject_cast<QQuickWindow *>(engine->rootObjects().last());
        if (window && !QTest::qWaitForWindowExposed(window))
            return nullptr;
        return window;
    }
    // Opens the sheet and waits until it stands still; false when it did not open.
    static bool openSheet(QQuickWindow *window)
    {
        QQuickItem *more = nullptr;
        if (!QTest::qWaitFor([&] {
                return (more = findVisible(window->contentItem(), QStringLiteral("moreOptionsButton")));
            }))
            return false;
        click(window, more);
        QObject *sheet = window->findChild<QObject *>(QStringLiteral("privateOptionsSheet"));
        return sheet && QTest::qWaitFor([&] {
            return anywhere(window, "muteEntry") && sheet->property("position").toReal() >= 1.0;
        });
    }

private slots:
    void initTestCase()
    {
        PageTest::prepareQml();
        L10n::instance().setLocaleCode(QStringLiteral("en"));
        setHandler(&fake);
        User me;
        me.userId = QStringLiteral("me-0001");
        me.nickname = QStringLiteral("Aiko");
        Global::setCurrentUser(me);
        fake.sync.insert(QStringLiteral("storage.getMessages"),
            [](const QString &) { return ScreenFake::ok(Json::array()); });
        fake.sync.insert(QStringLiteral("storage.getRelationshipStatus"),
            [this](const QString &) { return ScreenFake::ok(relationship); });
        fake.async.insert(QStringLiteral("storage.http.getUserSimpleInfo"), [](const QString &) {
            return ScreenFake::ok(Json {{"user_id", "peer-0002"}, {"nickname", "Mika"}});
        });
        fake.async.insert(QStringLiteral("http.checkUserUpdated"), [](const QString &) { return ScreenFake::ok(); });
        engine = new QQmlApplicationEngine(this);
        engine->addImportPath(QStringLiteral("qrc:/"));
    }
    void cleanupTestCase()
    {
        delete engine;
        setHandler(nullptr);
    }

    // Mute from the sheet: stored, then the crossed-out bell shows; the sheet
    // then offers Unmute, which takes it away again.
    void muteAndUnmuteFromTheSheet()
    {
        QQuickWindow *window = load();
        QVERIFY(window);
        QVERIFY(openSheet(window));
        QQuickItem *mute = anywhere(window, "muteEntry");
        QCOMPARE(mute->property("text").toString(), QStringLiteral("Mute"));
        QVERIFY(anywhere(window, "viewDetailsEntry"));
        if (!qEnvironmentVariableIsEmpty("QUILLMERE_SCREENSHOT_DIR")) {
            Theme::instance().setThemeMode(KVStorePublic::ThemeMode::dark);
            L10n::instance().setLocaleCode(QStringLiteral("ja"));
            PageTest::screenshot(window, QStringLiteral("private-options-dark-ja"));
            L10n::instance().setLocaleCode(QStringLiteral("en"));
            Theme::instance().setThemeMode(KVStorePublic::ThemeMode::light);
            PageTest::screenshot(window, QStringLiteral("private-options-light"));
            Theme::instance().setThemeMode(KVStorePublic::ThemeMode::system);
        }
        click(window, mute);
        QTRY_VERIFY(findVisible(window->contentItem(), QStringLiteral("mutedIcon")));
        QCOMPARE(fake.kv.value(QStringLiteral("muted_conv:peer-0002")), Json(true));

        QVERIFY(openSheet(window));
        mute = anywhere(window, "muteEntry");
        QCOMPARE(mute->property("text").toString(), QStringLiteral("Unmute"));
        click(window, mute);
        QTRY_VERIFY(!findVisible(window->contentItem(), QStringLiteral("mutedIcon")));
        QVERIFY(!fake.kv.contains(QStringLiteral("muted_conv:peer-0002")));
        delete window;
    }

    // A refused write leaves the bell as the store has it.
    void refusedMuteChangesNothing()
    {
        fake.kv.remove(QStringLiteral("muted_conv:peer-0002"));
        fake.kvWriteCode = 500;
        QQuickWindow *window = load();
        QVERIFY(window);
        QVERIFY(openSheet(window));
        click(window, anywhere(window, "muteEntry"));
        QTRY_VERIFY(fake.writes.join(' ').contains(QStringLiteral("muted_conv:peer-0002")));
        QTest::qWait(30);
        QVERIFY(!findVisible(window->contentItem(), QStringLiteral("mutedIcon")));
        fake.kvWriteCode = 0;
        delete window;
    }

    // A blocked peer: the fixed bar instead of the composer, the sheet still there.
    void blockedPeerKeepsTheSheet()
    {
        relationship = 2;
        QQuickWindow *window = load();
        QVERIFY(window);
        auto *state = window->findChild<PrivateChatPageState *>(QStringLiteral("privateChatState"));
        QTRY_COMPARE(state->composerDisabledText(), QStringLiteral("你已经拉黑对方"));
        QVERIFY(state->sendHeld());
        QTRY_VERIFY(!findVisible(window->contentItem(), QStringLiteral("composerInput")));
        QVERIFY(openSheet(window));
        relationship = 1;
        delete window;
    }
};

QUILLMERE_TEST(PrivatePageViews)
#include "tst_private_views.moc"
