// Open group screens follow what changes in the group, against the local core with two
// quillmere-peer users: Ren owns the groups, Cy is invited, joins by link and is removed. The
// conversation's header and its member sheet in one window, Group Settings opened from the
// conversation's gear in another, each checked while it stays open.

#include "ConversationCore.h"
#include "CountingHandler.h"
#include "CrowdedGroup.h"
#include "PageTestSupport.h"
#include "QuickItems.h"
#include "conversation/GroupChatPageState.h"
#include "conversation/MemberListSheetState.h"
#include "groups/ChatService.h"

#include <QQuickItem>
#include <QQuickWindow>
#include <QSignalSpy>
#include <QtTest>

#include "TestRegistry.h"

namespace {

constexpr int kFollowWait = 10000;

QString textNamed(QQuickWindow *window, const char *name)
{
    QQuickItem *item = PageTest::findItem(window->contentItem(), QString::fromLatin1(name));
    return item ? item->property("text").toString() : QStringLiteral("<no %1>").arg(name);
}

} // namespace

class GroupScreensFollow : public QObject
{
    Q_OBJECT
    ConversationCore env;
    PeerProcess ren;
    PeerProcess cy;

    // A group of Ren's with the user in it, once the user's core has it.
    QString groupWithMe(const QString &name)
    {
        return env.groupOf(ren, name, kFollowWait);
    }

    // The group's conversation in a window of its own, entered, its buttons shown.
    QQuickWindow *openChat(const QString &gid, const QString &title)
    {
        const qsizetype before = env.engine->rootObjects().size();
        env.engine->loadData(pageWindowQml(
            QStringLiteral("GroupChatPage { chatId: \"%1\"; title: \"%2\" }").arg(gid, title), 480,
            800));
        if (env.engine->rootObjects().size() == before)
            return nullptr;
        auto *window = qobject_cast<QQuickWindow *>(env.engine->rootObjects().last());
        if (!window || !QTest::qWaitForWindowExposed(window))
            return nullptr;
        if (!QTest::qWaitFor([&] { return anywhere(window, "groupSettingsButton"); }, kFollowWait))
            return nullptr;
        return window;
    }

    // The member sheet opened from the header's button, its first page shown.
    static bool openSheet(QQuickWindow *window)
    {
        QQuickItem *button = anywhere(window, "groupMembersButton");
        if (!button)
            return false;
        click(window, button);
        return QTest::qWaitFor([&] { return anywhere(window, "memberTile"); }, kFollowWait);
    }
    static QStringList sheetIds(QQuickWindow *window)
    {
        QQuickItem *top = window->contentItem();
        while (top->parentItem())
            top = top->parentItem();
        QStringList ids;
        for (QQuickItem *tile : shownAll(top, QStringLiteral("memberTile")))
            ids << tile->property("userId").toString();
        ids.sort();
        return ids;
    }
    static QString sheetTitle(QQuickWindow *window)
    {
        QQuickItem *title = anywhere(window, "memberSheetTitle");
        return title ? title->property("text").toString() : QString();
    }

    // Group Settings over the conversation, opened by its gear.
    static bool openSettings(QQuickWindow *window)
    {
        QQuickItem *gear = anywhere(window, "groupSettingsButton");
        if (!gear)
            return false;
        click(window, gear);
        return QTest::qWaitFor([&] { return anywhere(window, "memberCountLabel"); }, kFollowWait);
    }

    // A group of Ren's with the user and `crowd` more members written into the directory.
    QString crowdedGroup(const QString &name, int crowd)
    {
        const QString gid = groupWithMe(name);
        if (gid.isEmpty())
            return gid;
        const QString failed
            = addCrowd(env.dir("network") + QStringLiteral("/network.db"), gid, crowd);
        if (!failed.isEmpty()) {
            qWarning("%s", qPrintable(failed));
            return QString();
        }
        return gid;
    }

    QStringList sorted(QStringList ids)
    {
        ids.sort();
        return ids;
    }

private slots:
    void initTestCase()
    {
        PageTest::prepareQml();
        const QString failed = env.startWithFriend(this, ren);
        QVERIFY2(failed.isEmpty(), qPrintable(failed));
        env.engine->addImportPath(QStringLiteral("qrc:/"));
        QVERIFY2(cy.start(env.dir("peer2"), env.dir("network"), QStringLiteral("Cy")),
            qPrintable(cy.error()));
        QVERIFY(env.befriend(cy));
        // Ren and Cy are friends too, so that Ren may invite Cy.
        const std::string failure = befriendPeers(ren, cy);
        QVERIFY2(failure.empty(), failure.c_str());
    }
    void cleanupTestCase()
    {
        ren.stop();
        cy.stop();
        env.stop();
    }

