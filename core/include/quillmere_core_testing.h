/*
 * The entries of the local core's test variant (Frameworks/libgo_macos_testing.so), beside the
 * C interface. The library that the client loads has none of them; tests, benchmarks and
 * quillmere-peer's test options open the variant.
 *
 * QuillmereTestSetClock(ms) stops the core's time at ms milliseconds since the epoch (ms < 0:
 * the system's time again); QuillmereTestAdvanceClock(ms) moves it on. Message times, burns,
 * expiries and windows follow at once, and a sleeping poller wakes for what fell due.
 *
 * QuillmereTestStopAt(point) ends the process at once, as a kill would, when the core next
 * reaches that point (NULL or "": none). The point: "group-directory-committed", where a group
 * change was written to the network directory and not yet to the account's own store.
 *
 * QuillmereTestFillDisk(folder) makes every later write of the core to a file under folder fail
 * as on a full disk (SQLite's writes with SQLITE_FULL, the others with ENOSPC); NULL or "" ends
 * it. Reads and what was written before are left alone.
 *
 * QuillmereTestSetDiskSpace(free, total) makes every later reading of the disk's space (what
 * received files may take) answer free bytes left of total; free < 0: the disk's own figures.
 */
#ifndef QUILLMERE_CORE_TESTING_H
#define QUILLMERE_CORE_TESTING_H

#include <stdint.h>

#include "quillmere_core.h"

#ifdef __cplusplus
extern "C" {
#endif

QUILLMERE_CORE_API void QuillmereTestSetClock(int64_t ms);
QUILLMERE_CORE_API void QuillmereTestAdvanceClock(int64_t ms);
QUILLMERE_CORE_API void QuillmereTestStopAt(const char *point);
QUILLMERE_CORE_API void QuillmereTestFillDisk(const char *folder);
QUILLMERE_CORE_API void QuillmereTestSetDiskSpace(int64_t free_bytes, int64_t total_bytes);

#ifdef __cplusplus
}
#endif

#endif
