#pragma once

#include <QString>
#include <QUrl>

#include <functional>

// Opens web addresses in the default browser. Only absolute http and https
// addresses with a host are ever handed to the platform; anything else (file:,
// custom schemes, relative or malformed text) is refused.
class UrlOpener
{
public:
    UrlOpener() = delete;

    // Whether the address may be opened ("can open" check before opening).
    static bool canOpen(const QString &address);
    static bool canOpen(const QUrl &url);
    // Opens the address; false, with nothing opened, when canOpen is false or
    // the platform refused.
    static bool open(const QString &address);

    // Replaces the platform call (tests); nullptr restores QDesktopServices.
    using Launcher = std::function<bool(const QUrl &)>;
    static void setLauncher(Launcher launcher);
};
