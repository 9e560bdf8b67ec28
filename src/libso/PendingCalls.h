#pragma once

// The asynchronous calls still waiting in HandlerAsync, for tests whose fake cores may
// never answer. (A header of its own: HandlerAsync.h is included nearly everywhere.)
namespace PendingCalls {

// Lets every waiting call time out now; the waiters resume from the event loop with the
// time-out answer.
void expireAll();

} // namespace PendingCalls
