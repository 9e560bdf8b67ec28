// What a group's events and an accepted friend request leave in the conversations: one system
// line on every side that sees the event, in the order of the events, with the one who acted
// and whom it is about as users and the English line for clients without the template. Also
// what the conversation list shows of system lines and recalled messages, sends that settle,
// and the member map of a large group on the asynchronous lane. This process's core is the
// group's owner (Ada); quillmere-peer processes are the members.

#include <QDeadlineTimer>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QTest>

#include <map>
#include <set>

#include "Befriend.h"
#include "CoreLibrary.h"
#include "OwnAccount.h"
#include "PeerProcess.h"
#include "TestRegistry.h"
#include "TestSql.h"

namespace {

// One line as a side should hold it.
struct LineSpec
{
    // The l10n_key the payload must carry.
    std::string key;
    // Must be the message's sender_id, and the user of the first argument unless first is set.
    std::string actor;
    // The user named by the second argument (a target, the link's owner); "" when none.
    std::string other;
    // The English plain_text the payload must carry.
    std::string plain;
    // The user named by the first argument when it is not the actor (an approved newcomer).
    std::string first = {};
};

// The message content is itself JSON text; parsing without exceptions turns bad or missing content
// into a discarded value, so any non-object content gives a null Json.
Json payloadOfLine(const Json &message)
{
    const Json content = Json::parse(message.value("content", ""), nullptr, false);
    return content.is_object() ? content.value("system_message_payload", Json()) : Json();
}

// Used only to build failure messages: the key and English text of a line, or the whole message
// when it carries no payload.
std::string describeLine(const Json &message)
{
    const Json payload = payloadOfLine(message);
    return payload.is_object() ? payload.value("l10n_key", "?") + " / "
            + payload.value("plain_text", "?")
                               : message.dump();
}

} // namespace

// This process's core is driven through CoreLibrary calls and its event stream; Bob, Cy, Dee and
// Eve are separate peer processes on one shared network directory. QTest runs the slots in
// declaration order on the same peers, so Bob's and Cy's friendship with Ada from setup holds in
// every test.
class CoreSystemLinesTest : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();

    void groupEventsLeaveOneLineOnEverySide();
    void invitationTellsOpenMemberScreens();
    void approvedJoinLeavesOneLineOnEverySide();
    void acceptedFriendRequestLeavesALineOnBothSides();
    void recalledMessageShowsAsTheRecallInTheList();
    void callLineShowsItsOwnTextInTheList();
    void linesSpeakTheClientsLanguageInTheListAndNotifications();
    void quickSendsIntoASlowGroupAllSettleSent();
    void largeMemberMapIsServedOnTheAsynchronousLane();

private:
    // Synchronous call into this process's core; the answer carries a code and data.
    Json call(const std::string &method, const std::string &params = {})
    {
        return CoreLibrary::get().call(method, params);
    }
    Json call(const std::string &method, const Json &params) { return call(method, params.dump()); }
    // Creates a group with these peers invited and returns its local id, or an empty string when
    // the core answers with a nonzero or missing code.
    std::string newGroup(const std::string &name, const std::vector<PeerProcess *> &members);
    // The system lines of a conversation, oldest first: here (peer null) or at a peer.
    Json linesOf(PeerProcess *side, const std::string &chatId);
    // Waits until the side holds that many lines in the conversation.
    bool waitLines(PeerProcess *side, const std::string &chatId, std::size_t count);
    // Checks a side's lines against the expected ones, in order.
    void compareLines(PeerProcess *side, const std::string &chatId,
        const std::vector<LineSpec> &expected, const char *sideName);
    // The conversation list's preview text for the chat, or empty when the chat is absent or has
    // no string preview.
    std::string lastMessageOf(PeerProcess *side, const std::string &chatId);

    // Holds Ada's account, each peer's directory and the shared "net" directory, whose network.db
    // the large-group test writes into.
    QTemporaryDir _root;
    // Events pushed by this process's core; tests drain it before each wait that must see only new
    // events.
    EventClient _events;
    PeerProcess _bob;
    PeerProcess _cy;
    // Joins through a link: a friend of nobody.
    PeerProcess _dee;
    PeerProcess _eve;
    // Ada's user id, as returned by startOwnAccount.
    std::string _me;
};

