#pragma once

// Core diagnostics: written to stderr only when QUILLMERE_CORE_DEBUG=1, otherwise nowhere.
// Callers pass names, sizes and codes; never parameters, values, keys or tokens.

namespace qmcore {

bool debugEnabled();

void debugLog(const char *format, ...) __attribute__((format(printf, 1, 2)));

// For tests: every line also goes to sink (null: none), whether or not diagnostics are on.
using LogSink = void (*)(const char *line);
void setLogSink(LogSink sink);

} // namespace qmcore
