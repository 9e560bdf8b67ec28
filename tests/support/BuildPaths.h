#pragma once

#include <climits>
#include <string>

#include <unistd.h>

// A program or library of the build, named by its path from the folder of the build's
// programs (quillmere_build_paths in cmake/Testing.cmake), made whole from the folder of the
// running program, which is that folder: tests, benchmarks and probes all live in bin/.
inline std::string buildPath(const char *fromBin)
{
    char self[PATH_MAX];
    const ssize_t n = readlink("/proc/self/exe", self, sizeof self - 1);
    if (n <= 0)
        return fromBin;
    std::string path(self, static_cast<size_t>(n));
    path.resize(path.rfind('/') + 1);
    return path + fromBin;
}

#if __has_include(<QString>)
#include <QString>

inline QString buildFile(const char *fromBin)
{
    return QString::fromStdString(buildPath(fromBin));
}
#endif
