/*
 * Gates diagnostic lines on an environment variable read once and on an optional test sink. Each
 * line is formatted once and sent to whichever of the two is on.
 */
#include "infra/log.h"

#include <atomic>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace qmcore {

bool debugEnabled()
{
    // Read on first use and cached, so a later change to the environment has no effect.
    static const bool enabled = [] {
        const char *value = std::getenv("QUILLMERE_CORE_DEBUG");
        return value && std::strcmp(value, "1") == 0;
    }();
    return enabled;
}

namespace {
std::atomic<LogSink> sink {nullptr};
}

void setLogSink(LogSink value)
{
    sink.store(value);
}

void debugLog(const char *format, ...)
{
    const LogSink to = sink.load();
    if (!debugEnabled() && !to)
        return;
    // vsnprintf cuts off lines longer than 1023 bytes.
    char line[1024];
    va_list args;
    va_start(args, format);
    std::vsnprintf(line, sizeof line, format, args);
    va_end(args);
    if (to)
        to(line);
    if (debugEnabled())
        std::fprintf(stderr, "[core] %s\n", line);
}

} // namespace qmcore
