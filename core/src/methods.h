#pragma once

// Every method of the core, by family; one source file per family. The name of each method and
// the lane it runs in (asynchronously) are given by the table in dispatch.cpp.

#include "dispatch.h"

namespace qmcore {

// kv.cpp: the account's ("kv.") and the public ("public.kv.") key-value stores.
namespace kv {
Reply get(const Call &call);
Reply set(const Call &call);
Reply del(const Call &call);
Reply getBatch(const Call &call);
Reply compact(const Call &call);
Reply publicGet(const Call &call);
Reply publicSet(const Call &call);
Reply publicDel(const Call &call);
Reply publicCompact(const Call &call);
} // namespace kv

// user.cpp: the signed-in user.
namespace user {
Reply getCurrentUser(const Call &call);
} // namespace user

// debug.cpp: developer checks of the interface.
namespace debug {
Reply describeBytes(const Call &call);
} // namespace debug

} // namespace qmcore
