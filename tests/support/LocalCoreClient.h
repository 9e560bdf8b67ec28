#pragma once
// The local core in a test process, started as the application starts it.

#include "models/Global.h"
#include "common/GlobalEvent.h"
#include "gen_l10n/L10n.h"
#include "libso/HandlerAsync.h"
#include "libso/NativeHandler.h"
#include "libso/UnixSocketListener.h"
#include "libso/api/Account.h"
#include "models/User.h"

#include <QDir>
#include <QTemporaryDir>
#include <QTest>

#include <qcoro/qcorotask.h>

#include <memory>
#include "BuildPaths.h"
#include "TestMethods.h"

// Opens the library as the bridge, starts the core's public side for
// supportDir and connects its event socket, which hands the answers of
// asynchronous calls to their callers. Returns "" on success, else what failed.
inline QString startLocalCore(
    std::unique_ptr<NativeHandler> &core, const QString &library, const QString &supportDir)
{
    core = std::make_unique<NativeHandler>(library);
    setHandler(core.get());
    Global::appSupportDir = supportDir;
    Global::socketInfo = handler().initPublic();
    if (Global::socketInfo.contains("error"))
        return QString::fromStdString(Global::socketInfo.dump());
    QCoro::waitFor(UnixSocketListener::start(Global::socketInfo));
    if (!QTest::qWaitFor([] { return UnixSocketListener::instance().isConnected(); }, 5000))
        return QStringLiteral("the event socket did not connect");
    return {};
}

#ifdef QUILLMERE_CORE_LIBRARY
// A signed-in account of the local core below root, for tests with quillmere-peer
// users beside it: makes support, cache, network, a private runtime folder and the
// folders named in extra, points the client's environment at them (the network
// directory polled every 5 ms unless QUILLMERE_NET_POLL_MS says otherwise), starts
// the core in English and registers nickname as the current user. Returns "" on
// success, else what failed; identity, when given, gets the registration's answer.
inline QString signInLocalCore(std::unique_ptr<NativeHandler> &core, const QTemporaryDir &root,
    const QString &nickname, std::initializer_list<const char *> extra = {},
    QString *identity = nullptr)
{
    if (!root.isValid())
        return QStringLiteral("no temporary folder");
    const auto dir = [&root](const char *name) { return root.filePath(QString::fromLatin1(name)); };
    for (const char *d : {"support", "cache", "network", "runtime"})
        QDir().mkpath(dir(d));
    for (const char *d : extra)
        QDir().mkpath(dir(d));
    QFile::setPermissions(
        dir("runtime"), QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    qputenv("QUILLMERE_APP_SUPPORT_DIR", dir("support").toUtf8());
    qputenv("QUILLMERE_APP_CACHE_DIR", dir("cache").toUtf8());
    qputenv("QUILLMERE_NETWORK_DIR", dir("network").toUtf8());
    qputenv("XDG_RUNTIME_DIR", dir("runtime").toUtf8());
    if (qEnvironmentVariableIsEmpty("QUILLMERE_NET_POLL_MS"))
        qputenv("QUILLMERE_NET_POLL_MS", "5");
    L10n::instance().setLocaleCode(QStringLiteral("en"));
    const QString failed
        = startLocalCore(core, buildFile(QUILLMERE_CORE_LIBRARY), dir("support"));
    if (!failed.isEmpty())
        return QStringLiteral("the core did not start: ") + failed;
    const RespData<QString> registered = handler().registerAndInit({{QStringLiteral("nickname"), nickname},
        {QStringLiteral("appSupportDir"), dir("support")}, {QStringLiteral("appCacheDir"), dir("cache")},
        {QStringLiteral("customServerURL"), QString()}});
    if (!registered.hasData())
        return QStringLiteral("registration failed: ") + registered.message;
    if (identity)
        *identity = *registered.data;
    const RespData<User> current = CoreApi::Account::currentUser();
    if (!current.hasData())
        return QStringLiteral("no current user: ") + current.message;
    Global::setCurrentUser(*current.data);
    return {};
}
#endif
