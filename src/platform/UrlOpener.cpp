/*
 * Passes an address on only if it is an absolute http or https URL with a host, either to
 * QDesktopServices or to a launcher set for tests.
 */
#include "platform/UrlOpener.h"

#include <QDesktopServices>

namespace {

UrlOpener::Launcher &launcherOverride()
{
    // Empty until setLauncher is called; an empty function sends open() to QDesktopServices.
    static UrlOpener::Launcher launcher;
    return launcher;
}

} // namespace

bool UrlOpener::canOpen(const QString &address)
{
    if (address.isEmpty())
        return false;
    return canOpen(QUrl(address, QUrl::StrictMode));
}

bool UrlOpener::canOpen(const QUrl &url)
{
    if (!url.isValid() || url.isRelative() || url.host().isEmpty())
        return false;
    const QString scheme = url.scheme(); // QUrl keeps schemes in lower case
    return scheme == QLatin1String("http") || scheme == QLatin1String("https");
}

bool UrlOpener::open(const QString &address)
{
    if (!canOpen(address))
        return false;
    const QUrl url(address, QUrl::StrictMode);
    const Launcher &launcher = launcherOverride();
    return launcher ? launcher(url) : QDesktopServices::openUrl(url);
}

void UrlOpener::setLauncher(Launcher launcher)
{
    launcherOverride() = std::move(launcher);
}
