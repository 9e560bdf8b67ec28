// The group screens' states against the local core, with two quillmere-peer users: join
// requests decided on the requests screen, removal with a ban and its lifting on the member and
// ban screens, and joining through the preview of a peer's link.

#include "Befriend.h"
#include "LocalCoreClient.h"
#include "PageTestSupport.h"
#include "PeerProcess.h"
#include "QuickItems.h"
#include "TestRegistry.h"
#include "TestSql.h"
#include "models/Global.h"
#include "gen_l10n/L10n.h"
#include "groups/GroupJoinRequestsPageState.h"
#include "groups/GroupScreenReads.h"
#include "groups/GroupListPageState.h"
#include "groups/InviteMemberPageState.h"
#include "groups/MyGroupApplicationsPageState.h"
#include "groups/GroupSettingsPageState.h"
#include "groups/InviteLinkText.h"
#include "identity/security/QrCodec.h"
#include "models/QrPayload.h"
#include "groups/JoinGroupPreviewPageState.h"
#include "groups/GroupAdminManagePageState.h"
#include "groups/GroupBannedMembersPageState.h"
#include "groups/GroupMemberManagePageState.h"
#include "libso/HandlerAsync.h"
#include "libso/NativeHandler.h"
#include "models/User.h"

#include <qcoro/qcorotask.h>

#include <QDir>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtTest>

// Peer tests of the group screens, which run in declaration order and share state: initTestCase
// signs Ada in, starts Bob and Cy, befriends both and makes the Hikers group with Bob. Later slots
// rely on earlier ones. Cy is outside the group when the invite screen is checked, the approval
// slot brings the group to three members, and the removal slot expects those three.
class TestGroupsPeer : public QObject
{
    Q_OBJECT
    QTemporaryDir root;
    // Filled by signInLocalCore in initTestCase and kept for the whole test case.
    std::unique_ptr<NativeHandler> core;
    // Bob and Cy run as separate peer processes, each with its own data directory but the same
    // network directory.
    PeerProcess bob;
    PeerProcess cy;
    // The signed-in user's id, taken after sign-in and compared against requester and member ids.
    QString me;
    // Local id of the Hikers group created in initTestCase; every later slot but the Chess, Go and
    // Bridge checks works on it.
    QString groupId;

    // Builds a path under the temporary root, so dir("bob") names the bob subdirectory and all
    // peer data is removed with root.
    QString dir(const char *name) const { return root.filePath(QString::fromLatin1(name)); }

    // A friend of the signed-in user, as the friend requests screen would accept them.
    bool befriend(PeerProcess &peer)
    {
        // The lambda lets the shared befriend helper reach the local core by method name with a
        // JSON parameter string, through the same handler() entry the tests use.
        return ::befriend(peer, me, [this](const char *m, const std::string &p) {
            return handler().callFunc(QString::fromLatin1(m), QString::fromStdString(p));
        }, 5000);
    }

    // Group Settings of the test's group in a window of its own; nullptr when it did not show.
    QQuickWindow *openGroupSettings(QQmlApplicationEngine &engine)
    {
        // Lets the QML types compiled into resources resolve when the inline window text is
        // loaded.
        engine.addImportPath(QStringLiteral("qrc:/"));
        // The group id is spliced into the QML as a string literal, so the page opens on the group
        // made in initTestCase.
        engine.loadData(pageWindowQml(
            QStringLiteral("GroupSettingsPage { localGroupId: \"%1\"; groupName: \"Hikers\" }").arg(groupId),
            420, 1400));
        // value(0) yields nullptr when loading made no root object, and qobject_cast yields
        // nullptr when it is not a window, so a broken page returns nullptr instead of crashing.
        auto *window = qobject_cast<QQuickWindow *>(engine.rootObjects().value(0));
        // The && short-circuits, so the exposure wait only runs on a real window.
        return window && QTest::qWaitForWindowExposed(window) ? window : nullptr;
    }

