/*
 * Wraps the core's account methods: each function hands its parameter text to CoreCall, "" for the
 * methods whose static_assert confirms that they take nothing, and returns the answer as CoreCall
 * gives it.
 */
#include "libso/api/Account.h"

namespace CoreApi::Account {

namespace M = CoreMethod::Account;

Json ProfileUpdate::toJson() const
{
    return user.toJson();
}

RespData<User> currentUser()
{
    static_assert(CoreCall::takesNothing<M::currentUser>);
    // User::fromJson turns the answer into the returned RespData.
    return CoreCall::syncResp<M::currentUser, User>("", User::fromJson);
}

QCoro::Task<Json> prekeyInfo()
{
    static_assert(CoreCall::takesNothing<M::prekeyInfo>);
    return CoreCall::async<M::prekeyInfo>("");
}

QCoro::Task<Json> rotatePrekey()
{
    static_assert(CoreCall::takesNothing<M::rotatePrekey>);
    return CoreCall::async<M::rotatePrekey>("");
}

QCoro::Task<Json> updateMyProfile(const ProfileUpdate &update, std::optional<int> timeoutSeconds)
{
    // Texts the user typed are sent with what cannot be encoded replaced, never refused.
    const std::string text = update.toJson().dump(-1, ' ', false, Json::error_handler_t::replace);
    return CoreCall::async<M::updateMyProfile>(text, timeoutSeconds);
}

} // namespace CoreApi::Account