    // Renamed by its owner: the header, and Group Settings both while open and opened again
    // from the conversation that was open before the rename.
    void renameReachesTheHeaderAndTheSettings()
    {
        const QString gid = groupWithMe(QStringLiteral("Climbers"));
        QVERIFY(!gid.isEmpty());
        QQuickWindow *chat = openChat(gid, QStringLiteral("Climbers"));
        QVERIFY(chat);
        QQuickWindow *other = openChat(gid, QStringLiteral("Climbers"));
        QVERIFY(other);
        QVERIFY(openSettings(other));
        QCOMPARE(textNamed(other, "groupNameLabel"), QStringLiteral("Climbers"));

        QCOMPARE(ren.run(QStringLiteral("group-info %1 Crag Climbers").arg(gid)).value("code", -1), 0);
        QTRY_COMPARE_WITH_TIMEOUT(textNamed(chat, "chatTitle"), QStringLiteral("Crag Climbers"), kFollowWait);
        QTRY_COMPARE_WITH_TIMEOUT(
            textNamed(other, "groupNameLabel"), QStringLiteral("Crag Climbers"), kFollowWait);

        // The conversation still open from before: its settings show the new name.
        QVERIFY(openSettings(chat));
        QTRY_COMPARE(textNamed(chat, "groupNameLabel"), QStringLiteral("Crag Climbers"));
        QCOMPARE(textNamed(chat, "groupNameField"), QStringLiteral("Crag Climbers"));
        delete chat;
        delete other;
    }

    // The user invites Cy: the header, the open member sheet and Group Settings count Cy at
    // once, and Ren's side has Cy too. Ren then removes Cy: all three follow again.
    void invitationAndRemovalReachEveryOpenScreen()
    {
        const QString gid = groupWithMe(QStringLiteral("Hikers"));
        QVERIFY(!gid.isEmpty());
        QQuickWindow *chat = openChat(gid, QStringLiteral("Hikers"));
        QVERIFY(chat);
        QTRY_COMPARE_WITH_TIMEOUT(textNamed(chat, "memberCount"), QStringLiteral("2 members"), kFollowWait);
        QVERIFY(openSheet(chat));
        QTRY_COMPARE(sheetIds(chat), sorted({env.me, ren.userId()}));
        QQuickWindow *other = openChat(gid, QStringLiteral("Hikers"));
        QVERIFY(other);
        QVERIFY(openSettings(other));
        QTRY_COMPARE(textNamed(other, "memberCountLabel"), QStringLiteral("2 members"));

        QVERIFY(QCoro::waitFor(ChatService::inviteMember(gid, cy.userId())));
        QTRY_COMPARE_WITH_TIMEOUT(textNamed(chat, "memberCount"), QStringLiteral("3 members"), kFollowWait);
        QTRY_COMPARE_WITH_TIMEOUT(sheetIds(chat), sorted({env.me, ren.userId(), cy.userId()}), kFollowWait);
        QTRY_COMPARE(sheetTitle(chat), QStringLiteral("群成员 (3)"));
        QTRY_COMPARE_WITH_TIMEOUT(textNamed(other, "memberCountLabel"), QStringLiteral("3 members"), kFollowWait);
        PageTest::screenshotThemesAndJapanese(chat, QStringLiteral("group-follow-sheet-after-invite"));
        PageTest::screenshotThemesAndJapanese(other, QStringLiteral("group-follow-settings-after-invite"));
        // Ren's side has Cy as well.
        QCOMPARE(ren.run(QStringLiteral("members %1").arg(gid)).value("data", Json::array()).size(),
            std::size_t(3));

        QCOMPARE(ren.run(QStringLiteral("remove %1 %2").arg(gid, cy.userId())).value("code", -1), 0);
        QTRY_COMPARE_WITH_TIMEOUT(textNamed(chat, "memberCount"), QStringLiteral("2 members"), kFollowWait);
        QTRY_COMPARE_WITH_TIMEOUT(sheetIds(chat), sorted({env.me, ren.userId()}), kFollowWait);
        QTRY_COMPARE_WITH_TIMEOUT(textNamed(other, "memberCountLabel"), QStringLiteral("2 members"), kFollowWait);
        delete chat;
        delete other;
    }

