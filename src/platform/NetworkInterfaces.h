#pragma once

#include <QHostAddress>
#include <QList>
#include <QString>
#include <QStringList>

// The machine's network interfaces and the local addresses worth offering to
// another device on the same network.
namespace NetworkInterfaces {

struct Interface
{
    QString name;
    QList<QHostAddress> addresses;
};

// Every interface the platform lists, in its order, with all its addresses.
QList<Interface> list();

// Interface names that never carry a usable local address (cellular, USB,
// loopback, tunnels, bridges and the like), tested as name prefixes.
const QStringList &skippedPrefixes();

// The addresses of the interfaces whose names start with none of the skipped
// prefixes, loopback and link-local addresses left out, shortest text first
// (IPv4 before IPv6). Texts of equal length keep the platform's order.
QStringList lanAddresses(const QList<Interface> &interfaces);

} // namespace NetworkInterfaces
