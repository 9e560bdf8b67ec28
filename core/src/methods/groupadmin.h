#pragma once

#include <optional>
#include <string>
#include <vector>

#include "infra/records.h"
#include "infra/store.h"

namespace qmcore::session {
struct Account;
}

// What groups.cpp and the inbox share with group administration (the methods are in
// methods.h): the group as items carry it, and who may put whom into a group. The own-change
// journal is in group_journal.h, the directory's record of lines in group_line_records.h.
namespace qmcore::groupadmin {

// The group as invitations and updates carry it (their "group").
Json wireGroup(const records::Group &g);

// Whoever adds members to a group (creating it, inviting) adds only their friends: refuses, in
// the client's language, a user who is not a friend of this account (one blocked here as
// blocked). The caller holds db's lock.
void requireFriendToAdd(Database &db, const std::string &userId);

// Why an invitation into a group from sender is dropped here, or nothing when it is taken: only
// a friend puts this user into a group, so a stranger (or a user blocked here) cannot make one
// around them. Joining through a link or a request brings an answer, not an invitation. The
// caller holds db's lock.
std::optional<std::string> whyInvitationDropped(Database &db, const std::string &sender);

} // namespace qmcore::groupadmin
