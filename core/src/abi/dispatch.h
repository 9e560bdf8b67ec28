#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "infra/params.h"
#include "infra/reply.h"

namespace qmcore {

// One call of a method, with copies of everything the caller handed over.
struct Call
{
    std::string method;
    Params params;
    // The byte buffer of the Complex entry points (present, perhaps empty, only there).
    std::optional<std::vector<unsigned char>> bytes;
};

// A method: reads call.params in its form, does its work, answers. It may throw MethodError (its
// code and message are answered) or anything else (answered as CodeInternal).
using Handler = Reply (*)(const Call &call);

// Runs the method of the call; every failure becomes an error Reply. Never throws.
Reply dispatch(const Call &call) noexcept;

// A fresh, non-empty request identifier.
std::string newRequestId();

// Runs the call on the worker pool and pushes its apiResponse under requestId.
void dispatchAsync(const std::string &requestId, Call call);

// Runs the call on the worker pool; the answer is dropped.
void dispatchNoResp(Call call);

} // namespace qmcore
