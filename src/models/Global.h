#pragma once

#include "common/Json.h"
#include "models/User.h"

#include <QString>

#include <optional>

// Process-wide values filled at start-up and sign-in.
class Global
{
public:
    static inline Json socketInfo = Json::object();
    static inline QString appVersion;
    static inline QString appSupportDir;
    static inline std::optional<User> currentUser;
    static inline QString currentUserId;

    // Replaces the signed-in user and its identifier together.
    static void setCurrentUser(std::optional<User> user)
    {
        currentUserId = user ? user->userId : QString();
        currentUser = std::move(user);
    }
};
