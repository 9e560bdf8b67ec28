#pragma once

#include <optional>
#include <string>

#include "infra/records.h"
#include "infra/reply.h"
#include "infra/store.h"

// The directory of users and groups in the network database (database.h): the public profiles,
// the groups and their members' roles.
namespace qmcore::net {

// Writes or replaces the user's public profile (a User object).
void publishUser(Database &net, const Json &user);

// The public profile of a user (a User object), if the directory knows it.
std::optional<Json> findUser(Database &net, const std::string &userId);

// A group as the directory holds it, with the number of its members: the record of this device's
// copy (DirectoryGroup is its former name, for the callers that still use it).
using DirectoryGroup = records::Group;
std::optional<records::Group> findGroup(Database &net, const std::string &groupId);
// A member's role in a group ("owner", "admin", "member"); nothing for a non-member.
std::optional<std::string> roleIn(Database &net, const std::string &groupId,
    const std::string &userId);

} // namespace qmcore::net
