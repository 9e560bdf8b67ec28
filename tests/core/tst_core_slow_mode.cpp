// Slow mode held by the core: the owner's interval reaches the members, every send method holds
// an ordinary member back with the seconds left and stores nothing, the owner and administrators
// pass, and the member is free once the interval has passed or slow mode is off.

#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include "CoreLibrary.h"
#include "ImageBytes.h"
#include "JsonCompare.h"
#include "OwnAccount.h"
#include "PeerProcess.h"
#include "TestRegistry.h"
#include "TestSql.h"

// This side is an ordinary member of a group the peer process owns, and every test function shares
// that one group; the owner changes the interval through the peer, while this side's send methods
// meet the hold. The server's record of each member's last send (group_last_sends) and the
// members' roles are edited directly in the network directory's store to move time back or change
// a role without waiting.
class CoreSlowModeTest : public QObject
{
    Q_OBJECT

private slots:
    // The order matters: both accounts start over one network directory, become friends, and only
    // then does the peer create the group with this side in it.
    void initTestCase();
    // Runs before each test function, so no earlier function's interval, recorded send or
    // promotion carries over into the next.
    void init();

    void ownerSetsTheIntervalForEveryMember();
    void memberHeldBackOnEverySend_data();
    void memberHeldBackOnEverySend();
    void forwardOfSeveralIsOneSend();
    void freeOnceTheIntervalPassed();
    void offFreesAtOnce();
    void sendsBeforeSlowModeDoNotCount_data();
    void sendsBeforeSlowModeDoNotCount();
    void ownerAndAdministratorPass_data();
    void ownerAndAdministratorPass();
    void onlyTheOwnerSetsIt();
    void badParametersChangeNothing_data();
    void badParametersChangeNothing();

private:
    // A string value is passed as its bare text rather than dumped, so Json(_group) reaches the
    // core as the id itself; for a group "abc" the core gets abc, not "abc" with quotes.
    Json call(const std::string &method, const Json &params)
    {
        return CoreLibrary::get().call(
            method, params.is_string() ? params.get<std::string>() : params.dump());
    }
    Json sendText(const std::string &text)
    {
        return call(M::Chat::sendText.name,
            Json {{"chat_id", _group}, {"conv_type", "G"}, {"text", text}, {"content_type", "text"}});
    }
    // The peer (the owner) sets the interval; waits until it is known here.
    void setInterval(std::int64_t seconds);
    // Runs SQL on the network directory (the server's side).
    void onServer(const std::string &sql);
    // The history page is capped at 500 rows by its limit, plenty for this suite; comparing the
    // count before and after a refused send shows nothing was stored.
    std::int64_t storedCount();
    Json peerPageInfo() { return _peer.runCall(M::Groups::pageInfo, _group)["data"]; }

    QTemporaryDir _root;
    EventClient _events;
    PeerProcess _peer;
    std::string _me;
    std::string _peerId;
    std::string _group;
    // Path of the network directory's store, the only database that onServer edits.
    std::string _netDb;
};

void CoreSlowModeTest::initTestCase()
{
    QVERIFY(CoreLibrary::load().empty());
    QVERIFY(_root.isValid());
    _me = startOwnAccount(_root, _events, "Ada");
    QVERIFY(!_me.empty());
    _netDb = _root.filePath("net/network.db").toStdString();
    QVERIFY2(_peer.start(_root.filePath("peer"), _root.filePath("net"), "Bob"),
        qPrintable(_peer.error()));
    _peerId = _peer.userIdUtf8();
    // The request carries an empty message; the peer must see it and accept it, and this side
    // waits for the acceptance before going on.
    JSON_COMPARE(call(M::Contacts::addFriend.name, Json {{"chat_id", _peerId}, {"message", ""}})["code"], 0);
    QVERIFY(!_peer.run("wait friendRequest 5000").contains("timeout"));
    JSON_COMPARE(_peer.run("accept " + _me)["accepted"][0]["result"]["code"], 0);
    QVERIFY(_events.waitForEvent("friendRequestAccept", 5000).has_value());
    // The peer owns the group; this side is an ordinary member.
    const Json created = _peer.run("create-group Quiet " + _me);
    // An answer without the id yields an empty string, which the next check turns into a failure.
    _group = created["data"].value("local_group_id", "");
    QVERIFY(!_group.empty());
    // Waiting for the invite ensures this side's core knows the group before any test function
    // sends to it.
    QVERIFY(_events.waitForEvent("groupInviteReceived", 5000).has_value());
}

