/*
 * Writes items into users' mailboxes in the network database and opens them for the recipient.
 * post turns a JSON body into text with a fresh item id and the current time, postText seals and
 * signs that text for the recipient, and insertMailbox stores the result as one row. openItem
 * chooses how to open an item read back by the form of its body.
 */
#include "net/mailbox.h"

#include "account/session.h"
#include "infra/clock.h"
#include "net/database.h"
#include "net/shared_body.h"

namespace qmcore::net {

void insertMailbox(const Identity &from, Database &net, const std::string &recipient,
    const std::string &kind, const std::string &itemId, std::int64_t sentAt, const Sealed &sealed)
{
    // The body is bound as a BLOB because readers select it through boundedBody, which takes only
    // BLOBs; a body stored as text would read back as tooLarge.
    net.prepare("INSERT INTO mailbox (recipient, sender, kind, item_id, sent_at, body, signature,"
                " create_time) VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8)")
        .bind(1, recipient)
        .bind(2, from.userId)
        .bind(3, kind)
        .bind(4, itemId)
        .bind(5, sentAt)
        .bindBlob(6, bytesOf(sealed.body))
        .bind(7, sealed.signature)
        .bind(8, nowMs())
        .run();
}

void postText(const Identity &from, Database &net, const std::string &recipient,
    const std::string &kind, std::string_view bodyText, const std::string &itemId,
    std::int64_t sentAt)
{
    insertMailbox(from, net, recipient, kind, itemId, sentAt,
        seal(from, net, recipient, kind, bodyText, itemId, sentAt));
}

void post(const session::Account &from, Database &net, const std::string &recipient,
    const std::string &kind, const Json &body)
{
    postText(from.identity, net, recipient, kind, dumpJson(body), newId(""), nowMs());
}

std::optional<std::string> openItem(
    const Identity &me, Database &net, const StoredItem &item, std::string &why)
{
    // tooLarge means the reader's select returned NULL, so the body was never loaded and there is
    // nothing to open.
    if (item.tooLarge) {
        why = "too large, or not stored as bytes";
        return std::nullopt;
    }
    // A copy of a shared body has no signature of its own, so it is opened by openShared rather
    // than as an item sealed to this recipient alone.
    if (item.body.starts_with(kSharedPrefix))
        return openShared(me, net, item, why);
    return openSealed(me, net, item, why);
}

} // namespace qmcore::net
