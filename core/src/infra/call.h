#pragma once

#include <optional>
#include <string>
#include <vector>

#include "infra/params.h"

namespace qmcore {

// One call of a method, with copies of everything the caller handed over.
struct Call
{
    std::string method;
    Params params;
    // The byte buffer of the Complex entry points (present, perhaps empty, only there).
    std::optional<std::vector<unsigned char>> bytes;
};

} // namespace qmcore
