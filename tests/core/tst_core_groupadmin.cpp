// Group administration across three users of one network directory: this process (the group's
// owner, through dlopen) and two quillmere-peer processes. Invite links and join requests,
// administrators, removals and bans, details, leaving and disbanding; each rule refused by the
// core for a user without the right. Members are added among friends only.

#include <sqlite3.h>

#include <QTemporaryDir>
#include <QTest>

#include "Befriend.h"
#include "CoreLibrary.h"
#include "JsonCompare.h"
#include "OwnAccount.h"
#include "PeerProcess.h"
#include "TestRegistry.h"

// The owner is this process's core; Bob, Cy, Dee and Eve are peer processes, all started in
// initTestCase on one "net" directory. Most tests make a fresh group through newGroup so that
// earlier groups do not disturb them. The two data-driven refusal tests each keep one group in a
// function-static id shared by all their rows.
class CoreGroupAdminTest : public QObject
{
    Q_OBJECT

private slots:
    // The library must load before the own account starts, and the peers share the "net" folder so
    // all five users meet in one directory. Bob and Cy are befriended last, since newGroup may add
    // only friends.
    void initTestCase();

    void badParametersChangeNothing_data();
    void badParametersChangeNothing();
    void plainMemberIsRefusedEveryManagement_data();
    void plainMemberIsRefusedEveryManagement();
    void approvalLinkApplicationIsApproved();
    void rejectedAndIgnoredRequests();
    void openLinkJoinsAtOnceUntilUsedUpOrExpired();
    void invitationIsCheckedAgainstTheDirectory_data();
    void invitationIsCheckedAgainstTheDirectory();
    void administratorRightsFollowPromotionAndRevocation();
    void removalWithAndWithoutBan();
    void detailsReachTheMembers();
    void leaveAndDisband();
    void membersAreAddedAmongFriendsOnly_data();
    void membersAreAddedAmongFriendsOnly();
    void blockerCannotBeAddedByTheBlocked();
    void invitationTellsTheInvitersScreens();

private:
    // Forwards to the loaded core. Params default to an empty string, which myGroups needs: the
    // row "my groups with params" shows that "x" is refused.
    Json call(const std::string &method, const std::string &params = {})
    {
        return CoreLibrary::get().call(method, params);
    }
    // A new group owned here with the peers named as members.
    std::string newGroup(const std::string &name, const std::vector<PeerProcess *> &members);
    std::string linkOf(const std::string &groupId, const std::string &type,
        const std::string &extra = {});
    Json membersOf(const std::string &groupId);
    std::string roleOf(const std::string &groupId, const std::string &userId);
    void expireLinks();
    // Makes the peer a friend of this user (it asks, this side accepts).
    bool befriend(PeerProcess &peer);
    // Whether the peer is shown no invitation into a group for a moment.
    static bool invitedNowhere(PeerProcess &peer)
    {
        // The peer answers with a "timeout" key when no groupInviteReceived arrives within 500 ms.
        // So true only covers that short window.
        return peer.run("wait groupInviteReceived 500").contains("timeout");
    }
    // Whether the peer gets the event with that payload within a few tries (others pass by).
    static bool waitPeerEvent(PeerProcess &peer, const std::string &name, const Json &payload)
    {
        // Reads up to ten events of that name, each waited for up to 3000 ms. A timeout ends the
        // search with false. Events with another payload are skipped, since earlier actions may
        // have left older ones queued.
        for (int i = 0; i < 10; ++i) {
            const Json got = peer.run("wait " + name + " 3000");
            if (got.contains("timeout"))
                return false;
            if (got["payload"] == payload)
                return true;
        }
        return false;
    }

    // Holds the own account, the "net" network directory, and one folder per peer.
    QTemporaryDir _root;
    // This process's event stream; tests drain it before an action whose event they wait for.
    EventClient _events;
    PeerProcess _bob;
    PeerProcess _cy;
    // A stranger to everyone, and a friend who turns away.
    PeerProcess _dee;
    PeerProcess _eve;
    // The owner's user id from startOwnAccount; it is empty when that start failed.
    std::string _me;
};

void CoreGroupAdminTest::initTestCase()
{
    QVERIFY(CoreLibrary::load().empty());
    QVERIFY(_root.isValid());
    _me = startOwnAccount(_root, _events, "Ada");
    QVERIFY(!_me.empty());
    const QString network = _root.filePath("net");
    QVERIFY2(_bob.start(_root.filePath("bob"), network, "Bob"), qPrintable(_bob.error()));
    QVERIFY2(_cy.start(_root.filePath("cy"), network, "Cy"), qPrintable(_cy.error()));
    QVERIFY2(_dee.start(_root.filePath("dee"), network, "Dee"), qPrintable(_dee.error()));
    QVERIFY2(_eve.start(_root.filePath("eve"), network, "Eve"), qPrintable(_eve.error()));
    // The owner puts only friends into a group.
    QVERIFY(befriend(_bob));
    QVERIFY(befriend(_cy));
}