    // The spy is attached only after the caller has started the request. This relies on answered
    // being emitted later through the event loop; an answer emitted synchronously would be missed
    // and the wait would time out.
    template<typename State> static bool answered(State &s, int ms = 5000)
    {
        QSignalSpy spy(&s, &State::answered);
        return spy.wait(ms);
    }

private slots:
    void initTestCase()
    {
        // An empty message means sign-in succeeded; otherwise it carries the reason shown by
        // QVERIFY2.
        const QString failed
            = signInLocalCore(core, root, QStringLiteral("Ada"), {"bob", "cy"});
        QVERIFY2(failed.isEmpty(), qPrintable(failed));
        // Read only after sign-in, when the global current user has been set.
        me = Global::currentUserId;
        // Both peers get dir("network"), which the stranger test and the large group test use too,
        // the latter by writing straight into network.db.
        QVERIFY2(bob.start(dir("bob"), dir("network"), QStringLiteral("Bob")), qPrintable(bob.error()));
        QVERIFY2(cy.start(dir("cy"), dir("network"), QStringLiteral("Cy")), qPrintable(cy.error()));
        // Groups are made among friends: Bob and Cy become friends first.
        QVERIFY(befriend(bob));
        // Group creation invites Bob, and the invite screen lists friends, so both friendships
        // must exist before the group.
        QVERIFY(befriend(cy));
        Json params = Json::object();
        params["group_name"] = "Hikers";
        params["group_avatar"] = "";
        params["description"] = "";
        // Only Bob is invited. Cy stays outside, so the invite screen offers exactly her and the
        // approval test can add her.
        params["invited_members"] = Json::array({bob.userIdUtf8()});
        const Json created = handler().callFunc(
            nameOf(M::Groups::create), QString::fromStdString(params.dump()));
        // value defaults to -1 when the reply has no code, so a malformed reply fails instead of
        // passing as 0.
        QCOMPARE(created.value("code", -1), 0);
        groupId = QString::fromStdString(created["data"]["local_group_id"].get<std::string>());
    }
    void cleanupTestCase()
    {
        bob.stop();
        cy.stop();
        // Runs after both peers are stopped, leaving no handler installed once the test case ends.
        setHandler(nullptr);
    }

    // Group Settings' "Invite Members": the friends outside the group are offered, the members
    // are not, and no error shows.
    void inviteFromTheSettingsOffersFriendsOutsideTheGroup()
    {
        PageTest::prepareQml();
        QQmlApplicationEngine engine;
        QQuickWindow *window = openGroupSettings(engine);
        QVERIFY(window);
        QQuickItem *tile = nullptr;
        // The doubled parentheses make the assignment the polled condition, so tile holds the item
        // once it appears.
        QTRY_VERIFY((tile = anywhere(window, "inviteMembersTile")));
        PageTest::screenshotThemesAndJapanese(window, QStringLiteral("group-settings"));
        click(window, tile);
        QQuickItem *invite = nullptr;
        QTRY_VERIFY((invite = anywhere(window, "inviteMemberPage")));
        QObject *state = invite->findChild<QObject *>(QStringLiteral("inviteMemberState"));
        QVERIFY(state);
        // shown is read only after loading ends; before that the list could still be empty.
        QTRY_VERIFY(!state->property("loading").toBool());
        QVERIFY(!state->property("loadFailed").toBool());
        QStringList offered;
        for (const QVariant &row : state->property("shown").toList())
            offered << row.toMap().value(QStringLiteral("userId")).toString();
        // Ada and Bob are members and Cy is the only friend outside, so exactly one candidate is
        // expected.
        QCOMPARE(offered, QStringList {cy.userId()});
        QTRY_VERIFY(anywhere(window, "candidateRow"));
        QVERIFY(!anywhere(window, "noCandidatesLabel"));
        QVERIFY(!anywhere(window, "toastCapsule"));
        PageTest::screenshotThemesAndJapanese(window, QStringLiteral("invite-from-group-settings"));
    }

