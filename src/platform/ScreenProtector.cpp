/*
 * Screen-capture protection on Linux: isAvailable is always false. Both requests finish at once as
 * unavailable, after an info line, and change nothing.
 */
#include "platform/ScreenProtector.h"

#include <QLoggingCategory>

// The category's threshold is warning, so the info lines appear only when the category is enabled.
Q_LOGGING_CATEGORY(lcScreenProtector, "quillmere.screenprotector", QtWarningMsg)

namespace {

ScreenProtectionResult unavailable(const char *request)
{
    // The request text is printed unquoted, ahead of the reason.
    qCInfo(lcScreenProtector).noquote()
        << request << "not done: this platform has no screen-capture protection";
    ScreenProtectionResult r;
    r.status = ScreenProtectionResult::Status::unavailable;
    return r;
}

} // namespace

namespace ScreenProtector {

bool isAvailable()
{
    return false;
}

QCoro::Task<ScreenProtectionResult> enableScreenshotProtection()
{
    co_return unavailable("screen-capture protection on:");
}

QCoro::Task<ScreenProtectionResult> disableScreenshotProtection()
{
    co_return unavailable("screen-capture protection off:");
}

} // namespace ScreenProtector
