// Muting a conversation over a scripted core that holds the store's answers: the private
// page's options sheet and the group's state (the group page has no entry of its own),
// seen through the crossed-out bell of the app bar. The bell shows at once; a refusal
// takes it away again with the failure toast; quick changes are written one after the
// other and the last one stands.

#include "ChatPageFake.h"
#include "ui/Toast.h"

#include <QQuickItem>
#include <QSignalSpy>

#include <memory>

#include "TestRegistry.h"

class MuteViews : public QObject
{
    Q_OBJECT
    ChatPageFake page;

    ScreenFake &fake() { return page.fake(); }
    QQuickWindow *load(const QString &kind)
    {
        return kind == QLatin1String("group") ? page.loadGroup() : page.loadPrivate();
    }
    static ConversationController *stateOf(QQuickWindow *window, const QString &kind)
    {
        if (kind == QLatin1String("group"))
            return ChatPageFake::groupState(window);
        return ChatPageFake::privateState(window);
    }
    static QString keyOf(const QString &kind)
    {
        return kind == QLatin1String("group") ? QStringLiteral("muted_conv:g-0001")
                                              : QStringLiteral("muted_conv:peer-0002");
    }
    static bool bellShown(QQuickWindow *window)
    {
        return findVisible(window->contentItem(), QStringLiteral("mutedIcon"));
    }
    // The page once it shows the conversation, with nothing muted yet.
    static bool ready(QQuickWindow *window, const QString &kind)
    {
        const QString shown = kind == QLatin1String("group") ? QStringLiteral("groupMembersButton")
                                                             : QStringLiteral("moreOptionsButton");
        return QTest::qWaitFor([&] { return findVisible(window->contentItem(), shown); })
            && !bellShown(window);
    }
    // Mute or Unmute as the user reaches it: the private sheet's entry once the last sheet
    // has gone, the group's state.
    static bool toggle(QQuickWindow *window, const QString &kind)
    {
        if (kind == QLatin1String("group")) {
            ChatPageFake::groupState(window)->settings()->toggleMute();
            return true;
        }
        if (!QTest::qWaitFor([&] { return !anywhere(window, "muteEntry"); })
            || !ChatPageFake::openPrivateOptions(window))
            return false;
        click(window, anywhere(window, "muteEntry"));
        return true;
    }
    static QString toastText()
    {
        QQuickItem *capsule = currentCapsule();
        return capsule ? capsule->property("message").toString() : QString();
    }
    // The page of that kind shown, then muted by the user: the bell shows and the write is
    // on its way; null when a step failed. settled records the settings' writeFinished.
    QQuickWindow *loadAndMute(const QString &kind, std::unique_ptr<QSignalSpy> &settled)
    {
        QQuickWindow *window = load(kind);
        if (!window || !ready(window, kind))
            return nullptr;
        settled = std::make_unique<QSignalSpy>(
            stateOf(window, kind)->settings(), &ConversationSettings::writeFinished);
        if (!toggle(window, kind) || !QTest::qWaitFor([&] { return bellShown(window); })
            || !QTest::qWaitFor([&] { return page.heldWrites.size() == 1; }))
            return nullptr;
        return window;
    }
    static void kinds()
    {
        QTest::addColumn<QString>("kind");
        QTest::newRow("private") << "private";
        QTest::newRow("group") << "group";
    }

private slots:
    void initTestCase() { page.prepare(this); }
    void init()
    {
        page.renew();
        page.holdWrites(true);
    }
    void cleanupTestCase() { page.finish(); }