void CoreSlowModeTest::init()
{
    setInterval(0);
    // Without this, a send recorded by the previous function would hold this member back at the
    // first send of the next.
    onServer("DELETE FROM group_last_sends");
    // Undoes the promotion to administrator that ownerAndAdministratorPass and onlyTheOwnerSetsIt
    // make on the server.
    onServer("UPDATE group_members SET role = 'member' WHERE user_id = '" + _me + "'");
}

void CoreSlowModeTest::setInterval(std::int64_t seconds)
{
    // Draining first means the groupLoadFromDB waited for below is one that followed this change,
    // not a leftover from an earlier one.
    _events.drain();
    const Json answer = _peer.runCall(M::Groups::setSlowMode,
        Json {{"local_group_id", _group}, {"interval_seconds", seconds}}.dump());
    QVERIFY2(answer.value("code", -1) == 0, answer.dump().c_str());
    // The core reloading the group from its store is taken as the sign that the new interval has
    // reached this side.
    QVERIFY(_events.waitForEvent("groupLoadFromDB", 5000).has_value());
}

void CoreSlowModeTest::onServer(const std::string &sql)
{
    QVERIFY(execSql(_netDb, sql));
}

std::int64_t CoreSlowModeTest::storedCount()
{
    const Json page = call(M::History::page.name, Json {{"chat_id", _group}, {"limit", 500}});
    return std::int64_t(page.value("data", Json::array()).size());
}

void CoreSlowModeTest::ownerSetsTheIntervalForEveryMember()
{
    // The same interval must read back from both sides: this member's page info and the owner's.
    setInterval(90);
    const Json mine = call(M::Groups::pageInfo.name, Json(_group));
    QVERIFY2(mine.value("code", -1) == 0, mine.dump().c_str());
    JSON_COMPARE(mine["data"]["group_info"]["slow_mode_interval"], 90);
    const Json owners = peerPageInfo();
    JSON_COMPARE(owners["group_info"]["slow_mode_interval"], 90);
    setInterval(0);
    JSON_COMPARE(call(M::Groups::pageInfo.name, Json(_group))["data"]["group_info"]
                     ["slow_mode_interval"],
        0);
}

void CoreSlowModeTest::memberHeldBackOnEverySend_data()
{
    QTest::addColumn<QString>("kind");
    QTest::newRow("text") << "text";
    QTest::newRow("contact card") << "contact";
    QTest::newRow("forward") << "forward";
    QTest::newRow("file") << "file";
    QTest::newRow("pasted image") << "image-bytes";
    QTest::newRow("failed message sent again") << "resend";
}

void CoreSlowModeTest::memberHeldBackOnEverySend()
{
    QFETCH(QString, kind);
    // Sixty seconds, so every kind below falls well inside the interval after the one allowed
    // send.
    setInterval(60);
    // A resend needs a failed message of this user in the group.
    std::string failedCmid;
    if (kind == "resend") {
        const Json first = sendText("first try");
        JSON_COMPARE(first["code"], 0);
        failedCmid = first["data"]["client_message_id"];
        // The setup send was recorded; moving its time to 0 puts it far in the past, so the next
        // send is free again.
        onServer("UPDATE group_last_sends SET sent_at = 0");
        // Marked failed here, as a send that could not be posted is.
        const std::string accountDb = _root.filePath("me").toStdString() + "/prod/users/" + _me
            + "/account.db";
        // Edits this side's own account store directly, so the message stays in history with
        // status failed and can be resent.
        QVERIFY(execSql(accountDb,
            "UPDATE messages SET status = 'failed' WHERE client_message_id = '" + failedCmid + "'"));
    }
    // This send is the member's recorded last send, and the send under test follows it at once.
    const Json first = sendText("the one message allowed");
    JSON_COMPARE(first["code"], 0);
    const std::int64_t before = storedCount();

    Json answer;
    QTemporaryDir files;
    if (kind == "text") {
        answer = sendText("too soon");
    } else if (kind == "contact") {
        // A contact card goes through the text method with an empty text and the contact's user
        // id.
        answer = call(M::Chat::sendText.name,
            Json {{"chat_id", _group}, {"conv_type", "G"}, {"text", ""},
                {"content_type", "contact"}, {"contact", {{"user_id", _peerId}}}});
    } else if (kind == "forward") {
        answer = call(M::Chat::forward.name,
            Json {{"messages", Json::array({first["data"]})},
                {"local_group_ids", Json::array({_group})}});
    } else if (kind == "file") {
        const QString path = files.filePath("notes.txt");
        QFile f(path);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write("minutes of the meeting");
        f.close();
        answer = call(M::Chat::sendAsset.name,
            Json {{"conv_type", "G"}, {"chat_id", _group}, {"file_path", path.toStdString()},
                {"content_type", "file"}, {"original", false}, {"duration", 0}, {"effect", ""}});
    } else if (kind == "image-bytes") {
        // The pasted image goes as raw PNG bytes beside the JSON parameters, not as a file path.
        answer = CoreLibrary::get().callComplex(M::Chat::sendImageBytes.name,
            Json {{"ext", ".png"}, {"chat_id", _group}, {"conv_type", "G"}}.dump(),
            imagebytes::png(4, 4));
    } else if (kind == "resend") {
        answer = call(M::Chat::resend.name,
            Json {{"chat_id", _group}, {"client_message_id", failedCmid}});
    }
    QVERIFY2(answer.value("code", -1) == 429, answer.dump().c_str());
    const std::string message = answer.value("message", "");
    // The seconds left are said: 60 or a little less.
    QVERIFY2(message.find("60 seconds") != std::string::npos
            || message.find("59 seconds") != std::string::npos,
        message.c_str());
    // The refusal carries the seconds left for the client's countdown.
    QVERIFY2(answer["data"].is_object(), answer.dump().c_str());
    const std::int64_t left = answer["data"].value("seconds_left", std::int64_t(-1));
    QVERIFY2(left == 60 || left == 59, answer.dump().c_str());
    // Nothing new was stored, and the failed message stays as it was.
    QCOMPARE(storedCount(), before);
    if (kind == "resend") {
        const Json page = call(M::History::page.name, Json {{"chat_id", _group}, {"limit", 500}});
        bool found = false;
        for (const Json &m : page["data"])
            if (m["client_message_id"] == failedCmid) {
                found = true;
                JSON_COMPARE(m["status"], "failed");
            }
        QVERIFY(found);
    }
}

