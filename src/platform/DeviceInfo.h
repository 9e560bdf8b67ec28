#pragma once

#include <QString>

// What the platform tells about the machine the client runs on.
namespace DeviceInfo {
// The operating system's name for the user agent ("Linux" here).
QString osName();
// The operating system's version text, e.g. "Debian GNU/Linux 12 (bookworm)".
QString osVersion();
// The machine's model name, or "" when it cannot be read.
QString modelIdentifier();
// The system's preferred language as a tag with "-" between its parts.
QString preferredLanguageTag();
// "Quillmere/<version> (<os>; <os version>; <model>; <language>)"; the model and
// its separator are left out when the model is empty.
QString userAgent(const QString &appVersion, const QString &osName, const QString &osVersion,
    const QString &model, const QString &languageTag);
} // namespace DeviceInfo
