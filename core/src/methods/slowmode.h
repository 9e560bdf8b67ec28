#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "infra/reply.h"
#include "infra/store.h"

namespace qmcore::session {
struct Account;
}

// Slow mode of a group: the owner sets an interval, and an ordinary member may then send one
// message per interval into the group; the owner and administrators are never held back. The
// interval and every member's last send are kept in the network directory, which stands for the
// server, so that a client that skips its own countdown is held back all the same.
namespace qmcore::slowmode {

// The code of the refusal of a send held back by slow mode.
inline constexpr int kCodeSlowMode = 429;
// The greatest interval the owner may set (one day).
inline constexpr std::int64_t kMaxIntervalSeconds = 24 * 60 * 60;

// The directory's slow-mode tables, created when missing. Called with net's lock held.
void prepareTables(Database &net);

// The group's interval in seconds, 0 when slow mode is off. Called with net's lock held.
std::int64_t intervalLocked(Database &net, const std::string &groupId);

// The refusal (kCodeSlowMode, worded in the client's language with the seconds left) for this
// user's next send into the group, or nothing when the user may send: slow mode off, the user
// the owner or an administrator, or the interval passed since the last send. Every send method
// of the core asks this before it stores anything.
std::optional<Reply> slowModeRefusal(const session::Account &account, const std::string &groupId);

// Throws slowModeRefusal's refusal as a MethodError, when there is one.
void requireFree(const session::Account &account, const std::string &groupId);

// Records a send of the user into the group at atMs; inside the posting transaction, with net's
// lock held. Recorded for every role, as the countdown starts for everyone.
void recordSendLocked(Database &net, const std::string &groupId, const std::string &userId,
    std::int64_t atMs);

// The interval in the account's own copy of the group; with db's lock held.
void storeLocalIntervalLocked(Database &db, const std::string &groupId, std::int64_t interval);

// One action of the user that sends several messages into groups at once (a forward of a
// selection): each group is checked once, at its first message, and the later messages of the
// same action pass. Lives on the calling thread for the length of the action.
class Batch
{
public:
    Batch();
    ~Batch();
    Batch(const Batch &) = delete;
    Batch &operator=(const Batch &) = delete;
};

} // namespace qmcore::slowmode
