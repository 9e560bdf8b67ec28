// Two cores on one network directory: this process (through dlopen) and a quillmere-peer
// process. Friend requests, messages, blocking, groups, conversations, the app-config file, and
// the refusals of each family.

#include <chrono>
#include <csignal>
#include <cstdio>
#include <fstream>

#include <sqlite3.h>

#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

#include "TestRegistry.h"
#include "CoreLibrary.h"
#include "OwnAccount.h"
#include "JsonCompare.h"
#include "PeerProcess.h"

// Tests the core loaded in this process against a peer core in a separate process, both using one
// network directory under _root. QTest runs the private slots in the order they are declared, and
// all of them share the same two accounts. Later tests therefore depend on earlier ones: the
// friendship made in friendRequestComesBackAccepted, the peer's nickname changes, and messages
// already sent.
class CoreNetworkTest : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();

    void registrationPublishesTheUser();
    void badParametersAreRefused_data();
    void badParametersAreRefused();
    void rejectedRequestAndChangedProfile();
    void friendRequestComesBackAccepted();
    void messageArrivesWithinASecond();
    void notificationSpeaksTheClientsLanguage_data();
    void notificationSpeaksTheClientsLanguage();
    void sentMessageIsPushedToTheSender();
    void conversationRemovalKeepsHistory();
    void draftAndUnreadAreKept();
    void searchFindsMessagesByKeyword();
    void remarkNamesTheConversation();
    void blockedUsersMessagesDoNotArrive();
    void groupWithMemberShowsUpOnTheMembersSide();
    void appConfigFollowsTheFile();
    void receivedVideoThumbnailIsRecorded_data();
    void receivedVideoThumbnailIsRecorded();
    void failedPostStaysFailedAndIsResentOnce();
    void sendCutShortAfterItsPostEndsSent_data();
    void sendCutShortAfterItsPostEndsSent();
    // Last: it wipes this side's account.
    void localWipeLeavesTheNetworkWhole();

private:
    // The process-wide core that initTestCase loaded; every call below goes through it.
    CoreLibrary &core() { return CoreLibrary::get(); }
    // Calls a core method with a raw params text, empty when omitted, and returns the parsed
    // answer. Its "code" is 0 on success and 400 for refused parameters in the tests below.
    Json call(const std::string &method, const std::string &params = {})
    {
        return core().call(method, params);
    }
    // The next event of that name within the time (others are skipped); its payload text.
    std::optional<std::string> waitEvent(const std::string &name, int timeoutMs);
    // Skips the events received so far.
    void drainEvents();
    // The current conversation list, read from the "data" field of the answer.
    Json conversations() { return call(M::Conversations::list.name)["data"]; }

    // Holds the network directory "net", the peer's home "peer" and the files the tests write.
    // QTemporaryDir removes it along with the test object.
    QTemporaryDir _root;
    // Event stream of the core in this process; waitEvent and drainEvents read from it.
    EventClient _events;
    // The peer core's process. run sends it text commands, and runCall sends it method calls.
    PeerProcess _peer;
    // This account's user identifier, set by startOwnAccount.
    std::string _me;
    // Path of the shared network directory; the core reports its node as "local:" followed by this
    // path.
    std::string _network;
};

// Delegates to EventClient::waitForEvent, which returns nothing when no event of that name arrives
// in time.
std::optional<std::string> CoreNetworkTest::waitEvent(const std::string &name, int timeoutMs)
{
    return _events.waitForEvent(name, timeoutMs);
}

void CoreNetworkTest::drainEvents()
{
    _events.drain();
}

// The order is required: the library must load before this side's account starts (load returns an
// error text, empty on success). Both cores then get the same directory "net" under _root, and the
// peer gets its own home beside it. A failure here leaves every later test without a working pair.
void CoreNetworkTest::initTestCase()
{
    QVERIFY(CoreLibrary::load().empty());
    QVERIFY(_root.isValid());
    const QString network = _root.filePath("net");
    _network = network.toStdString();
    _me = startOwnAccount(_root, _events, "Ada");
    QVERIFY(!_me.empty());
    QVERIFY(_peer.start(_root.filePath("peer"), network, "Bob"));
}

// This test must run first after initTestCase, while the first wsConnectStatus event from the
// start is still unread.
void CoreNetworkTest::registrationPublishesTheUser()
{
    // The poller reports its link to the network directory once it read the mailbox.
    const auto link = waitEvent("wsConnectStatus", 2000);
    QVERIFY(link.has_value());
    // Status 2 and the node "local:<network dir>" must agree between the event and the two query
    // methods.
    JSON_COMPARE(
        Json::parse(*link), (Json {{"status", 2}, {"errMsg", ""}, {"node", "local:" + _network}}));
    JSON_COMPARE(call(M::System::connectionStatus.name)["data"], 2);
    JSON_COMPARE(call(M::System::connectedNode.name)["data"], "local:" + _network);

    // The peer finds us in the directory, by identifier and by nickname.
    const Json byId = _peer.runCall(M::Contacts::search, _me);
    JSON_COMPARE(byId["data"]["users"][0]["user_id"], _me);
    JSON_COMPARE(byId["data"]["users"][0]["address"], "");
    // "ad" finds an account whose nickname starts with a capital A only if the search ignores
    // case.
    const Json byName = _peer.runCall(M::Contacts::search, "ad");
    QVERIFY(byName["data"]["users"].size() >= 1);
    // A LIKE wildcard in the search text matches only itself.
    JSON_COMPARE(_peer.runCall(M::Contacts::search, "%")["data"]["users"].size(), 0);
    // This side can look up the peer too, passing the peer's id as params.
    const Json user = call(M::Contacts::userInfo.name, _peer.userIdUtf8());
    JSON_COMPARE(user["data"]["nickname"], "Bob");
}

