// The private page's more-options sheet through its view over a scripted core:
// mute and unmute from the sheet, and the blocked peer's bar with the sheet
// still offered. How a write of the flag shows: tst_mute_views.

#include "ChatPageFake.h"
#include "gen_l10n/L10n.h"
#include "theme/Theme.h"

#include <QQuickItem>
#include <QQuickWindow>
#include <QtTest>

#include "TestRegistry.h"

class PrivatePageViews : public QObject
{
    Q_OBJECT
    ChatPageFake page;

    ScreenFake &fake() { return page.fake(); }
    QQuickWindow *load() { return page.loadPrivate(); }
    static bool openSheet(QQuickWindow *window) { return ChatPageFake::openPrivateOptions(window); }

private slots:
    void initTestCase() { page.prepare(this); }
    void init() { page.renew(); }
    void cleanupTestCase() { page.finish(); }

    // A reply to the peer names them as the conversation does: by the remark the user gave
    // them, not by the nickname they chose.
    void replyQuoteNamesThePeerByTheRemark()
    {
        fake().async.insert(nameOf(M::Contacts::simpleInfoFetched), [](const QString &) {
            return ScreenFake::ok(
                Json {{"user_id", "peer-0002"}, {"nickname", "Mika"}, {"remark", "Mika from work"}});
        });
        const qint64 now = QDateTime::currentMSecsSinceEpoch();
        const auto text = [](const char *sender, const char *id, const char *body, qint64 ts,
                              const std::string &metadata, int replyTo) {
            return Json {{"id", ts}, {"chat_id", "peer-0002"}, {"chat_type", "P"},
                {"sender_id", sender}, {"client_message_id", id},
                {"content", Json {{"text", body}}.dump()}, {"content_type", "text"},
                {"timestamp", ts}, {"reply_to_message_id", replyTo}, {"metadata", metadata},
                {"status", "sent"}, {"asset_file_id", ""}, {"asset_status", ""}};
        };
        const Json reply {{"reply_metadata",
            {{"reply_to_sender_id", "peer-0002"}, {"reply_to_client_message_id", "m1"},
                {"reply_to_sender_name", "Mika"}, {"reply_to_content_snippet", "lunch?"},
                {"reply_quote_text", ""}}}};
        page.history = Json::array({text("me-0001", "m2", "yes, at noon", now - 1000, reply.dump(), -1),
            text("peer-0002", "m1", "lunch?", now - 5000, "", 0)});
        QQuickWindow *window = load();
        QVERIFY(window);
        QQuickItem *name = nullptr;
        QTRY_VERIFY((name = findVisible(window->contentItem(), QStringLiteral("replyQuoteName"))));
        QTRY_COMPARE(name->property("text").toString(), QStringLiteral("Mika from work"));
        page.history = Json::array();
        delete window;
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
        QCOMPARE(fake().kv.value(QStringLiteral("muted_conv:peer-0002")), Json(true));

        QVERIFY(openSheet(window));
        mute = anywhere(window, "muteEntry");
        QCOMPARE(mute->property("text").toString(), QStringLiteral("Unmute"));
        click(window, mute);
        QTRY_VERIFY(!findVisible(window->contentItem(), QStringLiteral("mutedIcon")));
        QVERIFY(!fake().kv.contains(QStringLiteral("muted_conv:peer-0002")));
        delete window;
    }

    // A failed entry shows the red strip with the fixed words and Retry, never the core's
    // reason nor the group's words; Retry enters again and a good answer takes it away.
    void enterErrorSaysSyncFailed()
    {
        int enters = 0;
        fake().async.insert(nameOf(M::Contacts::checkUserUpdated), [&enters](const QString &) {
            return ++enters == 1 ? ScreenFake::fail(500, "relay unreachable") : ScreenFake::ok();
        });
        QQuickWindow *window = load();
        QVERIFY(window);
        QQuickItem *strip = nullptr;
        QTRY_VERIFY((strip = findVisible(window->contentItem(), QStringLiteral("enterErrorBanner"))));
        QQuickItem *text = findVisible(strip, QStringLiteral("enterErrorText"));
        QVERIFY(text);
        QCOMPARE(text->property("text").toString(), QStringLiteral("Sync failed, please retry"));
        QCOMPARE(text->property("lineCount").toInt(), 1);
        QVERIFY(findVisible(strip, QStringLiteral("enterRetry")));
        PageTest::screenshotThemesAndJapanese(window, QStringLiteral("private-enter-error"));
        L10n::instance().setLocaleCode(QStringLiteral("ja"));
        QCOMPARE(text->property("text").toString(), L10n::instance().tr().syncFailedPleaseRetry());
        L10n::instance().setLocaleCode(QStringLiteral("en"));
        click(window, findVisible(strip, QStringLiteral("enterRetry")));
        QTRY_COMPARE(enters, 2);
        QTRY_VERIFY(!findVisible(window->contentItem(), QStringLiteral("enterErrorBanner")));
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