    // Muting from Group Settings shows on the conversation list at once.
    void muteFromTheSettingsReachesTheList()
    {
        PageTest::prepareQml();
        QQmlApplicationEngine engine;
        engine.addImportPath(QStringLiteral("qrc:/"));
        engine.loadData(pageWindowQml(QStringLiteral("MessageListPage {}"), 420, 720));
        auto *window = qobject_cast<QQuickWindow *>(engine.rootObjects().value(0));
        QVERIFY(window && QTest::qWaitForWindowExposed(window));
        // The lambda searches afresh on each call, so the conversation list may rebuild its rows
        // between checks without leaving a stale pointer.
        auto hikersRow = [&]() -> QQuickItem * {
            for (QQuickItem *row : shownAll(window->contentItem(), QStringLiteral("conversationRow"))) {
                QQuickItem *name = findVisible(row, QStringLiteral("conversationName"));
                if (name && name->property("text").toString() == QLatin1String("Hikers"))
                    return row;
            }
            return nullptr;
        };
        QTRY_VERIFY(hikersRow());
        QVERIFY(!findVisible(hikersRow(), QStringLiteral("mutedIcon")));
        // A bare state object with no page drives the mute, and the list page in the window must
        // pick up the change on its own.
        GroupSettingsPageState settings;
        settings.setLocalGroupId(groupId);
        settings.setGroupName(QStringLiteral("Hikers"));
        settings.start();
        settings.toggleMute(true);
        QVERIFY(answered(settings));
        // Polled, since the list updates asynchronously after the core answers.
        QTRY_VERIFY(hikersRow() && findVisible(hikersRow(), QStringLiteral("mutedIcon")));
        settings.toggleMute(false);
        QVERIFY(answered(settings));
        QTRY_VERIFY(hikersRow() && !findVisible(hikersRow(), QStringLiteral("mutedIcon")));
    }

    void requestApprovedOnTheRequestsScreen()
    {
        GroupSettingsPageState settings;
        settings.setLocalGroupId(groupId);
        settings.setGroupName(QStringLiteral("Hikers"));
        settings.start();
        QVERIFY(settings.isOwner());
        // An empty badge means no pending requests; it turns into a count once one arrives.
        QCOMPARE(settings.pendingBadge(), QString());

        // The owner's link, applied to by Cy.
        Json linkParams = Json::object();
        linkParams["local_group_id"] = groupId.toStdString();
        linkParams["link_type"] = "approval";
        // 86400 seconds is one day, long enough to outlive the test.
        linkParams["expiry_seconds"] = 86400;
        const Json link = handler().callFunc(
            nameOf(M::Groups::createInviteLink), QString::fromStdString(linkParams.dump()));
        QCOMPARE(link.value("code", -1), 0);
        cy.run("drain");
        // The link's data string is passed verbatim to Cy's apply command; code 0 means her
        // request was accepted for review.
        QCOMPARE(cy.run("apply " + link["data"].get<std::string>()).value("code", -1), 0);
        // The badge is reloaded explicitly here, not pushed, before it is compared.
        settings.loadPageInfo();
        QCOMPARE(settings.pendingBadge(), QStringLiteral("1"));

        GroupJoinRequestsPageState requests;
        requests.setProperty("localGroupId", groupId);
        requests.start();
        QVERIFY(answered(requests));
        QCOMPARE(requests.requests().size(), 1);
        const QVariantMap card = requests.requests().first().toMap();
        QCOMPARE(card.value("requesterId").toString(), cy.userId());
        requests.approveRequest(card.value("requestId").toLongLong());
        // Both conditions are awaited so the list reload that follows the approval has finished,
        // not just the removal of the card.
        QTRY_VERIFY_WITH_TIMEOUT(requests.requests().isEmpty() && !requests.loading(), 5000);
        // Cy's process must see the approval event within 5000 ms, and it must name this group.
        const Json approved = cy.run("wait groupJoinApproved 5000");
        QCOMPARE(QString::fromStdString(approved["payload"]["local_group_id"].get<std::string>()), groupId);
        settings.loadPageInfo();
        QCOMPARE(settings.pendingBadge(), QString());
        // Ada, Bob and now Cy make three members.
        QCOMPARE(settings.memberCountText(), QStringLiteral("3 members"));
    }

