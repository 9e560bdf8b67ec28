// What the group page shows from the group's state: the settings badge of
// pending join requests and the muted bell through the view over a scripted
// core, the newest page-information answer winning over a late older one,
// and against the local core the bars and buttons as a peer, the group's
// owner, renames the group, removes the user and disbands it.

#include "ChatPageFake.h"
#include "ConversationCore.h"
#include "common/GlobalEvent.h"
#include "libso/HandlerAsync.h"

#include <QQuickItem>
#include <QQuickWindow>
#include <QSignalSpy>
#include <QtTest>

#include "TestRegistry.h"

class GroupBannerViews : public QObject
{
    Q_OBJECT
    ChatPageFake page;
    // Page-information requests held back, in the order they were asked.
    QStringList held;
    bool holding = false;

    ScreenFake &fake() { return page.fake(); }

private slots:
    void initTestCase() { page.prepare(this); }
    void init()
    {
        ScreenFake &f = page.renew();
        holding = false;
        held.clear();
        f.onAsync = [this](const QString &method, const QString &params) {
            if (!holding || method != QLatin1String(M::Groups::pageInfo.name))
                return page.answerAsync(method, params);
            const QString id = QStringLiteral("req-%1").arg(++fake().asyncCounter);
            held << id;
            return id;
        };
    }
    void cleanupTestCase() { page.finish(); }

    void settingsBadge_data()
    {
        QTest::addColumn<int>("pending");
        QTest::addColumn<QString>("badge");
        QTest::newRow("none: no badge") << 0 << "";
        QTest::newRow("one") << 1 << "1";
        QTest::newRow("99") << 99 << "99";
        QTest::newRow("100 reads 99+") << 100 << "99+";
    }
    void settingsBadge()
    {
        QFETCH(int, pending);
        QFETCH(QString, badge);
        page.info = ChatPageFake::groupPageInfo("Climbers", pending, "active", "joined", "admin");
        QQuickWindow *window = page.loadGroup();
        QVERIFY(window);
        QQuickItem *settings = nullptr;
        QTRY_VERIFY((settings = findVisible(window->contentItem(), QStringLiteral("groupSettingsButton"))));
        QQuickItem *shown = findVisible(settings, QStringLiteral("settingsBadge"));
        QCOMPARE(bool(shown), !badge.isEmpty());
        if (shown) {
            QQuickItem *label = shown->childItems().value(0);
            QVERIFY(label);
            QCOMPARE(label->property("text").toString(), badge);
            if (pending == 100)
                PageTest::screenshotThemesAndJapanese(
                    window, QStringLiteral("group-settings-badge"));
        }
        // A join request handled elsewhere: the count is read again.
        page.info = ChatPageFake::groupPageInfo("Climbers", 0, "active", "joined", "admin");
        emitGlobalEvent(GlobalEventType::groupJoinRequestProcessed,
            QVariant::fromValue(Json {{"local_group_id", "g-0001"}}));
        QTRY_VERIFY(!findVisible(settings, QStringLiteral("settingsBadge")));
        delete window;
    }

    // A muted conversation shows the crossed-out bell in the app bar.
    void mutedBell()
    {
        page.info = ChatPageFake::groupPageInfo("Climbers");
        fake().kv.insert(QStringLiteral("muted_conv:g-0001"), Json(true));
        QQuickWindow *window = page.loadGroup();
        QVERIFY(window);
        QTRY_VERIFY(findVisible(window->contentItem(), QStringLiteral("mutedIcon")));
        PageTest::screenshotThemesAndJapanese(window, QStringLiteral("group-muted"));
        fake().kv.remove(QStringLiteral("muted_conv:g-0001"));
        delete window;
        window = page.loadGroup();
        QVERIFY(window);
        QTRY_VERIFY(findVisible(window->contentItem(), QStringLiteral("groupMembersButton")));
        QVERIFY(!findVisible(window->contentItem(), QStringLiteral("mutedIcon")));
        delete window;
    }

