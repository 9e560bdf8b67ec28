// The signed-in user.

#include "methods/methods.h"
#include "account/session.h"

namespace qmcore::user {

Reply getCurrentUser(const Call &call)
{
    call.params.requireEmpty();
    const std::shared_ptr<const session::Account> account = session::account();
    Database &db = *account->db;
    const auto lock = db.lock();
    Statement query = db.prepare(
        "SELECT user_id, nickname, avatar_url, address, info, short_link, identity_public_key,"
        " prekey_public_key, prekey_signature, create_time, update_time"
        " FROM profile WHERE user_id = ?1");
    query.bind(1, account->identity.userId);
    if (!query.step())
        return Reply::error(CodeInternal, "the profile of the signed-in user is missing");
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
    return Reply::ok(std::move(user));
}

} // namespace qmcore::user
