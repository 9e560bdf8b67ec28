/*
 * Reports D-Bus services that the session bus can start on demand and that currently have an
 * owner, writing each one to stderr as a test failure. runningActivated asks the bus daemon for
 * its activatable names and keeps those that are registered now. checkAtStart and checkAtEnd both
 * go through runningOnSessionBus and report, and return how many services were found.
 */
#include "BusServices.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusReply>
#include <QStringList>

#include <cstdio>

QStringList BusServices::runningActivated(QDBusConnection bus)
{
    // A disconnected bus has no daemon interface, so the result is an empty list.
    QDBusConnectionInterface *daemon = bus.isConnected() ? bus.interface() : nullptr;
    if (!daemon)
        return {};
    const QDBusReply<QStringList> activatable = daemon->activatableServiceNames();
    QStringList running;
    // A failed reply gives an empty list, so nothing is reported.
    for (const QString &name : activatable.value()) {
        // The daemon's own name always has an owner, so it is left out.
        if (name != QLatin1String("org.freedesktop.DBus") && daemon->isServiceRegistered(name).value())
            running << name;
    }
    return running;
}

namespace {

QStringList runningOnSessionBus()
{
    // Without an address Qt would have a bus started for it.
    if (qEnvironmentVariableIsEmpty("DBUS_SESSION_BUS_ADDRESS"))
        return {};
    return BusServices::runningActivated(QDBusConnection::sessionBus());
}

int report(const char *when, const QStringList &names)
{
    for (const QString &name : names)
        std::fprintf(stderr, "FAIL!  : the session bus runs %s, a service it started, %s\n",
            qPrintable(name), when);
    // The count is the failure total that the caller adds up.
    return int(names.size());
}

} // namespace

int BusServices::checkAtStart()
{
    return report("before this program ran", runningOnSessionBus());
}

int BusServices::checkAtEnd()
{
    return report("after this program", runningOnSessionBus());
}