    // Cy joins through Ren's open link while the sheet is open, and shows in it; closed and
    // opened again, the sheet still has Cy.
    void joinByLinkReachesTheOpenSheet()
    {
        const QString gid = groupWithMe(QStringLiteral("Runners"));
        QVERIFY(!gid.isEmpty());
        QQuickWindow *chat = openChat(gid, QStringLiteral("Runners"));
        QVERIFY(chat);
        QVERIFY(openSheet(chat));
        QTRY_COMPARE(sheetIds(chat), sorted({env.me, ren.userId()}));
        QQuickWindow *other = openChat(gid, QStringLiteral("Runners"));
        QVERIFY(other);
        QVERIFY(openSettings(other));

        const Json link = ren.run(QStringLiteral("link %1 open").arg(gid));
        QCOMPARE(link.value("code", -1), 0);
        QCOMPARE(cy.run("apply " + link["data"].get<std::string>()).value("code", -1), 0);
        QTRY_COMPARE_WITH_TIMEOUT(sheetIds(chat), sorted({env.me, ren.userId(), cy.userId()}), kFollowWait);
        QTRY_COMPARE(textNamed(chat, "memberCount"), QStringLiteral("3 members"));
        QTRY_COMPARE_WITH_TIMEOUT(textNamed(other, "memberCountLabel"), QStringLiteral("3 members"), kFollowWait);

        QObject *sheet = chat->findChild<QObject *>(QStringLiteral("memberListSheet"));
        QVERIFY(sheet);
        QMetaObject::invokeMethod(sheet, "close");
        QTRY_VERIFY(!anywhere(chat, "memberTile"));
        QVERIFY(openSheet(chat));
        QTRY_COMPARE(sheetIds(chat), sorted({env.me, ren.userId(), cy.userId()}));
        delete chat;
        delete other;
    }

    // The user removed, or the group disbanded by its owner: the header's count goes, the bar
    // says why, neither button shows.
    void removedAndDisbandedShowTheBar_data()
    {
        QTest::addColumn<QString>("action");
        QTest::addColumn<QString>("bar");
        QTest::newRow("removed") << "remove %1 %2" << "You are not a member of this group";
        QTest::newRow("disbanded") << "disband %1" << "Group has been disbanded";
    }
    void removedAndDisbandedShowTheBar()
    {
        QFETCH(QString, action);
        QFETCH(QString, bar);
        const QString gid = groupWithMe(QStringLiteral("Boulderers"));
        QVERIFY(!gid.isEmpty());
        QQuickWindow *chat = openChat(gid, QStringLiteral("Boulderers"));
        QVERIFY(chat);
        QTRY_COMPARE_WITH_TIMEOUT(textNamed(chat, "memberCount"), QStringLiteral("2 members"), kFollowWait);
        const QString command = action.count(QStringLiteral("%")) == 2 ? action.arg(gid, env.me)
                                                                        : action.arg(gid);
        QCOMPARE(ren.run(command).value("code", -1), 0);
        QQuickItem *text = nullptr;
        QTRY_VERIFY_WITH_TIMEOUT((text = anywhere(chat, "disabledText")), kFollowWait);
        QCOMPARE(text->property("text").toString(), bar);
        QVERIFY(!anywhere(chat, "groupMembersButton"));
        QVERIFY(!anywhere(chat, "groupSettingsButton"));
        QTRY_VERIFY_WITH_TIMEOUT(!anywhere(chat, "memberCount"), kFollowWait);
        PageTest::screenshotThemesAndJapanese(
            chat, QStringLiteral("group-follow-") + QString::fromLatin1(QTest::currentDataTag()));
        delete chat;
    }