    void removedWithABanAndLifted()
    {
        // Group Settings stays open underneath, as when the user went there from it.
        QQmlApplicationEngine engine;
        // The settings window stays open so the member count can be seen to change without
        // reopening it.
        QQuickWindow *window = openGroupSettings(engine);
        QVERIFY(window);
        QQuickItem *count = nullptr;
        QTRY_VERIFY((count = anywhere(window, "memberCountLabel")));
        QCOMPARE(count->property("text").toString(), QStringLiteral("3 members"));

        GroupMemberManagePageState members;
        members.setProperty("localGroupId", groupId);
        members.setProperty("canManage", true);
        members.start();
        QVERIFY(answered(members));
        QCOMPARE(members.model()->count(), 3);
        members.toggle(cy.userId());
        // A permanent ban is what puts Cy on the banned members screen afterwards.
        members.setPermanentBan(true);
        members.removeSelected();
        QVERIFY(answered(members));
        // Once removed, Cy's own member list request for the group is refused with a nonzero code.
        const Json left = cy.runCall(M::Groups::memberList, groupId.toStdString());
        QVERIFY(left.value("code", 0) != 0);
        // The settings screen says so without being opened again.
        QTRY_COMPARE(count->property("text").toString(), QStringLiteral("2 members"));
        PageTest::screenshotThemesAndJapanese(window, QStringLiteral("group-settings-after-removal"));

        GroupBannedMembersPageState banned;
        banned.setProperty("localGroupId", groupId);
        banned.start();
        QVERIFY(answered(banned));
        // Only Cy was banned, so the list holds one entry, named by her nickname.
        QCOMPARE(banned.model()->count(), 1);
        QCOMPARE(banned.model()->members().first().nickname, QStringLiteral("Cy"));
        // Select all then unblock lifts every ban shown, here just Cy's, and the reload must leave
        // the list empty.
        banned.toggleSelectAll();
        banned.unblockSelected();
        QTRY_VERIFY_WITH_TIMEOUT(banned.model()->count() == 0 && !banned.loading(), 5000);
    }

