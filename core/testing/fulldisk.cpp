/*
 * Simulates a full disk for tests: one process-wide folder, and any write to a file beneath it
 * fails. fullDiskAt matches a path against the folder, and fullDiskFor first resolves a descriptor
 * to its path through /proc/self/fd. A SQLite VFS wraps the default one: every file method is
 * passed through to the real file, except writes under the folder, which return SQLITE_FULL.
 * installFullDiskVfs must run before a connection opens, because only later connections pick up
 * the new default.
 */
#include "fulldisk.h"

#include <atomic>
#include <cstdio>
#include <mutex>
#include <string>
#include <string_view>

#include <sqlite3.h>
#include <unistd.h>

namespace qmcore::testing {

namespace {

struct FullDisk
{
    // A lock-free fast check, so callers skip the mutex while no folder is set; dir itself is read
    // and written only under mutex.
    std::atomic<bool> set {false};
    std::mutex mutex;
    std::string dir;
};

FullDisk &fullDisk()
{
    // Never destroyed, so checks made late in process exit still find it.
    static auto *state = new FullDisk;
    return *state;
}

} // namespace

void setFullDisk(const std::string &dir)
{
    FullDisk &state = fullDisk();
    std::lock_guard lock(state.mutex);
    state.dir = dir;
    // Trailing slashes go but a lone "/" stays: "/tmp/x//" becomes "/tmp/x". An empty folder
    // clears set.
    while (state.dir.size() > 1 && state.dir.back() == '/')
        state.dir.pop_back();
    state.set.store(!state.dir.empty());
}

bool fullDiskAt(const char *path)
{
    FullDisk &state = fullDisk();
    if (!state.set.load(std::memory_order_relaxed) || !path)
        return false;
    std::lock_guard lock(state.mutex);
    const std::string_view file(path);
    // Only paths strictly beneath the folder match: with "/tmp/x", "/tmp/x/a.db" is full, while
    // "/tmp/x" and "/tmp/xy/a" are not.
    return file.size() > state.dir.size() && file.compare(0, state.dir.size(), state.dir) == 0
        && file[state.dir.size()] == '/';
}

bool fullDiskFor(int fd)
{
    if (!fullDisk().set.load(std::memory_order_relaxed))
        return false;
    char link[64];
    // The descriptor's /proc link names the file it is open on.
    std::snprintf(link, sizeof link, "/proc/self/fd/%d", fd);
    char target[4096];
    // readlink does not NUL-terminate, so one byte is kept back for the terminator; a link that
    // cannot be read counts as not full.
    const ssize_t length = ::readlink(link, target, sizeof target - 1);
    if (length <= 0)
        return false;
    target[length] = '\0';
    return fullDiskAt(target);
}

namespace {

// A file of the shim: SQLite's own file of the default VFS follows it in the same allocation.
struct ShimFile
{
    sqlite3_file base;
    const char *name;
    // The real file begins right after the ShimFile; szOsFile makes SQLite allocate room for both.
    sqlite3_file *real() { return reinterpret_cast<sqlite3_file *>(this + 1); }
};

// The default VFS found at install time; every open is passed on to it.
sqlite3_vfs *realVfs = nullptr;

sqlite3_file *realOf(sqlite3_file *file)
{
    return reinterpret_cast<ShimFile *>(file)->real();
}

// The methods below all forward to the real file; only shimWrite adds a check.
int shimClose(sqlite3_file *f)
{
    return realOf(f)->pMethods->xClose(realOf(f));
}
int shimRead(sqlite3_file *f, void *buffer, int amount, sqlite3_int64 offset)
{
    return realOf(f)->pMethods->xRead(realOf(f), buffer, amount, offset);
}
int shimWrite(sqlite3_file *f, const void *buffer, int amount, sqlite3_int64 offset)
{
    // Checked on each write, so setting or clearing the folder takes effect on files that are
    // already open; a null name never counts as full.
    if (fullDiskAt(reinterpret_cast<ShimFile *>(f)->name))
        return SQLITE_FULL;
    return realOf(f)->pMethods->xWrite(realOf(f), buffer, amount, offset);
}
int shimTruncate(sqlite3_file *f, sqlite3_int64 size)
{
    return realOf(f)->pMethods->xTruncate(realOf(f), size);
}
int shimSync(sqlite3_file *f, int flags)
{
    return realOf(f)->pMethods->xSync(realOf(f), flags);
}
int shimFileSize(sqlite3_file *f, sqlite3_int64 *size)
{
    return realOf(f)->pMethods->xFileSize(realOf(f), size);
}
int shimLock(sqlite3_file *f, int level)
{
    return realOf(f)->pMethods->xLock(realOf(f), level);
}
int shimUnlock(sqlite3_file *f, int level)
{
    return realOf(f)->pMethods->xUnlock(realOf(f), level);
}
int shimCheckReservedLock(sqlite3_file *f, int *out)
{
    return realOf(f)->pMethods->xCheckReservedLock(realOf(f), out);
}
int shimFileControl(sqlite3_file *f, int op, void *arg)
{
    return realOf(f)->pMethods->xFileControl(realOf(f), op, arg);
}
int shimSectorSize(sqlite3_file *f)
{
    return realOf(f)->pMethods->xSectorSize(realOf(f));
}
int shimDeviceCharacteristics(sqlite3_file *f)
{
    return realOf(f)->pMethods->xDeviceCharacteristics(realOf(f));
}
int shimShmMap(sqlite3_file *f, int region, int size, int extend, void volatile **out)
{
    const sqlite3_io_methods *m = realOf(f)->pMethods;
    // Shared-memory methods exist only from iVersion 2 of the real methods; without them mapping
    // and locking report SQLITE_IOERR and unmapping succeeds.
    return m->iVersion >= 2 ? m->xShmMap(realOf(f), region, size, extend, out) : SQLITE_IOERR;
}
int shimShmLock(sqlite3_file *f, int offset, int n, int flags)
{
    const sqlite3_io_methods *m = realOf(f)->pMethods;
    return m->iVersion >= 2 ? m->xShmLock(realOf(f), offset, n, flags) : SQLITE_IOERR;
}
void shimShmBarrier(sqlite3_file *f)
{
    const sqlite3_io_methods *m = realOf(f)->pMethods;
    if (m->iVersion >= 2)
        m->xShmBarrier(realOf(f));
}
int shimShmUnmap(sqlite3_file *f, int deleteFlag)
{
    const sqlite3_io_methods *m = realOf(f)->pMethods;
    return m->iVersion >= 2 ? m->xShmUnmap(realOf(f), deleteFlag) : SQLITE_OK;
}
int shimFetch(sqlite3_file *f, sqlite3_int64 offset, int amount, void **out)
{
    const sqlite3_io_methods *m = realOf(f)->pMethods;
    // Without xFetch a null page is returned, which SQLite reads as "no mapping" and serves the
    // read through xRead.
    if (m->iVersion >= 3)
        return m->xFetch(realOf(f), offset, amount, out);
    *out = nullptr;
    return SQLITE_OK;
}
int shimUnfetch(sqlite3_file *f, sqlite3_int64 offset, void *page)
{
    const sqlite3_io_methods *m = realOf(f)->pMethods;
    return m->iVersion >= 3 ? m->xUnfetch(realOf(f), offset, page) : SQLITE_OK;
}

// Declared as iVersion 3 so SQLite may call every method above, in the order of
// sqlite3_io_methods' fields.
const sqlite3_io_methods kShimMethods = {3, shimClose, shimRead, shimWrite, shimTruncate, shimSync,
    shimFileSize, shimLock, shimUnlock, shimCheckReservedLock, shimFileControl, shimSectorSize,
    shimDeviceCharacteristics, shimShmMap, shimShmLock, shimShmBarrier, shimShmUnmap, shimFetch,
    shimUnfetch};

int shimOpen(sqlite3_vfs *, sqlite3_filename name, sqlite3_file *file, int flags, int *outFlags)
{
    auto *shim = reinterpret_cast<ShimFile *>(file);
    shim->name = name;
    const int rc = realVfs->xOpen(realVfs, name, shim->real(), flags, outFlags);
    // The shim's methods go on only when the real open succeeded with methods; otherwise pMethods
    // stays null, so SQLite will not call xClose on a file that never opened.
    file->pMethods = rc == SQLITE_OK && shim->real()->pMethods ? &kShimMethods : nullptr;
    return rc;
}

} // namespace

// The default VFS with one difference: while a test says the disk is full, writes under its
// folder fail as they would on a full disk. Installed as the default before the first store
// opens, so every connection of the process, the backup's too, goes through it.
void installFullDiskVfs()
{
    static std::once_flag once;
    std::call_once(once, [] {
        realVfs = sqlite3_vfs_find(nullptr);
        // Static, because SQLite keeps the pointer after registration; everything but the name,
        // the size and xOpen is copied from the real VFS.
        static sqlite3_vfs shim = *realVfs;
        shim.zName = "quillmere";
        // Room for the shim's header followed by the real file: a real size N becomes
        // sizeof(ShimFile) + N.
        shim.szOsFile = int(sizeof(ShimFile)) + realVfs->szOsFile;
        shim.xOpen = shimOpen;
        shim.pNext = nullptr;
        // The 1 makes the shim the default VFS, so connections that name no VFS use it.
        sqlite3_vfs_register(&shim, 1);
    });
}

} // namespace qmcore::testing