    // Renamed by its owner while a conversation of 5,000 members is open: the header shows the
    // new name, and neither the member map nor a member is read for it.
    void renameOfFiveThousandReadsNoMembers()
    {
        const QString gid = crowdedGroup(QStringLiteral("Choir"), 4998);
        QVERIFY(!gid.isEmpty());
        CountingHandler counting(handler());
        setHandler(&counting);
        const auto restore = qScopeGuard([&] { setHandler(env.core.get()); });
        QQuickWindow *chat = openChat(gid, QStringLiteral("Choir"));
        QVERIFY(chat);
        QTRY_COMPARE_WITH_TIMEOUT(textNamed(chat, "memberCount"), QStringLiteral("5000 members"), kFollowWait);
        // The open counts the members without reading them all.
        QCOMPARE(counting.of(M::Groups::joinedMemberMap.name), 0);
        auto *state = chat->findChild<GroupChatPageState *>();
        QVERIFY(state);
        QVERIFY(state->members().size() < 10);
        // The open's own reads asked for: its entry is done.
        QTRY_VERIFY_WITH_TIMEOUT(!state->entering(), kFollowWait);
        counting.counts.clear();

        QCOMPARE(ren.run(QStringLiteral("group-info %1 Chamber Choir").arg(gid)).value("code", -1), 0);
        QTRY_COMPARE_WITH_TIMEOUT(textNamed(chat, "chatTitle"), QStringLiteral("Chamber Choir"), kFollowWait);
        // The events of the rename are all handled once the conversation list's update is.
        QTRY_VERIFY_WITH_TIMEOUT(counting.of(M::Groups::pageInfo.name) >= 1, kFollowWait);
        QTest::qWait(200); // shows that no member read follows
        QCOMPARE(counting.of(M::Groups::joinedMemberMap.name), 0);
        QCOMPARE(counting.of(M::Groups::membersByIds.name), 0);
        QCOMPARE(counting.of(M::Groups::membersPaged.name), 0);
        QCOMPARE(textNamed(chat, "memberCount"), QStringLiteral("5000 members"));
        delete chat;
    }

    // The member sheet of 5,000: End reaches the last member, with the scroll bar; Home goes back;
    // at rest the sheet draws nothing and its spinner does not turn.
    void endReachesTheLastOfFiveThousand()
    {
        const QString gid = crowdedGroup(QStringLiteral("Orchestra"), 4998);
        QVERIFY(!gid.isEmpty());
        QQuickWindow *chat = openChat(gid, QStringLiteral("Orchestra"));
        QVERIFY(chat);
        QTRY_COMPARE_WITH_TIMEOUT(textNamed(chat, "memberCount"), QStringLiteral("5000 members"), kFollowWait);
        QVERIFY(openSheet(chat));
        QTRY_COMPARE(sheetTitle(chat), QStringLiteral("群成员 (5000)"));
        QQuickItem *list = anywhere(chat, "memberList");
        QVERIFY(list);
        QTRY_VERIFY(list->hasActiveFocus());
        // The owner first, then by name: the crowd's last member ends the list.
        const QString last = QStringLiteral("crowd-%1").arg(1000000 + 4997);
        const auto lastShown = [&] {
            const QList<QQuickItem *> tiles = shownAll(topItem(chat), QStringLiteral("memberTile"));
            for (QQuickItem *tile : tiles)
                if (tile->property("userId").toString() == last) {
                    const QPointF at = tile->mapToItem(list, QPointF(0, tile->height()));
                    return at.y() <= list->height() + 1 && at.y() > 0;
                }
            return false;
        };
        QVERIFY(!lastShown());
        // At rest: once what the opening started is drawn, nothing asks for a frame (the spinner
        // below the list does not turn while no page is on its way).
        const auto framesIn300Ms = [&] {
            int frames = 0;
            const auto counted = connect(chat, &QQuickWindow::frameSwapped, this, [&frames] { ++frames; });
            QTest::qWait(300); // frames drawn in a while where nothing changes
            disconnect(counted);
            return frames;
        };
        const auto spinnerTurns = [&] {
            for (QQuickItem *footer : shownAll(topItem(chat), QStringLiteral("loadMoreFooter")))
                for (QQuickItem *child : footer->childItems())
                    if (child->isVisible() && child->property("running").toBool())
                        return true;
            return false;
        };
        const auto drawsNothingAtRest = [&] {
            QTRY_COMPARE_WITH_TIMEOUT(framesIn300Ms(), 0, kFollowWait);
            QVERIFY(!spinnerTurns());
        };
        drawsNothingAtRest();
        if (QTest::currentTestFailed())
            return;

        QTest::keyClick(chat, Qt::Key_End);
        QTRY_VERIFY_WITH_TIMEOUT(lastShown(), kFollowWait);
        QCOMPARE(list->property("count").toInt(), 5000);
        auto *bar = list->findChild<QQuickItem *>(QStringLiteral("memberSheetScrollBar"));
        QVERIFY(bar);
        QVERIFY(bar->isVisible());
        QVERIFY(bar->property("size").toReal() < 0.05);
        QTRY_VERIFY(bar->property("position").toReal() + bar->property("size").toReal() > 0.99);
        QTest::keyClick(chat, Qt::Key_Home);
        QTRY_VERIFY(!lastShown());
        QTRY_VERIFY(bar->property("position").toReal() < 0.01);
        QTest::keyClick(chat, Qt::Key_PageDown);
        QTRY_VERIFY(list->property("contentY").toReal() > list->property("originY").toReal() + 100);
        QTest::keyClick(chat, Qt::Key_PageUp);
        QTRY_VERIFY(list->property("contentY").toReal() <= list->property("originY").toReal() + 1);

        // Once the scroll bar has faded, at rest again.
        drawsNothingAtRest();
        PageTest::screenshotThemesAndJapanese(chat, QStringLiteral("group-follow-sheet-5000-top"));
        delete chat;
    }