bool CoreGroupAdminTest::befriend(PeerProcess &peer)
{
    // The helper receives this process's call as a lambda, so the owner's side can accept the
    // request through its own core within 3000 ms.
    return ::befriend(peer, QString::fromStdString(_me),
        [this](const char *m, const std::string &p) { return call(m, p); }, 3000);
}

std::string CoreGroupAdminTest::newGroup(
    const std::string &name, const std::vector<PeerProcess *> &members)
{
    // An empty members list makes a group of the owner alone, as the link and join tests use.
    Json ids = Json::array();
    for (PeerProcess *p : members)
        ids.push_back(p->userIdUtf8());
    const Json created = call(M::Groups::create.name,
        Json {{"group_name", name}, {"group_avatar", ""}, {"description", ""},
            {"invited_members", ids}}
            .dump());
    // Any nonzero code gives "", which callers check with QVERIFY(!groupId.empty()).
    if (created.value("code", -1) != 0)
        return {};
    return created["data"]["local_group_id"];
}

std::string CoreGroupAdminTest::linkOf(
    const std::string &groupId, const std::string &type, const std::string &extra)
{
    // 2592000 seconds is 30 × 86400, thirty days. A non-empty extra is parsed as max_uses, so "1"
    // gives a link good for one use; an empty extra sets no limit.
    Json params {{"local_group_id", groupId}, {"link_type", type}, {"expiry_seconds", 2592000}};
    if (!extra.empty())
        params["max_uses"] = std::stoll(extra);
    const Json answer = call(M::Groups::createInviteLink.name, params.dump());
    return answer.value("code", -1) == 0 ? answer["data"].get<std::string>() : std::string();
}

Json CoreGroupAdminTest::membersOf(const std::string &groupId)
{
    // memberList takes the bare group id as its parameter, not JSON; its data is the array of
    // members.
    return call(M::Groups::memberList.name, groupId)["data"];
}

std::string CoreGroupAdminTest::roleOf(const std::string &groupId, const std::string &userId)
{
    // An empty role means the user is no member of the group, or that the group is unknown.
    for (const Json &m : membersOf(groupId))
        if (m["user_id"] == userId)
            return m["role"];
    return {};
}

void CoreGroupAdminTest::expireLinks()
{
    sqlite3 *db = nullptr;
    // The shared network.db is changed directly, behind every core's back.
    const QByteArray path = _root.filePath("net/network.db").toUtf8();
    QCOMPARE(sqlite3_open(path.constData(), &db), SQLITE_OK);
    // Other processes use the same file, so a locked database is waited on for up to 2000 ms
    // instead of failing at once.
    sqlite3_busy_timeout(db, 2000);
    // This sets expire_time to 1 on every link of every group, not just one. Any link made before
    // this call stops working for the rest of the run.
    QCOMPARE(sqlite3_exec(db, "UPDATE group_invite_links SET expire_time = 1", nullptr, nullptr,
                 nullptr),
        SQLITE_OK);
    sqlite3_close(db);
}

void CoreGroupAdminTest::badParametersChangeNothing_data()
{
    // In params, %1 becomes the group, %2 Bob and %3 the owner. Every row must be answered with
    // code 400.
    QTest::addColumn<QString>("method");
    QTest::addColumn<QString>("params");
    QTest::newRow("update without fields") << M::Groups::updateInfo.name << R"({"local_group_id":"%1"})";
    QTest::newRow("update blank name")
        << M::Groups::updateInfo.name << R"({"local_group_id":"%1","group_name":"   "})";
    QTest::newRow("update name not text")
        << M::Groups::updateInfo.name << R"({"local_group_id":"%1","group_name":7})";
    QTest::newRow("link bad type") << M::Groups::createInviteLink.name
                                   << R"({"local_group_id":"%1","link_type":"x","expiry_seconds":0})";
    QTest::newRow("link negative expiry")
        << M::Groups::createInviteLink.name
        << R"({"local_group_id":"%1","link_type":"open","expiry_seconds":-5})";
    QTest::newRow("link without expiry")
        << M::Groups::createInviteLink.name << R"({"local_group_id":"%1","link_type":"open"})";
    QTest::newRow("apply not json") << M::Groups::applyToJoin.name << R"({"link_json":"nonsense"})";
    QTest::newRow("apply without link") << M::Groups::applyToJoin.name << "{}";
    QTest::newRow("requests no group") << M::Groups::pendingJoinRequests.name << "{}";
    QTest::newRow("approve no id") << M::Groups::approveJoinRequest.name << R"({"local_group_id":"%1"})";
    QTest::newRow("approve unknown id")
        << M::Groups::approveJoinRequest.name << R"({"local_group_id":"%1","request_id":987654})";
    // request_id is given as text where a number is expected.
    QTest::newRow("ignore text id") << M::Groups::ignoreJoinRequest.name << R"({"request_id":"1"})";
    QTest::newRow("promote no target") << M::Groups::promoteToAdmin.name << R"({"local_group_id":"%1"})";
    QTest::newRow("promote stranger")
        << M::Groups::promoteToAdmin.name << R"({"local_group_id":"%1","target_user_id":"nobody"})";
    // Bob is a plain member, so there is no administrator role to revoke.
    QTest::newRow("revoke a member")
        << M::Groups::revokeAdmin.name << R"({"local_group_id":"%1","target_user_id":"%2"})";
    QTest::newRow("remove empty list")
        << M::Groups::removeMember.name
        << R"({"local_group_id":"%1","member_user_ids":[],"permanent_ban":false})";
    QTest::newRow("remove ids not texts")
        << M::Groups::removeMember.name
        << R"({"local_group_id":"%1","member_user_ids":[1],"permanent_ban":false})";
    // %3 is the owner, who tries to remove herself.
    QTest::newRow("remove oneself")
        << M::Groups::removeMember.name
        << R"({"local_group_id":"%1","member_user_ids":["%3"],"permanent_ban":false})";
    QTest::newRow("banned empty id") << M::Groups::bannedMembers.name << "";
    QTest::newRow("unblock no list") << M::Groups::unblockMembers.name
                                     << R"({"local_group_id":"%1"})";
    QTest::newRow("members unknown group") << M::Groups::memberList.name << "g-unknown";
    // myGroups takes no parameters, so "x" is refused.
    QTest::newRow("my groups with params") << M::Groups::myGroups.name << "x";
    // %1 alone: the owner leaving her own group.
    QTest::newRow("owner leaves") << M::Groups::leave.name << "%1";
    QTest::newRow("disband unknown") << M::Groups::dismiss.name << "g-unknown";
}