    // A disbanded group and one the user is no longer in: the bar in place of
    // the composer, and neither the members nor the settings button.
    void closedGroupBars_data()
    {
        QTest::addColumn<QString>("groupStatus");
        QTest::addColumn<QString>("memberStatus");
        QTest::addColumn<QString>("bar");
        QTest::newRow("disbanded") << "disbanded" << "joined" << "Group has been disbanded";
        QTest::newRow("removed") << "active" << "removed" << "You are not a member of this group";
    }
    void closedGroupBars()
    {
        QFETCH(QString, groupStatus);
        QFETCH(QString, memberStatus);
        QFETCH(QString, bar);
        page.info = ChatPageFake::groupPageInfo(
            "Climbers", 3, groupStatus.toUtf8().constData(), memberStatus.toUtf8().constData());
        QQuickWindow *window = page.loadGroup();
        QVERIFY(window);
        QQuickItem *text = nullptr;
        QTRY_VERIFY((text = findVisible(window->contentItem(), QStringLiteral("disabledText"))));
        QCOMPARE(text->property("text").toString(), bar);
        QVERIFY(!findVisible(window->contentItem(), QStringLiteral("groupMembersButton")));
        QVERIFY(!findVisible(window->contentItem(), QStringLiteral("groupSettingsButton")));
        QVERIFY(!findVisible(window->contentItem(), QStringLiteral("pageInfoWarning")));
        PageTest::screenshotThemesAndJapanese(
            window, QStringLiteral("group-bar-") + QString::fromLatin1(QTest::currentDataTag()));
        delete window;
    }

    // A failed entry into a group whose page information has not loaded shows no strip; once
    // the information loads and the group is active, the strip names the core's reason.
    void enterErrorWaitsForThePageInformation()
    {
        bool infoFails = true;
        fake().async.insert(nameOf(M::Groups::pageInfo), [this, &infoFails](const QString &) {
            return infoFails ? ScreenFake::fail(500, "store busy") : ScreenFake::ok(page.info);
        });
        fake().async.insert(nameOf(M::Groups::enter),
            [](const QString &) { return ScreenFake::fail(500, "relay unreachable"); });
        page.info = ChatPageFake::groupPageInfo("Climbers");
        QQuickWindow *window = page.loadGroup();
        QVERIFY(window);
        GroupChatPageState *state = ChatPageFake::groupState(window);
        QTRY_VERIFY(!state->entering());
        QCOMPARE(state->enterError(), QStringLiteral("relay unreachable"));
        QVERIFY(!state->pageInfoLoaded());
        QVERIFY(!findVisible(window->contentItem(), QStringLiteral("enterErrorBanner")));

        infoFails = false;
        emitGlobalEvent(GlobalEventType::groupLoadFromDB, QStringLiteral("g-0001"));
        QTRY_VERIFY(state->pageInfoLoaded());
        QQuickItem *strip = nullptr;
        QTRY_VERIFY((strip = findVisible(window->contentItem(), QStringLiteral("enterErrorBanner"))));
        QCOMPARE(findVisible(strip, QStringLiteral("enterErrorText"))->property("text").toString(),
            QStringLiteral("[relay unreachable] Failed to fetch messages"));
        delete window;
        // The scripts of this test capture its locals.
        page.renew();
    }

    // Two reloads on their way: only the newer one's answer is applied, even
    // when the older answers last; an older failure brings no banner.
    void newestPageInfoWins()
    {
        GroupChatPageState state;
        state.setChatId(QStringLiteral("g-0001"));
        state.setTitle(QStringLiteral("Climbers"));
        page.info = ChatPageFake::groupPageInfo("Climbers");
        state.start();
        QTRY_VERIFY(state.pageInfoLoaded());
        QTRY_VERIFY(!state.entering());
        holding = true;
        state.reloadPageInfo(); // older
        state.reloadPageInfo(); // newer
        QTRY_COMPARE(held.size(), 2);
        FakeKvHandler::answerLater(
            held[1], ScreenFake::ok(ChatPageFake::groupPageInfo("Crag Climbers")));
        QTRY_COMPARE(state.groupName(), QStringLiteral("Crag Climbers"));
        FakeKvHandler::answerLater(
            held[0], ScreenFake::ok(ChatPageFake::groupPageInfo("Old Name")));
        QTest::qWait(50); // the stale answer changes nothing afterwards either
        QCOMPARE(state.groupName(), QStringLiteral("Crag Climbers"));

        held.clear();
        state.reloadPageInfo();
        state.reloadPageInfo();
        QTRY_COMPARE(held.size(), 2);
        FakeKvHandler::answerLater(
            held[1], ScreenFake::ok(ChatPageFake::groupPageInfo("Crag Climbers", 0, "disbanded")));
        QTRY_COMPARE(state.composerDisabledText(), QStringLiteral("Group has been disbanded"));
        FakeKvHandler::answerLater(held[0], ScreenFake::fail(503, "group service unavailable"));
        QTest::qWait(50); // the stale answer changes nothing afterwards either
        QCOMPARE(state.pageInfoError(), QString());
        QCOMPARE(state.composerDisabledText(), QStringLiteral("Group has been disbanded"));
        holding = false;
    }
};