    // Removed while the member sheet is open: the sheet lists nobody, counts 0, offers no invite
    // and says why.
    void removedMembersOpenSheetListsNobody()
    {
        const QString gid = groupWithMe(QStringLiteral("Walkers"));
        QVERIFY(!gid.isEmpty());
        QQuickWindow *chat = openChat(gid, QStringLiteral("Walkers"));
        QVERIFY(chat);
        QVERIFY(openSheet(chat));
        QTRY_COMPARE(sheetIds(chat), sorted({env.me, ren.userId()}));
        QVERIFY(anywhere(chat, "memberSheetInvite"));
        QCOMPARE(ren.run(QStringLiteral("remove %1 %2").arg(gid, env.me)).value("code", -1), 0);
        QTRY_COMPARE_WITH_TIMEOUT(sheetTitle(chat), QStringLiteral("群成员 (0)"), kFollowWait);
        QTRY_COMPARE(sheetIds(chat), QStringList());
        QVERIFY(!anywhere(chat, "memberSheetInvite"));
        QCOMPARE(textNamed(chat, "memberSheetClosedText"), QStringLiteral("You are not a member of this group"));
        PageTest::screenshotThemesAndJapanese(chat, QStringLiteral("group-follow-sheet-removed"));
        delete chat;
    }

    // Disbanded by its owner while the user's Group Settings is open with its Leave dialog: the
    // dialog closes, the settings count nobody and offer nothing to do.
    void settingsFollowADisband()
    {
        const QString gid = groupWithMe(QStringLiteral("Cyclists"));
        QVERIFY(!gid.isEmpty());
        QQuickWindow *chat = openChat(gid, QStringLiteral("Cyclists"));
        QVERIFY(chat);
        QVERIFY(openSettings(chat));
        QTRY_COMPARE(textNamed(chat, "memberCountLabel"), QStringLiteral("2 members"));
        QQuickItem *leave = nullptr;
        QTRY_VERIFY((leave = anywhere(chat, "leaveGroupTile")));
        PageTest::clickWhenSettled(leave);
        QQuickItem *confirm = nullptr;
        QTRY_VERIFY_WITH_TIMEOUT((confirm = PageTest::findItem(chat, QStringLiteral("leaveConfirm")))
                && confirm->isVisible(),
            kFollowWait);
        QCOMPARE(ren.run(QStringLiteral("disband %1").arg(gid)).value("code", -1), 0);
        QTRY_VERIFY_WITH_TIMEOUT(!confirm->isVisible(), kFollowWait);
        QTRY_COMPARE(textNamed(chat, "groupGoneText"), QStringLiteral("Group has been disbanded"));
        QVERIFY(!anywhere(chat, "memberCountLabel"));
        for (const char *name : {"muteSwitch", "inviteMembersTile", "leaveGroupTile", "pollTile"})
            QVERIFY2(!anywhere(chat, name), name);
        PageTest::screenshotThemesAndJapanese(chat, QStringLiteral("group-follow-settings-disbanded"));
        delete chat;
    }

