#pragma once

#include "infra/store.h"

// An account store made anew (after a damaged one was set aside, or a restore from the recovery
// phrase alone) gets back what the network directory holds for the account: its friends and its
// groups. The history of its conversations is only in the store; it comes back only with a
// backup.
namespace qmcore::rebuild {

// Marks a store just made as one to fill from the directory. The caller holds db's lock, inside
// a transaction.
void markDue(Database &db);

// When db is marked: takes the account's friendships and group memberships from the directory
// (net) into db, and clears the mark in the same transaction; nothing otherwise. A failure leaves
// the mark for the next open. Takes both locks itself, never at once.
void fromDirectoryIfDue(Database &db, Database &net, const std::string &userId);

} // namespace qmcore::rebuild
