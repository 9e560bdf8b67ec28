#pragma once

#include <functional>

// Where the open conversation's rows are made and freed: a thread kept for them, so that
// their messages, texts and lists come from that thread's malloc arena (glibc gives each
// thread its own) and not from the interface thread's heap. Thousands of rows grow the
// heap by tens of MiB; freed in the main heap, its pages stay pinned by the few
// long-lived blocks made among them meanwhile, while the arena, holding nothing else,
// gives its pages back whole (HeapTrim).
//
// run() blocks the caller until the work is done, so the work sees the caller's objects
// as if it ran on the caller's thread; it must not emit signals, start timers or make
// QObjects. Its users are the conversation's model and its pager.
namespace RowArena {

// Runs work on the arena's thread and returns when it is done; what it throws is thrown
// here. Called on the arena's thread, it runs at once.
void run(const std::function<void()> &work);
// Runs work there later, without waiting: to free what was made there, there.
void post(std::function<void()> work);
// Whether the calling thread is the arena's (tests).
bool onArenaThread();

} // namespace RowArena
