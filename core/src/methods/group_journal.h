#pragma once

#include <string>
#include <vector>

#include "infra/records.h"
#include "infra/store.h"
#include "methods/systemlines.h"

namespace qmcore::session {
struct Account;
}

// The actor's side of a group change: the directory takes the change first, then this device's
// store follows (its copy of the group, the actor's own lines). A stop of the core between the
// two is finished at the next start from the store's own note.
namespace qmcore::groupadmin {

// A change of a group in the directory whose own side follows in the account store: this
// device's copy of the group, brought to the directory's, and the actor's own lines. It is noted
// here before the directory's transaction, with every line it may leave, marked done inside that
// transaction, and finished after it; one that a stop of the core left unfinished is finished
// at the next start (finishUnfinished), one the directory never took is forgotten then.
class OwnChange
{
public:
    // Notes the change and the lines it may leave (made before it, whole); takes the account's
    // lock (never inside the directory's).
    OwnChange(const session::Account &account, std::string groupId,
        std::vector<systemlines::Line> lines = {});
    // A change not marked done is forgotten; one done and not finished waits for the next start.
    ~OwnChange();
    OwnChange(const OwnChange &) = delete;
    OwnChange &operator=(const OwnChange &) = delete;

    // Inside the directory's transaction, net's lock held: the change is made, with these lines,
    // each one of the noted (a removal's may name fewer of its noted targets). Records the lines
    // in the directory (group_line_records.h).
    void doneLocked(Database &net, const std::vector<systemlines::Line> &lines = {});
    // After the transaction, when it was marked done: the group's copy and the lines here.
    void finish();

private:
    const session::Account &_account;
    std::string _id;
    std::string _groupId;
    std::vector<systemlines::Line> _noted;
    std::vector<systemlines::Line> _lines;
    bool _done = false;
};

// Finishes the changes of this account that a stop of the core left between the directory and
// the account store, and forgets those that the directory never took. The lines stored are the
// note's, each only when the directory records it from this user as noted.
void finishUnfinished(const session::Account &account);

// The state of an application to join the group in the account store ("pending", "approved").
void setApplication(
    const session::Account &account, const records::Group &g, const std::string &status);

// Pushes that the group changed (its members too when members).
void pushGroupChanged(const std::string &groupId, bool members);

} // namespace qmcore::groupadmin