class GroupBannersWithPeer : public QObject
{
    Q_OBJECT
    ConversationCore env;
    PeerProcess ren;

    // A group of Ren's with the user in it, once the user's core has it.
    QString groupWithMe(const QString &name)
    {
        return env.groupOf(ren, name);
    }

private slots:
    void initTestCase()
    {
        const QString failed = env.startWithFriend(this, ren);
        QVERIFY2(failed.isEmpty(), qPrintable(failed));
    }
    void cleanupTestCase()
    {
        ren.stop();
        env.stop();
    }

    // Renamed: the new name in the app bar. Removed: the member and settings
    // buttons go and the bar says the user is no member; no warning shows.
    void renamedThenRemoved()
    {
        const QString gid = groupWithMe(QStringLiteral("Climbers"));
        QVERIFY(!gid.isEmpty());
        auto state = env.openGroup(gid, QStringLiteral("Climbers"));
        QVERIFY(state);
        QVERIFY(state->activeAndJoined());
        QCOMPARE(state->composerDisabledText(), QString());
        QCOMPARE(state->enterError(), QString());
        QTRY_COMPARE_WITH_TIMEOUT(state->memberCount(), 2, ConversationCore::eventWait);

        QCOMPARE(ren.run(QStringLiteral("group-info %1 Crag Climbers").arg(gid)).value("code", -1), 0);
        QTRY_COMPARE_WITH_TIMEOUT(state->groupName(), QStringLiteral("Crag Climbers"),
            ConversationCore::eventWait);

        QCOMPARE(ren.run(QStringLiteral("remove %1 %2").arg(gid, env.me)).value("code", -1), 0);
        QTRY_COMPARE_WITH_TIMEOUT(state->composerDisabledText(),
            QStringLiteral("You are not a member of this group"), ConversationCore::eventWait);
        QVERIFY(!state->activeAndJoined());
        QVERIFY(!state->pageInfoWarning());
        QVERIFY(state->sendHeld());
        // Entering again sends nothing to the group and shows no error.
        QSignalSpy entered(state.get(), &ConversationController::enterFinished);
        state->enter();
        QVERIFY(entered.wait(ConversationCore::eventWait));
        QCOMPARE(state->enterError(), QString());
    }

    // Disbanded by its owner: the bar says so and no banner shows.
    void disbanded()
    {
        const QString gid = groupWithMe(QStringLiteral("Boulderers"));
        QVERIFY(!gid.isEmpty());
        auto state = env.openGroup(gid, QStringLiteral("Boulderers"));
        QVERIFY(state);
        QVERIFY(state->activeAndJoined());
        QCOMPARE(ren.run(QStringLiteral("disband %1").arg(gid)).value("code", -1), 0);
        QTRY_COMPARE_WITH_TIMEOUT(state->composerDisabledText(),
            QStringLiteral("Group has been disbanded"), ConversationCore::eventWait);
        QVERIFY(!state->activeAndJoined());
        QVERIFY(!state->pageInfoWarning());
        // Opened afresh, the disbanded group is not entered and shows the bar at once.
        state.reset();
        auto again = env.openGroup(gid, QStringLiteral("Boulderers"));
        QVERIFY(again);
        QCOMPARE(again->composerDisabledText(), QStringLiteral("Group has been disbanded"));
        QCOMPARE(again->enterError(), QString());
    }

    // A muted group: the bell shows at once and stays once the write has settled; the
    // next screen reads it.
    void mutedStaysMuted()
    {
        const QString gid = groupWithMe(QStringLiteral("Hikers"));
        QVERIFY(!gid.isEmpty());
        {
            auto state = env.openGroup(gid, QStringLiteral("Hikers"));
            QVERIFY(state);
            QVERIFY(!state->settings()->muted());
            QSignalSpy settled(state->settings(), &ConversationSettings::writeFinished);
            state->settings()->toggleMute();
            QVERIFY(state->settings()->muted());
            QVERIFY(settled.wait(ConversationCore::eventWait));
            QCOMPARE(settled.first(), (QVariantList {QStringLiteral("mute"), true}));
            QVERIFY(state->settings()->muted());
            QCOMPARE(ConversationCore::toast(), QString());
        }
        auto state = env.openGroup(gid, QStringLiteral("Hikers"));
        QVERIFY(state);
        QVERIFY(state->settings()->muted());
    }
};

QUILLMERE_TEST(GroupBannerViews)
QUILLMERE_TEST(GroupBannersWithPeer)

#include "tst_group_banners.moc"
