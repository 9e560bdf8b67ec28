#pragma once

// A thread's sleep until something happens: a file it watches changes, another thread pokes
// it, or the longest wait it gave passes. The caller says how long it may sleep; nothing here
// reads the time of day.

#include <cstdint>
#include <string>
#include <vector>

namespace qmcore::wakeup {

// Wakes the thread waiting in a Watch of this process at once (a due time it waits for moved).
// Safe from any thread, also when no one waits: the next wait then returns at once.
void poke();

// How often a thread waiting in a Watch woke, for whatever reason (tests, diagnostics).
std::uint64_t wakes();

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
