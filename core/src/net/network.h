#pragma once

// The network directory that several local cores share, one header per job, in the order they
// build on each other:
//   database.h       the database, its tables and its upkeep
//   directory.h      the users' public profiles, the groups and their roles
//   items.h          an item as the stores hold it and their readers take it out
//   keys.h           the users' keys and their checks (kept once checked)
//   sealing.h        sealing an item to its recipient, signing it, checking and opening it
//   shared_body.h    a group message's body sealed once for all its members
//   mailbox.h        the users' mailboxes
//   group_history.h  the server's copy of group messages, and the sends that keep it
//   group_items.h    group-wide notices, signed and not sealed
// (fanout.h spreads a loop over a few threads, for the sealing to a group's members.)
#include "net/database.h"
#include "net/directory.h"
#include "net/group_history.h"
#include "net/group_items.h"
#include "net/items.h"
#include "net/mailbox.h"
#include "net/sealing.h"
#include "net/shared_body.h"
