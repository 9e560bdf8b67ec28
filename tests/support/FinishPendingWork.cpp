#include "TestRegistry.h"
#include "libso/HandlerAsync.h"
#include "libso/PendingCalls.h"
#include "libso/UnixSocketListener.h"

#include <QCoreApplication>
#include <QEvent>

// What the last test leaves for the event loop runs before the program ends: objects
// deleted later, the resumption of coroutines that waited for a page to close, and the
// calls a fake core never answers, which time out now. Their waiters would otherwise still
// be suspended at exit; a caller may start further calls, which end in the next round.
static int finishPendingWork()
{
    // The event socket's reconnection loop ends; an attempt in flight returns at once.
    UnixSocketListener::instance().stop();
    for (int round = 0; round < 50; ++round) {
        PendingCalls::expireAll();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QCoreApplication::processEvents();
        if (round >= 2 && HandlerAsync::pendingCount() == 0)
            break;
    }
    return 0;
}
QUILLMERE_TEST_FINISH(finishPendingWork)