void CoreSystemLinesTest::initTestCase()
{
    // An empty answer from load means the library loaded.
    QVERIFY(CoreLibrary::load().empty());
    QVERIFY(_root.isValid());
    _me = startOwnAccount(_root, _events, "Ada");
    QVERIFY(!_me.empty());
    // Every peer starts on the same network directory, so they reach each other and Ada.
    const QString network = _root.filePath("net");
    QVERIFY2(_bob.start(_root.filePath("bob"), network, "Bob"), qPrintable(_bob.error()));
    QVERIFY2(_cy.start(_root.filePath("cy"), network, "Cy"), qPrintable(_cy.error()));
    QVERIFY2(_dee.start(_root.filePath("dee"), network, "Dee"), qPrintable(_dee.error()));
    QVERIFY2(_eve.start(_root.filePath("eve"), network, "Eve"), qPrintable(_eve.error()));
    const auto coreCall = [this](const char *m, const std::string &p) { return call(m, p); };
    // Only Bob and Cy befriend Ada here; Dee stays a stranger for the link joins and Eve sends her
    // own friend request later.
    QVERIFY(befriend(_bob, QString::fromStdString(_me), coreCall, 5000));
    QVERIFY(befriend(_cy, QString::fromStdString(_me), coreCall, 5000));
}

std::string CoreSystemLinesTest::newGroup(
    const std::string &name, const std::vector<PeerProcess *> &members)
{
    Json ids = Json::array();
    for (PeerProcess *p : members)
        ids.push_back(p->userIdUtf8());
    const Json created = call(M::Groups::create.name,
        Json {{"group_name", name}, {"group_avatar", ""}, {"description", ""},
            {"invited_members", ids}});
    // A missing code reads as -1, so an answer without one counts as failure too.
    if (created.value("code", -1) != 0)
        return {};
    return created["data"]["local_group_id"];
}

Json CoreSystemLinesTest::linesOf(PeerProcess *side, const std::string &chatId)
{
    // Up to 200 messages are asked for; a conversation with more would lose its oldest lines here.
    const Json params {{"chat_id", chatId}, {"limit", 200}};
    // A peer's call yields the page itself, while the local call wraps it in data.
    const Json page = side ? side->call(M::History::page, params)
                           : call(M::History::page.name, params).value("data", Json::array());
    Json lines = Json::array();
    if (!page.is_array())
        return lines;
    // The page is walked backwards to give oldest first, the page coming newest first; only
    // messages with content_type "system" are kept.
    for (auto it = page.rbegin(); it != page.rend(); ++it)
        if ((*it).value("content_type", "") == "system")
            lines.push_back(*it);
    return lines;
}

bool CoreSystemLinesTest::waitLines(PeerProcess *side, const std::string &chatId, std::size_t count)
{
    // At least count lines within ten seconds; compareLines then checks the exact count, so extra
    // lines are still caught.
    return QTest::qWaitFor([&] { return linesOf(side, chatId).size() >= count; }, 10000);
}

void CoreSystemLinesTest::compareLines(PeerProcess *side, const std::string &chatId,
    const std::vector<LineSpec> &expected, const char *sideName)
{
    // A timed-out wait is reported only after reading what did arrive, so the failure lists the
    // side's lines.
    const bool arrived = waitLines(side, chatId, expected.size());
    const Json lines = linesOf(side, chatId);
    std::string got;
    for (const Json &m : lines)
        got += "\n  " + describeLine(m);
    QVERIFY2(arrived, qPrintable(QString::fromStdString(std::string(sideName) + " holds:" + got)));
    QVERIFY2(lines.size() == expected.size(),
        qPrintable(QString::fromStdString(std::string(sideName) + " holds:" + got)));
    for (std::size_t i = 0; i < expected.size(); ++i) {
        const LineSpec &want = expected[i];
        const Json &m = lines[i];
        const Json payload = payloadOfLine(m);
        const std::string where = std::string(sideName) + " line " + std::to_string(i) + " ("
            + want.key + "):" + got;
        QVERIFY2(payload.is_object(), qPrintable(QString::fromStdString(where)));
        QVERIFY2(payload.value("l10n_key", "") == want.key, qPrintable(QString::fromStdString(where)));
        QCOMPARE(payload.value("plain_text", ""), want.plain);
        QCOMPARE(m.value("sender_id", ""), want.actor);
        const Json &args = payload["args"];
        QVERIFY(args.is_array() && !args.empty());
        QCOMPARE(args[0].value("type", ""), std::string("user"));
        // For an approved join, for example, actor is Ada, first is Dee and other is Bob, so this
        // argument must be Dee.
        QCOMPARE(args[0].value(Json::json_pointer("/meta/user_id"), std::string()),
            want.first.empty() ? want.actor : want.first);
        // With no other, the second argument is left unchecked, as for a removal whose second
        // argument is a toast.
        if (!want.other.empty()) {
            QVERIFY2(args.size() == 2, qPrintable(QString::fromStdString(where)));
            QCOMPARE(args[1].value("type", ""), std::string("user"));
            QCOMPARE(args[1].value(Json::json_pointer("/meta/user_id"), std::string()), want.other);
        }
    }
}

