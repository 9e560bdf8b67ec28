#pragma once

// A thread's sleep until something happens: a file it watches changes, another thread pokes
// it, or the longest wait it gave passes (in real time, or on the core's clock when a test has
// set it: whichever comes first). The caller says how long it may sleep.

#include <cstdint>
#include <string>
#include <vector>

namespace qmcore::wakeup {

// Wakes the thread waiting in a Watch of this process at once (a due time it waits for moved).
// Safe from any thread, also when no one waits: the next wait then returns at once.
void poke();

// How often a thread waiting in a Watch woke, for whatever reason (tests, diagnostics). A move
// of a test's clock that ends no wait is not counted.
std::uint64_t wakes();

// Tells the threads waiting in a Watch that the core's clock moved (clock.cpp calls it).
void timeMoved();
// The core's time when a thread last went to sleep in a Watch, or saw the clock move while
// asleep: a test that advanced the clock to t knows the sleeper took it in once this is >= t.
std::int64_t lastSeenTime();

class Watch
{
public:
    Watch();
    ~Watch();
    Watch(const Watch &) = delete;
    Watch &operator=(const Watch &) = delete;

    // Watches the files at these paths for writes, creation, removal and replacement (through
    // their folders, so a file made later counts). False, with the reason in why, when the
    // filesystem gives no change notices; the files watched before are dropped either way.
    bool watch(const std::vector<std::string> &paths, std::string &why);
    // Whether notices come: false before watch(), after it failed, and once a watched folder
    // was removed or moved (watch again then).
    bool watching() const { return _notices >= 0 && !_lost; }

    enum class Woken { Changed, Poked, TimedOut };
    // Sleeps until a watched file changes, poke() is called or timeoutMs passes (-1: no limit).
    Woken wait(std::int64_t timeoutMs);

private:
    // Reads the pending notices; true when one names a watched file.
    bool drainNotices();

    int _notices = -1;
    bool _lost = false;
    std::vector<std::string> _names;
};

} // namespace qmcore::wakeup
