#pragma once
// The receiving side of the core's mailbox tests: "Vic", an account of a core in this process
// (its objects linked in) in a temporary root, with "Fred" as a friend, and the network
// directory's database, into whose mailbox the tests write with the core's own posting code.
// The poller thread stays idle: the tests read the mailbox themselves, with inbox::pollOnce.

#include <array>
#include <cstdlib>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include <QTemporaryDir>

#include "account/identity.h"
#include "account/session.h"
#include "infra/records.h"
#include "infra/text.h"
#include "net/assets.h"
#include "net/kinds.h"
#include "net/network.h"

#include "TestMethods.h"

class MailboxVictim
{
public:
    // A user of the network directory, published as the sending code publishes one.
    static qmcore::Json userOf(const qmcore::Identity &id)
    {
        using qmcore::base64;
        return qmcore::Json {{"user_id", id.userId}, {"nickname", id.nickname}, {"avatar_url", ""},
            {"address", id.userId}, {"info", ""}, {"short_link", ""},
            {"identity_public_key", base64(id.signPublicKey)},
            {"prekey_public_key", base64(id.prekeyPublicKey)},
            {"prekey_signature", base64(id.prekeySignature)}, {"create_time", id.createTime},
            {"update_time", id.createTime}};
    }

protected:
    // Registers Vic and befriends Fred. The network directory is root/net, or the one the
    // environment names unless ownNetworkDir; "" when done, else the step that failed.
    std::string startVictim(bool ownNetworkDir)
    {
        using namespace qmcore;
        if (!_root.isValid())
            return "no temporary root";
        const char *dir = std::getenv("QUILLMERE_NETWORK_DIR");
        if (ownNetworkDir || !dir || !*dir)
            qputenv("QUILLMERE_NETWORK_DIR", _root.filePath("net").toUtf8());
        _networkDir = std::getenv("QUILLMERE_NETWORK_DIR");
        qputenv("QUILLMERE_NET_POLL_MS", "60000");
        const Reply registered = session::registerAccount(_root.filePath("victim/support").toStdString(),
            _root.filePath("victim/cache").toStdString(), "Vic", "");
        if (registered.code != 0)
            return "the registration answered " + std::to_string(registered.code);
        _net = net::open(_networkDir);
        if (!_net)
            return "the network directory did not open";
        _fred = peer("Fred");
        setRelationship(_fred.userId, records::Friend);
        return {};
    }

    std::shared_ptr<const qmcore::session::Account> victim() { return qmcore::session::account(); }

    qmcore::Identity peer(const std::string &nickname)
    {
        qmcore::Identity id = qmcore::createIdentity(nickname, qmcore::nowMs());
        const auto lock = _net->lock();
        _net->transaction([&] { qmcore::net::publishUser(*_net, userOf(id)); });
        return id;
    }

    // Writes one item as `from` into the victim's mailbox (a fresh item id, sent now, unless
    // given); what the sending code refuses throws as it throws.
    void post(const qmcore::Identity &from, const std::string &kind, const std::string &bodyText,
        const std::string &itemId = {}, std::int64_t sentAt = 0)
    {
        const auto lock = _net->lock();
        _net->transaction([&] {
            qmcore::net::postText(from, *_net, victim()->identity.userId, kind, bodyText,
                itemId.empty() ? qmcore::net::newId("") : itemId, sentAt ? sentAt : qmcore::nowMs());
        });
    }
    void postJson(const qmcore::Identity &from, const std::string &kind, const qmcore::Json &body)
    {
        post(from, kind, body.dump());
    }