// Each row names a method and a raw params text that must be refused. unknown is an identifier
// that no account in this run has.
void CoreNetworkTest::badParametersAreRefused_data()
{
    QTest::addColumn<QString>("method");
    QTest::addColumn<QString>("params");
    const QString unknown = "4Unknown1111111111111111111111111111111111";
    // A JSON array stands where an object is expected.
    QTest::newRow("text not an object") << M::Chat::sendText.name
                                        << "[1]";
    // Every field but chat_id is present, so only its absence is tested.
    QTest::newRow("text missing chat") << M::Chat::sendText.name
                                       << R"({"text":"x","content_type":"text","conv_type":"P"})";
    // conv_type Q is neither "P" nor "G", the two kinds the other tests send to.
    QTest::newRow("text bad conv type")
        << M::Chat::sendText.name
        << QString(R"({"text":"x","content_type":"text","chat_id":"%1","conv_type":"Q"})")
               .arg(unknown);
    QTest::newRow("text to unknown user")
        << M::Chat::sendText.name
        << QString(R"({"text":"x","content_type":"text","chat_id":"%1","conv_type":"P"})")
               .arg(unknown);
    QTest::newRow("text too long")
        << M::Chat::sendText.name
        << QString(R"({"text":"%1","content_type":"text","chat_id":"x","conv_type":"P"})")
               .arg(QString(40000, 'a'));
    QTest::newRow("contact without user")
        << M::Chat::sendText.name
        << R"({"text":"c","content_type":"contact","chat_id":"x",)"
           R"("conv_type":"P","contact":{}})";
    QTest::newRow("group not a member")
        << M::Chat::sendText.name
        << R"({"text":"x","content_type":"text","chat_id":"gnope","conv_type":"G"})";
    // The list takes no params, so even an empty object is refused.
    QTest::newRow("conversations with params") << M::Conversations::list.name
                                               << "{}";
    QTest::newRow("remove unknown conversation") << M::Conversations::remove.name << unknown;
    QTest::newRow("remove empty id") << M::Conversations::remove.name
                                     << "";
    QTest::newRow("add friend unknown")
        << M::Contacts::addFriend.name << QString(R"({"chat_id":"%1","message":""})").arg(unknown);
    QTest::newRow("accept without request") << M::Contacts::acceptFriend.name << unknown;
    QTest::newRow("ignore without request")
        << M::Contacts::ignoreFriend.name << QString(R"({"request_message_id":"%1"})").arg(unknown);
    QTest::newRow("delete without request")
        << M::Contacts::deleteFriendRequest.name << QString(R"({"request_message_id":"%1"})").arg(unknown);
    // A limit of 0 and, in the next row, an offset of -1 fall outside what the paged list takes.
    QTest::newRow("friends bad limit") << M::Contacts::friendsPaged.name
                                       << R"({"offset":0,"limit":0,"query":""})";
    QTest::newRow("friends negative offset") << M::Contacts::friendsPaged.name
                                             << R"({"offset":-1,"limit":10,"query":""})";
    QTest::newRow("simple infos not an array") << M::Contacts::userSimpleInfos.name
                                               << R"({"a":1})";
    QTest::newRow("simple infos not texts") << M::Contacts::userSimpleInfos.name
                                            << "[1]";
    QTest::newRow("user info unknown") << M::Contacts::userInfo.name << unknown;
    // Status 1 is what relationshipStatus reports for friends after an accepted request; here it
    // is asked for an unknown user.
    QTest::newRow("relationship 1") << M::Contacts::changeRelationshipStatus.name
                                    << QString(R"({"user_id":"%1","status":1})").arg(unknown);
    // A name made only of spaces counts as no name.
    QTest::newRow("group without name") << M::Groups::create.name
                                        << R"({"group_name":"  ","invited_members":[]})";
    QTest::newRow("group unknown member")
        << M::Groups::create.name
        << QString(R"({"group_name":"g","invited_members":["%1"]})").arg(unknown);
    QTest::newRow("invite unknown group") << M::Groups::inviteMember.name
                                          << R"({"local_group_id":"gx","invitee_user_id":"u"})";
    QTest::newRow("delete unknown application") << M::Groups::deleteMyApplication.name
                                                << R"({"local_group_id":"gx"})";
    // The flag is the string "yes" where a boolean is expected, as the true and false values in
    // groupWithMemberShowsUpOnTheMembersSide show.
    QTest::newRow("select data bad flag") << M::Groups::contactSelectData.name
                                          << R"({"include_groups":"yes"})";
    QTest::newRow("search limit") << M::Conversations::search.name
                                  << R"({"keyword":"a","limit":0,"offset":0})";
    QTest::newRow("profile without nickname") << M::Account::updateMyProfile.name
                                              << R"({"nickname":""})";
    QTest::newRow("draft unknown chat") << M::Conversations::updateDraft.name
                                        << R"({"chat_id":"nope","draft":"x"})";
}

// A refusal must answer code 400 with a non-empty message. The number of conversations must also
// be the same before and after, so no refused call creates or removes one.
void CoreNetworkTest::badParametersAreRefused()
{
    QFETCH(QString, method);
    QFETCH(QString, params);
    const int conversations = int(call(M::Conversations::list.name)["data"].size());
    const Json answer = call(method.toStdString(), params.toStdString());
    JSON_COMPARE(answer["code"], 400);
    QVERIFY(!answer["message"].get<std::string>().empty());
    // Nothing stored is lost or added by a refusal.
    QCOMPARE(int(call(M::Conversations::list.name)["data"].size()), conversations);
}

// The peer asks for friendship and this side refuses. The request event carries the peer's id, the
// peer hears back through its own friendRequest event carrying this side's id, and the request is
// kept with status rejected. The second half checks that a non-friend's rename is learned only by
// asking with checkUserUpdated.
void CoreNetworkTest::rejectedRequestAndChangedProfile()
{
    drainEvents();
    JSON_COMPARE(_peer.run("add " + _me + " hello there")["code"], 0);
    const auto arrived = waitEvent("friendRequest", 3000);
    QVERIFY(arrived.has_value());
    QCOMPARE(*arrived, _peer.userIdUtf8());
    JSON_COMPARE(call(M::Contacts::hasUnreadFriendRequests.name)["data"], true);
    // Clears the peer's earlier events, so the wait below can only match the event the rejection
    // causes.
    _peer.run("drain");
    JSON_COMPARE(call(M::Contacts::rejectFriend.name, _peer.userIdUtf8())["code"], 0);
    const Json theirs = _peer.run("wait friendRequest 3000");
    JSON_COMPARE(theirs["payload"], _me);
    const Json mine = call(M::Contacts::friendRequests.name);
    JSON_COMPARE(mine["data"][0]["chat_id"], _peer.userIdUtf8());
    JSON_COMPARE(mine["data"][0]["status"], "rejected");
    // After the rejection and the listing above, no request is left unread.
    JSON_COMPARE(call(M::Contacts::hasUnreadFriendRequests.name)["data"], false);
    // Only a pending request can be rejected.
    JSON_COMPARE(call(M::Contacts::rejectFriend.name, _peer.userIdUtf8())["code"], 400);
    // 0 means no relationship; a rejected request leaves none.
    JSON_COMPARE(call(M::Contacts::relationshipStatus.name, _peer.userIdUtf8())["data"], 0);

    // A profile change of someone who is not a friend is found by asking.
    JSON_COMPARE(_peer.run("nickname Bobby")["code"], 0);
    // Drains after the rename, so the waits below see only the events the checkUserUpdated call
    // causes.
    drainEvents();
    // checkUserUpdated takes an object holding an array of user ids; the last call of this block
    // passes a string instead and is refused.
    const std::string ask = Json {{"user_ids", Json::array({_peer.userIdUtf8()})}}.dump();
    JSON_COMPARE(call(M::Contacts::checkUserUpdated.name, ask)["code"], 0);
    const auto reload = waitEvent("userReloadUserInfo", 1000);
    QVERIFY(reload.has_value());
    QCOMPARE(*reload, _peer.userIdUtf8());
    // The lists that show the name hear of it.
    const auto renamed = waitEvent("conversationUpdate", 1000);
    QVERIFY(renamed.has_value());
    QCOMPARE(*renamed, _peer.userIdUtf8());
    JSON_COMPARE(call(M::Contacts::displayName.name, _peer.userIdUtf8())["data"], "Bobby");
    // The peer takes its first nickname back, so later tests see it again, and asking once more
    // brings the name back here.
    JSON_COMPARE(_peer.run("nickname Bob")["code"], 0);
    JSON_COMPARE(call(M::Contacts::checkUserUpdated.name, ask)["code"], 0);
    JSON_COMPARE(call(M::Contacts::displayName.name, _peer.userIdUtf8())["data"], "Bob");
    JSON_COMPARE(call(M::Contacts::checkUserUpdated.name, R"({"user_ids":"x"})")["code"], 400);

    // Nothing here burns yet; the sweep answers how many it removed.
    JSON_COMPARE(call(M::Chat::burnCleanup.name)["data"], (Json {{"removed", 0}}));
    JSON_COMPARE(call(M::Chat::burnCleanup.name, "x")["code"], 400);
    _peer.run("drain");
}