std::string CoreSystemLinesTest::lastMessageOf(PeerProcess *side, const std::string &chatId)
{
    const Json list = side ? side->call(M::Conversations::list)
                           : call(M::Conversations::list.name).value("data", Json::array());
    if (list.is_array())
        for (const Json &c : list)
            if (c.value("chat_id", "") == chatId && c["last_message"].is_string())
                return c["last_message"];
    return {};
}

void CoreSystemLinesTest::groupEventsLeaveOneLineOnEverySide()
{
    const std::string bob = _bob.userIdUtf8();
    const std::string cy = _cy.userIdUtf8();
    const std::string dee = _dee.userIdUtf8();
    // Expected lines per side name; happened appends an event's line to every side that should see
    // it, and check compares a side's whole list so far.
    std::map<std::string, std::vector<LineSpec>> sides;
    const auto happened = [&](const LineSpec &line, std::initializer_list<const char *> who) {
        for (const char *side : who)
            sides[side].push_back(line);
    };
    const auto check = [&](PeerProcess *side, const char *name, const std::string &group) {
        compareLines(side, group, sides[name], name);
    };
    // Counts an answer as success only with code 0; a missing code reads as -1.
    const auto ok = [](const Json &answer) { return answer.value("code", -1) == 0; };

    const std::string group = newGroup("Lines", {&_bob});
    QVERIFY(!group.empty());
    happened({"msgGroupCreated", _me, "", "Ada created the group"}, {"ada", "bob"});
    check(&_bob, "bob", group);

    QVERIFY(ok(call(M::Groups::updateInfo.name, Json {{"local_group_id", group}, {"group_name", "Harbour"}})));
    happened({"msgGroupNameChanged", _me, "", "Ada changed the group name to Harbour"}, {"ada", "bob"});
    QVERIFY(ok(call(M::Groups::updateInfo.name, Json {{"local_group_id", group}, {"description", "Boats"}})));
    happened({"msgGroupDescriptionUpdated", _me, "", "Ada updated the group description"},
        {"ada", "bob"});
    QVERIFY(ok(call(M::Groups::updateInfo.name, Json {{"local_group_id", group}, {"avatar_url", "avatar-2"}})));
    happened({"msgGroupAvatarChanged", _me, "", "Ada changed the group avatar"}, {"ada", "bob"});
    // The same name again changes nothing, and says nothing.
    QVERIFY(ok(call(M::Groups::updateInfo.name, Json {{"local_group_id", group}, {"group_name", "Harbour"}})));
    // After the repeated rename Bob must still hold exactly the four lines so far.
    check(&_bob, "bob", group);

    QVERIFY(ok(call(M::Groups::inviteMember.name,
        Json {{"local_group_id", group}, {"invitee_user_id", cy}})));
    happened({"msgMemberInvited", _me, cy, "Ada invited Cy to the group"}, {"ada", "bob", "cy"});
    // Cy's core takes the group's events only while she is a member, so the next events wait until
    // her invitation line has arrived.
    QVERIFY(waitLines(&_cy, group, 1));

    QVERIFY(ok(call(M::Groups::promoteToAdmin.name, Json {{"local_group_id", group}, {"target_user_id", bob}})));
    happened({"msgAdminPromoted", _me, bob, "Ada promoted Bob to admin"}, {"ada", "bob", "cy"});
    QVERIFY(ok(call(M::Groups::revokeAdmin.name, Json {{"local_group_id", group}, {"target_user_id", bob}})));
    happened({"msgAdminRevoked", _me, bob, "Ada revoked Bob's admin role"}, {"ada", "bob", "cy"});

    // The three settings give three lines in order: 30 is said in seconds, 120 as 2 minutes, and 0
    // turns slow mode off.
    for (const int seconds : {30, 120, 0})
        QVERIFY(ok(call(M::Groups::setSlowMode.name,
            Json {{"local_group_id", group}, {"interval_seconds", seconds}})));
    happened({"msgSlowModeEnabledSeconds", _me, "", "Ada enabled slow mode (30 seconds per message)"},
        {"ada", "bob", "cy"});
    happened({"msgSlowModeEnabledMinutes", _me, "", "Ada enabled slow mode (2 minutes per message)"},
        {"ada", "bob", "cy"});
    happened({"msgSlowModeDisabled", _me, "", "Ada turned off slow mode"}, {"ada", "bob", "cy"});
    check(&_cy, "cy", group);

    // Dee, a friend of nobody, joins through Ada's open link.
    const Json link = call(M::Groups::createInviteLink.name,
        Json {{"local_group_id", group}, {"link_type", "open"}, {"expiry_seconds", 0}});
    QVERIFY(ok(link));
    // The link's answer data is the link text itself, handed to Dee's "apply" command.
    const std::string url = link["data"];
    const Json joined = _dee.run("apply " + url);
    QVERIFY2(joined.value("code", -1) == 0, joined.dump().c_str());
    QCOMPARE(joined["data"].value("status", ""), std::string("joined"));
    // Dee is the actor as the one who joined, and Ada the other user as the link's owner; Dee's
    // list starts with this line.
    happened({"msgMemberJoinedViaLink", dee, _me, "Dee joined via Ada's invite link"},
        {"ada", "bob", "cy", "dee"});
    check(nullptr, "ada", group);

    // A member's core takes what it hears of a group while it is a member: each side has
    // heard everything before its own membership changes.
    check(&_bob, "bob", group);
    check(&_cy, "cy", group);
    check(&_dee, "dee", group);
    // Bob's own core also gets the line of his leaving, and nothing of the group after it.
    QCOMPARE(_bob.runCall(M::Groups::leave, group).value("code", -1), 0);
    happened({"msgGroupMemberLeft", bob, "", "Bob left the group"}, {"ada", "bob", "cy", "dee"});
    check(nullptr, "ada", group);
    // Cy hears of it while she is still a member.
    check(&_cy, "cy", group);

    check(&_dee, "dee", group);
    // Only Cy is removed, without a ban; Bob, gone already, is not told.
    QVERIFY(ok(call(M::Groups::removeMember.name,
        Json {{"local_group_id", group}, {"member_user_ids", {cy}}, {"permanent_ban", false}})));
    // other is empty because the second argument of a removal is a toast, checked on Cy's side
    // below.
    happened({"msgMembersRemoved", _me, "", "Ada removed Cy from the group"}, {"ada", "cy", "dee"});
    // The removed member learns it too.
    check(&_cy, "cy", group);
    // The last line on Cy's side is her removal.
    const Json removedArg = payloadOfLine(linesOf(&_cy, group).back())["args"][1];
    QCOMPARE(removedArg.value("type", ""), std::string("toast"));
    QCOMPARE(removedArg.value("text", ""), std::string("Cy"));
    QCOMPARE(removedArg.value(Json::json_pointer("/meta/toast/title_l10n_key"), std::string()),
        std::string("msgToastRemovedMembersTitle"));
    QCOMPARE(removedArg.value(Json::json_pointer("/meta/toast/content_text"), std::string()),
        std::string("Cy"));

    check(&_dee, "dee", group);
    // Dismiss takes the bare group id as its parameter.
    QVERIFY(ok(call(M::Groups::dismiss.name, group)));
    // Only Ada and Dee are members left; Bob's and Cy's lists stay as they were.
    happened({"msgGroupDisbanded", _me, "", "Ada disbanded the group"}, {"ada", "dee"});

    check(nullptr, "ada", group);
    check(&_bob, "bob", group);
    check(&_cy, "cy", group);
    check(&_dee, "dee", group);
    // The conversation list shows the last line's own text on both sides.
    QCOMPARE(lastMessageOf(nullptr, group), std::string("Ada disbanded the group"));
    QCOMPARE(lastMessageOf(&_dee, group), std::string("Ada disbanded the group"));
    // Bob's list stopped at his own leaving, so that stays his preview.
    QCOMPARE(lastMessageOf(&_bob, group), std::string("Bob left the group"));
}

