#pragma once

#include "PeerProcess.h"
#include "quillmere_methods.h"

#include <QString>
#include <QTest>

#include <string>
#include <utility>

// Makes the peer a friend of the signed-in user (me), as the friend requests screen would: the
// peer sends a request, it shows among the user's friend requests, the user accepts it, and the
// peer hears of the acceptance. call(method, params) is the user's synchronous core call of a
// method named by the method table, with the parameters as the text the core takes (the empty
// text, the peer's id). False when a step
// fails or does not happen within waitMs; failure, when given, then says which.
template<typename CoreCall>
bool befriend(PeerProcess &peer, const QString &me, CoreCall &&call, int waitMs = 10000,
    std::string *failure = nullptr)
{
    namespace M = quillmere::methods;
    static_assert(M::Contacts::friendRequests.allows(quillmere::Sync));
    static_assert(M::Contacts::acceptFriend.allows(quillmere::Sync));
    const auto fail = [failure](std::string what) {
        if (failure)
            *failure = std::move(what);
        return false;
    };
    const Json sent = peer.run(QStringLiteral("add %1 hi").arg(me));
    if (sent.value("code", -1) != 0)
        return fail("the peer's request was refused: " + sent.dump());
    const std::string peerId = peer.userIdUtf8();
    if (!QTest::qWaitFor(
            [&] {
                return call(M::Contacts::friendRequests.name, std::string()).dump().find(peerId)
                    != std::string::npos;
            },
            waitMs))
        return fail("the peer's request did not arrive");
    const Json accepted = call(M::Contacts::acceptFriend.name, peerId);
    if (accepted.value("code", -1) != 0)
        return fail("accepting the request failed: " + accepted.dump());
    const Json seen
        = peer.run(QStringLiteral("wait friendRequestAccept %1").arg(waitMs), waitMs + 2000);
    if (seen.contains("timeout"))
        return fail("the peer did not hear of the acceptance: " + seen.dump());
    return true;
}

// Makes two peers friends: from sends a request, to hears of it and accepts, from hears of the
// acceptance. "" when it is done, else the step that failed.
inline std::string befriendPeers(PeerProcess &from, PeerProcess &to)
{
    const Json sent = from.run("add " + to.userIdUtf8());
    if (sent.value("code", -1) != 0)
        return "the request was refused: " + sent.dump();
    const Json heard = to.run("wait friendRequest 10000", 12000);
    if (heard.contains("error"))
        return "the request did not arrive: " + heard.dump();
    Json accepted = to.run("accept " + from.userIdUtf8());
    if (accepted["accepted"][0]["result"].value("code", -1) != 0)
        return "accepting the request failed: " + accepted.dump();
    const Json seen = from.run("wait friendRequestAccept 10000", 12000);
    if (seen.contains("error"))
        return "the acceptance was not heard: " + seen.dump();
    return {};
}
