// Open group screens follow what changes in the group, against the local core with two
// quillmere-peer users: Ren owns the groups, Cy is invited, joins by link and is removed. The
// conversation's header and its member sheet in one window, Group Settings opened from the
// conversation's gear in another, each checked while it stays open.

#include "ConversationCore.h"
#include "PageTestSupport.h"
#include "QuickItems.h"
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
        const Json created = ren.run(QStringLiteral("create-group %1 %2").arg(name, env.me));
        if (created.value("code", -1) != 0)
            return QString();
        const QString gid
            = QString::fromStdString(created["data"].value("local_group_id", std::string()));
        const bool arrived = QTest::qWaitFor(
            [&] {
                const Json info = env.call(M::Groups::pageInfo.name, Json(gid.toStdString()));
                return info.value("code", -1) == 0 && info["data"].is_object()
                    && info["data"]["my_member_info"].value("status", std::string()) == "joined";
            },
            kFollowWait);
        return arrived ? gid : QString();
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
