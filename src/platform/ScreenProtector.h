#pragma once

#include <qcoro/qcorotask.h>

// The host's protection of the window's content against screen captures, for the screens that
// show burn-after-reading media. X11 and Wayland give a client no way to keep its window out of
// captures, so on Linux there is none: every request reports that, writes a diagnostic line and
// changes nothing.
struct ScreenProtectionResult
{
    enum class Status {
        ok,
        unavailable, // the host offers no screen-capture protection
    };
    Status status = Status::ok;

    bool isOk() const { return status == Status::ok; }
};

namespace ScreenProtector {

// Whether the host can keep the window's content out of screen captures.
bool isAvailable();

// Complete when the host has answered; a host without the protection answers unavailable.
QCoro::Task<ScreenProtectionResult> enableScreenshotProtection();
QCoro::Task<ScreenProtectionResult> disableScreenshotProtection();

} // namespace ScreenProtector