    void joinedThroughAPeersLink()
    {
        // Bob owns this group, so Ada joins as an outsider through his link.
        const Json theirs = bob.run("create-group Chess");
        const std::string chess = theirs["data"]["local_group_id"];
        // An open link admits without approval, which is why approval() is expected false and
        // done() true after joining.
        const Json link = bob.run("link " + chess + " open");
        QCOMPARE(link.value("code", -1), 0);
        JoinGroupPreviewPageState preview;
        preview.setLinkText(QString::fromStdString(link["data"].get<std::string>()));
        // valid and groupName are read right after setLinkText, with no answered wait.
        QVERIFY(preview.valid());
        QCOMPARE(preview.groupName(), QStringLiteral("Chess"));
        QVERIFY(!preview.approval());
        preview.joinGroup();
        QVERIFY(answered(preview));
        QVERIFY(preview.done());
        // The new group is in the list; a second try is refused by the core.
        GroupListPageState list;
        list.start();
        QVERIFY(answered(list));
        QStringList names;
        for (const QVariant &g : list.shownGroups())
            names << g.toMap().value("name").toString();
        // The names found are joined into the failure message so a miss shows what the list held.
        QVERIFY2(names.contains(QStringLiteral("Chess")), qPrintable(names.join(',')));
        // The same group's approval link, through its code: rendered, read back, recognised as an
        // invitation and applied with, byte for byte.
        const std::string go = bob.run("create-group Go")["data"]["local_group_id"];
        const Json approval = bob.run("link " + go + " approval");
        // invitationOf returns an empty optional when the text carries no invitation; the QVERIFY
        // below stops the test before dereferencing it.
        const std::optional<QString> invitation
            = InviteLinkText::invitationOf(QString::fromStdString(approval["data"].get<std::string>()));
        QVERIFY(invitation);
        // Rendering and decoding must give back exactly one string equal to the invitation, so the
        // QR code loses nothing.
        const QStringList scanned = QrCodec::decode(QrCodec::render(*invitation, 280, 10));
        QCOMPARE(scanned, QStringList {*invitation});
        const std::optional<QrPayload> payload = parseQrPayload(scanned.first());
        // The scanned text must parse as a group invitation and not as another QR payload kind.
        QVERIFY(payload && std::holds_alternative<GroupInviteQrPayload>(*payload));
        JoinGroupPreviewPageState scannedPreview;
        scannedPreview.setLinkText(std::get<GroupInviteQrPayload>(*payload).rawJson());
        QVERIFY(scannedPreview.approval());
        // The JSON the preview resolves must equal the original invitation exactly, not just parse
        // to the same content.
        QCOMPARE(scannedPreview.resolvedLinkJson(), *invitation);
        scannedPreview.joinGroup();
        QVERIFY(answered(scannedPreview));
        QVERIFY(scannedPreview.done());
        const Json pending = bob.run("requests " + go);
        // An approval link only files a request, so Bob's Go group has one pending request, from
        // Ada.
        QCOMPARE(pending["data"].size(), size_t(1));
        QCOMPARE(QString::fromStdString(pending["data"][0]["requester_id"].get<std::string>()), me);

        // Applied from the join page: a rejection by the group's owner shows there.
        const std::string bridge = bob.run("create-group Bridge")["data"]["local_group_id"];
        const Json bridgeLink = bob.run("link " + bridge + " approval");
        QQmlApplicationEngine engine;
        engine.addImportPath(QStringLiteral("qrc:/"));
        // The link text is spliced into a QML string literal, and the page resolves it itself.
        engine.loadData(pageWindowQml(QStringLiteral("JoinGroupPreviewPage { linkText: \"%1\" }")
                                          .arg(QString::fromStdString(bridgeLink["data"].get<std::string>())),
            420, 720));
        auto *window = qobject_cast<QQuickWindow *>(engine.rootObjects().value(0));
        QVERIFY(window && QTest::qWaitForWindowExposed(window));
        QQuickItem *join = nullptr;
        QTRY_VERIFY((join = anywhere(window, "joinButton")));
        click(window, join);
        QQuickItem *doneText = nullptr;
        QTRY_VERIFY((doneText = anywhere(window, "doneText")));
        QCOMPARE(doneText->property("text").toString(),
            L10n::instance().tr().applicationSubmittedAwaitingAdminApproval());
        const Json bridgeRequests = bob.run("requests " + bridge);
        QCOMPARE(bridgeRequests["data"].size(), size_t(1));
        // The request is rejected by the id read from Bob's single pending request.
        QCOMPARE(bob.run("reject " + bridge + " "
                     + std::to_string(bridgeRequests["data"][0]["id"].get<qint64>()))
                     .value("code", -1),
            0);
        // The page switches to the rejection text within 5 s without being reloaded, so it follows
        // the owner's decision live.
        QTRY_COMPARE_WITH_TIMEOUT(doneText->property("text").toString(),
            L10n::instance().tr().groupJoinRequestRejected(), 5000);
        PageTest::screenshotThemesAndJapanese(window, QStringLiteral("join-page-rejected"));

        // The Chess open link again: Ada is already a member, so the core refuses and done stays
        // false.
        JoinGroupPreviewPageState again;
        again.setLinkText(QString::fromStdString(link["data"].get<std::string>()));
        again.joinGroup();
        QVERIFY(answered(again));
        QVERIFY(!again.done());
    }

