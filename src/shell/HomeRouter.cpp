/*
 * Implements the gate's flags and the router's queue. HomeGate keeps homeReady itself but stores
 * the lock state in AuthService::lockScreenVisible, and it emits changed only when a value really
 * changes. Each router connects that signal to openReady, and it also retries whenever its root
 * stack or an opener is set. openReady takes out every waiting item whose kind has an opener and
 * no screen shown, then hands them to show in arrival order. show marks the kind as busy until the
 * opener's task finishes, then queues one retry on the event loop.
 */
#include "shell/HomeRouter.h"

#include "services/AuthService.h"
#include "ui/Navigation.h"

#include <QLoggingCategory>
#include <QTimer>

Q_LOGGING_CATEGORY(lcRouter, "quillmere.router", QtWarningMsg)

HomeGate &HomeGate::instance()
{
    // A function-local static: one gate for the process, built on the first call.
    static HomeGate gate;
    return gate;
}

void HomeGate::setHomeReady(bool ready)
{
    if (_homeReady == ready)
        return;
    _homeReady = ready;
    emit changed();
}

bool HomeGate::lockScreenShown() const
{
    return AuthService::lockScreenVisible;
}

void HomeGate::setLockScreenShown(bool shown)
{
    if (AuthService::lockScreenVisible == shown)
        return;
    AuthService::lockScreenVisible = shown;
    emit changed();
}

HomeRouter::HomeRouter(QObject *parent) : QObject(parent)
{
    // Any change, including one that closes the gate, calls openReady, which returns at once while
    // mayOpen is false.
    connect(&HomeGate::instance(), &HomeGate::changed, this, &HomeRouter::openReady);
}

void HomeRouter::setRootStack(QQuickItem *stack)
{
    if (_rootStack == stack)
        return;
    _rootStack = stack;
    openReady();
}

void HomeRouter::setOpener(Kind kind, Opener opener)
{
    // The enum value indexes the array, so kindCount must equal the number of kinds.
    _openers[int(kind)] = std::move(opener);
    openReady();
}

void HomeRouter::hold(Kind kind, const QVariant &item)
{
    // The latest of a kind wins, and takes its place in the order of arrival.
    _waiting.removeIf([kind](const Held &h) { return h.kind == kind; });
    // Example: join link A, then shared media, then join link B leaves [sharedMedia, B].
    _waiting.append(Held {kind, item});
    emit holdingChanged();
    openReady();
}

bool HomeRouter::isHolding(Kind kind) const
{
    return std::any_of(
        _waiting.cbegin(), _waiting.cend(), [kind](const Held &h) { return h.kind == kind; });
}

QVariant HomeRouter::held(Kind kind) const
{
    for (const Held &h : _waiting) {
        if (h.kind == kind)
            return h.item;
    }
    return {};
}

bool HomeRouter::mayOpen() const
{
    return HomeGate::instance().isOpen() && Navigation::isMounted(_rootStack);
}

void HomeRouter::openReady()
{
    if (_waiting.isEmpty() || !mayOpen())
        return;
    QList<Held> ready;
    // Items whose kind is shown or has no opener stay where they are, in their order.
    for (auto it = _waiting.begin(); it != _waiting.end();) {
        if (!_showing[int(it->kind)] && _openers[int(it->kind)]) {
            ready.append(*it);
            it = _waiting.erase(it);
        } else {
            ++it;
        }
    }
    if (ready.isEmpty())
        return;
    // One signal for all the taken items, before any opener runs.
    emit holdingChanged();
    for (const Held &h : std::as_const(ready)) {
        // An opener may close the gate (a lock screen): the rest wait again.
        if (!mayOpen()) {
            // It goes back to the end of the queue, and nothing here retries; a later gate change,
            // hold or setter calls openReady again.
            _waiting.append(h);
            emit holdingChanged();
            continue;
        }
        show(h.kind, h.item);
    }
}

void HomeRouter::openSoon()
{
    // Many requests within one pass of the event loop collapse into one queued call.
    if (_retryQueued)
        return;
    _retryQueued = true;
    QTimer::singleShot(0, this, [this] {
        _retryQueued = false;
        openReady();
    });
}

QCoro::Task<> HomeRouter::show(Kind kind, QVariant item)
{
    // The router may be destroyed while the screen is open; this detects it after the await.
    QPointer self(this);
    // A copy, so that replacing this kind's opener while its screen is open leaves the running one
    // alone.
    const Opener opener = _openers[int(kind)];
    // Set before the signal and the await, so an openReady in between skips this kind and a new
    // item of it keeps waiting.
    _showing[int(kind)] = true;
    emit opened(kind, item);
    co_await opener(_rootStack.data(), item);
    if (!self)
        co_return;
    _showing[int(kind)] = false;
    // What arrived while the screen was open; after the stack has settled.
    openSoon();
}