void CoreGroupAdminTest::badParametersChangeNothing()
{
    QFETCH(QString, method);
    QFETCH(QString, params);
    // Made on the first row and kept by the rows after it. If creation fails, every row fails at
    // the check below.
    static std::string groupId;
    if (groupId.empty())
        groupId = newGroup("Refusals", {&_bob});
    QVERIFY(!groupId.empty());
    // Members and page info are taken before the call and compared after it, so a refused call
    // must leave both exactly as they were.
    const Json before = membersOf(groupId);
    const Json info = call(M::Groups::pageInfo.name, groupId)["data"];
    // Rows without a placeholder pass unchanged.
    const std::string text = QString(params)
                                 .replace("%1", QString::fromStdString(groupId))
                                 .replace("%2", _bob.userId())
                                 .replace("%3", QString::fromStdString(_me))
                                 .toStdString();
    const Json answer = call(method.toStdString(), text);
    JSON_COMPARE(answer["code"], 400);
    QVERIFY(!answer["message"].get<std::string>().empty());
    JSON_COMPARE(membersOf(groupId), before);
    JSON_COMPARE(call(M::Groups::pageInfo.name, groupId)["data"], info);
}

void CoreGroupAdminTest::plainMemberIsRefusedEveryManagement_data()
{
    QTest::addColumn<QString>("action");
    QTest::newRow("rename") << "group-info %1 Taken over";
    QTest::newRow("create link") << "link %1 open";
    QTest::newRow("list requests") << "requests %1";
    QTest::newRow("promote") << "promote %1 %2";
    QTest::newRow("remove") << "remove %1 %2";
    QTest::newRow("ban") << "ban %1 %2";
    QTest::newRow("list banned") << "banned %1";
    QTest::newRow("unban") << "unban %1 %2";
    QTest::newRow("disband") << "disband %1";
}

void CoreGroupAdminTest::plainMemberIsRefusedEveryManagement()
{
    QFETCH(QString, action);
    // A group of its own, apart from the "Refusals" one. Cy is a member too, so Bob's actions have
    // a target.
    static std::string groupId;
    if (groupId.empty())
        groupId = newGroup("Members only", {&_bob, &_cy});
    QVERIFY(!groupId.empty());
    const Json before = membersOf(groupId);
    // Each action is a peer command run by Bob, a plain member.
    const Json answer = _bob.run(QString(action)
                                     .replace("%1", QString::fromStdString(groupId))
                                     .replace("%2", _cy.userId()));
    JSON_COMPARE(answer["code"], 400);
    QVERIFY(!answer["message"].get<std::string>().empty());
    JSON_COMPARE(membersOf(groupId), before);
    // The name staying "Members only" shows that the rename row took nothing.
    JSON_COMPARE(call(M::Groups::pageInfo.name, groupId)["data"]["group_info"]["name"],
        "Members only");
}

