#pragma once

#include <string>

#include "infra/call.h"
#include "infra/reply.h"

namespace qmcore {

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
