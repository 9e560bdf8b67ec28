// A friend request sent again reaches its receiver as new as its last sending: one row, the new
// text, the new time, waiting again even after a rejection once the quiet day after it is over.

#include <QDateTime>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QTest>

#include "CoreLibrary.h"
#include "OwnAccount.h"
#include "JsonCompare.h"
#include "PeerProcess.h"
#include "TestRegistry.h"

class CoreRenewedRequestTest : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void receiverRenewsTheRequestsTime();

private:
    CoreLibrary &core() { return CoreLibrary::get(); }
    // Sends a request to the peer and waits until the peer has it.
    void sendAndDeliver(const std::string &message);
    // The peer's request from this user; a text when there is none or more than one.
    Json peersRequest();

    QTemporaryDir _root;
    EventClient _events;
    PeerProcess _peer;
    std::string _me;
};

void CoreRenewedRequestTest::initTestCase()
{
    QVERIFY(CoreLibrary::load().empty());
    QVERIFY(_root.isValid());
    const QString network = _root.filePath("net");
    _me = startOwnAccount(_root, _events, "Ada");
    QVERIFY(!_me.empty());
    QVERIFY(_peer.start(_root.filePath("peer"), network, "Bob"));
}

void CoreRenewedRequestTest::sendAndDeliver(const std::string &message)
{
    // Only an event that follows this sending counts.
    JSON_COMPARE(_peer.run("drain")["drained"], true);
    const Json sent = core().call(
        M::Contacts::addFriend.name, Json {{"chat_id", _peer.userIdUtf8()}, {"message", message}}.dump());
    JSON_COMPARE(sent["code"], 0);
    JSON_COMPARE(_peer.run("wait friendRequest 5000")["payload"], _me);
    // The event may be an earlier change's (the rejection's): the peer's row shows this sending.
    QTRY_VERIFY_WITH_TIMEOUT(
        [&] {
            const Json request = peersRequest();
            return request.is_object() && request.value("message", "") == message;
        }(),
        5000);
}

Json CoreRenewedRequestTest::peersRequest()
{
    const Json answer = _peer.runCall(M::Contacts::friendRequests);
    if (answer.value("code", -1) != 0)
        return "the list failed: " + answer.dump();
    Json found;
    int count = 0;
    for (const Json &request : answer["data"])
        if (request["chat_id"] == _me) {
            found = request;
            ++count;
        }
    if (count != 1)
        return std::to_string(count) + " requests: " + answer.dump();
    return found;
}

void CoreRenewedRequestTest::receiverRenewsTheRequestsTime()
{
    // The peer's clock stands still and moves between the deliveries.
    JSON_COMPARE(_peer.run("clock set " + std::to_string(QDateTime::currentMSecsSinceEpoch()))["code"], 0);
    const auto systemTimeAgain = qScopeGuard([&] { _peer.run("clock system"); });
    sendAndDeliver("first");
    const Json first = peersRequest();
    QVERIFY2(first.is_object(), first.dump().c_str());
    JSON_COMPARE(first["message"], "first");
    JSON_COMPARE(first["status"], "pending");
    JSON_COMPARE(_peer.run("clock advance 20")["code"], 0);

    // Sent again while it waits.
    sendAndDeliver("second");
    const Json second = peersRequest();
    QVERIFY2(second.is_object(), second.dump().c_str());
    JSON_COMPARE(second["message"], "second");
    JSON_COMPARE(second["status"], "pending");
    QVERIFY2(second["create_time"].get<std::int64_t>() > first["create_time"].get<std::int64_t>(),
        second.dump().c_str());

    // Rejected, then sent again a day later: waiting once more, as new as the sending.
    JSON_COMPARE(_peer.runCall(M::Contacts::rejectFriend, _me)["code"], 0);
    JSON_COMPARE(peersRequest()["status"], "rejected");
    JSON_COMPARE(_peer.run("clock advance " + std::to_string(24LL * 3600 * 1000 + 20))["code"], 0);
    sendAndDeliver("third");
    const Json third = peersRequest();
    QVERIFY2(third.is_object(), third.dump().c_str());
    JSON_COMPARE(third["message"], "third");
    JSON_COMPARE(third["status"], "pending");
    QVERIFY2(third["create_time"].get<std::int64_t>() > second["create_time"].get<std::int64_t>(),
        third.dump().c_str());
    QVERIFY(third["update_time"].get<std::int64_t>() >= third["create_time"].get<std::int64_t>());
}

QUILLMERE_TEST(CoreRenewedRequestTest)
#include "tst_core_renewed_request.moc"