// This side sends a request and gives the peer a remark before it is accepted. The peer lists the
// pending request with its text and accepts it, and this side's toast names the accepter by that
// remark. The remark is then cleared, so later display names fall back to the nickname.
void CoreNetworkTest::friendRequestComesBackAccepted()
{
    drainEvents();
    const Json sent = call(
        M::Contacts::addFriend.name, Json {{"chat_id", _peer.userIdUtf8()}, {"message", "hi Bob"}}.dump());
    JSON_COMPARE(sent["code"], 0);
    JSON_COMPARE(
        call(M::Contacts::setRemark.name,
            Json {{"user_id", _peer.userIdUtf8()}, {"remark", "Bobby (climbing)"}}.dump())["code"],
        0);
    // The peer command waits up to 5000 ms for the request, and its payload must be this side's
    // id.
    const Json arrived = _peer.run("wait friendRequest 5000");
    JSON_COMPARE(arrived["payload"], _me);
    const Json requests = _peer.runCall(M::Contacts::friendRequests);
    JSON_COMPARE(requests["data"][0]["chat_id"], _me);
    JSON_COMPARE(requests["data"][0]["sender_id"], _me);
    JSON_COMPARE(requests["data"][0]["status"], "pending");
    JSON_COMPARE(requests["data"][0]["message"], "hi Bob");
    // Listing marks them seen.
    JSON_COMPARE(_peer.runCall(M::Contacts::hasUnreadFriendRequests)["data"], false);

    // The accept command answers with one result per accepted request; code 0 in the first means
    // it went through.
    const Json accepted = _peer.run("accept " + _me);
    JSON_COMPARE(accepted["accepted"][0]["result"]["code"], 0);
    // The toast text: the accepter by the name the user gave them (the client said nothing of
    // its language, so English).
    const auto payload = waitEvent("friendRequestAccept", 3000);
    QVERIFY(payload.has_value());
    QCOMPARE(*payload, std::string("Bobby (climbing) accepted your friend request"));
    QVERIFY(waitEvent("friendContactsUpdate", 1000).has_value());

    // 1 is the relationship of friends.
    JSON_COMPARE(call(M::Contacts::relationshipStatus.name, _peer.userIdUtf8())["data"], 1);
    const Json friends
        = call(M::Contacts::friendsPaged.name, R"({"offset":0,"limit":500,"query":""})");
    JSON_COMPARE(friends["data"].size(), 1);
    JSON_COMPARE(friends["data"][0]["user_id"], _peer.userIdUtf8());
    JSON_COMPARE(friends["data"][0]["nickname"], "Bob");
    // An empty remark removes it; messageArrivesWithinASecond expects the plain nickname as the
    // display name.
    JSON_COMPARE(call(M::Contacts::setRemark.name,
                     Json {{"user_id", _peer.userIdUtf8()}, {"remark", ""}}.dump())["code"],
        0);
    // The query filters friends by name: "bo" matches the peer's nickname, and "zz" matches
    // nobody.
    JSON_COMPARE(
        call(M::Contacts::friendsPaged.name, R"({"offset":0,"limit":500,"query":"bo"})")["data"]
            .size(),
        1);
    JSON_COMPARE(
        call(M::Contacts::friendsPaged.name, R"({"offset":0,"limit":500,"query":"zz"})")["data"]
            .size(),
        0);
    // Accepting twice is refused: the request is no longer pending.
    JSON_COMPARE(_peer.runCall(M::Contacts::acceptFriend, _me)["code"], 400);
}

// The peer sends a private message, and this side must push it within 1000 ms. Because waitEvent
// skips events of other names, the waits here expect chatMessageNew, then conversationUpdate, then
// notificationPush, in that order.
void CoreNetworkTest::messageArrivesWithinASecond()
{
    drainEvents();
    const Json sent = _peer.run("send " + _me + " hello Ada");
    JSON_COMPARE(sent["code"], 0);
    const auto payload = waitEvent("chatMessageNew", 1000);
    QVERIFY(payload.has_value());
    // The payload is a JSON array of messages. Each message's content is itself JSON text, which
    // is parsed again to reach the text.
    const Json list = Json::parse(*payload);
    QVERIFY(list.is_array() && list.size() == 1);
    JSON_COMPARE(list[0]["chat_id"], _peer.userIdUtf8());
    JSON_COMPARE(list[0]["sender_id"], _peer.userIdUtf8());
    JSON_COMPARE(list[0]["chat_type"], "P");
    JSON_COMPARE(Json::parse(list[0]["content"].get<std::string>())["text"], "hello Ada");
    QVERIFY(waitEvent("conversationUpdate", 1000).has_value());
    // The notification the client shows while it is in the background.
    const auto notice = waitEvent("notificationPush", 1000);
    QVERIFY(notice.has_value());
    JSON_COMPARE(Json::parse(*notice),
        (Json {{"title", "Bob"}, {"body", "hello Ada"}, {"chat_id", _peer.userIdUtf8()},
            {"chat_type", "P"}}));

    // The conversation list shows the peer first, named by nickname because the remark was
    // cleared, with the message as last_message.
    const Json conversations = call(M::Conversations::list.name);
    const Json c = conversations["data"][0];
    JSON_COMPARE(c["chat_id"], _peer.userIdUtf8());
    JSON_COMPARE(c["display_name"], "Bob");
    JSON_COMPARE(c["last_message"], "hello Ada");
    QVERIFY(c["unread_count"].get<int>() >= 1);
    JSON_COMPARE(call(M::Conversations::hasUnread.name)["data"], true);
    // Reads up to 50 messages of the peer's chat; the first must carry the same client_message_id
    // as the pushed message.
    const Json history
        = call(M::History::page.name, Json {{"chat_id", _peer.userIdUtf8()}, {"limit", 50}}.dump());
    JSON_COMPARE(history["data"][0]["client_message_id"], list[0]["client_message_id"]);
}

// The notification of a message without text names its kind in the language the client shows:
// its own setting first, else the system language it reported, else English. So does the
// conversation list for it as the last message.
void CoreNetworkTest::notificationSpeaksTheClientsLanguage_data()
{
    QTest::addColumn<QString>("systemLanguage");
    QTest::addColumn<QString>("setting");
    QTest::addColumn<QString>("body");
    const char *cases[][4] = {
        // name, system language, the client's own setting, body
        {"nothing said", "", "", "[File]"},
        {"simplified Chinese", "zh-Hans-CN", "", "[文件]"},
        {"Chinese of Taiwan", "zh-Hant-TW", "", "[檔案]"},
        {"Chinese of Hong Kong", "zh-HK", "", "[文件]"},
        {"Latin-American Spanish", "es-419", "", "[Archivo]"},
        {"POSIX name", "ja_JP.UTF-8", "", "[ファイル]"},
        {"Korean", "ko-KR", "", "[파일]"},
        {"unsupported language", "fr-FR", "", "[File]"},
        {"setting wins", "en-US", "ko", "[파일]"},
        {"setting of Taiwan", "ja-JP", "zh_TW", "[檔案]"},
        {"setting back to English", "ja-JP", "en", "[File]"},
    };
    // The texts go through fromUtf8 because the expected bodies hold non-ASCII characters written
    // in UTF-8.
    for (const auto &c : cases)
        QTest::newRow(c[0]) << QString::fromUtf8(c[1]) << QString::fromUtf8(c[2])
                            << QString::fromUtf8(c[3]);
}