void CoreGroupAdminTest::approvalLinkApplicationIsApproved()
{
    // The owner alone, so Bob's membership can come only from the request.
    const std::string groupId = newGroup("Book club", {});
    const std::string link = linkOf(groupId, "approval");
    // rfind at position 0 is a starts-with test.
    QVERIFY(link.rfind("quillMere://join?p=", 0) == 0);
    // Both streams are drained, so the waits below see only what this application causes.
    _events.drain();
    _bob.run("drain");
    const Json applied = _bob.run("apply " + link);
    JSON_COMPARE(applied["code"], 0);
    JSON_COMPARE(applied["data"]["status"], "pending");
    // The managers hear of it; the applicant is no member yet.
    const auto notice = _events.waitForEvent("groupJoinRequest", 3000);
    QVERIFY(notice.has_value());
    JSON_COMPARE(Json::parse(*notice),
        (Json {{"local_group_id", groupId}, {"requester_id", _bob.userIdUtf8()}}));
    QVERIFY(roleOf(groupId, _bob.userIdUtf8()).empty());
    // The count includes Bob's one pending request.
    JSON_COMPARE(
        call(M::Groups::pageInfo.name, groupId)["data"]["pending_request_count"], 1);
    // Bob's side lists its own application with its status and the group's name.
    const Json apps = _bob.runCall(M::Groups::myApplications)["data"];
    QCOMPARE(int(apps.size()), 1);
    JSON_COMPARE(apps[0]["status"], "pending");
    JSON_COMPARE(apps[0]["group_name"], "Book club");
    // Applying twice while pending is refused.
    JSON_COMPARE(_bob.run("apply " + link)["code"], 400);

    const Json requests = call(M::Groups::pendingJoinRequests.name,
        Json {{"local_group_id", groupId}}.dump())["data"];
    QCOMPARE(int(requests.size()), 1);
    JSON_COMPARE(requests[0]["requester_id"], _bob.userIdUtf8());
    QVERIFY(requests[0]["request_time"].get<std::int64_t>() > 0);
    // The id is kept for the approval and for the later rejection, which must be refused.
    const std::int64_t id = requests[0]["id"];
    JSON_COMPARE(call(M::Groups::approveJoinRequest.name,
                     Json {{"local_group_id", groupId}, {"request_id", id}}.dump())["code"],
        0);
    // The owner's side gets groupJoinRequestProcessed, and Bob's side gets groupJoinApproved.
    QVERIFY(_events.waitForEvent("groupJoinRequestProcessed", 1000).has_value());
    const Json approved = _bob.run("wait groupJoinApproved 3000");
    JSON_COMPARE(approved["payload"]["local_group_id"], groupId);
    JSON_COMPARE(roleOf(groupId, _bob.userIdUtf8()), "member");
    JSON_COMPARE(_bob.runCall(M::Groups::myApplications)["data"][0]["status"], "approved");
    JSON_COMPARE(
        call(M::Groups::pageInfo.name, groupId)["data"]["pending_request_count"], 0);
    // The new member writes to the group.
    JSON_COMPARE(_bob.run("send-group " + groupId + " hello all")["code"], 0);
    // A handled request is not decided again.
    JSON_COMPARE(call(M::Groups::rejectJoinRequest.name,
                     Json {{"local_group_id", groupId}, {"request_id", id}}.dump())["code"],
        400);
}

void CoreGroupAdminTest::rejectedAndIgnoredRequests()
{
    const std::string groupId = newGroup("Chess", {});
    const std::string link = linkOf(groupId, "approval");
    _cy.run("drain");
    JSON_COMPARE(_cy.run("apply " + link)["code"], 0);
    // Cy's one application is the only pending request of this fresh group.
    Json requests = call(M::Groups::pendingJoinRequests.name, Json {{"local_group_id", groupId}}.dump())["data"];
    QCOMPARE(int(requests.size()), 1);
    JSON_COMPARE(call(M::Groups::rejectJoinRequest.name,
                     Json {{"local_group_id", groupId}, {"request_id", requests[0]["id"]}}.dump())["code"],
        0);
    const Json rejected = _cy.run("wait groupJoinRejected 3000");
    JSON_COMPARE(rejected["payload"]["local_group_id"], groupId);
    QVERIFY(roleOf(groupId, _cy.userIdUtf8()).empty());
    // The flag keeps the status check of the last listed application for this group.
    bool rejectedListed = false;
    const Json apps = _cy.runCall(M::Groups::myApplications);
    for (const Json &a : apps["data"])
        if (a["local_group_id"] == groupId)
            rejectedListed = a["status"] == "rejected";
    QVERIFY2(rejectedListed, apps.dump().c_str());

    // A rejected applicant may apply again; ignoring drops the request without an answer.
    JSON_COMPARE(_cy.run("apply " + link)["code"], 0);
    requests = call(M::Groups::pendingJoinRequests.name, Json {{"local_group_id", groupId}}.dump())["data"];
    QCOMPARE(int(requests.size()), 1);
    _events.drain();
    // ignoreJoinRequest is given only request_id, with no group id.
    JSON_COMPARE(call(M::Groups::ignoreJoinRequest.name, Json {{"request_id", requests[0]["id"]}}.dump())["code"],
        0);
    // The owner's side still gets groupJoinRequestProcessed, carrying the group's id.
    const auto processed = _events.waitForEvent("groupJoinRequestProcessed", 1000);
    QVERIFY(processed.has_value());
    JSON_COMPARE(Json::parse(*processed)["local_group_id"], groupId);
    JSON_COMPARE(call(M::Groups::pendingJoinRequests.name, Json {{"local_group_id", groupId}}.dump())["data"]
                     .size(),
        0);
    QVERIFY(roleOf(groupId, _cy.userIdUtf8()).empty());
}

