#pragma once

#include <string>

namespace qmcore::library {

// Libraries the core opens at their first use instead of linking them, so that a start does
// not load them.

// Opens the library (a path, or a name the loader searches for) for the rest of the process.
// Null when it cannot; `failure` then says why ("<name> cannot be opened (<loader's reason>)").
void *open(const std::string &name, std::string &failure);

// The function `symbol` of a library open() opened under `name`; null, with `failure` set to
// "<name> has no <symbol>", when it has none.
void *function(void *library, const std::string &name, const char *symbol, std::string &failure);

} // namespace qmcore::library
