#pragma once

#include <QString>

#include <dlfcn.h>

#include <cstddef>

// Whether blocks come from glibc's malloc, whose block header the check below reads; a
// sanitizer build (address, leak or thread) puts an allocator of its own in its place.
inline bool glibcAllocator()
{
    return !dlsym(RTLD_DEFAULT, "__lsan_ignore_object") && !dlsym(RTLD_DEFAULT, "__tsan_init");
}

// Whether a text's characters sit in a malloc arena of another thread than the main one:
// glibc marks such a block in the size word before it (NON_MAIN_ARENA). The rows of a
// conversation are made in the rows' arena (RowArena).
inline bool inThreadArena(QString s)
{
    const void *block = s.data_ptr().d_ptr();
    return block && (static_cast<const size_t *>(block)[-1] & 0x4) != 0;
}