    // Someone who is no friend of the user applies: her card names her by the nickname the
    // directory gives, and her avatar takes its letter from it, not from her identifier.
    void strangersRequestShowsHerNickname()
    {
        // Dee's directory is created before her process starts; she joins the same network but is
        // never befriended.
        QDir().mkpath(dir("dee"));
        PeerProcess dee;
        QVERIFY2(dee.start(dir("dee"), dir("network"), QStringLiteral("Dee")), qPrintable(dee.error()));
        Json linkParams = Json::object();
        linkParams["local_group_id"] = groupId.toStdString();
        linkParams["link_type"] = "approval";
        linkParams["expiry_seconds"] = 86400;
        const Json link = handler().callFunc(
            nameOf(M::Groups::createInviteLink), QString::fromStdString(linkParams.dump()));
        QCOMPARE(link.value("code", -1), 0);
        // Dee applies to the owner's approval link as a stranger, which puts her card on the
        // requests screen.
        QCOMPARE(dee.run("apply " + link["data"].get<std::string>()).value("code", -1), 0);

        PageTest::prepareQml();
        QQmlApplicationEngine engine;
        engine.addImportPath(QStringLiteral("qrc:/"));
        engine.loadData(pageWindowQml(
            QStringLiteral("GroupJoinRequestsPage { localGroupId: \"%1\" }").arg(groupId), 420, 720));
        auto *window = qobject_cast<QQuickWindow *>(engine.rootObjects().value(0));
        QVERIFY(window && QTest::qWaitForWindowExposed(window));
        auto deesCard = [&]() -> QQuickItem * {
            for (QQuickItem *card : shownAll(window->contentItem(), QStringLiteral("requestCard"))) {
                QQuickItem *id = findVisible(card, QStringLiteral("requesterId"));
                // Cards are matched by the shortened requester id, since the displayed name is
                // what is under test.
                if (id && id->property("text").toString() == shortRequesterId(dee.userId()))
                    return card;
            }
            return nullptr;
        };
        QQuickItem *card = nullptr;
        QTRY_VERIFY((card = deesCard()));
        QCOMPARE(findVisible(card, QStringLiteral("requesterName"))->property("text").toString(),
            QStringLiteral("Dee"));
        QQuickItem *initial = findVisible(card, QStringLiteral("avatarInitial"));
        QVERIFY(initial);
        // The initial comes from the nickname Dee, so it is D.
        QCOMPARE(initial->property("text").toString(), QStringLiteral("D"));
        PageTest::screenshotThemesAndJapanese(window, QStringLiteral("join-request-stranger"));
        // The window is deleted before Dee's process is stopped, which happens only here since she
        // is local to this slot.
        delete window;
        dee.stop();
    }

    // A group of 2,502: the member screen reads it through the asynchronous lane page by page,
    // where the whole list would not fit one frame of the event socket.
    void largeGroupIsListedInPages()
    {
        Json params = Json::object();
        params["group_name"] = "Crowd";
        // Ada as creator plus Bob make two members before the inserted rows, for 2,502 in all.
        params["invited_members"] = Json::array({bob.userIdUtf8()});
        const Json created = handler().callFunc(
            nameOf(M::Groups::create), QString::fromStdString(params.dump()));
        QCOMPARE(created.value("code", -1), 0);
        const std::string crowd = created["data"]["local_group_id"];
        // 2,500 more members, with names and avatars as long as people give them.
        QVERIFY(execSql(dir("network/network.db").toStdString(), crowdSql(crowd, 2500)));

        // Asked whole on that lane, the answer outgrows a frame and comes by the synchronous
        // entry instead, whole.
        const Json whole = QCoro::waitFor(HandlerAsync::callAsync(
            nameOf(M::Groups::memberList), QString::fromStdString(crowd)));
        // Only the first 300 characters of the reply go into the failure message, since the full
        // dump is very large.
        QVERIFY2(whole.value("code", -1) == 0, whole.dump().substr(0, 300).c_str());
        QCOMPARE(whole["data"].size(), std::size_t(2502));

        GroupMemberManagePageState members;
        members.setProperty("localGroupId", QString::fromStdString(crowd));
        members.start();
        // Twenty seconds are allowed, as paging through 2,502 members takes many round trips.
        QVERIFY(answered(members, 20000));
        QCOMPARE(members.model()->count(), 2502);
        QSet<QString> ids;
        for (const GroupMemberSimpleInfo &m : members.model()->members())
            ids.insert(m.userId);
        // As many distinct ids as members shows the pages neither repeated nor dropped anyone.
        QCOMPARE(ids.size(), 2502);
        QVERIFY(ids.contains(me) && ids.contains(bob.userId()));
        // The signed-in user, the group's creator, must come first in the model.
        QCOMPARE(members.model()->members().first().userId, me);
    }
};

QUILLMERE_TEST(TestGroupsPeer)
#include "tst_groups_peer.moc"