    // A group message of `from` to these members as the sending code posts it: one shared
    // body, a copy for each in the mailbox and in the history (server time 1000).
    void postShared(const qmcore::Identity &from, const std::string &groupId,
        const std::string &clientMessageId, const std::vector<std::string> &recipients,
        const std::string &text = "to the club")
    {
        const qmcore::Json body {{"chat_type", "G"}, {"group_id", groupId},
            {"client_message_id", clientMessageId},
            {"content", qmcore::Json {{"text", text}}.dump()}, {"content_type", "text"},
            {"timestamp", qmcore::nowMs() - 1000}, {"metadata", ""},
            {"server_message_id", "s-" + clientMessageId}, {"server_ts", 1000}};
        const auto lock = _net->lock();
        _net->transaction([&] {
            qmcore::net::postToMembersKeepingInGroupHistory(from, *_net,
                qmcore::net::GroupHistoryEntry {groupId, "s-" + clientMessageId, 1000, clientMessageId},
                recipients, qmcore::kinds::kMessage, body.dump());
        });
    }
    // The body of a user's mailbox copy of such a message ("" when there is none), and a new
    // one for it. The mailbox's copies of a message share the item identifier its body keeps.
    std::string copyOf(const std::string &recipient, const std::string &clientMessageId)
    {
        const auto lock = _net->lock();
        qmcore::Statement row = _net->prepare(
            "SELECT m.body FROM mailbox m JOIN group_bodies b ON b.mailbox_item_id = m.item_id"
            " AND b.sender = m.sender WHERE m.recipient = ?1 AND b.client_message_id = ?2");
        row.bind(1, recipient).bind(2, clientMessageId);
        return row.step() ? qmcore::net::bodyOf(row, 0) : std::string();
    }
    void setCopy(const std::string &recipient, const std::string &clientMessageId,
        const std::string &body)
    {
        const auto lock = _net->lock();
        _net->transaction([&] {
            _net->prepare("UPDATE mailbox SET body = ?3 WHERE recipient = ?1 AND item_id = (SELECT"
                          " mailbox_item_id FROM group_bodies WHERE client_message_id = ?2)")
                .bind(1, recipient)
                .bind(2, clientMessageId)
                .bindBlob(3,
                    std::span(reinterpret_cast<const unsigned char *>(body.data()), body.size()))
                .run();
        });
    }

    static qmcore::Json messageBody(const std::string &clientMessageId, const std::string &text)
    {
        return qmcore::Json {{"chat_type", "P"}, {"client_message_id", clientMessageId},
            {"content", qmcore::Json {{"text", text}}.dump()}, {"content_type", "text"},
            {"timestamp", qmcore::nowMs()}, {"metadata", ""}};
    }
    // An image message whose file has a fresh identifier and is not in the network directory
    // (a test that wants it there writes its rows): a read's fetch of it fails, after the read
    // made the account's files tree.
    static qmcore::Json imageMessage(const std::string &clientMessageId)
    {
        std::array<unsigned char, 32> key {};
        std::array<unsigned char, 24> header {};
        randombytes_buf(key.data(), key.size());
        randombytes_buf(header.data(), header.size());
        return qmcore::Json {{"chat_type", "P"}, {"client_message_id", clientMessageId},
            {"content", R"({"text":"","image":{"file_url":"asset:x","file_ext":".png"}})"},
            {"content_type", "image"}, {"timestamp", qmcore::nowMs()}, {"metadata", ""},
            {"asset", {{"asset_id", qmcore::assets::newFileId()}, {"key", qmcore::base64(key)},
                          {"header", qmcore::base64(header)}, {"size", 10}, {"file_ext", ".png"}}}};
    }

    bool hasMessage(const std::string &clientMessageId)
    {
        qmcore::Database &db = *victim()->db;
        const auto lock = db.lock();
        qmcore::Statement query = db.prepare("SELECT 1 FROM messages WHERE client_message_id = ?1");
        query.bind(1, clientMessageId);
        return query.step();
    }
    int relationship(const std::string &userId)
    {
        qmcore::Database &db = *victim()->db;
        const auto lock = db.lock();
        return qmcore::records::relationshipOf(db, userId);
    }
    void setRelationship(const std::string &userId, int value)
    {
        qmcore::Database &db = *victim()->db;
        const auto lock = db.lock();
        db.transaction([&] { qmcore::records::setRelationship(db, userId, value); });
    }
    // The items waiting in the mailbox of a user (the victim when none is named).
    int mailboxCount(const std::string &recipient)
    {
        const auto lock = _net->lock();
        qmcore::Statement query = _net->prepare("SELECT count(*) FROM mailbox WHERE recipient = ?1");
        query.bind(1, recipient);
        query.step();
        return int(query.integer(0));
    }
    int mailboxCount() { return mailboxCount(victim()->identity.userId); }

    QTemporaryDir _root;
    std::string _networkDir;
    std::shared_ptr<qmcore::Database> _net;
    qmcore::Identity _fred; // a friend
};
