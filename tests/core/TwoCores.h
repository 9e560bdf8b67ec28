#pragma once

// Two users of one network directory in a temporary root: this process's core
// signed in as "Ada" and a quillmere-peer "Bob", friends, with a group of Ada's
// that Bob was invited into; and what the tests of the two sides ask of them.

#include "CoreLibrary.h"
#include "EventClient.h"
#include "OwnAccount.h"
#include "PeerProcess.h"

#include <QDeadlineTimer>
#include <QTemporaryDir>

#include <algorithm>
#include <functional>
#include <optional>
#include <string>

class TwoCores
{
public:
    QTemporaryDir root;
    EventClient events;
    PeerProcess peer;
    std::string me;
    std::string peerId;
    std::string group;

    // Loads the core and sets both users up; "" when done, else the step that failed.
    std::string start(const std::string &groupName)
    {
        if (const std::string failed = CoreLibrary::load(); !failed.empty())
            return "the core library: " + failed;
        if (!root.isValid())
            return "no temporary directory";
        me = startOwnAccount(root, events, "Ada");
        if (me.empty())
            return "Ada's account";
        if (!startPeer())
            return "the peer: " + peer.error().toStdString();
        peerId = peer.userIdUtf8();
        const Json added = call(M::Contacts::addFriend.name, Json {{"chat_id", peerId}, {"message", ""}});
        if (added.value("code", -1) != 0)
            return "the friend request: " + added.dump();
        if (peer.run("wait friendRequest 5000").contains("timeout"))
            return "the friend request did not reach the peer";
        const Json accepted = peer.run("accept " + me);
        if (accepted.value(Json::json_pointer("/accepted/0/result/code"), -1) != 0)
            return "the acceptance: " + accepted.dump();
        if (!events.waitForEvent("friendRequestAccept", 5000))
            return "the acceptance did not come back";
        group = groupWithPeer(groupName);
        return group.empty() ? "the group" : std::string();
    }
    // A new group of Ada's with Bob invited: its local id once the invitation reached Bob,
    // else "".
    std::string groupWithPeer(const std::string &name)
    {
        const Json created = call(M::Groups::create.name,
            Json {{"group_name", name}, {"group_avatar", ""}, {"description", ""},
                {"invited_members", Json::array({peerId})}});
        const std::string id = created.value("data", Json::object()).value("local_group_id", "");
        if (id.empty() || peer.run("wait groupInviteReceived 5000").contains("timeout"))
            return {};
        return id;
    }
    // Starts (or starts again) the peer in its directory.
    bool startPeer(const QStringList &options = {})
    {
        return peer.start(root.filePath("peer"), root.filePath("net"), "Bob", options);
    }

    std::string myDatabase() const
    {
        return root.filePath("me").toStdString() + "/prod/users/" + me + "/account.db";
    }
    std::string peerDatabase() const
    {
        return root.filePath("peer").toStdString() + "/prod/users/" + peerId + "/account.db";
    }

    // A call of this side's core; a string is passed as it stands, anything else as JSON.
    Json call(const std::string &method, const Json &params)
    {
        return CoreLibrary::get().call(
            method, params.is_string() ? params.get<std::string>() : params.dump());
    }

    // The next chatMessageNew here (or at the peer) about that message that satisfies check.
    std::optional<Json> mine(const std::string &cmid,
        const std::function<bool(const Json &)> &check, int timeoutMs = 5000)
    {
        QDeadlineTimer deadline(timeoutMs);
        while (!deadline.hasExpired()) {
            const auto payload
                = events.waitForEvent("chatMessageNew", int(deadline.remainingTime()));
            if (!payload)
                break;
            for (const Json &m : Json::parse(*payload))
                if (m["client_message_id"] == cmid && check(m))
                    return m;
        }
        return std::nullopt;
    }
    std::optional<Json> peers(const std::string &cmid,
        const std::function<bool(const Json &)> &check, int timeoutMs = 5000)
    {
        QDeadlineTimer deadline(timeoutMs);
        while (!deadline.hasExpired()) {
            const Json line = peer.run("wait chatMessageNew "
                + std::to_string(std::max<qint64>(1, deadline.remainingTime())));
            if (!line.contains("payload"))
                break;
            for (const Json &m : line["payload"])
                if (m["client_message_id"] == cmid && check(m))
                    return m;
        }
        return std::nullopt;
    }

    // The stored copy of a message here and at the peer, or null.
    Json storedMine(const std::string &chat, const std::string &sender, const std::string &cmid)
    {
        const Json page = call(M::History::context.name, contextOf(chat, sender, cmid));
        return pick(page.value("data", Json::array()), sender, cmid);
    }
    Json storedPeers(const std::string &chat, const std::string &sender, const std::string &cmid)
    {
        const Json page = peer.call(M::History::context, contextOf(chat, sender, cmid));
        return pick(page.is_array() ? page : Json::array(), sender, cmid);
    }

private:
    static Json contextOf(
        const std::string &chat, const std::string &sender, const std::string &cmid)
    {
        return Json {{"chat_id", chat}, {"sender_id", sender}, {"client_message_id", cmid},
            {"half_window", 1}};
    }
    static Json pick(const Json &messages, const std::string &sender, const std::string &cmid)
    {
        for (const Json &m : messages)
            if (m["client_message_id"] == cmid && m["sender_id"] == sender)
                return m;
        return nullptr;
    }
};
