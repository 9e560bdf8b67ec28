#pragma once

#include <stdexcept>
#include <string>

// A record or an answer that does not have the shape its reader requires
// (a value of the wrong JSON type, a missing required key). Readers throw it;
// the caller treats it as a failed answer. It never crosses the event loop.
class RecordError : public std::runtime_error
{
public:
    using std::runtime_error::runtime_error;
};

// A failure inside the bridge: a missing library or entry point, a null or
// malformed answer, an allocation failure.
class BridgeError : public std::runtime_error
{
public:
    using std::runtime_error::runtime_error;
};