void CoreSystemLinesTest::invitationTellsOpenMemberScreens()
{
    const std::string group = newGroup("Sheets", {&_bob});
    QVERIFY(!group.empty());
    // Waiting for Bob's creation line first lets the drains below clear the events of the group's
    // creation.
    QVERIFY(waitLines(&_bob, group, 1));
    // Both event streams are emptied so the waits below can be met only by events of the
    // invitation.
    _events.drain();
    _bob.run("drain");
    QCOMPARE(call(M::Groups::inviteMember.name,
                 Json {{"local_group_id", group}, {"invitee_user_id", _cy.userIdUtf8()}})
                 .value("code", -1),
        0);
    // The inviter's open member sheet and settings, and the other members', reload.
    QCOMPARE(_events.waitForEvent("groupMemberLoadFromDB", 3000).value_or(""), group);
    // Bob's core reports the same reload event, with the group id as payload.
    const Json bobHeard = _bob.run("wait groupMemberLoadFromDB 5000");
    QVERIFY2(bobHeard.value("payload", Json()) == Json(group), bobHeard.dump().c_str());
    // The invitee's line reaches an open conversation as a new message.
    const Json pushed = _cy.waitForMessage(
        [&](const Json &m) {
            return m.value("chat_id", "") == group && m.value("content_type", "") == "system";
        },
        5000);
    QVERIFY2(!pushed.contains("error"), pushed.dump().c_str());
}

