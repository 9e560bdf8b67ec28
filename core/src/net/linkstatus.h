#pragma once

// What the link state (inbox::link(), the "wsConnectStatus" events) says besides the poller's
// reads: writes that failed. A read that works does not make the link Connected while the
// network directory refuses the writes of sends (Failed), nor while the device's own data does
// (kLocalDataFault), which the client tells apart from a network fault. A write fault lasts until
// a write there works again: the next send, or the poller's own try about once a second.

#include <optional>
#include <string>

#include "infra/store.h"

namespace qmcore::session {
struct Account;
}

namespace qmcore::inbox {

// The state the client numbers 5: the network directory may be in reach, but the device's own
// data cannot be written or read (its disk is full, the account's store is damaged).
inline constexpr int kLocalDataFault = 5;

enum class Side { device, network };

// Where a store error of the account happened: in the network directory, on the device (the
// account's own folder, its store included), or neither (a file the user chose).
std::optional<Side> sideOf(const StoreError &error, const session::Account &account);

// What the user reads about a fault of the device's own data, in the client's language.
std::string deviceFaultText(StoreFault fault);

// A write failed on that side; message is what the link tells. The link changes at once.
void reportWriteFault(Side side, const std::string &message, StoreFault fault);
// Reports a store error of the account as the fault of its side, when it has one.
void reportStoreError(const StoreError &error, const session::Account &account);
// A write on that side worked: its fault, if any, is over.
void reportWriteWorks(Side side);

} // namespace qmcore::inbox
