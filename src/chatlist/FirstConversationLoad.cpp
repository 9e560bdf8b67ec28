#include "chatlist/FirstConversationLoad.h"

#include "models/Global.h"
#include "common/GlobalEvent.h"
#include "gen_l10n/L10n.h"
#include "libso/Handler.h"
#include "libso/KVStore.h"
#include "libso/NativeHandler.h"

#include <QCoreApplication>
#include <QFuture>
#include <QPointer>
#include <QtConcurrent/QtConcurrentRun>

#include <memory>

namespace {

// What watches the list's changes from the load's start until its taker listens itself.
struct Watch
{
    bool stale = false;
    QPointer<QObject> taker;
    std::function<void()> lateChange;
    GlobalEventSubscription events;
    QMetaObject::Connection pinned;
    QMetaObject::Connection muted;

    void changed()
    {
        if (taker && lateChange)
            lateChange();
        else if (!lateChange)
            stale = true;
    }
    ~Watch()
    {
        QObject::disconnect(pinned);
        QObject::disconnect(muted);
    }
};

struct Begun
{
    QFuture<ConversationListLoad> reading;
    QString userId;
    std::shared_ptr<Watch> watch;
};

std::optional<Begun> &begun()
{
    static std::optional<Begun> b;
    return b;
}

} // namespace

void FirstConversationLoad::begin(bool anyHandler)
{
    drop();
    if (!anyHandler && !dynamic_cast<NativeHandler *>(&handler()))
        return;
    Begun &b = begun().emplace();
    b.userId = Global::currentUserId;
    b.watch = std::make_shared<Watch>();
    Watch *watch = b.watch.get();
    // The events on which the list's state reloads.
    b.watch->events = listenGlobalEvents({onGlobalEvent<GlobalEventType::conversationUpdate,
        GlobalEventType::uiLanguageUpdate>([watch] { watch->changed(); })});
    // A flag shown by the taker's own connection once it exists; before, the load's is older.
    const auto flagSet = [watch] {
        if (!watch->lateChange)
            watch->stale = true;
    };
    b.watch->pinned = QObject::connect(
        &ConversationFlagEvents::instance(), &ConversationFlagEvents::pinnedChanged, flagSet);
    b.watch->muted = QObject::connect(
        &ConversationFlagEvents::instance(), &ConversationFlagEvents::mutedChanged, flagSet);
    // The tables are the process's; the one in force is chosen here, on the interface thread.
    b.reading = QtConcurrent::run(&ConversationListLoad::readFirst, &L10n::instance().tr());
}

std::optional<ConversationListLoad> FirstConversationLoad::take(
    QObject *taker, std::function<void()> lateChange)
{
    std::optional<Begun> taken = std::exchange(begun(), std::nullopt);
    if (!taken)
        return std::nullopt;
    // A stale load is not waited for; its worker ends on its own.
    if (taken->watch->stale || taken->userId != Global::currentUserId)
        return std::nullopt;
    ConversationListLoad load = taken->reading.result();
    if (!load.ok)
        return std::nullopt;
    // Events already published reach the watch, not the taker: the watch passes them on
    // until they are all delivered, that is until a call queued now runs.
    taken->watch->taker = taker;
    taken->watch->lateChange = std::move(lateChange);
    QMetaObject::invokeMethod(
        qApp, [watch = std::move(taken->watch)]() mutable { watch.reset(); },
        Qt::QueuedConnection);
    return load;
}

void FirstConversationLoad::drop()
{
    begun().reset();
}

bool FirstConversationLoad::pending()
{
    return begun().has_value();
}