void CoreSystemLinesTest::approvedJoinLeavesOneLineOnEverySide()
{
    const std::string bob = _bob.userIdUtf8();
    const std::string dee = _dee.userIdUtf8();
    const std::string group = newGroup("Gate", {&_bob});
    QVERIFY(!group.empty());
    // Bob is made an admin first, so that he may create the group's invite link.
    QCOMPARE(call(M::Groups::promoteToAdmin.name, Json {{"local_group_id", group}, {"target_user_id", bob}})
                 .value("code", -1),
        0);
    std::vector<LineSpec> before {{"msgGroupCreated", _me, "", "Ada created the group"},
        {"msgAdminPromoted", _me, bob, "Ada promoted Bob to admin"}};
    compareLines(&_bob, group, before, "bob");

    // Bob's link needs approval; Dee applies through it and Ada lets her in.
    const Json url = _bob.call(M::Groups::createInviteLink,
        Json {{"local_group_id", group}, {"link_type", "approval"}, {"expiry_seconds", 0}});
    QVERIFY2(url.is_string(), url.dump().c_str());
    const Json applied = _dee.run("apply " + url.get<std::string>());
    QVERIFY2(applied.value("code", -1) == 0, applied.dump().c_str());
    // An approval link leaves Dee's request pending instead of letting her in.
    QCOMPARE(applied["data"].value("status", ""), std::string("pending"));
    // Nothing is said while the request waits.
    compareLines(nullptr, group, before, "ada");
    // Ada sees exactly one pending request, whose id the approval names.
    const Json requests = call(M::Groups::pendingJoinRequests.name, Json {{"local_group_id", group}});
    QVERIFY2(requests["data"].size() == 1, requests.dump().c_str());
    // Drained so the waits after the approval see only its events.
    _events.drain();
    _dee.run("drain");
    QCOMPARE(call(M::Groups::approveJoinRequest.name,
                 Json {{"local_group_id", group}, {"request_id", requests["data"][0]["id"]}})
                 .value("code", -1),
        0);
    // Ada approved; the line names Dee, who joined, and Bob, whose link she came by.
    const LineSpec joined {"msgMemberJoinedViaLink", _me, bob, "Dee joined via Bob's invite link", dee};
    std::vector<LineSpec> after = before;
    after.push_back(joined);
    compareLines(nullptr, group, after, "ada");
    compareLines(&_bob, group, after, "bob");
    // Dee holds only the join line: none of the group's earlier lines reach her.
    compareLines(&_dee, group, {joined}, "dee");
    // The same client_message_id on all three sides shows one line spread to each, not one written
    // per side.
    const Json adaLine = linesOf(nullptr, group).back();
    QCOMPARE(linesOf(&_bob, group).back().value("client_message_id", ""),
        adaLine.value("client_message_id", ""));
    QCOMPARE(linesOf(&_dee, group).back().value("client_message_id", ""),
        adaLine.value("client_message_id", ""));
    // Open screens follow on both sides of the approval.
    QCOMPARE(_events.waitForEvent("groupMemberLoadFromDB", 3000).value_or(""), group);
    const Json deeHeard = _dee.run("wait groupMemberLoadFromDB 5000");
    QVERIFY2(deeHeard.value("payload", Json()) == Json(group), deeHeard.dump().c_str());
    const Json pushed = _dee.waitForMessage(
        [&](const Json &m) {
            return m.value("chat_id", "") == group && m.value("content_type", "") == "system";
        },
        5000);
    QVERIFY2(!pushed.contains("error"), pushed.dump().c_str());
    // Once: nothing more arrives later.
    QCOMPARE(lastMessageOf(&_dee, group), std::string("Dee joined via Bob's invite link"));
    compareLines(&_bob, group, after, "bob");
}