void CoreSlowModeTest::forwardOfSeveralIsOneSend()
{
    // Both sends happen with slow mode off, so neither holds the forward back.
    const Json a = sendText("one");
    const Json b = sendText("two");
    JSON_COMPARE(a["code"], 0);
    JSON_COMPARE(b["code"], 0);
    setInterval(60);
    // Clears the record so the forward is the member's first send under slow mode.
    onServer("DELETE FROM group_last_sends");
    const std::int64_t before = storedCount();
    const Json answer = call(M::Chat::forward.name,
        Json {{"messages", Json::array({a["data"], b["data"]})},
            {"local_group_ids", Json::array({_group})}});
    JSON_COMPARE(answer["code"], 0);
    // Two messages are stored, yet the next send is refused, so the forward of both counted as one
    // send.
    QCOMPARE(storedCount(), before + 2);
    // The forward counted as this member's send.
    JSON_COMPARE(sendText("after the forward")["code"], 429);
}

void CoreSlowModeTest::freeOnceTheIntervalPassed()
{
    setInterval(10);
    JSON_COMPARE(sendText("first")["code"], 0);
    JSON_COMPARE(sendText("second")["code"], 429);
    // Nine seconds later: still one second to wait.
    onServer("UPDATE group_last_sends SET sent_at = sent_at - 9000");
    const Json held = sendText("still too soon");
    JSON_COMPARE(held["code"], 429);
    QVERIFY2(held.value("message", "").find("1 seconds") != std::string::npos,
        held.dump().c_str());
    // The whole interval later: free.
    onServer("UPDATE group_last_sends SET sent_at = sent_at - 1000");
    JSON_COMPARE(sendText("now")["code"], 0);
    // The owner raising the interval holds the member back from the recorded send at once.
    setInterval(120);
    JSON_COMPARE(sendText("again")["code"], 429);
}

void CoreSlowModeTest::offFreesAtOnce()
{
    setInterval(60);
    JSON_COMPARE(sendText("first")["code"], 0);
    JSON_COMPARE(sendText("second")["code"], 429);
    setInterval(0);
    // With the interval at 0, two sends in a row both pass, not only the first.
    JSON_COMPARE(sendText("third")["code"], 0);
    JSON_COMPARE(sendText("fourth")["code"], 0);
}

void CoreSlowModeTest::sendsBeforeSlowModeDoNotCount_data()
{
    QTest::addColumn<bool>("neverOn");
    QTest::newRow("slow mode never on") << true;
    QTest::newRow("slow mode on, off, on again") << false;
}

void CoreSlowModeTest::sendsBeforeSlowModeDoNotCount()
{
    QFETCH(bool, neverOn);
    // In the second row, a send made under an earlier slow mode that was then turned off must not
    // count once slow mode is on again.
    if (!neverOn) {
        setInterval(60);
        JSON_COMPARE(sendText("under the first slow mode")["code"], 0);
        setInterval(0);
    }
    JSON_COMPARE(sendText("while slow mode is off")["code"], 0);
    setInterval(60);
    // The member's first send under slow mode goes; the next one waits.
    JSON_COMPARE(sendText("first under slow mode")["code"], 0);
    const Json held = sendText("second under slow mode");
    JSON_COMPARE(held["code"], 429);
    QVERIFY2(held["data"].is_object(), held.dump().c_str());
    const std::int64_t left = held["data"].value("seconds_left", std::int64_t(-1));
    QVERIFY2(left == 60 || left == 59, held.dump().c_str());
}

