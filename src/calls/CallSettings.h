#pragma once

#include "libso/KVStore.h"

#include <QString>
#include <QStringList>

#include <qcoro/qcorotask.h>

// The ICE settings of calls, kept in the device's public key-value store: the STUN/TURN servers
// ("stun:host:port", "turn:host:port?transport=udp"), empty by default, and the local addresses
// ICE may use, empty for all. Every new peer connection reads them.
struct CallIceSettings
{
    QStringList servers;
    QStringList localAddresses;

    bool operator==(const CallIceSettings &) const = default;

    // Empty when the entry is a usable server address, else why not (fixed English: the
    // developer screen shows it).
    static QString serverError(const QString &url);
    // Empty when the entry is one IPv4 or IPv6 address, else why not.
    static QString addressError(const QString &address);

    // What is stored, without entries that do not pass the checks (a store written by another
    // program); QUILLMERE_CALL_ICE_SERVERS and QUILLMERE_CALL_ICE_ADDRESSES (comma-separated),
    // when set, replace the stored lists: test runs put ICE on loopback with them.
    static CallIceSettings load();
    // Checks every entry first: the first bad one is refused with its reason and nothing is
    // stored. Empty on success, else the reason (a store that refused the write included).
    static QCoro::Task<QString> save(CallIceSettings settings);
};