    void muteShowsAtOnce_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<bool>("refused");
        QTest::newRow("private, stored") << "private" << false;
        QTest::newRow("private, refused") << "private" << true;
        QTest::newRow("group, stored") << "group" << false;
        QTest::newRow("group, refused") << "group" << true;
    }
    void muteShowsAtOnce()
    {
        QFETCH(QString, kind);
        QFETCH(bool, refused);
        fake().kvWriteCode = refused ? 500 : 0;
        std::unique_ptr<QSignalSpy> settled;
        QQuickWindow *window = loadAndMute(kind, settled);
        QVERIFY(window);
        QTest::qWait(20); // shown at once, and still once the write is answered
        QVERIFY(bellShown(window));
        QCOMPARE(toastText(), QString());

        QVERIFY(page.answerHeldWrite());
        QVERIFY(settled->wait());
        QCOMPARE(settled->first(), (QVariantList {QStringLiteral("mute"), !refused}));
        QCOMPARE(bellShown(window), !refused);
        QCOMPARE(fake().kv.contains(keyOf(kind)), !refused);
        QCOMPARE(toastText(), refused ? QStringLiteral("Save failed: store refused") : QString());
        if (refused && kind == QLatin1String("private"))
            PageTest::screenshotThemesAndJapanese(window, QStringLiteral("private-mute-refused"));
        if (kind == QLatin1String("private")) {
            // The sheet offers what the page shows.
            QTRY_VERIFY(!anywhere(window, "muteEntry"));
            QVERIFY(ChatPageFake::openPrivateOptions(window));
            QCOMPARE(anywhere(window, "muteEntry")->property("text").toString(),
                refused ? QStringLiteral("Mute") : QStringLiteral("Unmute"));
        }
        delete window;
    }

    // Mute, then Unmute while the first write is on its way: the bell goes at once, the
    // second write waits for the first, and the last change stands.
    void quickTogglesLastWins_data() { kinds(); }
    void quickTogglesLastWins()
    {
        QFETCH(QString, kind);
        const QString key = keyOf(kind);
        std::unique_ptr<QSignalSpy> settled;
        QQuickWindow *window = loadAndMute(kind, settled);
        QVERIFY(window);
        QVERIFY(toggle(window, kind));
        QTRY_VERIFY(!bellShown(window));
        QTest::qWait(20); // no second write starts
        QCOMPARE(fake().writes, QStringList {QStringLiteral("set ") + key});
        QCOMPARE(page.heldWrites.size(), 1);

        QVERIFY(page.answerHeldWrite());
        QTRY_COMPARE(page.heldWrites.size(), 1);
        QCOMPARE(fake().writes,
            (QStringList {QStringLiteral("set ") + key, QStringLiteral("del ") + key}));
        QVERIFY(!bellShown(window));
        QVERIFY(settled->isEmpty());
        QVERIFY(page.answerHeldWrite());
        QVERIFY(settled->wait());
        QCOMPARE(settled->size(), 1);
        QCOMPARE(settled->first(), (QVariantList {QStringLiteral("mute"), true}));
        QVERIFY(!bellShown(window));
        QVERIFY(!fake().kv.contains(key));
        QCOMPARE(toastText(), QString());
        delete window;
    }

    // A switch to another conversation of the page while the write is on its way: the
    // write ends for its own conversation, and the one shown keeps its own flag.
    void writeUnderWayAtASwitch_data() { kinds(); }
    void writeUnderWayAtASwitch()
    {
        QFETCH(QString, kind);
        const QString other = kind == QLatin1String("group") ? QStringLiteral("g-0002")
                                                             : QStringLiteral("peer-0003");
        std::unique_ptr<QSignalSpy> settled;
        QQuickWindow *window = loadAndMute(kind, settled);
        QVERIFY(window);
        ConversationController *state = stateOf(window, kind);
        QVERIFY(state->switchConversation(other, QStringLiteral("Other")));
        QTRY_VERIFY(!bellShown(window));
        QVERIFY(page.answerHeldWrite());
        QVERIFY(settled->wait());
        QCOMPARE(settled->first(), (QVariantList {QStringLiteral("mute"), true}));
        QTest::qWait(20); // the late answer changes nothing afterwards either
        QCOMPARE(state->chatId(), other);
        QVERIFY(!state->settings()->muted());
        QVERIFY(!bellShown(window));
        QVERIFY(fake().kv.contains(keyOf(kind)));
        QVERIFY(!fake().kv.contains(QStringLiteral("muted_conv:") + other));
        delete window;
    }

    // Mute and burn time written in one conversation after another, and a write under way at
    // a switch: the page keeps the writers of the conversation shown and of writes under way
    // only, and one made anew for a conversation shown again writes as the first one did.
    void writersDoNotPileUp()
    {
        QQuickWindow *window = page.loadPrivate();
        QVERIFY(window && ready(window, QStringLiteral("private")));
        ConversationController *state = ChatPageFake::privateState(window);
        QSignalSpy settled(state->settings(), &ConversationSettings::writeFinished);
        const QStringList chats {QStringLiteral("peer-0002"), QStringLiteral("peer-0003"),
            QStringLiteral("peer-0004"), QStringLiteral("peer-0005")};
        for (const QString &chat : chats) {
            if (chat != state->chatId())
                QVERIFY(state->switchConversation(chat, chat));
            settled.clear();
            state->settings()->toggleMute();
            state->settings()->setBurnTtl(10);
            QTRY_COMPARE(page.heldWrites.size(), 2);
            QVERIFY(page.answerHeldWrite());
            QVERIFY(page.answerHeldWrite());
            QTRY_COMPARE(settled.size(), 2);
            QTest::qWait(20); // no further writer starts
            QCOMPARE(state->settings()->settingWriterCount(), 2);
            QVERIFY(fake().kv.contains(QStringLiteral("muted_conv:") + chat));
        }

        // Writes under way at a switch keep their writers until they end, for their own
        // conversation.
        QVERIFY(state->switchConversation(QStringLiteral("peer-0006"), QStringLiteral("Six")));
        state->settings()->toggleMute();
        state->settings()->setBurnTtl(30);
        QTRY_COMPARE(page.heldWrites.size(), 2);
        QVERIFY(state->switchConversation(QStringLiteral("peer-0007"), QStringLiteral("Seven")));
        QCOMPARE(state->settings()->settingWriterCount(), 2);
        settled.clear();
        QVERIFY(page.answerHeldWrite());
        QVERIFY(page.answerHeldWrite());
        QTRY_COMPARE(settled.size(), 2);
        QTRY_COMPARE(state->settings()->settingWriterCount(), 0);
        QVERIFY(fake().kv.contains(QStringLiteral("muted_conv:peer-0006")));
        QCOMPARE(fake().kv.value(QStringLiteral("chatBurnTtl:peer-0006")), Json(30));
        QCOMPARE(state->chatId(), QStringLiteral("peer-0007"));
        QVERIFY(!state->settings()->muted());
        QCOMPARE(state->settings()->burnTtl(), 0);

        // Back to the first: it shows muted from the store, and Unmute is written.
        QVERIFY(state->switchConversation(chats.first(), QStringLiteral("Mika")));
        QTRY_VERIFY(state->settings()->muted());
        settled.clear();
        state->settings()->toggleMute();
        QVERIFY(!state->settings()->muted());
        QTRY_COMPARE(page.heldWrites.size(), 1);
        QVERIFY(page.answerHeldWrite());
        QVERIFY(settled.wait());
        QCOMPARE(settled.first(), (QVariantList {QStringLiteral("mute"), true}));
        QVERIFY(!state->settings()->muted());
        QVERIFY(!fake().kv.contains(QStringLiteral("muted_conv:") + chats.first()));
        QCOMPARE(state->settings()->settingWriterCount(), 1);
        delete window;
    }
};

QUILLMERE_TEST(MuteViews)
#include "tst_mute_views.moc"