void CoreGroupAdminTest::openLinkJoinsAtOnceUntilUsedUpOrExpired()
{
    const std::string groupId = newGroup("Open door", {});
    // "1" becomes max_uses 1.
    const std::string once = linkOf(groupId, "open", "1");
    _events.drain();
    const Json joined = _bob.run("apply " + once);
    JSON_COMPARE(joined["code"], 0);
    // An open link answers "joined" rather than "pending".
    JSON_COMPARE(joined["data"]["status"], "joined");
    JSON_COMPARE(roleOf(groupId, _bob.userIdUtf8()), "member");
    // The owner's side hears of the new member.
    QVERIFY(_events.waitForEvent("groupMemberLoadFromDB", 3000).has_value());
    // The count of 2 is the owner and Bob.
    JSON_COMPARE(call(M::Groups::pageInfo.name, groupId)["data"]["group_info"]["member_count"], 2);
    // Used up after one use.
    const Json usedUp = _cy.run("apply " + once);
    JSON_COMPARE(usedUp["code"], 400);
    QVERIFY(roleOf(groupId, _cy.userIdUtf8()).empty());
    // Past its expiry, a link admits nobody.
    const std::string open = linkOf(groupId, "open");
    expireLinks();
    JSON_COMPARE(_cy.run("apply " + open)["code"], 400);
    QVERIFY(roleOf(groupId, _cy.userIdUtf8()).empty());
    // Bob is in the group list of Bob's side.
    bool listed = false;
    const Json mine = _bob.run("my-groups");
    for (const Json &g : mine["data"])
        listed = listed || g["local_group_id"] == groupId;
    QVERIFY2(listed, mine.dump().c_str());
}

void CoreGroupAdminTest::invitationIsCheckedAgainstTheDirectory_data()
{
    QTest::addColumn<QString>("change");
    QTest::newRow("another group's id") << "group";
    QTest::newRow("unknown link id") << "link";
    QTest::newRow("link id not text") << "number";
    QTest::newRow("array") << "array";
}

void CoreGroupAdminTest::invitationIsCheckedAgainstTheDirectory()
{
    QFETCH(QString, change);
    const std::string groupId = newGroup("Guarded", {});
    const std::string other = newGroup("Other", {});
    const std::string link = linkOf(groupId, "open");
    // The part after "p=" is base64url without padding; it decodes to the invitation's JSON.
    const std::string p = link.substr(link.find("p=") + 2);
    QByteArray decoded = QByteArray::fromBase64(QByteArray::fromStdString(p),
        QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals);
    Json invitation = Json::parse(decoded.toStdString());
    // The invitation names what the preview shows.
    JSON_COMPARE(invitation["server_group_id"], groupId);
    JSON_COMPARE(invitation["link_type"], "open");
    JSON_COMPARE(invitation["group_name"], "Guarded");
    // Four tamperings: another group's id, a link id that does not exist, a link id that is a
    // number, and the whole invitation wrapped in an array.
    if (change == "group")
        invitation["server_group_id"] = other;
    else if (change == "link")
        invitation["link_id"] = "l0000";
    else if (change == "number")
        invitation["link_id"] = 5;
    else
        invitation = Json::array({invitation});
    // The tampered invitation goes straight to applyToJoin as link_json, without the peer's
    // "apply" command.
    const Json answer = _cy.call(M::Groups::applyToJoin,
        Json {{"link_json", invitation.dump()}});
    QVERIFY(answer.contains("error"));
    QVERIFY(roleOf(groupId, _cy.userIdUtf8()).empty());
    // Cy is no member of "Other" either, so the swapped group id admitted him nowhere.
    QVERIFY(roleOf(other, _cy.userIdUtf8()).empty());
}