// Each row reports a system language through setClientMeta and sets or removes the client's own
// "language" key. The peer then sends a file, and the notification body and the conversation's
// last_message are checked against the row's expected text.
void CoreNetworkTest::notificationSpeaksTheClientsLanguage()
{
    QFETCH(QString, systemLanguage);
    QFETCH(QString, setting);
    QFETCH(QString, body);
    const std::string file = _root.filePath("notes.txt").toStdString();
    {
        std::ofstream out(file);
        out << "notes\n";
    }
    // The meta values other than language stay fixed; only language changes between rows.
    Json meta = {{"version", "1.0.0"}, {"language", systemLanguage.toStdString()},
        {"user_agent", "test"}, {"git_commit", "abcdef0"}, {"os_version", "14"}};
    JSON_COMPARE(call(M::System::setClientMeta.name, meta.dump())["code"], 0);
    // Without a setting the key is deleted, so only the system language decides. Every set passes
    // ttl_seconds 0.
    if (setting.isEmpty())
        JSON_COMPARE(call(M::PublicKv::del.name, R"({"key":"language"})")["code"], 0);
    else
        JSON_COMPARE(
            call(M::PublicKv::set.name,
                Json {{"key", "language"}, {"value", setting.toStdString()}, {"ttl_seconds", 0}}
                    .dump())["code"],
            0);
    // Drained after the settings, so the notification waited for is the one this row's file
    // causes.
    drainEvents();
    JSON_COMPARE(_peer.run("send-file " + _me + " " + file + " file")["code"], 0);
    const auto notice = waitEvent("notificationPush", 3000);
    QVERIFY(notice.has_value());
    const Json pushed = Json::parse(*notice);
    JSON_COMPARE(pushed["title"], "Bob");
    QCOMPARE(QString::fromStdString(pushed["body"].get<std::string>()), body);
    bool listed = false;
    // The last message shown in the list must use the same localized label as the notification.
    for (const Json &c : conversations())
        if (c["chat_id"] == _peer.userIdUtf8()) {
            listed = true;
            QVERIFY2(c["last_message"].is_string(), c.dump().c_str());
            QCOMPARE(QString::fromStdString(c["last_message"].get<std::string>()), body);
        }
    QVERIFY(listed);

    // Back to what the other tests expect.
    meta["language"] = "";
    JSON_COMPARE(call(M::System::setClientMeta.name, meta.dump())["code"], 0);
    JSON_COMPARE(call(M::PublicKv::del.name, R"({"key":"language"})")["code"], 0);
}

// Sends a contact card to the peer and checks that the sender's own core pushes it to its client.
// It then forwards the card and checks that the peer gets a separate copy.
void CoreNetworkTest::sentMessageIsPushedToTheSender()
{
    drainEvents();
    _peer.run("drain");
    // A contact message carries the card under "contact" beside the text; the bad-parameter row
    // "contact without user" shows that an empty card is refused.
    const Json sent = call(M::Chat::sendText.name,
        Json {{"chat_id", _peer.userIdUtf8()}, {"conv_type", "P"}, {"text", "<contactCard>: Bob"},
            {"content_type", "contact"},
            {"contact", {{"user_id", _peer.userIdUtf8()}, {"nickname", "Bob"}, {"avatar_url", ""}}}}
            .dump());
    JSON_COMPARE(sent["code"], 0);
    const auto payload = waitEvent("chatMessageNew", 1000);
    QVERIFY(payload.has_value());
    // The first message of the pushed array is this side's own, with this account as sender.
    const Json mine = Json::parse(*payload)[0];
    JSON_COMPARE(mine["sender_id"], _me);
    JSON_COMPARE(mine["content_type"], "contact");
    // Pushes of other messages (the peer's own, updated by a receipt) are passed over.
    const Json theirs = _peer.waitForMessage(mine["client_message_id"].get<std::string>(), 3000);
    QVERIFY2(theirs.contains("payload"), theirs.dump().c_str());
    JSON_COMPARE(theirs["payload"][0]["content_type"], "contact");
    JSON_COMPARE(
        Json::parse(theirs["payload"][0]["content"].get<std::string>())["contact"]["user_id"],
        _peer.userIdUtf8());

    // Forwarding it sends a copy to the peer and pushes it here too.
    drainEvents();
    _peer.run("drain");
    // forward takes the messages as they were pushed, plus the lists of user ids and group ids to
    // send them to; the group list is empty here.
    const Json forwarded = call(M::Chat::forward.name,
        Json {{"messages", Json::array({mine})}, {"user_ids", Json::array({_peer.userIdUtf8()})},
            {"local_group_ids", Json::array()}}
            .dump());
    JSON_COMPARE(forwarded["code"], 0);
    QVERIFY(waitEvent("chatMessageNew", 1000).has_value());
    // The copy is matched by sender and by a client_message_id that differs from the original's,
    // so the forward must carry an identifier of its own.
    const Json copy = _peer.waitForMessage(
        [&](const Json &m) {
            return m["sender_id"] == _me && m["client_message_id"] != mine["client_message_id"];
        },
        3000);
    QVERIFY2(copy.contains("payload"), copy.dump().c_str());
    JSON_COMPARE(copy["payload"][0]["content_type"], "contact");
}

// Removing a conversation hides it: it stays in the list with is_deleted set and no unread count,
// and its history keeps every message. The next message from the peer clears is_deleted again.
void CoreNetworkTest::conversationRemovalKeepsHistory()
{
    const int before = int(call(
        M::History::page.name, Json {{"chat_id", _peer.userIdUtf8()}, {"limit", 50}}.dump())["data"]
                               .size());
    QVERIFY(before > 0);
    JSON_COMPARE(call(M::Conversations::remove.name, _peer.userIdUtf8())["code"], 0);
    bool hidden = false;
    for (const Json &c : conversations())
        if (c["chat_id"] == _peer.userIdUtf8())
            hidden = c["is_deleted"] != 0 && c["unread_count"] == 0;
    QVERIFY(hidden);
    JSON_COMPARE(call(M::History::page.name,
                     Json {{"chat_id", _peer.userIdUtf8()}, {"limit", 50}}.dump())["data"]
                     .size(),
        before);
    // A hidden conversation no longer counts toward hasUnread.
    JSON_COMPARE(call(M::Conversations::hasUnread.name)["data"], false);
    // A new message shows it again.
    drainEvents();
    _peer.run("send " + _me + " back again");
    QVERIFY(waitEvent("chatMessageNew", 2000).has_value());
    for (const Json &c : conversations())
        if (c["chat_id"] == _peer.userIdUtf8())
            JSON_COMPARE(c["is_deleted"], 0);
}

