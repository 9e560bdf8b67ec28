#pragma once
// The local core in a test process, started as the application starts it.

#include "common/Global.h"
#include "common/GlobalEvent.h"
#include "libso/HandlerAsync.h"
#include "libso/NativeHandler.h"
#include "libso/UnixSocketListener.h"

#include <QTest>

#include <qcoro/qcorotask.h>

#include <memory>

// Opens the library as the bridge, routes the answers of asynchronous calls
// to their callers for as long as owner lives, starts the core's public side
// for supportDir and connects its event socket. Returns "" on success, else
// what failed.
inline QString startLocalCore(std::unique_ptr<NativeHandler> &core,
    GlobalEventSubscription &apiResponses, QObject *owner, const QString &library,
    const QString &supportDir)
{
    core = std::make_unique<NativeHandler>(library);
    setHandler(core.get());
    Global::appSupportDir = supportDir;
    apiResponses = listenGlobalEvents(owner, [](const GlobalEvent &event) {
        if (event.type == GlobalEventType::apiResponse && event.data.canConvert<Json>())
            HandlerAsync::handleApiResponse(event.data.value<Json>());
    });
    Global::socketInfo = handler().initPublic();
    if (Global::socketInfo.contains("error"))
        return QString::fromStdString(Global::socketInfo.dump());
    QCoro::waitFor(UnixSocketListener::start(Global::socketInfo));
    if (!QTest::qWaitFor([] { return UnixSocketListener::instance().isConnected(); }, 5000))
        return QStringLiteral("the event socket did not connect");
    return {};
}
