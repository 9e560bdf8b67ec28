#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "infra/reply.h"

// The update policy of the app-config file, as the core decides it for the "forceUpgrade"
// event (the client's home screen shows that event without comparing versions itself).
namespace qmcore::config {

// Whether version a is lower than b: both split at ".", each part read as a decimal number (a
// part that is not one counts as 0); b's parts decide, a's extra parts are not looked at.
bool isVersionLower(std::string_view a, std::string_view b);

// The "forceUpgrade" payload {"latest_version", "download_url"} when the "app_config" object
// forces the running version to upgrade; nothing when it does not, or when it is unreadable.
std::optional<Json> forcedUpgrade(const Json &appConfig, const std::string &runningVersion);

// The same for the app-config file of a network directory and the version the client last gave
// through "public.setClientMeta" (nothing when it gave none).
std::optional<Json> forcedUpgradeOf(const std::string &networkDir);

} // namespace qmcore::config