// A draft set on the conversation and a cleared unread count must both show in its list entry.
void CoreNetworkTest::draftAndUnreadAreKept()
{
    JSON_COMPARE(
        call(M::Conversations::updateDraft.name,
            Json {{"chat_id", _peer.userIdUtf8()}, {"draft", "half a thought"}}.dump())["code"],
        0);
    JSON_COMPARE(call(M::Conversations::clearUnread.name, _peer.userIdUtf8())["code"], 0);
    for (const Json &c : conversations())
        if (c["chat_id"] == _peer.userIdUtf8()) {
            JSON_COMPARE(c["draft"], "half a thought");
            JSON_COMPARE(c["unread_count"], 0);
        }
}

void CoreNetworkTest::searchFindsMessagesByKeyword()
{
    // At least one stored message contains "hello", from messageArrivesWithinASecond. In the
    // keyword loop below, "notes.txt" is the name of the file sent in
    // notificationSpeaksTheClientsLanguage, and none of those keywords may match.
    const Json found
        = call(M::Conversations::search.name, R"({"keyword":"hello","limit":100,"offset":0})");
    QVERIFY(found["data"].size() >= 1);
    // Every hit must contain the keyword in its content, not just somewhere in the stored record.
    for (const Json &m : found["data"])
        QVERIFY(m["content"].get<std::string>().find("hello") != std::string::npos);
    // Only the text counts, not the stored form around it.
    for (const char *keyword : {"%", "text", "\"", "user_id", "{", "notes.txt"})
        JSON_COMPARE(call(M::Conversations::search.name,
                         Json {{"keyword", keyword}, {"limit", 100}, {"offset", 0}}.dump())["data"]
                         .size(),
            0);
}

// A remark becomes the display name in remark, displayName and the conversation list alike. The
// peer then renames itself, and the reload event names the peer, while userSimpleInfos, keyed by
// user id, shows the new nickname. The remark is cleared at the end, so the group test sees that
// nickname as the sender's name.
void CoreNetworkTest::remarkNamesTheConversation()
{
    JSON_COMPARE(call(M::Contacts::setRemark.name,
                     Json {{"user_id", _peer.userIdUtf8()}, {"remark", "Bobby"}}.dump())["code"],
        0);
    JSON_COMPARE(call(M::Contacts::remark.name, _peer.userIdUtf8())["data"], "Bobby");
    JSON_COMPARE(call(M::Contacts::displayName.name, _peer.userIdUtf8())["data"], "Bobby");
    for (const Json &c : conversations())
        if (c["chat_id"] == _peer.userIdUtf8())
            JSON_COMPARE(c["display_name"], "Bobby");
    // The peer's new nickname reaches us.
    drainEvents();
    JSON_COMPARE(_peer.run("nickname Robert")["code"], 0);
    const auto reload = waitEvent("userReloadUserInfo", 2000);
    QVERIFY(reload.has_value());
    QCOMPARE(*reload, _peer.userIdUtf8());
    JSON_COMPARE(
        call(M::Contacts::userSimpleInfos.name,
            Json::array({_peer.userIdUtf8()}).dump())["data"][_peer.userIdUtf8()]["nickname"],
        "Robert");
    call(M::Contacts::setRemark.name, Json {{"user_id", _peer.userIdUtf8()}, {"remark", ""}}.dump());
}

// Status 2 blocks the peer and lists it among the blocked users. The peer's private send is then
// refused, nothing arrives within 500 ms, and no search finds the text. Unblocking leaves status
// 0, not 1, so this side asks for friendship again before the peer can write.
void CoreNetworkTest::blockedUsersMessagesDoNotArrive()
{
    JSON_COMPARE(call(M::Contacts::changeRelationshipStatus.name,
                     Json {{"user_id", _peer.userIdUtf8()}, {"status", 2}}.dump())["code"],
        0);
    JSON_COMPARE(call(M::Contacts::relationshipStatus.name, _peer.userIdUtf8())["data"], 2);
    const Json blocked = call(M::Contacts::blockedUsersPaged.name, R"({"offset":0,"limit":200})");
    JSON_COMPARE(blocked["data"][0]["user_id"], _peer.userIdUtf8());
    drainEvents();
    // Blocking ends the friendship on both sides: the other side cannot send privately any more
    // (messages go to friends and groups only), and nothing arrives.
    const Json refused = _peer.run("send " + _me + " secret while blocked");
    JSON_COMPARE(refused["code"], 400);
    JSON_COMPARE(refused["message"], "You are not friends with this user.");
    // 500 ms without a chatMessageNew event is taken as proof that nothing was delivered.
    QVERIFY(!waitEvent("chatMessageNew", 500).has_value());
    JSON_COMPARE(call(M::Conversations::search.name,
                     R"({"keyword":"while blocked","limit":10,"offset":0})")["data"]
                     .size(),
        0);

    // batchUnblock takes an object holding an array of user ids.
    JSON_COMPARE(call(M::Contacts::batchUnblock.name,
                     Json {{"user_ids", Json::array({_peer.userIdUtf8()})}}.dump())["code"],
        0);
    JSON_COMPARE(call(M::Contacts::relationshipStatus.name, _peer.userIdUtf8())["data"], 0);
    // Friends again, they write again.
    JSON_COMPARE(call(M::Contacts::addFriend.name,
                     Json {{"chat_id", _peer.userIdUtf8()}, {"message", ""}}.dump())["code"],
        0);
    JSON_COMPARE(_peer.run("wait friendRequest 3000")["payload"], _me);
    JSON_COMPARE(_peer.run("accept " + _me)["accepted"][0]["result"]["code"], 0);
    QVERIFY(waitEvent("friendRequestAccept", 3000).has_value());
    drainEvents();
    JSON_COMPARE(_peer.run("send " + _me + " after unblock")["code"], 0);
    QVERIFY(waitEvent("chatMessageNew", 2000).has_value());
}

