#pragma once

#include <QLoggingCategory>

// Diagnostics of the records; off unless enabled with
// QT_LOGGING_RULES="quillmere.models.debug=true". Message bodies and other values are never
// written.
Q_DECLARE_LOGGING_CATEGORY(lcModels)
