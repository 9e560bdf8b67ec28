// The signed-in user.

#include "methods/methods.h"
#include "account/session.h"
#include "infra/records.h"
#include "infra/text.h"

namespace qmcore::user {

Reply getCurrentUser(const Call &call)
{
    call.params.requireEmpty();
    const std::shared_ptr<const session::Account> account = session::account();
    Database &db = *account->db;
    // The lock is held until the function returns, so the profile is read under it.
    const auto lock = db.lock();
    std::optional<Json> user = records::profileOf(db, account->identity.userId);
    // A signed-in account whose own profile row is missing is reported as an internal error, not
    // as a bad call.
    if (!user)
        return Reply::error(CodeInternal, "the profile of the signed-in user is missing");
    return Reply::ok(std::move(*user));
}

Reply getPrekeyInfo(const Call &call)
{
    call.params.requireEmpty();
    return Reply::ok(session::prekeyInfo(*session::account()));
}

Reply rotatePrekey(const Call &call)
{
    call.params.requireEmpty();
    // The current time is taken here and handed in; the rotation's own reply is returned as it is.
    return session::rotatePrekey(nowMs());
}

} // namespace qmcore::user