void CoreGroupAdminTest::administratorRightsFollowPromotionAndRevocation()
{
    const std::string groupId = newGroup("Staff", {&_bob, &_cy});
    const QString g = QString::fromStdString(groupId);
    // The owner alone promotes.
    JSON_COMPARE(_cy.run(QString("promote %1 %2").arg(g, _bob.userId()))["code"], 400);
    _bob.run("drain");
    JSON_COMPARE(call(M::Groups::promoteToAdmin.name,
                     Json {{"local_group_id", groupId}, {"target_user_id", _bob.userIdUtf8()}}.dump())["code"],
        0);
    JSON_COMPARE(roleOf(groupId, _bob.userIdUtf8()), "admin");
    // Bob's side hears of the role change before its own page shows "admin".
    QVERIFY(!_bob.run("wait groupMemberLoadFromDB 3000").contains("timeout"));
    JSON_COMPARE(_bob.runCall(M::Groups::pageInfo, groupId)["data"]["my_member_info"]["role"],
        "admin");
    // Promoting someone who is already an administrator is refused.
    JSON_COMPARE(call(M::Groups::promoteToAdmin.name,
                     Json {{"local_group_id", groupId}, {"target_user_id", _bob.userIdUtf8()}}.dump())["code"],
        400);
    // An administrator manages, but neither promotes, revokes nor disbands.
    JSON_COMPARE(_bob.run(QString("link %1 approval").arg(g))["code"], 0);
    JSON_COMPARE(_bob.run(QString("requests %1").arg(g))["code"], 0);
    JSON_COMPARE(_bob.run(QString("promote %1 %2").arg(g, _cy.userId()))["code"], 400);
    JSON_COMPARE(_bob.run(QString("disband %1").arg(g))["code"], 400);
    // An administrator cannot remove the owner.
    JSON_COMPARE(_bob.run(QString("remove %1 %2").arg(g, QString::fromStdString(_me)))["code"], 400);
    // Status "active" shows that Bob's refused disband changed nothing.
    JSON_COMPARE(call(M::Groups::pageInfo.name, groupId)["data"]["group_info"]["status"], "active");
    // Revoking makes the administrator a member again, without rights.
    JSON_COMPARE(call(M::Groups::revokeAdmin.name,
                     Json {{"local_group_id", groupId}, {"target_user_id", _bob.userIdUtf8()}}.dump())["code"],
        0);
    JSON_COMPARE(roleOf(groupId, _bob.userIdUtf8()), "member");
    // Once revoked, Bob can no longer create links.
    JSON_COMPARE(_bob.run(QString("link %1 open").arg(g))["code"], 400);
    // An administrator may leave (a plain member too); only the owner may not.
    JSON_COMPARE(call(M::Groups::promoteToAdmin.name,
                     Json {{"local_group_id", groupId}, {"target_user_id", _cy.userIdUtf8()}}.dump())["code"],
        0);
    // Cy is promoted first, so this leave shows that an administrator may leave.
    JSON_COMPARE(_cy.run(QString("leave %1").arg(g))["code"], 0);
    QVERIFY(roleOf(groupId, _cy.userIdUtf8()).empty());
}

void CoreGroupAdminTest::removalWithAndWithoutBan()
{
    const std::string groupId = newGroup("Garden", {&_bob, &_cy});
    const QString g = QString::fromStdString(groupId);
    // An administrator removes members but not another administrator.
    JSON_COMPARE(call(M::Groups::promoteToAdmin.name,
                     Json {{"local_group_id", groupId}, {"target_user_id", _bob.userIdUtf8()}}.dump())["code"],
        0);
    JSON_COMPARE(call(M::Groups::promoteToAdmin.name,
                     Json {{"local_group_id", groupId}, {"target_user_id", _cy.userIdUtf8()}}.dump())["code"],
        0);
    // Both are administrators, and one cannot remove the other. Cy's role is revoked next so that
    // he can be removed.
    JSON_COMPARE(_bob.run(QString("remove %1 %2").arg(g, _cy.userId()))["code"], 400);
    JSON_COMPARE(roleOf(groupId, _cy.userIdUtf8()), "admin");
    JSON_COMPARE(call(M::Groups::revokeAdmin.name,
                     Json {{"local_group_id", groupId}, {"target_user_id", _cy.userIdUtf8()}}.dump())["code"],
        0);

    // Without a ban the removed member may come back through a link.
    const Json removed = _bob.run(QString("remove %1 %2").arg(g, _cy.userId()));
    JSON_COMPARE(removed["code"], 0);
    // data holds the number of members removed.
    JSON_COMPARE(removed["data"], 1);
    QVERIFY(roleOf(groupId, _cy.userIdUtf8()).empty());
    // A fresh link is made for the way back.
    const std::string link = linkOf(groupId, "open");
    JSON_COMPARE(_cy.run("apply " + link)["code"], 0);
    JSON_COMPARE(roleOf(groupId, _cy.userIdUtf8()), "member");

    // With a ban the member cannot apply until it is lifted.
    const Json banned = call(M::Groups::removeMember.name,
        Json {{"local_group_id", groupId}, {"member_user_ids", Json::array({_cy.userIdUtf8()})},
            {"permanent_ban", true}}
            .dump());
    JSON_COMPARE(banned["code"], 0);
    JSON_COMPARE(banned["data"], 1);
    const Json list = call(M::Groups::bannedMembers.name, groupId)["data"];
    QCOMPARE(int(list.size()), 1);
    JSON_COMPARE(list[0]["user_id"], _cy.userIdUtf8());
    JSON_COMPARE(list[0]["nickname"], "Cy");
    // A ban refuses both link types, open and approval.
    JSON_COMPARE(_cy.run("apply " + link)["code"], 400);
    JSON_COMPARE(_cy.run("apply " + linkOf(groupId, "approval"))["code"], 400);
    QVERIFY(roleOf(groupId, _cy.userIdUtf8()).empty());
    const Json lifted = call(M::Groups::unblockMembers.name,
        Json {{"local_group_id", groupId}, {"member_user_ids", Json::array({_cy.userIdUtf8()})}}
            .dump());
    JSON_COMPARE(lifted["code"], 0);
    // The ban list is empty once the ban is lifted, and the earlier open link works again.
    JSON_COMPARE(call(M::Groups::bannedMembers.name, groupId)["data"].size(), 0);
    JSON_COMPARE(_cy.run("apply " + link)["code"], 0);
    JSON_COMPARE(roleOf(groupId, _cy.userIdUtf8()), "member");
}

