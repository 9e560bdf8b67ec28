#include "net/network.h"

#include <cstdlib>

#include <sodium.h>

#include "infra/files.h"
#include "account/identity.h"
#include "account/session.h"
#include "infra/text.h"

namespace qmcore::net {

namespace {

constexpr const char *kMigrations[] = {
    // 1: directory, requests, groups, mailboxes.
    "CREATE TABLE users ("
    " user_id TEXT PRIMARY KEY NOT NULL,"
    " nickname TEXT NOT NULL,"
    " avatar_url TEXT NOT NULL DEFAULT '',"
    " address TEXT NOT NULL DEFAULT '',"
    " info TEXT NOT NULL DEFAULT '',"
    " short_link TEXT NOT NULL DEFAULT '',"
    " identity_public_key TEXT NOT NULL,"
    " prekey_public_key TEXT NOT NULL DEFAULT '',"
    " prekey_signature TEXT NOT NULL DEFAULT '',"
    " create_time INTEGER NOT NULL DEFAULT 0,"
    " update_time INTEGER NOT NULL DEFAULT 0"
    ") WITHOUT ROWID;"
    "CREATE INDEX users_nickname ON users(nickname);"
    "CREATE TABLE friend_requests ("
    " from_user TEXT NOT NULL,"
    " to_user TEXT NOT NULL,"
    " message TEXT NOT NULL DEFAULT '',"
    " status TEXT NOT NULL,"
    " create_time INTEGER NOT NULL,"
    " update_time INTEGER NOT NULL,"
    " PRIMARY KEY (from_user, to_user)"
    ") WITHOUT ROWID;"
    "CREATE TABLE groups ("
    " group_id TEXT PRIMARY KEY NOT NULL,"
    " name TEXT NOT NULL,"
    " description TEXT NOT NULL DEFAULT '',"
    " avatar TEXT NOT NULL DEFAULT '',"
    " owner_user_id TEXT NOT NULL,"
    " status TEXT NOT NULL DEFAULT 'active',"
    " create_time INTEGER NOT NULL,"
    " update_time INTEGER NOT NULL"
    ") WITHOUT ROWID;"
    "CREATE TABLE group_members ("
    " group_id TEXT NOT NULL,"
    " user_id TEXT NOT NULL,"
    " role TEXT NOT NULL DEFAULT 'member',"
    " join_time INTEGER NOT NULL,"
    " PRIMARY KEY (group_id, user_id)"
    ") WITHOUT ROWID;"
    "CREATE TABLE mailbox ("
    " seq INTEGER PRIMARY KEY AUTOINCREMENT,"
    " recipient TEXT NOT NULL,"
    " sender TEXT NOT NULL,"
    " kind TEXT NOT NULL,"
    " body TEXT NOT NULL,"
    " signature TEXT NOT NULL,"
    " create_time INTEGER NOT NULL"
    ");"
    "CREATE INDEX mailbox_recipient ON mailbox(recipient, seq);",
    // 2: uploaded assets, their sealed bytes in chunks.
    "CREATE TABLE assets ("
    " asset_id TEXT PRIMARY KEY NOT NULL,"
    " owner TEXT NOT NULL,"
    " size INTEGER NOT NULL,"
    " chunk_count INTEGER NOT NULL,"
    " create_time INTEGER NOT NULL"
    ") WITHOUT ROWID;"
    "CREATE TABLE asset_chunks ("
    " asset_id TEXT NOT NULL,"
    " idx INTEGER NOT NULL,"
    " data BLOB NOT NULL,"
    " PRIMARY KEY (asset_id, idx)"
    ");",
};

std::string signedText(const std::string &sender, const std::string &recipient,
    const std::string &kind, const std::string &body)
{
    std::string text;
    text.reserve(sender.size() + recipient.size() + kind.size() + body.size() + 3);
    text.append(sender).append("\n").append(recipient).append("\n").append(kind).append("\n");
    text.append(body);
    return text;
}

} // namespace

std::string directoryFor(const std::string &appSupportDir)
{
    const char *env = std::getenv("QUILLMERE_NETWORK_DIR");
    if (env && *env)
        return env;
    std::string base = appSupportDir;
    while (base.size() > 1 && base.back() == '/')
        base.pop_back();
    const std::size_t slash = base.rfind('/');
    const std::string parent = slash == std::string::npos ? std::string(".")
        : slash == 0                                      ? std::string("/")
                                                          : base.substr(0, slash);
    return joinPath(parent, "network");
}

std::string databasePath(const std::string &dir)
{
    return joinPath(dir, "network.db");
}

std::string appConfigPath(const std::string &dir)
{
    return joinPath(dir, "app-config.json");
}

std::shared_ptr<Database> open(const std::string &dir)
{
    makePrivateDirs(dir);
    return Database::open(databasePath(dir), kMigrations);
}

void publishUser(Database &net, const Json &user)
{
    net.prepare("INSERT INTO users (user_id, nickname, avatar_url, address, info, short_link,"
                " identity_public_key, prekey_public_key, prekey_signature, create_time,"
                " update_time) VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10, ?11)"
                " ON CONFLICT(user_id) DO UPDATE SET nickname = excluded.nickname,"
                " avatar_url = excluded.avatar_url, address = excluded.address,"
                " info = excluded.info, short_link = excluded.short_link,"
                " prekey_public_key = excluded.prekey_public_key,"
                " prekey_signature = excluded.prekey_signature,"
                " update_time = excluded.update_time")
        .bind(1, user.at("user_id").get<std::string>())
        .bind(2, user.at("nickname").get<std::string>())
        .bind(3, user.at("avatar_url").get<std::string>())
        .bind(4, user.at("address").get<std::string>())
        .bind(5, user.at("info").get<std::string>())
        .bind(6, user.at("short_link").get<std::string>())
        .bind(7, user.at("identity_public_key").get<std::string>())
        .bind(8, user.at("prekey_public_key").get<std::string>())
        .bind(9, user.at("prekey_signature").get<std::string>())
        .bind(10, user.at("create_time").get<std::int64_t>())
        .bind(11, user.at("update_time").get<std::int64_t>())
        .run();
}

std::optional<Json> findUser(Database &net, const std::string &userId)
{
    Statement query = net.prepare(
        "SELECT user_id, nickname, avatar_url, address, info, short_link, identity_public_key,"
        " prekey_public_key, prekey_signature, create_time, update_time FROM users"
        " WHERE user_id = ?1");
    query.bind(1, userId);
    if (!query.step())
        return std::nullopt;
    Json user = Json::object();
    user["user_id"] = query.text(0);
    user["nickname"] = query.text(1);
    user["avatar_url"] = query.text(2);
    user["address"] = query.text(3);
    user["info"] = query.text(4);
    user["short_link"] = query.text(5);
    user["identity_public_key"] = query.text(6);
    user["prekey_public_key"] = query.text(7);
    user["prekey_signature"] = query.text(8);
    user["create_time"] = query.integer(9);
    user["update_time"] = query.integer(10);
    return user;
}

void post(const session::Account &from, Database &net, const std::string &recipient,
    const std::string &kind, const Json &body)
{
    const std::string text = dumpJson(body);
    const std::string message = signedText(from.identity.userId, recipient, kind, text);
    std::array<unsigned char, crypto_sign_BYTES> signature {};
    crypto_sign_detached(signature.data(), nullptr,
        reinterpret_cast<const unsigned char *>(message.data()), message.size(),
        from.identity.signSecretKey.data());
    net.prepare("INSERT INTO mailbox (recipient, sender, kind, body, signature, create_time)"
                " VALUES (?1, ?2, ?3, ?4, ?5, ?6)")
        .bind(1, recipient)
        .bind(2, from.identity.userId)
        .bind(3, kind)
        .bind(4, text)
        .bind(5, base64(signature))
        .bind(6, nowMs())
        .run();
}

bool verify(Database &net, const std::string &sender, const std::string &recipient,
    const std::string &kind, const std::string &body, const std::string &signatureBase64)
{
    Statement query = net.prepare("SELECT identity_public_key FROM users WHERE user_id = ?1");
    query.bind(1, sender);
    if (!query.step())
        return false;
    const std::string keyText = query.text(0);
    unsigned char key[crypto_sign_PUBLICKEYBYTES];
    unsigned char signature[crypto_sign_BYTES];
    std::size_t keyLength = 0;
    std::size_t signatureLength = 0;
    if (sodium_base642bin(key, sizeof key, keyText.data(), keyText.size(), nullptr, &keyLength,
            nullptr, sodium_base64_VARIANT_ORIGINAL)
            != 0
        || keyLength != sizeof key
        || sodium_base642bin(signature, sizeof signature, signatureBase64.data(),
               signatureBase64.size(), nullptr, &signatureLength, nullptr,
               sodium_base64_VARIANT_ORIGINAL)
            != 0
        || signatureLength != sizeof signature)
        return false;
    // The directory row is shared: the key counts only if it is the one the identifier names.
    if (base58(std::span<const unsigned char>(key, sizeof key)) != sender)
        return false;
    const std::string message = signedText(sender, recipient, kind, body);
    return crypto_sign_verify_detached(signature,
               reinterpret_cast<const unsigned char *>(message.data()), message.size(), key)
        == 0;
}

std::string newId(const char *prefix)
{
    unsigned char random[16];
    randombytes_buf(random, sizeof random);
    return prefix + toHex(random);
}

} // namespace qmcore::net
