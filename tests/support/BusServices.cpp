#include "BusServices.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusReply>
#include <QStringList>

#include <cstdio>

namespace {

// The names the bus can start that have an owner now.
QStringList runningActivated()
{
    // Without an address Qt would have a bus started for it.
    if (qEnvironmentVariableIsEmpty("DBUS_SESSION_BUS_ADDRESS"))
        return {};
    QDBusConnection bus = QDBusConnection::sessionBus();
    QDBusConnectionInterface *daemon = bus.isConnected() ? bus.interface() : nullptr;
    if (!daemon)
        return {};
    const QDBusReply<QStringList> activatable = daemon->activatableServiceNames();
    QStringList running;
    for (const QString &name : activatable.value()) {
        if (name != QLatin1String("org.freedesktop.DBus") && daemon->isServiceRegistered(name).value())
            running << name;
    }
    return running;
}

int report(const char *when, const QStringList &names)
{
    for (const QString &name : names)
        std::fprintf(stderr, "FAIL!  : the session bus runs %s, a service it started, %s\n",
            qPrintable(name), when);
    return int(names.size());
}

} // namespace

int BusServices::checkAtStart()
{
    return report("before this program ran", runningActivated());
}

int BusServices::checkAtEnd()
{
    return report("after this program", runningActivated());
}