void CoreGroupAdminTest::detailsReachTheMembers()
{
    const std::string groupId = newGroup("Choir", {&_bob});
    _bob.run("drain");
    _events.drain();
    // The name is given with surrounding spaces; the checks expect it trimmed to "Choir of the
    // hills".
    JSON_COMPARE(call(M::Groups::updateInfo.name,
                     Json {{"local_group_id", groupId}, {"group_name", "  Choir of the hills "},
                         {"description", "Thursdays"}}
                         .dump())["code"],
        0);
    QVERIFY(_events.waitForEvent("groupLoadFromDB", 1000).has_value());
    const Json mine = call(M::Groups::pageInfo.name, groupId)["data"]["group_info"];
    JSON_COMPARE(mine["name"], "Choir of the hills");
    JSON_COMPARE(mine["description"], "Thursdays");
    // The expected payload is the group id as a JSON string.
    QVERIFY(waitPeerEvent(_bob, "groupLoadFromDB", groupId));
    const Json theirs = _bob.runCall(M::Groups::pageInfo, groupId)["data"]["group_info"];
    JSON_COMPARE(theirs["name"], "Choir of the hills");
    JSON_COMPARE(theirs["description"], "Thursdays");
    // Only the description changes; an empty one is allowed.
    JSON_COMPARE(call(M::Groups::updateInfo.name,
                     Json {{"local_group_id", groupId}, {"description", ""}}.dump())["code"],
        0);
    JSON_COMPARE(call(M::Groups::pageInfo.name, groupId)["data"]["group_info"]["name"],
        "Choir of the hills");
}

void CoreGroupAdminTest::leaveAndDisband()
{
    const std::string groupId = newGroup("Last call", {&_bob, &_cy});
    _events.drain();
    // The owner may not leave her own group.
    JSON_COMPARE(call(M::Groups::leave.name, groupId)["code"], 400);
    JSON_COMPARE(_cy.run("leave " + groupId)["code"], 0);
    QVERIFY(roleOf(groupId, _cy.userIdUtf8()).empty());
    QVERIFY(_events.waitForEvent("groupMemberLoadFromDB", 3000).has_value());
    // The count of 2 is the owner and Bob, after Cy left.
    JSON_COMPARE(call(M::Groups::pageInfo.name, groupId)["data"]["group_info"]["member_count"], 2);
    // Gone means gone: no more writing to it.
    JSON_COMPARE(_cy.run("send-group " + groupId + " still here?")["code"], 400);

    _bob.run("drain");
    // The owner disbands the group; the status must become "disbanded" on both sides.
    JSON_COMPARE(call(M::Groups::dismiss.name, groupId)["code"], 0);
    JSON_COMPARE(call(M::Groups::pageInfo.name, groupId)["data"]["group_info"]["status"],
        "disbanded");
    QVERIFY(waitPeerEvent(_bob, "groupLoadFromDB", groupId));
    JSON_COMPARE(_bob.runCall(M::Groups::pageInfo, groupId)["data"]["group_info"]["status"],
        "disbanded");
    JSON_COMPARE(_bob.run("send-group " + groupId + " anyone?")["code"], 400);
    bool listed = false;
    const Json groups = call(M::Groups::myGroups.name); // kept: the loop reads inside it
    JSON_COMPARE(groups["code"], 0);
    for (const Json &g : groups["data"])
        listed = listed || g["local_group_id"] == groupId;
    // A disbanded group drops out of the owner's own list.
    QVERIFY(!listed);
}


void CoreGroupAdminTest::membersAreAddedAmongFriendsOnly_data()
{
    QTest::addColumn<bool>("invitation"); // else at creation
    QTest::addColumn<bool>("withFriend");
    QTest::addColumn<bool>("blockedHere");
    QTest::addColumn<std::string>("expected");
    const std::string onlyFriends = "You can add only your friends to a group.";
    const std::string blocked = "You have blocked this user.";
    QTest::newRow("creation around a stranger") << false << false << false << onlyFriends;
    QTest::newRow("creation with a friend and a stranger") << false << true << false << onlyFriends;
    QTest::newRow("creation with a blocked user") << false << false << true << blocked;
    QTest::newRow("invitation of a stranger") << true << false << false << onlyFriends;
    QTest::newRow("invitation of a blocked user") << true << false << true << blocked;
}

