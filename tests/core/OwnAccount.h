#pragma once
// The account a core test works as: one local user in a temporary root.

#include "CoreLibrary.h"
#include "EventClient.h"

#include <QTemporaryDir>

#include <string>

// Points the runtime and network directories into root (the network at
// root/net, polled every 5 ms), starts the core's public side with events
// connected and registers nickname in root/me. Returns the user's id, or ""
// when a step failed.
inline std::string startOwnAccount(const QTemporaryDir &root, EventClient &events,
    const std::string &nickname)
{
    qputenv("XDG_RUNTIME_DIR", root.path().toUtf8());
    qputenv("QUILLMERE_NETWORK_DIR", root.filePath(QStringLiteral("net")).toUtf8());
    qputenv("QUILLMERE_NET_POLL_MS", "5");
    const std::string support = root.filePath(QStringLiteral("me")).toStdString();
    const std::optional<std::string> info = CoreLibrary::get().initPublic(support);
    if (!info || !connectClient(events, Json::parse(*info, nullptr, false)))
        return {};
    const std::optional<std::string> reg
        = CoreLibrary::get().registerAndInit(support, support + "/cache", nickname);
    if (!reg || Json::parse(*reg, nullptr, false).value("code", -1) != 0)
        return {};
    const Json user = CoreLibrary::get().call(M::Account::currentUser.name);
    return user.value("data", Json::object()).value("user_id", std::string());
}