void CoreSystemLinesTest::acceptedFriendRequestLeavesALineOnBothSides()
{
    // Eve's peer command sends Ada a friend request with the text "hello".
    const Json sent = _eve.run("add " + _me + " hello");
    QCOMPARE(sent.value("code", -1), 0);
    // Waits until Ada's list of friend requests mentions Eve's id anywhere in its JSON.
    QVERIFY(QTest::qWaitFor(
        [&] {
            return call(M::Contacts::friendRequests.name).dump().find(_eve.userIdUtf8())
                != std::string::npos;
        },
        5000));
    QCOMPARE(call(M::Contacts::acceptFriend.name, _eve.userIdUtf8()).value("code", -1), 0);
    const std::vector<LineSpec> expected {
        {"msgFriendRequestAccepted", _me, _eve.userIdUtf8(), "Ada accepted Eve's friend request"}};
    // Each side holds the line in its direct chat, keyed by the other user's id: Eve's id on Ada's
    // side, Ada's on Eve's.
    compareLines(nullptr, _eve.userIdUtf8(), expected, "ada");
    compareLines(&_eve, _me, expected, "eve");
    // One event, one line: the same message on both sides.
    QVERIFY(linesOf(nullptr, _eve.userIdUtf8())[0]["client_message_id"]
        == linesOf(&_eve, _me)[0]["client_message_id"]);
}

void CoreSystemLinesTest::recalledMessageShowsAsTheRecallInTheList()
{
    const std::string bob = _bob.userIdUtf8();
    const Json sent = call(M::Chat::sendText.name,
        Json {{"chat_id", bob}, {"conv_type", "P"}, {"content_type", "text"},
            {"text", "a secret to take back"}});
    QCOMPARE(sent.value("code", -1), 0);
    const std::string cmid = sent["data"]["client_message_id"];
    // Bob must have received the message before it is recalled.
    QVERIFY(!_bob.waitForMessage(cmid, 5000).contains("error"));
    QCOMPARE(call(M::Chat::recall.name, Json {{"chat_id", bob}, {"client_message_id", cmid}})
                 .value("code", -1),
        0);
    // Ada's own preview speaks of her in the second person, while Bob's names her.
    QCOMPARE(lastMessageOf(nullptr, bob), std::string("you recalled a message"));
    QVERIFY(QTest::qWaitFor([&] { return lastMessageOf(&_bob, _me) == "Ada recalled a message"; },
        5000));
}

void CoreSystemLinesTest::callLineShowsItsOwnTextInTheList()
{
    const std::string bob = _bob.userIdUtf8();
    // The line is of a call Ada signalled.
    QCOMPARE(call(M::Calls::signal.name,
                 Json {{"type", "offer"}, {"call_id", "c-list"}, {"caller_id", ""},
                     {"callee_id", bob}, {"payload", "v=0"}, {"media_type", "video"}})
                 .value("code", -1),
        0);
    // A started video call in Bob's chat; both previews must read as that line's English text.
    QCOMPARE(call(M::Calls::systemMessage.name,
                 Json {{"chat_id", bob}, {"type", "started"}, {"media_type", "video"}})
                 .value("code", -1),
        0);
    QCOMPARE(lastMessageOf(nullptr, bob), std::string("Ada started a video call"));
    QVERIFY(QTest::qWaitFor(
        [&] { return lastMessageOf(&_bob, _me) == "Ada started a video call"; }, 5000));
}

