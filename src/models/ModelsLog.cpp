/*
 * Defines the models logging category, with warnings and above enabled by default.
 */
#include "models/ModelsLog.h"

Q_LOGGING_CATEGORY(lcModels, "quillmere.models", QtWarningMsg)