    // Cy writes, then leaves: opened afresh, the conversation still names Cy's message.
    void formerMemberKeepsTheNameAfterReopening()
    {
        const QString gid = groupWithMe(QStringLiteral("Readers"));
        QVERIFY(!gid.isEmpty());
        cy.run("drain");
        QCOMPARE(ren.run(QStringLiteral("invite %1 %2").arg(gid, cy.userId())).value("code", -1), 0);
        QVERIFY(!cy.run("wait groupInviteReceived 10000", 12000).contains("error"));
        const Json sent = cy.run(QStringLiteral("send-group %1 hello from Cy").arg(gid));
        QCOMPARE(sent.value("code", -1), 0);
        QTRY_VERIFY_WITH_TIMEOUT(
            [&] {
                for (const Json &m : env.storedMessages(gid))
                    if (m.value("sender_id", std::string()) == cy.userIdUtf8())
                        return true;
                return false;
            }(),
            kFollowWait);
        QCOMPARE(cy.run(QStringLiteral("leave %1").arg(gid)).value("code", -1), 0);
        QTRY_VERIFY_WITH_TIMEOUT(
            !env.call(M::Groups::joinedMemberMap.name, Json(gid.toStdString()))["data"]
                 .contains(cy.userIdUtf8()),
            kFollowWait);

        QQuickWindow *chat = openChat(gid, QStringLiteral("Readers"));
        QVERIFY(chat);
        QTRY_COMPARE_WITH_TIMEOUT(textNamed(chat, "memberCount"), QStringLiteral("2 members"), kFollowWait);
        QQuickItem *name = nullptr;
        QTRY_VERIFY_WITH_TIMEOUT((name = anywhere(chat, "senderName")), kFollowWait);
        QCOMPARE(name->property("text").toString(), QStringLiteral("Cy"));
        delete chat;
    }

    // An administrator in a slow-mode group sends twice in quick succession: both rows leave
    // "sending" and show their tick, as the store has them.
    void twoQuickSendsBothSettle()
    {
        const QString gid = groupWithMe(QStringLiteral("Writers"));
        QVERIFY(!gid.isEmpty());
        QCOMPARE(ren.run(QStringLiteral("promote %1 %2").arg(gid, env.me)).value("code", -1), 0);
        const Json slow = ren.call(M::Groups::setSlowMode,
            Json {{"local_group_id", gid.toStdString()}, {"interval_seconds", 30}});
        QVERIFY2(!slow.contains("error"), slow.dump().c_str());
        QQuickWindow *chat = openChat(gid, QStringLiteral("Writers"));
        QVERIFY(chat);
        auto *state = chat->findChild<GroupChatPageState *>(QStringLiteral("groupChatState"));
        QVERIFY(state);
        QTRY_VERIFY_WITH_TIMEOUT(state->isAdminOrOwner() && state->slowModeInterval() == 30, kFollowWait);
        QQuickItem *input = anywhere(chat, "composerInput");
        QVERIFY(input);
        for (const char *text : {"first", "second"}) {
            input->forceActiveFocus();
            for (const char *c = text; *c; ++c)
                QTest::keyClick(chat, *c);
            QTRY_COMPARE(state->composer()->text(), QString::fromLatin1(text));
            QTest::keyClick(chat, Qt::Key_Return);
            QTRY_COMPARE_WITH_TIMEOUT(state->composer()->text(), QString(), kFollowWait);
        }
        QTRY_VERIFY_WITH_TIMEOUT(
            [&] {
                int sent = 0;
                for (const Json &m : env.storedMessages(gid))
                    if (m.value("sender_id", std::string()) == env.me.toStdString()
                        && m.value("status", std::string()) == "sent")
                        ++sent;
                return sent == 2;
            }(),
            kFollowWait);
        QQuickItem *top = chat->contentItem();
        while (top->parentItem())
            top = top->parentItem();
        QTRY_COMPARE_WITH_TIMEOUT(shownAll(top, QStringLiteral("statusTick")).size(), 2, kFollowWait);
        QVERIFY(shownAll(top, QStringLiteral("sendingRing")).isEmpty());
        delete chat;
    }
};

QUILLMERE_TEST(GroupScreensFollow)

#include "tst_group_follow.moc"
