#pragma once

#include <QDBusConnection>
#include <QStringList>

// The services the session bus started on demand, checked around a test program: one running
// when the program starts was left by another; one running when it ends was left by this one.
// Without a session bus (a program run by itself) there is nothing to check.
namespace BusServices {

// The names the bus can start that have an owner now (the bus's own name aside).
QStringList runningActivated(QDBusConnection bus);

// Notes what runs; a failure for each service found running.
int checkAtStart();
// A failure for each service running now.
int checkAtEnd();

} // namespace BusServices