void CoreSlowModeTest::ownerAndAdministratorPass_data()
{
    QTest::addColumn<bool>("administrator");
    QTest::newRow("owner") << false;
    QTest::newRow("administrator") << true;
}

void CoreSlowModeTest::ownerAndAdministratorPass()
{
    QFETCH(bool, administrator);
    setInterval(60);
    if (administrator) {
        // The promotion is made on the server, the place where sends are checked.
        onServer("UPDATE group_members SET role = 'admin' WHERE user_id = '" + _me + "'");
        JSON_COMPARE(sendText("one")["code"], 0);
        JSON_COMPARE(sendText("two")["code"], 0);
        // The administrator's sends were recorded: without the role, held back at once.
        onServer("UPDATE group_members SET role = 'member' WHERE user_id = '" + _me + "'");
        JSON_COMPARE(sendText("three")["code"], 429);
    } else {
        // The owner's two sends in a row both succeed through the peer process.
        for (const char *text : {"one", "two"}) {
            const Json sent = _peer.run(std::string("send-group ") + _group + " " + text);
            JSON_COMPARE(sent["code"], 0);
        }
    }
}

void CoreSlowModeTest::onlyTheOwnerSetsIt()
{
    setInterval(30);
    _events.drain();
    // This side is an ordinary member here, and the refusal must carry a sentence, not only the
    // code.
    const Json answer
        = call(M::Groups::setSlowMode.name, Json {{"local_group_id", _group}, {"interval_seconds", 0}});
    JSON_COMPARE(answer["code"], 403);
    QVERIFY(!answer.value("message", "").empty());
    // The refused call changed neither side's interval, which stays at the 30 set above.
    JSON_COMPARE(call(M::Groups::pageInfo.name, Json(_group))["data"]["group_info"]
                     ["slow_mode_interval"],
        30);
    JSON_COMPARE(peerPageInfo()["group_info"]
                     ["slow_mode_interval"],
        30);
    // An administrator is no owner either.
    onServer("UPDATE group_members SET role = 'admin' WHERE user_id = '" + _me + "'");
    JSON_COMPARE(call(M::Groups::setSlowMode.name,
                     Json {{"local_group_id", _group}, {"interval_seconds", 0}})["code"],
        403);
}

void CoreSlowModeTest::badParametersChangeNothing_data()
{
    QTest::addColumn<QString>("params");
    QTest::addColumn<int>("code");
    const auto row = [](const char *name, const Json &params, int code) {
        QTest::newRow(name) << QString::fromStdString(params.dump()) << code;
    };
    // Each row holds the parameters as dumped JSON text and the code expected back.
    row("not an object", Json("x"), 400);
    row("no group", Json {{"interval_seconds", 10}}, 400);
    row("no interval", Json {{"local_group_id", "G"}}, 400);
    row("interval as text", Json {{"local_group_id", "G"}, {"interval_seconds", "10"}}, 400);
    row("negative interval", Json {{"local_group_id", "G"}, {"interval_seconds", -1}}, 400);
    // A day is 24 × 3600 = 86400 seconds, so this value is one second over.
    row("interval over a day", Json {{"local_group_id", "G"}, {"interval_seconds", 86401}}, 400);
    row("unknown group", Json {{"local_group_id", "nope"}, {"interval_seconds", 10}}, 400);
}

void CoreSlowModeTest::badParametersChangeNothing()
{
    QFETCH(QString, params);
    QFETCH(int, code);
    setInterval(45);
    std::string text = params.toStdString();
    const std::string marker = "\"G\"";
    // The first quoted "G" is swapped for the real group id, so those rows name a group that
    // exists and only their other parameter is wrong; the "nope" row keeps its unknown id.
    if (const auto at = text.find(marker); at != std::string::npos)
        text.replace(at, marker.size(), "\"" + _group + "\"");
    // The owner's own core refuses the call as well.
    const Json answer = _peer.runCall(M::Groups::setSlowMode, text);
    JSON_COMPARE(answer["code"], code);
    // The interval set at the start, 45, must be untouched after a refused call.
    JSON_COMPARE(peerPageInfo()["group_info"]
                     ["slow_mode_interval"],
        45);
}

QUILLMERE_TEST(CoreSlowModeTest)
#include "tst_core_slow_mode.moc"