void CoreGroupAdminTest::membersAreAddedAmongFriendsOnly()
{
    QFETCH(bool, invitation);
    QFETCH(bool, withFriend);
    QFETCH(bool, blockedHere);
    QFETCH(std::string, expected);
    const std::string stranger = _dee.userIdUtf8();
    // The blocked rows change Dee's relationship status first. That change is undone before any
    // check below, so a failing row does not leave Dee blocked for the next one.
    if (blockedHere)
        JSON_COMPARE(call(M::Contacts::changeRelationshipStatus.name,
                         Json {{"user_id", stranger}, {"status", 2}}.dump())["code"],
            0);
    // Taken for the creation rows, which must leave the group list exactly as it was.
    const Json groupsBefore = call(M::Groups::myGroups.name)["data"];
    std::string groupId;
    Json answer;
    if (invitation) {
        groupId = newGroup("Neighbours", {&_bob});
        QVERIFY(!groupId.empty());
        answer = call(M::Groups::inviteMember.name,
            Json {{"local_group_id", groupId}, {"invitee_user_id", stranger}}.dump());
    } else {
        Json ids = Json::array();
        // A friend in the same list does not rescue the request. The check at the end also expects
        // no invitation for Bob.
        if (withFriend)
            ids.push_back(_bob.userIdUtf8());
        ids.push_back(stranger);
        answer = call(M::Groups::create.name,
            Json {{"group_name", "Around Dee"}, {"group_avatar", ""}, {"description", ""},
                {"invited_members", ids}}
                .dump());
    }
    if (blockedHere)
        JSON_COMPARE(call(M::Contacts::batchUnblock.name,
                         Json {{"user_ids", Json::array({stranger})}}.dump())["code"],
            0);
    JSON_COMPARE(answer["code"], 400);
    JSON_COMPARE(answer["message"], expected);
    // Nothing was made: no group around the stranger, no membership, no invitation.
    if (invitation) {
        QCOMPARE(roleOf(groupId, stranger), std::string());
        // Dee belongs to no group at all.
        JSON_COMPARE(_dee.run("my-groups")["data"], Json::array());
    } else {
        JSON_COMPARE(call(M::Groups::myGroups.name)["data"], groupsBefore);
    }
    QVERIFY(invitedNowhere(_dee));
    if (!invitation && withFriend)
        QVERIFY(invitedNowhere(_bob));
}

void CoreGroupAdminTest::blockerCannotBeAddedByTheBlocked()
{
    // Eve was a friend and blocked this user: the friendship ended here too.
    QVERIFY(befriend(_eve));
    _events.drain();
    JSON_COMPARE(_eve.run("block " + _me)["code"], 0);
    QVERIFY(_events.waitForEvent("friendRelationshipChanged", 3000).has_value());
    JSON_COMPARE(call(M::Contacts::relationshipStatus.name, _eve.userIdUtf8())["data"], 0);

    const Json created = call(M::Groups::create.name,
        Json {{"group_name", "Reunion"}, {"group_avatar", ""}, {"description", ""},
            {"invited_members", Json::array({_eve.userIdUtf8()})}}
            .dump());
    JSON_COMPARE(created["code"], 400);
    // The refusal gives the same message as for a stranger.
    JSON_COMPARE(created["message"], "You can add only your friends to a group.");
    // A group with Bob, so there is a group to invite Eve into.
    const std::string groupId = newGroup("Reunion", {&_bob});
    QVERIFY(!groupId.empty());
    const Json invited = call(M::Groups::inviteMember.name,
        Json {{"local_group_id", groupId}, {"invitee_user_id", _eve.userIdUtf8()}}.dump());
    JSON_COMPARE(invited["code"], 400);
    QCOMPARE(roleOf(groupId, _eve.userIdUtf8()), std::string());
    QVERIFY(invitedNowhere(_eve));
}

// The inviter's own screens hear of the new member as the other members' do.
void CoreGroupAdminTest::invitationTellsTheInvitersScreens()
{
    const std::string groupId = newGroup("Choir", {&_bob});
    QVERIFY(!groupId.empty());
    _events.drain();
    const Json invited = call(M::Groups::inviteMember.name,
        Json {{"local_group_id", groupId}, {"invitee_user_id", _cy.userIdUtf8()}}.dump());
    JSON_COMPARE(invited["code"], 0);
    // The owner's own stream gets groupMemberLoadFromDB with the group's id as its payload.
    const std::optional<std::string> members = _events.waitForEvent("groupMemberLoadFromDB", 3000);
    QVERIFY(members.has_value());
    QCOMPARE(*members, groupId);
    // Three members: the owner, Bob and Cy.
    QCOMPARE(membersOf(groupId).size(), std::size_t(3));
}

QUILLMERE_TEST(CoreGroupAdminTest)
#include "tst_core_groupadmin.moc"