// The list's preview of a line and the notification of a line received are in the client's
// language, as the conversation shows the line (the stored line keeps its English text).
void CoreSystemLinesTest::linesSpeakTheClientsLanguageInTheListAndNotifications()
{
    const std::string group = newGroup("Kaiwa", {&_bob});
    QVERIFY(!group.empty());
    // Sets the client's language in the public key-value store, or deletes the key for an empty
    // code, and returns the call's code.
    const auto language = [&](const std::string &code) {
        const Json set = code.empty()
            ? call(M::PublicKv::del.name, Json {{"key", "language"}})
            : call(M::PublicKv::set.name,
                Json {{"key", "language"}, {"value", code}, {"ttl_seconds", 0}});
        return set.value("code", -1);
    };
    // Resets to the default language even when a check below fails and leaves the test early.
    const auto restore = qScopeGuard([&] { language(""); });
    QCOMPARE(language("ja"), 0);
    // The group's only line is still its creation, shown in Japanese and then in Traditional
    // Chinese.
    QCOMPARE(lastMessageOf(nullptr, group), std::string("Adaがグループを作成しました"));
    QCOMPARE(language("zh_TW"), 0);
    QCOMPARE(lastMessageOf(nullptr, group), std::string("Ada 建立了群組"));
    QCOMPARE(language("ja"), 0);
    // Drained so that only notifications pushed after Bob leaves are read.
    _events.drain();
    QCOMPARE(_bob.runCall(M::Groups::leave, group).value("code", -1), 0);
    QDeadlineTimer deadline(5000);
    std::optional<Json> notice;
    // notificationPush events for other chats are skipped until one for this group arrives or the
    // five seconds run out.
    while (!notice && !deadline.hasExpired()) {
        const std::optional<std::string> pushed
            = _events.waitForEvent("notificationPush", int(deadline.remainingTime()));
        if (!pushed)
            break;
        const Json n = Json::parse(*pushed);
        if (n.value("chat_id", "") == group)
            notice = n;
    }
    QVERIFY(notice);
    QCOMPARE((*notice)["body"].get<std::string>(), std::string("Bobがグループを退出しました"));
    QCOMPARE(lastMessageOf(nullptr, group), std::string("Bobがグループを退出しました"));
    // Deleting the key brings the preview back to the stored English text.
    QCOMPARE(language(""), 0);
    QCOMPARE(lastMessageOf(nullptr, group), std::string("Bob left the group"));
}

void CoreSystemLinesTest::quickSendsIntoASlowGroupAllSettleSent()
{
    const std::string group = newGroup("Quick", {&_bob});
    QVERIFY(!group.empty());
    // Slow mode is on at 30 seconds before any of the sends.
    QCOMPARE(call(M::Groups::setSlowMode.name, Json {{"local_group_id", group}, {"interval_seconds", 30}})
                 .value("code", -1),
        0);
    _events.drain();
    // The owner is not held back: both go at once, one right after the other.
    std::set<std::string> requests;
    // callAsync returns at once with a request id; the answers come back as apiResponse events.
    for (const char *text : {"first", "second", "third"})
        requests.insert(CoreLibrary::get().callAsync(M::Chat::sendText.name,
            Json {{"chat_id", group}, {"conv_type", "G"}, {"content_type", "text"}, {"text", text}}
                .dump()));
    // Every copy of the sends pushed until each was answered and its receipt came back: the
    // last one pushed of each is what the client is left showing.
    std::map<std::string, Json> last;
    std::set<std::string> delivered;
    std::size_t answered = 0;
    QDeadlineTimer deadline(10000);
    // Reads until every request is answered and every message has a receipt, or ten seconds pass.
    while (!deadline.hasExpired() && (answered < requests.size() || delivered.size() < requests.size())) {
        EventClient::Frame frame;
        // A read that yields no frame ends the loop; the checks below then report what is missing.
        if (_events.read(frame, int(deadline.remainingTime())) != EventClient::Read::Frame)
            break;
        if (frame.name() == "apiResponse") {
            const Json response = Json::parse(frame.payload());
            // Only answers to these three requests count.
            if (requests.count(response.value("request_id", "")))
                ++answered;
        } else if (frame.name() == "chatMessageNew") {
            // A chatMessageNew payload is an array; only Ada's own text messages in this group are
            // kept.
            for (const Json &m : Json::parse(frame.payload())) {
                if (m.value("chat_id", "") != group || m.value("sender_id", "") != _me
                    || m.value("content_type", "") != "text")
                    continue;
                // Later copies of a message replace earlier ones, so last holds each message's
                // final state.
                last[m["client_message_id"]] = m;
                // A positive delivered_at marks a receipt.
                if (m.value("delivered_at", std::int64_t(0)) > 0)
                    delivered.insert(m["client_message_id"]);
            }
        }
    }
    std::string seen;
    for (const auto &[cmid, m] : last)
        seen += "\n" + m.dump();
    QCOMPARE(answered, requests.size());
    QVERIFY2(delivered.size() == requests.size(), seen.c_str());
    // Each message's last copy must show status "sent".
    for (const auto &[cmid, m] : last)
        QVERIFY2(m.value("status", "") == "sent", m.dump().c_str());
}

