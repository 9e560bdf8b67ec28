#pragma once

#include "chatlist/ConversationListLoad.h"

#include <functional>
#include <optional>

class QObject;

// The conversation list's first load, begun on a worker as soon as the account is open, so
// that it runs while the home screen is being made; the list's state made next takes it
// instead of reading on the interface thread. A change to the list while it runs (a
// conversationUpdate, the language, a flag written) makes it stale, and the state reads on
// its own as it would without it. One for the process, used on the interface thread.
class FirstConversationLoad
{
public:
    FirstConversationLoad() = delete;

    // Begins the load for the signed-in account, replacing one not yet taken. Only with a
    // handler that may be called from any thread (the local core's bridge), or with any when
    // `anyHandler` (tests).
    static void begin(bool anyHandler = false);
    // The load begun, waited for when still running; nullopt when none was begun, it is
    // stale, or it was begun for another account. Taken once. An event published before the
    // taker subscribed and delivered after this call calls `lateChange` (on `taker`'s thread,
    // not after `taker` is gone), so that the taker reloads.
    static std::optional<ConversationListLoad> take(
        QObject *taker, std::function<void()> lateChange);
    // A load begun and not taken goes (the home screen will not be made).
    static void drop();
    // Whether a load was begun and not yet taken or dropped.
    static bool pending();
};
