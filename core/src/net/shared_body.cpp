/*
 * Stores a group message's body once, sealed under a fresh secretbox key, in the network
 * database's group_bodies table, and opens a member's copy from that row. storeSharedBody seals
 * the body, signs it once for the mailbox copies' identifier and once for the history copies', and
 * returns the "g:<seq>." prefix that each copy starts with. openShared parses a copy, reads the
 * row by seq, picks the signature that matches the copy's identifier, verifies it, then opens the
 * sealed key with the member's pre-key and the body with that key. releaseSharedBody and
 * forgetDeliveredBodies delete a row once neither the history nor a mailbox copy refers to it.
 */
#include "net/shared_body.h"

#include <algorithm>
#include <span>
#include <stdexcept>
#include <vector>

#include "infra/clock.h"
#include "net/database.h"

namespace qmcore::net {

namespace {

// The largest body a row may yield when read back: a full item plus nonce and tag.
constexpr std::size_t kMaxSharedBodyBytes
    = crypto_secretbox_NONCEBYTES + crypto_secretbox_MACBYTES + kMaxItemBytes;

// What the sender signs of a shared body, once for the mailbox's copies and once for the
// history's: the copies' item identifier, the group, the pre-key the keys were sealed with and
// the sealed body itself. The recipient is bound by the seal of each copy's key.
std::string sharedSignedText(const std::string &sender, const std::string &groupId,
    const std::string &kind, const std::string &itemId, std::int64_t sentAt,
    const std::string &senderPrekey, std::span<const unsigned char> body)
{
    std::string text;
    text.reserve(sender.size() + groupId.size() + kind.size() + itemId.size()
        + senderPrekey.size() + body.size() + 48);
    // Unlike the single-recipient form, the group takes the recipient's place and the raw sealed
    // bytes come last. The different label keeps a signature of one form from passing for the
    // other.
    text.append("qm-item-3\n").append(sender).append("\n").append(groupId).append("\n");
    text.append(kind).append("\n").append(itemId).append("\n").append(std::to_string(sentAt));
    text.append("\n").append(senderPrekey).append("\n");
    text.append(reinterpret_cast<const char *>(body.data()), body.size());
    return text;
}

} // namespace

SharedBody storeSharedBody(const Identity &from, Database &net, const std::string &groupId,
    const std::string &clientMessageId, const std::string &kind, std::string_view bodyText,
    const std::array<unsigned char, crypto_secretbox_KEYBYTES> &key)
{
    std::vector<unsigned char> sealedBody(
        crypto_secretbox_NONCEBYTES + crypto_secretbox_MACBYTES + bodyText.size());
    // The first secretbox-nonce bytes hold a fresh random nonce, and the box follows it.
    randombytes_buf(sealedBody.data(), crypto_secretbox_NONCEBYTES);
    crypto_secretbox_easy(sealedBody.data() + crypto_secretbox_NONCEBYTES,
        reinterpret_cast<const unsigned char *>(bodyText.data()), bodyText.size(),
        sealedBody.data(), key.data());
    // One time is signed into both texts, so both sets of copies carry the same sentAt.
    const std::int64_t sentAt = nowMs();
    // The history's copies are items of their own (a pull after the delivery is no replay of
    // the mailbox's), with the same sealed keys.
    const std::string mailboxItemId = newId("");
    // The two identifiers differ, so each set of copies has its own signature.
    const std::string historyItemId = newId("");
    // The pre-key is stored and signed as base64 text, so openShared rebuilds the signed text from
    // the stored column without encoding it again.
    const std::string senderPrekey = base64(from.prekeyPublicKey);
    const std::string mailboxSignature = signText(from,
        sharedSignedText(
            from.userId, groupId, kind, mailboxItemId, sentAt, senderPrekey, sealedBody));
    const std::string historySignature = signText(from,
        sharedSignedText(
            from.userId, groupId, kind, historyItemId, sentAt, senderPrekey, sealedBody));
    Statement stored = net.prepare(
        "INSERT INTO group_bodies (group_id, sender, client_message_id, sender_prekey,"
        " mailbox_item_id, mailbox_signature, history_item_id, history_signature, body,"
        " create_time) VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10) RETURNING seq");
    stored.bind(1, groupId)
        .bind(2, from.userId)
        .bind(3, clientMessageId)
        .bind(4, senderPrekey)
        .bind(5, mailboxItemId)
        .bind(6, mailboxSignature)
        .bind(7, historyItemId)
        .bind(8, historySignature)
        .bindBlob(9, sealedBody)
        .bind(10, nowMs());
    if (!stored.step())
        throw std::runtime_error("the message's body could not be stored");
    // For seq 42 the prefix is "g:42.".
    const std::string prefix = std::string(kSharedPrefix) + std::to_string(stored.integer(0)) + ".";
    // The statement is stepped until it yields no more rows, so it runs to completion before
    // returning.
    while (stored.step()) { }
    return SharedBody {prefix, mailboxItemId, historyItemId, sentAt};
}

std::optional<std::string> openShared(
    const Identity &me, Database &net, const StoredItem &item, std::string &why)
{
    // Callers pass only bodies that start with kSharedPrefix; its two characters are skipped
    // without a check.
    const std::string_view copy = std::string_view(item.body).substr(kSharedPrefix.size());
    const std::size_t first = copy.find('.');
    const std::size_t second
        = first == std::string_view::npos ? first : copy.find('.', first + 1);
    const std::string_view seqText = copy.substr(0, first);
    // Capping seq at 18 digits keeps it within int64 range, so stoll cannot overflow. "g:42.P.K"
    // passes, while "g:4x.P.K" and "g:42.P" are malformed.
    if (second == std::string_view::npos || seqText.empty() || seqText.size() > 18
        || !std::all_of(seqText.begin(), seqText.end(), [](char c) { return c >= '0' && c <= '9'; })) {
        why = "the body is malformed";
        return std::nullopt;
    }
    Statement row = net.prepare("SELECT group_id, sender, sender_prekey, mailbox_item_id,"
                                " mailbox_signature, history_item_id, history_signature, "
        + boundedBody(2) + " FROM group_bodies WHERE seq = ?1");
    row.bind(1, std::int64_t(std::stoll(std::string(seqText))))
        .bind(2, std::int64_t(kMaxSharedBodyBytes));
    if (!row.step()) {
        why = "its shared body is gone";
        return std::nullopt;
    }
    // A row of another sender is refused before any signature work.
    if (row.text(1) != item.sender) {
        why = "the shared body is another sender's";
        return std::nullopt;
    }
    if (row.isNull(7)) {
        why = "too large, or not stored as bytes";
        return std::nullopt;
    }
    // The signature is the one the sender made for this copy's identifier.
    StoredItem signedItem = item;
    // releaseSharedBody sets history_item_id to "", so an empty identifier would otherwise match a
    // released row's cleared column.
    if (item.itemId.empty()) {
        why = "it has no proper identifier";
        return std::nullopt;
    }
    if (item.itemId == row.text(3))
        signedItem.signature = row.text(4);
    else if (item.itemId == row.text(5))
        signedItem.signature = row.text(6);
    else {
        why = "the shared body is another item's";
        return std::nullopt;
    }
    const std::string groupId = row.text(0);
    const std::string senderPrekeyText = row.text(2);
    const std::span<const unsigned char> body = row.blob(7);
    // The signed text is rebuilt from the row's group, pre-key and body, together with the item's
    // kind, identifier and time.
    if (!signerOf(net, signedItem,
            sharedSignedText(item.sender, groupId, item.kind, item.itemId, item.sentAt,
                senderPrekeyText, body),
            why))
        return std::nullopt;
    std::array<unsigned char, crypto_box_PUBLICKEYBYTES> senderPrekey {};
    std::array<unsigned char, kSealedKeyBytes> sealedKey {};
    std::size_t length = 0;
    const std::string_view sealedKeyText = copy.substr(second + 1);
    if (!fromBase64(senderPrekeyText, senderPrekey)
        || sodium_base642bin(sealedKey.data(), sealedKey.size(), sealedKeyText.data(),
               sealedKeyText.size(), nullptr, &length, nullptr, sodium_base64_VARIANT_ORIGINAL)
            != 0
        || length != sealedKey.size()
        || body.size() < crypto_secretbox_NONCEBYTES + crypto_secretbox_MACBYTES) {
        why = "the body is malformed";
        return std::nullopt;
    }
    // The recipient pre-key sits between the two dots of the copy.
    const unsigned char *mySecret
        = mySecretFor(me, std::string(copy.substr(first + 1, second - first - 1)), why);
    if (!mySecret)
        return std::nullopt;
    std::array<unsigned char, crypto_secretbox_KEYBYTES> key {};
    // The key's box opens with the sender pre-key named in the signed row, which binds the copy to
    // that pre-key and to me.
    if (crypto_box_open_easy(key.data(), sealedKey.data() + crypto_box_NONCEBYTES,
            sealedKey.size() - crypto_box_NONCEBYTES, sealedKey.data(), senderPrekey.data(),
            mySecret)
        != 0) {
        why = "the body does not open";
        return std::nullopt;
    }
    std::string text(body.size() - crypto_secretbox_NONCEBYTES - crypto_secretbox_MACBYTES, '\0');
    const int failed = crypto_secretbox_open_easy(reinterpret_cast<unsigned char *>(text.data()),
        body.data() + crypto_secretbox_NONCEBYTES, body.size() - crypto_secretbox_NONCEBYTES,
        body.data(), key.data());
    // The key is wiped before the result is checked, so it is wiped on failure too.
    sodium_memzero(key.data(), key.size());
    if (failed != 0) {
        why = "the body does not open";
        return std::nullopt;
    }
    return text;
}

void releaseSharedBody(Database &net, const std::string &groupId, const std::string &sender,
    const std::string &clientMessageId)
{
    // The shared body goes with the history; while a member's mailbox still holds a copy
    // (delivered, it is followed by the recall), it stays until that copy has gone.
    net.prepare("UPDATE group_bodies SET history_item_id = '', history_signature = ''"
                " WHERE group_id = ?1 AND sender = ?2 AND client_message_id = ?3")
        .bind(1, groupId)
        .bind(2, sender)
        .bind(3, clientMessageId)
        .run();
    // Each release also sweeps every other released row whose mailbox copy has gone.
    forgetDeliveredBodies(net);
}

void forgetDeliveredBodies(Database &net)
{
    // Matches a row's mailbox copy by sender and mailbox item identifier. A row that is still in
    // the history, or that a mailbox copy still names, stays.
    net.exec("DELETE FROM group_bodies WHERE history_item_id = '' AND NOT EXISTS (SELECT 1"
             " FROM mailbox m WHERE m.sender = group_bodies.sender"
             " AND m.item_id = group_bodies.mailbox_item_id)");
}

} // namespace qmcore::net