// This side creates a group with the peer as invited member. The peer gets an invite toast, a
// group conversation and the group among its selectable contacts. A message the peer then sends
// shows up here under the group.
void CoreNetworkTest::groupWithMemberShowsUpOnTheMembersSide()
{
    drainEvents();
    // The peer gives this account a remark so the invite toast can show it; the remark is removed
    // again once checked.
    JSON_COMPARE(_peer.runCall(M::Contacts::setRemark,
                     Json {{"user_id", _me}, {"remark", "Ada (neighbour)"}}.dump())["code"],
        0);
    const Json created = call(M::Groups::create.name,
        Json {{"group_name", "Lunch"}, {"group_avatar", ""}, {"description", "noon"},
            {"invited_members", Json::array({_peer.userIdUtf8()})}}
            .dump());
    JSON_COMPARE(created["code"], 0);
    const std::string groupId = created["data"]["local_group_id"];
    JSON_COMPARE(created["data"]["name"], "Lunch");
    // The count covers two members: the creator and the one invitee.
    JSON_COMPARE(created["data"]["member_count"], 2);
    JSON_COMPARE(created["data"]["status"], "active");
    QVERIFY(waitEvent("conversationUpdate", 1000).has_value());

    // The toast names the inviter as the member knows them.
    const Json invited = _peer.run("wait groupInviteReceived 3000");
    JSON_COMPARE(invited["payload"]["group_name"], "Lunch");
    JSON_COMPARE(invited["payload"]["inviter_nickname"], "Ada (neighbour)");
    JSON_COMPARE(
        _peer.runCall(M::Contacts::setRemark, Json {{"user_id", _me}, {"remark", ""}}.dump())["code"],
        0);
    bool listed = false;
    const Json peerList = _peer.runCall(M::Conversations::list)["data"];
    for (const Json &c : peerList)
        if (c["chat_id"] == groupId)
            listed = c["conversation_type"] == "G" && c["display_name"] == "Lunch";
    QVERIFY(listed);
    // With include_groups true the group is listed, owned by this account; with false no groups
    // come back.
    const Json select = _peer.runCall(M::Groups::contactSelectData, R"({"include_groups":true})");
    JSON_COMPARE(select["data"]["groups"][0]["local_group_id"], groupId);
    JSON_COMPARE(select["data"]["groups"][0]["owner_user_id"], _me);
    JSON_COMPARE(
        _peer.runCall(M::Groups::contactSelectData, R"({"include_groups":false})")["data"]["groups"]
            .size(),
        0);

    // The member writes to the group; it arrives here under the group.
    drainEvents();
    JSON_COMPARE(_peer.run("send-group " + groupId + " see you there")["code"], 0);
    const auto payload = waitEvent("chatMessageNew", 2000);
    QVERIFY(payload.has_value());
    JSON_COMPARE(Json::parse(*payload)[0]["chat_id"], groupId);
    JSON_COMPARE(Json::parse(*payload)[0]["chat_type"], "G");
    // Its notification names the sender and the group.
    const auto notice = waitEvent("notificationPush", 2000);
    QVERIFY(notice.has_value());
    const Json pushed = Json::parse(*notice);
    JSON_COMPARE(pushed["chat_type"], "G");
    JSON_COMPARE(pushed["chat_id"], groupId);
    JSON_COMPARE(pushed["group_name"], "Lunch");
    JSON_COMPARE(pushed["title"], "Robert"); // the sender, by its new nickname
    // Inviting a member twice is refused.
    JSON_COMPARE(call(M::Groups::inviteMember.name,
                     Json {{"local_group_id", groupId}, {"invitee_user_id", _peer.userIdUtf8()}}
                         .dump())["code"],
        400);
    // No applications are pending. Deleting an unknown one through the batch call still answers 0,
    // while the single deleteMyApplication refuses an unknown group, as a row of
    // badParametersAreRefused shows.
    JSON_COMPARE(call(M::Groups::myApplications.name)["data"], Json::array());
    JSON_COMPARE(
        call(M::Groups::batchDeleteMyApplications.name, R"({"local_group_ids":["gx"]})")["code"], 0);
}

// The core follows net/app-config.json. It reports an empty config and empty news before the file
// exists, raises refreshAppConfig when the file appears, and raises forceUpgrade when the running
// version falls below the forced one. It raises none for a repeat or a config that forces nothing,
// and appConfig answers 500 once the file is not JSON.
void CoreNetworkTest::appConfigFollowsTheFile()
{
    JSON_COMPARE(call(M::System::appConfig.name)["data"], Json::object());
    JSON_COMPARE(call(M::System::topNews.name)["data"], Json::array());
    drainEvents();
    {
        // This first file is written in place; the publish lambda below writes beside it and
        // renames instead.
        std::ofstream file(_root.filePath("net/app-config.json").toStdString());
        file << R"({"app_config":{"macos_latest_version":"9.9.9","macos_force_upgrade":true},)"
                R"("top_news":[{"key":"n1","messages":{"en":"Hello"},"closeDays":2}]})";
    }
    QVERIFY(waitEvent("refreshAppConfig", 2000).has_value());
    JSON_COMPARE(call(M::System::appConfig.name)["data"]["macos_latest_version"], "9.9.9");
    JSON_COMPARE(call(M::System::topNews.name)["data"][0]["key"], "n1");
    // The running version is below a forced latest one: the core tells the client.
    JSON_COMPARE(
        call(M::System::setClientMeta.name,
            Json {{"version", "1.2.0"}, {"language", "en"}, {"user_agent", "Quillmere/1.2.0"},
                {"git_commit", "abc1234"}, {"os_version", "14.1"}}
                .dump())["code"],
        0);
    // Written beside and renamed, so the poller never reads half a file.
    auto publish = [&](const Json &appConfig) {
        const std::string path = _root.filePath("net/app-config.json").toStdString();
        std::ofstream(path + ".new") << Json {{"app_config", appConfig}}.dump();
        QCOMPARE(std::rename((path + ".new").c_str(), path.c_str()), 0);
    };
    // The client reported version 1.2.0 just above. That is below macos_force_below_version 1.3 (2
    // < 3 in the second part), so publishing this config must raise forceUpgrade with the latest
    // version and the download url.
    const Json forcing = {{"macos_latest_version", "1.10.0"},
        {"macos_download_url", "https://example.org/q.dmg"}, {"macos_force_below_version", "1.3"}};
    drainEvents();
    publish(forcing);
    const auto forced = waitEvent("forceUpgrade", 2000);
    QVERIFY(forced.has_value());
    JSON_COMPARE(Json::parse(*forced),
        (Json {{"latest_version", "1.10.0"}, {"download_url", "https://example.org/q.dmg"}}));
    // The same demand again, and a configuration that forces nothing: no further dialog.
    for (const Json &appConfig : {forcing, Json {{"macos_latest_version", "1.10.0"}}}) {
        drainEvents();
        publish(appConfig);
        // Each read waits up to 300 ms, and the loop counts forceUpgrade frames until a read
        // brings no frame, so an event that arrives late in that window is still counted.
        int forceUpgrades = 0;
        EventClient::Frame frame;
        while (_events.read(frame, 300) == EventClient::Read::Frame)
            forceUpgrades += frame.name() == "forceUpgrade";
        QCOMPARE(forceUpgrades, 0);
    }
    {
        // Written straight over the file, which then no longer parses, so appConfig answers 500.
        std::ofstream file(_root.filePath("net/app-config.json").toStdString());
        file << "{not json";
    }
    JSON_COMPARE(call(M::System::appConfig.name)["code"], 500);
}

void CoreNetworkTest::receivedVideoThumbnailIsRecorded_data()
{
    // {peer}, {me}, {received} (a message the peer sent), {sent} (one sent from here), {file}.
    QTest::addColumn<QString>("params");
    QTest::addColumn<int>("code");
    // Only a real path to an existing file, on a message received from the peer, is accepted. Own
    // messages, unknown ids, relative or missing paths, an absent file_path and a bare string are
    // all refused.
    QTest::newRow("received message")
        << R"({"sender_id":"{peer}","client_message_id":"{received}","file_path":"{file}"})" << 0;
    QTest::newRow("own message")
        << R"({"sender_id":"{me}","client_message_id":"{sent}","file_path":"{file}"})" << 400;
    QTest::newRow("unknown message")
        << R"({"sender_id":"{peer}","client_message_id":"nope","file_path":"{file}"})" << 400;
    QTest::newRow("relative path")
        << R"({"sender_id":"{peer}","client_message_id":"{received}","file_path":"thumb.jpg"})"
        << 400;
    QTest::newRow("missing file")
        << R"({"sender_id":"{peer}","client_message_id":"{received}","file_path":"{file}.x"})"
        << 400;
    QTest::newRow("missing path") << R"({"sender_id":"{peer}","client_message_id":"{received}"})"
                                  << 400;
    QTest::newRow("bare text") << "{received}" << 400;
}

