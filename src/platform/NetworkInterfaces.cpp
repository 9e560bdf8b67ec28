/*
 * Collects each interface's name and addresses as the platform reports them, and turns such a list
 * into the address texts worth offering. lanAddresses takes any list, not only the output of
 * list(). It drops interfaces by name prefix, then drops null, loopback and link-local addresses,
 * clears scope ids and orders the texts by length.
 */
#include "platform/NetworkInterfaces.h"

#include <QNetworkInterface>

#include <algorithm>

namespace NetworkInterfaces {

QList<Interface> list()
{
    QList<Interface> out;
    const QList<QNetworkInterface> all = QNetworkInterface::allInterfaces();
    for (const QNetworkInterface &nic : all) {
        Interface item;
        item.name = nic.name();
        const QList<QNetworkAddressEntry> entries = nic.addressEntries();
        // Every entry's address is kept here, loopback and link-local ones included; filtering is
        // left to lanAddresses.
        for (const QNetworkAddressEntry &entry : entries)
            item.addresses << entry.ip();
        out << item;
    }
    return out;
}

const QStringList &skippedPrefixes()
{
    static const QStringList prefixes {
        QStringLiteral("rmnet"), QStringLiteral("ccmni"), QStringLiteral("pdp_ip"),
        QStringLiteral("usb"),   QStringLiteral("lo"),    QStringLiteral("rev_rmnet"),
        QStringLiteral("qmi"),   QStringLiteral("dummy"), QStringLiteral("ifb"),
        QStringLiteral("llw"),   QStringLiteral("awdl"),  QStringLiteral("utun"),
        QStringLiteral("bridge"),
    };
    return prefixes;
}

QStringList lanAddresses(const QList<Interface> &interfaces)
{
    QStringList out;
    for (const Interface &nic : interfaces) {
        // A prefix match: "lo" skips any name that begins with "lo", and "usb0" is skipped by
        // "usb".
        const bool skipped = std::any_of(skippedPrefixes().begin(), skippedPrefixes().end(),
                                         [&](const QString &p) { return nic.name.startsWith(p); });
        if (skipped)
            continue;
        for (const QHostAddress &address : nic.addresses) {
            if (address.isNull() || address.isLoopback() || address.isLinkLocal())
                continue;
            QHostAddress plain = address;
            plain.setScopeId(QString()); // no "%eth0" suffix in what is shown
            out << plain.toString();
        }
    }
    std::stable_sort(out.begin(), out.end(),
                     [](const QString &a, const QString &b) { return a.size() < b.size(); });
    return out;
}

} // namespace NetworkInterfaces
