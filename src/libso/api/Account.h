#pragma once

#include "libso/CoreCall.h"
#include "models/User.h"

#include <tuple>

// The signed-in user: who it is, its pre-key, its profile.
namespace CoreApi::Account {

// The whole profile as it is to be kept.
struct ProfileUpdate
{
    static constexpr const quillmere::MethodSpec &method = CoreMethod::Account::updateMyProfile;
    User user;
    Json toJson() const;
};

using ParamTypes = std::tuple<ProfileUpdate>;

// Throws what the bridge throws (BridgeError, RecordError).
RespData<User> currentUser();
// The answers are envelopes ({code, message, data}) as the core wrote them.
QCoro::Task<Json> prekeyInfo();
QCoro::Task<Json> rotatePrekey();
QCoro::Task<Json> updateMyProfile(const ProfileUpdate &update, std::optional<int> timeoutSeconds);

} // namespace CoreApi::Account