void CoreSystemLinesTest::largeMemberMapIsServedOnTheAsynchronousLane()
{
    const std::string group = newGroup("Crowd", {&_bob});
    QVERIFY(!group.empty());
    // 2,500 more members, with names and avatars as long as people give them.
    QVERIFY(execSql(_root.filePath("net/network.db").toStdString(), crowdSql(group, 2500)));

    // Whole, on the asynchronous lane, it cannot fit one frame: the answer says so.
    const std::string whole
        = CoreLibrary::get().callAsync(M::Groups::joinedMemberMap.name, group);
    // The whole-map answer must carry a nonzero code and a message mentioning that it is too
    // large.
    const std::optional<Json> tooLarge = _events.waitForResponse(whole, 5000);
    QVERIFY(tooLarge);
    QVERIFY((*tooLarge)["result"].value("code", 0) != 0);
    QVERIFY((*tooLarge)["result"].value("message", "").find("too large") != std::string::npos);

    // In pages, every member arrives once, each page in a frame of its own.
    std::set<std::string> members;
    // Pages start at offset 0 and ask for at most 1000 members each.
    std::int64_t offset = 0;
    int pages = 0;
    for (;;) {
        const std::string request = CoreLibrary::get().callAsync(
            M::Groups::joinedMemberMap.name,
            Json {{"local_group_id", group}, {"offset", offset}, {"limit", 1000}}.dump());
        const std::optional<Json> answer = _events.waitForResponse(request, 5000);
        QVERIFY(answer);
        const Json &result = (*answer)["result"];
        QVERIFY2(result.value("code", -1) == 0, result.dump().substr(0, 300).c_str());
        // Every page reports the same total: 2502, the 2500 added members plus Ada and Bob.
        QCOMPARE(result["data"].value("total", 0), 2502);
        // Members come as an object keyed by user id; each key must match its member's user_id and
        // must not have been seen on an earlier page.
        for (const auto &[id, member] : result["data"]["members"].items()) {
            QCOMPARE(member.value("user_id", ""), id);
            QVERIFY2(members.insert(id).second, id.c_str());
        }
        ++pages;
        // Stops endless paging after 100 pages.
        QVERIFY(pages < 100);
        // A page without next_offset is the last.
        if (!result["data"].contains("next_offset"))
            break;
        // Each next offset must move forward, or the loop would repeat a page.
        QVERIFY(result["data"]["next_offset"].get<std::int64_t>() > offset);
        offset = result["data"]["next_offset"];
    }
    QCOMPARE(members.size(), std::size_t(2502));
    QVERIFY(members.count(_me) && members.count(_bob.userIdUtf8()));
    // More than one page shows the map was split.
    QVERIFY(pages > 1);

    // On the synchronous lane the map comes whole.
    const Json sync = call(M::Groups::joinedMemberMap.name, group);
    QCOMPARE(sync.value("code", -1), 0);
    // data here is the member map itself, with all 2502 entries.
    QCOMPARE(sync["data"].size(), std::size_t(2502));
}

QUILLMERE_TEST(CoreSystemLinesTest)
#include "tst_core_system_lines.moc"
