#pragma once

// Seams where a test makes a fault happen: a full disk for the files the core writes itself, the
// process ended at a named point, the disk's free space as a test sets it. (The stores' full disk needs no seam: the test variant puts a
// file layer of its own under SQLite.) The shipped library installs nothing, and
// each seam then costs one relaxed load of a null pointer; the objects of the library's test
// variant install their hooks as the library loads, before any thread of the core runs.

#include <atomic>
#include <cstdint>

namespace qmcore::failpoint {

struct Hooks
{
    // Whether a write to the file open as fd is to fail as on a full disk.
    bool (*writeFails)(int fd);
    // The core reached the named point.
    void (*reached)(const char *point);
    // Whether the disk's space reads as a test set it (free and total, in bytes).
    bool (*diskSpace)(std::int64_t &free, std::int64_t &total);
};

namespace detail {
extern std::atomic<const Hooks *> installed;
}

// Installs hooks for the life of the process (nullptr: none).
void install(const Hooks *hooks) noexcept;

inline bool writeFails(int fd)
{
    const Hooks *hooks = detail::installed.load(std::memory_order_relaxed);
    return hooks && hooks->writeFails(fd);
}

inline void reached(const char *point)
{
    if (const Hooks *hooks = detail::installed.load(std::memory_order_relaxed))
        hooks->reached(point);
}

inline bool diskSpace(std::int64_t &free, std::int64_t &total)
{
    const Hooks *hooks = detail::installed.load(std::memory_order_relaxed);
    return hooks && hooks->diskSpace(free, total);
}

} // namespace qmcore::failpoint
