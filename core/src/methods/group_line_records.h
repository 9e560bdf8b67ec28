#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "infra/store.h"
#include "methods/systemlines.h"

// The directory's record of every group line, written in the transaction that makes its change:
// who made it, in what role then, what kind of change it was and whom it names, in the order
// the changes were made. A member's core judges a received line by this record, not by the
// group as it is when the line is read. With it, the membership changes that lines name (who was
// invited, joined, removed or left, by whom, under which line).
namespace qmcore::groupadmin {

// One recorded line.
struct LineRecord
{
    std::int64_t seq = 0; // the order of the changes, across the directory
    std::string actor;
    std::string role; // the actor's role in the group when the change was made ("" for none)
    std::string key;
    std::vector<std::string> targets;
    std::string linkId;
};

// Writes the lines of a change of the group by actor, with actor's role as the directory has it
// now. Records older than a line can be read for are forgotten here. The caller holds net's
// lock, inside the directory's transaction.
void recordLinesLocked(Database &net, const std::string &groupId, const std::string &actor,
    const std::vector<systemlines::Line> &lines);
// The record of the group's line, or nothing. The caller holds net's lock.
std::optional<LineRecord> lineRecord(
    Database &net, const std::string &groupId, const std::string &lineId);
// Whether the user was a member of the group at the recorded line: a member just before it, or
// one its change made a member. A removal or a leaving is the last line of the one it ends.
// The caller holds net's lock.
bool memberAtLine(
    Database &net, const std::string &groupId, const std::string &userId, std::int64_t seq);
// The order of the group's disbanding line, or nothing. The caller holds net's lock.
std::optional<std::int64_t> disbandedAt(Database &net, const std::string &groupId);

// The membership changes a line names, written in the directory in the transaction that makes
// them: who was invited, joined through a link, was removed or left, by whom, under which line.
namespace membership {
inline constexpr const char *kInvited = "invited";
inline constexpr const char *kJoined = "joined";
inline constexpr const char *kRemoved = "removed";
inline constexpr const char *kLeft = "left";

// The caller holds net's lock, inside the directory's transaction.
void record(Database &net, const std::string &groupId, const std::string &lineId,
    const std::string &userId, const char *change, const std::string &by);
// Whether the change is written. The caller holds net's lock.
bool recorded(Database &net, const std::string &groupId, const std::string &lineId,
    const std::string &userId, const char *change, const std::string &by);
} // namespace membership

} // namespace qmcore::groupadmin
