#pragma once

#include <QList>
#include <QObject>
#include <QPointer>
#include <QQuickItem>
#include <QVariant>

#include <array>
#include <functional>

#include <qcoro/qcorotask.h>

// Whether the home screen can take a screen opened from outside: the home
// screen is shown with its start-up checks done, and no lock screen covers the
// window. The home screen and the two lock paths keep it current. It holds
// flags only, never an item; one for the process.
class HomeGate : public QObject
{
    Q_OBJECT
public:
    static HomeGate &instance();

    bool homeReady() const { return _homeReady; }
    void setHomeReady(bool ready);
    // Mirrors AuthService::lockScreenVisible, which the lock check reads.
    bool lockScreenShown() const;
    void setLockScreenShown(bool shown);
    bool isOpen() const { return _homeReady && !lockScreenShown(); }

signals:
    // isOpen() may have changed.
    void changed();

private:
    HomeGate() = default;
    bool _homeReady = false;
};

// Holds what arrives from outside the window (a join link, shared content)
// until the home screen can take it, then opens it on the root stack through
// the opener of its kind. One item of each kind waits: a later one replaces
// the one waiting. Items open in the order they arrived, each once; one that
// arrives while the screen of its kind is open waits for that screen to close.
class HomeRouter : public QObject
{
    Q_OBJECT
public:
    enum class Kind { joinLink, sharedMedia };
    static constexpr int kindCount = 2;
    // Opens the item's screen on the root stack; completes when that screen
    // has closed (at once when it could not be opened).
    using Opener = std::function<QCoro::Task<>(QQuickItem *rootStack, QVariant item)>;

    explicit HomeRouter(QObject *parent = nullptr);

    void setRootStack(QQuickItem *stack);
    void setOpener(Kind kind, Opener opener);

    // Holds the item; it opens as soon as the gate lets it.
    void hold(Kind kind, const QVariant &item);
    bool isHolding(Kind kind) const;
    // The item of the kind that waits, or an invalid QVariant.
    QVariant held(Kind kind) const;
    // Whether a screen of the kind that the router opened is still shown.
    bool isShowing(Kind kind) const { return _showing[int(kind)]; }
    // Whether items may open now (the gate, and the root stack shown).
    bool mayOpen() const;

signals:
    // An item was handed to its opener (tests and diagnostics).
    void opened(HomeRouter::Kind kind, const QVariant &item);
    void holdingChanged();

private:
    struct Held
    {
        Kind kind;
        QVariant item;
    };
    // Opens what may open now; later, from the event loop, when asked to.
    void openReady();
    void openSoon();
    QCoro::Task<> show(Kind kind, QVariant item);

    QPointer<QQuickItem> _rootStack;
    std::array<Opener, kindCount> _openers;
    std::array<bool, kindCount> _showing {};
    QList<Held> _waiting;
    bool _retryQueued = false;
};
