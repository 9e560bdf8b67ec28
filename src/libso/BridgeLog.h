#pragma once

#include <QLoggingCategory>

// Diagnostics of the bridge and the event socket; off unless enabled with
// QT_LOGGING_RULES="quillmere.*.debug=true". Never carries tokens or bodies.
Q_DECLARE_LOGGING_CATEGORY(lcBridge)
Q_DECLARE_LOGGING_CATEGORY(lcSocket)
