#pragma once

// The test variant's full disk: while it is set, every write of the process to a file under its
// folder fails as on a full disk, through SQLite (SQLITE_FULL) and through the core's own writes.

#include <string>

namespace qmcore::testing {

// "" ends it.
void setFullDisk(const std::string &dir);
// Whether a write to the file at path, or open as fd, is to fail so.
bool fullDiskAt(const char *path);
bool fullDiskFor(int fd);

// Puts the full disk's file layer under SQLite, as the default for every later connection.
void installFullDiskVfs();

} // namespace qmcore::testing
