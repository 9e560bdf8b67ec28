#pragma once

#include <optional>
#include <string>
#include <vector>

#include "infra/records.h"
#include "infra/store.h"
#include "methods/systemlines.h"

namespace qmcore::session {
struct Account;
}

// What groups.cpp and the inbox share with group administration (the methods are in
// methods.h): the group as items carry it, and who may put whom into a group.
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

// A change of a group in the directory whose own side follows in the account store: this
// device's copy of the group, brought to the directory's, and the actor's own lines. It is noted
// here before the directory's transaction, marked done with its lines inside that transaction,
// and finished after it; one that a stop of the core left unfinished is finished at the next
// start (finishUnfinished), one the directory never took is forgotten then.
class OwnChange
{
public:
    // Notes the change; takes the account's lock (never inside the directory's).
    OwnChange(const session::Account &account, std::string groupId);
    // A change not marked done is forgotten; one done and not finished waits for the next start.
    ~OwnChange();
    OwnChange(const OwnChange &) = delete;
    OwnChange &operator=(const OwnChange &) = delete;

    // Inside the directory's transaction, net's lock held: the change is made, with these lines.
    void doneLocked(Database &net, const std::vector<systemlines::Line> &lines = {});
    // After the transaction, when it was marked done: the group's copy and the lines here.
    void finish();

private:
    const session::Account &_account;
    std::string _id;
    std::string _groupId;
    std::vector<systemlines::Line> _lines;
    bool _done = false;
};

// Finishes the changes of this account that a stop of the core left between the directory and
// the account store, and forgets those that the directory never took.
void finishUnfinished(const session::Account &account);

// Every line of a group change, written in the directory in the transaction that makes the
// change (OwnChange::doneLocked does): a received line counts only when the directory holds it,
// from its actor, with its key. The caller holds net's lock, inside the directory's transaction.
void recordLinesLocked(Database &net, const std::string &groupId, const std::string &actor,
    const std::vector<systemlines::Line> &lines);
// Whether the directory holds the line. The caller holds net's lock.
bool lineRecorded(Database &net, const std::string &groupId, const std::string &lineId,
    const std::string &actor, const std::string &key);

// The membership changes a line names, written in the directory in the transaction that makes
// them: who was invited, joined through a link or was removed, by whom, under which line. A
// received line counts only when its change is written here (see systemlines.cpp).
namespace membership {
inline constexpr const char *kInvited = "invited";
inline constexpr const char *kJoined = "joined";
inline constexpr const char *kRemoved = "removed";

// The caller holds net's lock, inside the directory's transaction.
void record(Database &net, const std::string &groupId, const std::string &lineId,
    const std::string &userId, const char *change, const std::string &by);
// Whether the change is written. The caller holds net's lock.
bool recorded(Database &net, const std::string &groupId, const std::string &lineId,
    const std::string &userId, const char *change, const std::string &by);
} // namespace membership

} // namespace qmcore::groupadmin