// Each row has the peer send a message, this side send one, and writes thumb.jpg. It then fills in
// the placeholders and calls updateReceivedVideoThumbnail. After success the received message's
// thumbnail_file_id must be the file's path, and after any refusal it must be empty.
void CoreNetworkTest::receivedVideoThumbnailIsRecorded()
{
    QFETCH(QString, params);
    QFETCH(int, code);
    drainEvents();
    JSON_COMPARE(_peer.run("send " + _me + " a video, say")["code"], 0);
    const auto arrived = waitEvent("chatMessageNew", 2000);
    QVERIFY(arrived.has_value());
    const std::string received = Json::parse(*arrived)[0]["client_message_id"];
    const Json sent = call(M::Chat::sendText.name,
        Json {{"text", "mine"}, {"content_type", "text"}, {"chat_id", _peer.userIdUtf8()},
            {"conv_type", "P"}}
            .dump());
    JSON_COMPARE(sent["code"], 0);
    const std::string file = _root.filePath("thumb.jpg").toStdString();
    // The file only needs to exist: its content is the text "jpeg", and the received-message row
    // still expects 0.
    std::ofstream(file) << "jpeg";
    // QString::replace changes params in place and returns it, so the calls chain. userId()
    // already gives the peer's id as a QString, while the other ids are converted.
    const std::string text
        = params.replace("{peer}", _peer.userId())
              .replace("{me}", QString::fromStdString(_me))
              .replace("{received}", QString::fromStdString(received))
              .replace("{sent}", sent["data"]["client_message_id"].get<std::string>().c_str())
              .replace("{file}", QString::fromStdString(file))
              .toStdString();
    const Json answer = call(M::Chat::updateReceivedVideoThumbnail.name, text);
    JSON_COMPARE(answer["code"], code);
    const Json history
        = call(M::History::page.name, Json {{"chat_id", _peer.userIdUtf8()}, {"limit", 10}}.dump());
    // The starting text differs from both expected values, so a received message missing from the
    // last 10 of the history also fails the comparison.
    std::string thumbnail = "(not found)";
    for (const Json &m : history["data"])
        if (m["client_message_id"] == received)
            thumbnail = m["thumbnail_file_id"];
    QCOMPARE(thumbnail, code == 0 ? file : std::string());
}

namespace {

// Runs SQL on a store from outside the core.
bool storeSql(const std::string &file, const std::string &sql)
{
    sqlite3 *db = nullptr;
    // sqlite3 may hand back a handle even when opening fails, and that handle must still be
    // closed.
    if (sqlite3_open(file.c_str(), &db) != SQLITE_OK) {
        sqlite3_close(db);
        return false;
    }
    // Waits up to 5000 ms for a lock held by a running core instead of failing at once.
    sqlite3_busy_timeout(db, 5000);
    // sqlite3_exec runs every statement in the text. Only success is reported; the error text is
    // dropped.
    const bool ok = sqlite3_exec(db, sql.c_str(), nullptr, nullptr, nullptr) == SQLITE_OK;
    sqlite3_close(db);
    return ok;
}

// The same on the network directory's database.
bool networkSql(const std::string &dir, const std::string &sql)
{
    // The directory keeps its shared data in network.db, which holds the mailbox and assets tables
    // used below.
    return storeSql(dir + "/network.db", sql);
}

// One number that a query of a store answers, -1 when it answers none.
std::int64_t storeCount(const std::string &file, const std::string &sql)
{
    sqlite3 *db = nullptr;
    std::int64_t out = -1;
    if (sqlite3_open(file.c_str(), &db) == SQLITE_OK) {
        sqlite3_busy_timeout(db, 5000);
        sqlite3_stmt *stmt = nullptr;
        // Only the first column of the first row is read; a failed prepare or a query with no rows
        // leaves -1. A boolean expression such as status = 'sent' comes back as 1 or 0.
        if (sqlite3_prepare_v2(db, sql.c_str(), -1, &stmt, nullptr) == SQLITE_OK
            && sqlite3_step(stmt) == SQLITE_ROW)
            out = sqlite3_column_int64(stmt, 0);
        // sqlite3_finalize and sqlite3_close both take null pointers as no-ops, so the cleanup
        // runs on every path.
        sqlite3_finalize(stmt);
    }
    sqlite3_close(db);
    return out;
}

} // namespace

void CoreNetworkTest::failedPostStaysFailedAndIsResentOnce()
{
    // The directory refuses every new item for a while.
    QVERIFY(networkSql(_network,
        "CREATE TRIGGER refuse_items BEFORE INSERT ON mailbox"
        " BEGIN SELECT RAISE(ABORT, 'the directory refuses items'); END"));
    drainEvents();
    _peer.run("drain");
    const Json params = Json {{"text", "will it go?"}, {"content_type", "text"},
        {"chat_id", _peer.userIdUtf8()}, {"conv_type", "P"}};
    // The post fails, so the answer is 500 rather than 400: the params themselves were valid.
    const Json answer = call(M::Chat::sendText.name, params.dump());
    JSON_COMPARE(answer["code"], 500);
    // Pushed twice: stored as sending, then failed, with the reason.
    const auto sending = waitEvent("chatMessageNew", 1000);
    QVERIFY(sending.has_value());
    // The first push stores the message as sending before the post is tried; the second reports
    // the failure.
    JSON_COMPARE(Json::parse(*sending)[0]["status"], "sending");
    const auto failed = waitEvent("chatMessageNew", 1000);
    QVERIFY(failed.has_value());
    // This failed message object is what the resend below is given.
    const Json message = Json::parse(*failed)[0];
    JSON_COMPARE(message["status"], "failed");
    const Json metadata = Json::parse(message["metadata"].get<std::string>());
    // The reason kept with the message is for its reader; what the directory said is logged.
    JSON_COMPARE(metadata["sent_failed"], "The message could not be sent. Please try again.");
    // The conversation list shows the failure in send_status.
    bool listedFailed = false;
    for (const Json &c : conversations())
        if (c["chat_id"] == _peer.userIdUtf8())
            listedFailed = c["send_status"] == "failed";
    QVERIFY(listedFailed);
    // Nothing reached the other side (whose own messages may still be marked delivered).
    const auto copiesAtThePeer = [&] {
        int copies = 0;
        const Json history = _peer.runCall(
            M::History::page, Json {{"chat_id", _me}, {"limit", 100}}.dump());
        for (const Json &m : history["data"])
            if (m["client_message_id"] == message["client_message_id"])
                ++copies;
        return copies;
    };
    QTest::qWait(300); // the refused item does not reach the peer later either
    QCOMPARE(copiesAtThePeer(), 0);

    // Sent again once the directory takes items: it arrives once, under its first identifier.
    QVERIFY(networkSql(_network, "DROP TRIGGER refuse_items"));
    drainEvents();
    // resend takes the failed message as it was pushed and sends it under the same
    // client_message_id.
    const Json resent = call(M::Chat::resend.name, message.dump());
    JSON_COMPARE(resent["code"], 0);
    JSON_COMPARE(resent["data"]["status"], "sent");
    JSON_COMPARE(resent["data"]["client_message_id"], message["client_message_id"]);
    // metadata is JSON text, and after a successful resend it no longer has a sent_failed entry.
    JSON_COMPARE(Json::parse(resent["data"]["metadata"].get<std::string>()).contains("sent_failed"),
        false);
    // Two pushes follow the resend; only the second is checked for "sent".
    QVERIFY(waitEvent("chatMessageNew", 1000).has_value());
    const auto sent = waitEvent("chatMessageNew", 1000);
    QVERIFY(sent.has_value());
    JSON_COMPARE(Json::parse(*sent)[0]["status"], "sent");
    const std::string id = message["client_message_id"];
    const Json theirs = _peer.waitForMessage(id, 3000);
    QVERIFY2(theirs.contains("payload"), theirs.dump().c_str());
    // A second resend of a sent message posts nothing.
    JSON_COMPARE(call(M::Chat::resend.name, message.dump())["data"]["status"], "sent");
    // After the second resend the peer still holds exactly one copy and gets no further push
    // within 300 ms.
    QCOMPARE(copiesAtThePeer(), 1);
    QVERIFY(!_peer.waitForMessage(id, 300).contains("payload"));
}

