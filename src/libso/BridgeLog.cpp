/*
 * Both categories show only warnings and above unless a logging rule enables debug output.
 */
#include "libso/BridgeLog.h"

Q_LOGGING_CATEGORY(lcBridge, "quillmere.bridge", QtWarningMsg)
Q_LOGGING_CATEGORY(lcSocket, "quillmere.socket", QtWarningMsg)
