// The private page's more-options sheet through its view over a scripted core:
// mute and unmute from the sheet (shown at once, a refusal undone with the
// failure toast, quick changes written one after the other), and the blocked
// peer's bar with the sheet still offered.

#include "ChatPageFake.h"
#include "theme/Theme.h"
#include "ui/Toast.h"

#include <QQuickItem>
#include <QSignalSpy>
#include <QQuickWindow>
#include <QtTest>

#include "TestRegistry.h"

class PrivatePageViews : public QObject
{
    Q_OBJECT
    ChatPageFake page;

    ScreenFake &fake() { return page.fake(); }
    QQuickWindow *load() { return page.loadPrivate(); }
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
    void initTestCase() { page.prepare(this); }
    void init() { page.renew(); }
    void cleanupTestCase() { page.finish(); }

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
        QCOMPARE(fake().kv.value(QStringLiteral("muted_conv:peer-0002")), Json(true));

        QVERIFY(openSheet(window));
        mute = anywhere(window, "muteEntry");
        QCOMPARE(mute->property("text").toString(), QStringLiteral("Unmute"));
        click(window, mute);
        QTRY_VERIFY(!findVisible(window->contentItem(), QStringLiteral("mutedIcon")));
        QVERIFY(!fake().kv.contains(QStringLiteral("muted_conv:peer-0002")));
        delete window;
    }

    // The bell shows at once, before the store answers; a refusal takes it away again
    // with the failure toast and leaves the store as it was.
    void muteShowsAtOnce_data()
    {
        QTest::addColumn<bool>("refused");
        QTest::newRow("stored") << false;
        QTest::newRow("refused") << true;
    }
    void muteShowsAtOnce()
    {
        QFETCH(bool, refused);
        page.holdWrites(true);
        fake().kvWriteCode = refused ? 500 : 0;
        QQuickWindow *window = load();
        QVERIFY(window);
        QSignalSpy settled(ChatPageFake::privateState(window), &ConversationController::actionFinished);
        QVERIFY(openSheet(window));
        click(window, anywhere(window, "muteEntry"));
        QTRY_VERIFY(findVisible(window->contentItem(), QStringLiteral("mutedIcon")));
        QTRY_COMPARE(page.heldWrites.size(), 1);
        QVERIFY(findVisible(window->contentItem(), QStringLiteral("mutedIcon")));
        QVERIFY(page.answerHeldWrite());
        QVERIFY(settled.wait());
        QCOMPARE(settled.first(), (QVariantList {QStringLiteral("mute"), !refused}));
        QCOMPARE(bool(findVisible(window->contentItem(), QStringLiteral("mutedIcon"))), !refused);
        QCOMPARE(fake().kv.contains(QStringLiteral("muted_conv:peer-0002")), !refused);
        QQuickItem *capsule = currentCapsule();
        QCOMPARE(capsule ? capsule->property("message").toString() : QString(),
            refused ? QStringLiteral("Save failed: store refused") : QString());
        if (refused)
            PageTest::screenshotThemesAndJapanese(window, QStringLiteral("private-mute-refused"));
        // The sheet offers what the page shows.
        QVERIFY(openSheet(window));
        QCOMPARE(anywhere(window, "muteEntry")->property("text").toString(),
            refused ? QStringLiteral("Mute") : QStringLiteral("Unmute"));
        delete window;
    }

    // Mute, then Unmute while the first write is on its way: the sheet offers Mute again at
    // once, the second write waits for the first, and the last change stands.
    void quickMuteTogglesLastWins()
    {
        page.holdWrites(true);
        QQuickWindow *window = load();
        QVERIFY(window);
        QSignalSpy settled(ChatPageFake::privateState(window), &ConversationController::actionFinished);
        QVERIFY(openSheet(window));
        click(window, anywhere(window, "muteEntry"));
        QTRY_VERIFY(findVisible(window->contentItem(), QStringLiteral("mutedIcon")));
        QTRY_VERIFY(!anywhere(window, "muteEntry"));
        QVERIFY(openSheet(window));
        QCOMPARE(anywhere(window, "muteEntry")->property("text").toString(), QStringLiteral("Unmute"));
        click(window, anywhere(window, "muteEntry"));
        QTRY_VERIFY(!findVisible(window->contentItem(), QStringLiteral("mutedIcon")));
        QCOMPARE(fake().writes, QStringList {QStringLiteral("set muted_conv:peer-0002")});
        QCOMPARE(page.heldWrites.size(), 1);

        QVERIFY(page.answerHeldWrite());
        QTRY_COMPARE(page.heldWrites.size(), 1);
        QCOMPARE(fake().writes,
            (QStringList {QStringLiteral("set muted_conv:peer-0002"), QStringLiteral("del muted_conv:peer-0002")}));
        QVERIFY(!findVisible(window->contentItem(), QStringLiteral("mutedIcon")));
        QVERIFY(settled.isEmpty());
        QVERIFY(page.answerHeldWrite());
        QVERIFY(settled.wait());
        QCOMPARE(settled.size(), 1);
        QCOMPARE(settled.first(), (QVariantList {QStringLiteral("mute"), true}));
        QVERIFY(!findVisible(window->contentItem(), QStringLiteral("mutedIcon")));
        QVERIFY(!fake().kv.contains(QStringLiteral("muted_conv:peer-0002")));
        delete window;
    }

    // A blocked peer: the fixed bar instead of the composer, the sheet still there.
    void blockedPeerKeepsTheSheet()
    {
        page.relationship = 2;
        QQuickWindow *window = load();
        QVERIFY(window);
        auto *state = window->findChild<PrivateChatPageState *>(QStringLiteral("privateChatState"));
        QTRY_COMPARE(state->composerDisabledText(), QStringLiteral("你已经拉黑对方"));
        QVERIFY(state->sendHeld());
        QTRY_VERIFY(!findVisible(window->contentItem(), QStringLiteral("composerInput")));
        QVERIFY(openSheet(window));
        page.relationship = 1;
        delete window;
    }
};

QUILLMERE_TEST(PrivatePageViews)
#include "tst_private_views.moc"