// Four cases: a text or a file, left in the peer's store as sending or as failed before the peer
// restarts.
void CoreNetworkTest::sendCutShortAfterItsPostEndsSent_data()
{
    QTest::addColumn<bool>("file");
    QTest::addColumn<bool>("calledFailed"); // as a core before this one left it
    QTest::newRow("text left sending") << false << false;
    QTest::newRow("text called failed") << false << true;
    QTest::newRow("file left sending") << true << false;
    QTest::newRow("file called failed") << true << true;
}

// The peer's store refuses to mark messages sent, so its send stops after the post. This side
// receives the message, the peer is killed, and its store is set back to the row's status. After
// restarting, the peer must find the message delivered and mark it sent without posting or
// uploading again.
void CoreNetworkTest::sendCutShortAfterItsPostEndsSent()
{
    QFETCH(bool, file);
    QFETCH(bool, calledFailed);
    const std::string peerId = _peer.userIdUtf8();
    // The peer's account store lives under its home, at prod/users/<its id>/account.db.
    const std::string peerDb = _root.filePath("peer").toStdString() + "/prod/users/" + peerId
        + "/account.db";
    const std::string photo = _root.filePath("cut-short.png").toStdString();
    if (file) {
        std::ofstream out(photo, std::ios::binary);
        // A 1x1 PNG.
        static const unsigned char png[] = {0x89, 'P', 'N', 'G', 0x0d, 0x0a, 0x1a, 0x0a, 0, 0, 0,
            0x0d, 'I', 'H', 'D', 'R', 0, 0, 0, 1, 0, 0, 0, 1, 8, 6, 0, 0, 0, 0x1f, 0x15, 0xc4, 0x89};
        // sizeof png counts the bytes of the array, so the whole table is written.
        out.write(reinterpret_cast<const char *>(png), sizeof png);
    }
    // The peer's store will not take "sent": its send stops after the post, where a core killed
    // then would have stopped, and the peer is killed there.
    QVERIFY(storeSql(peerDb,
        "CREATE TRIGGER hold_sent BEFORE UPDATE OF status ON messages WHEN NEW.status = 'sent'"
        " BEGIN SELECT RAISE(ABORT, 'held'); END"));
    drainEvents();
    _peer.run(file ? "send-file " + _me + " " + photo : "send " + _me + " cut short");
    const auto arrived = waitEvent("chatMessageNew", 3000);
    QVERIFY(arrived.has_value());
    const Json mine = Json::parse(*arrived)[0];
    const std::string cmid = mine["client_message_id"];
    // SIGKILL ends the peer at once, with no shutdown step, as a crash would.
    QCOMPARE(::kill(pid_t(_peer.processId()), SIGKILL), 0);
    _peer.stop();
    // With the trigger gone, the restarted peer can store "sent" again.
    QVERIFY(storeSql(peerDb, "DROP TRIGGER hold_sent"));
    const std::string left = calledFailed ? "failed" : "sending";
    QVERIFY(storeSql(peerDb,
        "UPDATE messages SET status = '" + left + "' WHERE client_message_id = '" + cmid + "'"));

    // Started again, the peer calls it sent, as the recipient has it.
    QVERIFY(_peer.start(_root.filePath("peer"), QString::fromStdString(_network), "Bob"));
    const auto status = [&] {
        return storeCount(peerDb,
            "SELECT status = 'sent' FROM messages WHERE client_message_id = '" + cmid + "'");
    };
    // Polls status() until it returns 1, meaning the row's status is sent, or until 5000 ms pass;
    // -1 would mean the row is gone.
    QTRY_COMPARE_WITH_TIMEOUT(status(), 1, 5000);
    // A resend posts nothing and uploads nothing.
    const Json stored = _peer.call(M::History::context,
        Json {{"chat_id", _me}, {"sender_id", peerId}, {"client_message_id", cmid},
            {"half_window", 1}});
    QVERIFY2(stored.is_array(), stored.dump().c_str());
    Json message;
    for (const Json &m : stored)
        if (m["client_message_id"] == cmid)
            message = m;
    QVERIFY(!message.is_null());
    drainEvents();
    const Json resent = _peer.runCall(M::Chat::resend, message.dump());
    JSON_COMPARE(resent["data"]["status"], "sent");
    // No new message reaches this side within 500 ms of the resend.
    QVERIFY(!waitEvent("chatMessageNew", 500).has_value());
    // The mailbox holds nothing from the peer: the first post was taken in, and no new one was
    // made.
    QCOMPARE(storeCount(_network + "/network.db",
                 "SELECT count(*) FROM mailbox WHERE sender = '" + peerId + "'"),
        0);
    // The recipient has it once; a file was fetched and left no copy behind.
    const Json history = call(M::History::page.name, Json {{"chat_id", peerId}, {"limit", 100}}.dump());
    int copies = 0;
    for (const Json &m : history["data"])
        if (m["client_message_id"] == cmid)
            ++copies;
    QCOMPARE(copies, 1);
    // For a file row, no asset owned by the peer remains in the directory.
    if (file)
        QCOMPARE(storeCount(_network + "/network.db",
                     "SELECT count(*) FROM assets WHERE owner = '" + peerId + "'"),
            0);
}

// Must run last, since it wipes this side's account. The local wipe drops the link, so the event
// and connectionStatus both report 4. The peer still finds this account in the directory, can
// still post to it, and its own conversation list still answers.
void CoreNetworkTest::localWipeLeavesTheNetworkWhole()
{
    drainEvents();
    JSON_COMPARE(call(M::System::nukeLocalData.name)["code"], 0);
    const auto link = waitEvent("wsConnectStatus", 2000);
    QVERIFY(link.has_value());
    JSON_COMPARE(Json::parse(*link)["status"], 4);
    JSON_COMPARE(call(M::System::connectionStatus.name)["data"], 4);
    // The other user still finds this one, and can still write to it.
    JSON_COMPARE(_peer.runCall(M::Contacts::search, _me)["data"]["users"][0]["user_id"], _me);
    JSON_COMPARE(_peer.run("send " + _me + " are you there?")["code"], 0);
    JSON_COMPARE(_peer.runCall(M::Conversations::list)["code"], 0);
}

QUILLMERE_TEST(CoreNetworkTest)
#include "tst_core_network.moc"
