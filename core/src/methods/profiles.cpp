// One user as the conversation screens show them: nickname, avatar and this user's remark, from
// this device's records, or refreshed from the directory.

#include "account/session.h"
#include "events/events.h"
#include "infra/params.h"
#include "infra/records.h"
#include "infra/text.h"
#include "methods/methods.h"
#include "net/network.h"

namespace qmcore::profiles {

namespace {

std::string userIdOf(const Call &call)
{
    // The parameters are a bare string, not an object; an empty id and one longer than 200
    // characters are both refused.
    const std::string id = call.params.text();
    if (id.empty())
        call.params.fail("the user identifier is missing");
    if (id.size() > 200)
        call.params.fail("the user identifier is too long");
    return id;
}

// From the people table, or the signed-in user's profile.
std::optional<Json> localInfo(const session::Account &account, const std::string &userId)
{
    Database &db = *account.db;
    const auto lock = db.lock();
    Statement row = db.prepare(std::string("SELECT ") + records::kSimpleColumns
        + " FROM people WHERE user_id = ?1 AND identity_public_key <> ''");
    row.bind(1, userId);
    if (row.step())
        return records::simpleInfoOf(row);
    // The signed-in user has no person row. Their own profile is shown with an empty remark, since
    // no remark applies to oneself.
    if (userId == account.identity.userId) {
        if (std::optional<Json> me = records::profileOf(db, userId))
            return Json {{"user_id", userId}, {"nickname", (*me)["nickname"]},
                {"avatar_url", (*me)["avatar_url"]}, {"remark", ""}};
    }
    return std::nullopt;
}

} // namespace

Reply getUserSimpleInfo(const Call &call)
{
    const std::string userId = userIdOf(call);
    const auto account = session::account();
    std::optional<Json> info = localInfo(*account, userId);
    if (!info)
        return Reply::error(CodeBadParams, "This user is not known on this device.");
    return Reply::ok(std::move(*info));
}

Reply getUserSimpleInfoRemote(const Call &call)
{
    const std::string userId = userIdOf(call);
    const auto account = session::account();
    std::optional<Json> listed;
    {
        Database &net = *account->net;
        const auto lock = net.lock();
        // A directory miss is not an error here; local records still answer below.
        listed = net::findUser(net, userId);
    }
    std::optional<Json> local = localInfo(*account, userId);
    if (!listed) {
        if (!local)
            return Reply::error(CodeBadParams, "This user is not known.");
        return Reply::ok(std::move(*local));
    }
    // The directory's profile, with this user's own remark; a known person's row follows it.
    if (local && userId != account->identity.userId) {
        bool shownChanged = false;
        {
            Database &db = *account->db;
            const auto lock = db.lock();
            // rememberUser reports whether what the screens show changed, and conversationUpdate
            // is pushed only when it did.
            db.transaction([&] { shownChanged = records::rememberUser(db, *listed); });
        }
        if (shownChanged)
            events::push(Event::conversationUpdate, userId);
    }
    Json out = Json::object();
    out["user_id"] = userId;
    out["nickname"] = (*listed)["nickname"];
    out["avatar_url"] = (*listed)["avatar_url"];
    // The nickname and avatar always come from the directory, while the remark stays local and is
    // empty for unknown users.
    out["remark"] = local ? (*local)["remark"] : Json("");
    return Reply::ok(std::move(out));
}

} // namespace qmcore::profiles
