/*
 * Turns the application's state and the main window's visibility into two flags, background and
 * paused, and signals each only when it changes. The single instance is created once and never
 * deleted. attach() hooks the signals and reads the current state, and setPaused() also clears
 * AuthService::unlockedInForeground and publishes appResumed.
 */
#include "services/AppLifecycle.h"

#include "common/GlobalEvent.h"
#include "services/AuthService.h"

#include <QGuiApplication>

AppLifecycle &AppLifecycle::instance()
{
    // Lives until the process ends, past the application object.
    static auto *lifecycle = new AppLifecycle();
    return *lifecycle;
}

AppLifecycle::AppLifecycle(QObject *parent) : QObject(parent) { }

bool AppLifecycle::appInBackground()
{
    return _appInBackground;
}

void AppLifecycle::attach(QWindow *mainWindow)
{
    // Function-static, so the application signal is connected once per process, even across later
    // attach() calls and reset().
    static bool followingApplication = false;
    if (!followingApplication && qGuiApp) {
        followingApplication = true;
        connect(qGuiApp, &QGuiApplication::applicationStateChanged, this,
            &AppLifecycle::applicationStateChanged);
    }
    // Drops the old window's connection before following the new one; a null window leaves only
    // the application state followed.
    disconnect(_visibilityConnection);
    _window = mainWindow;
    if (!mainWindow)
        return;
    _visibilityConnection = connect(
        mainWindow, &QWindow::visibilityChanged, this, &AppLifecycle::windowVisibilityChanged);
    if (qGuiApp)
        applicationStateChanged(QGuiApplication::applicationState());
    // A window not shown yet is not paused; it is once it is minimised or hidden after showing.
    if (mainWindow->isVisible())
        windowVisibilityChanged(mainWindow->visibility());
}

void AppLifecycle::applicationStateChanged(Qt::ApplicationState state)
{
    // Inactive, hidden and suspended all count as background.
    setBackground(state != Qt::ApplicationActive);
}

void AppLifecycle::windowVisibilityChanged(QWindow::Visibility visibility)
{
    const bool pausedNow = visibility == QWindow::Hidden || visibility == QWindow::Minimized;
    // Showing the window again does not clear background; only the application becoming active
    // does.
    if (pausedNow)
        setBackground(true); // a minimised or hidden window is not the active one
    setPaused(pausedNow);
}

void AppLifecycle::reset()
{
    disconnect(_visibilityConnection);
    _window = nullptr;
    // The flags are set directly, so reset emits no signals.
    _paused = false;
    _appInBackground = false;
}

void AppLifecycle::setBackground(bool inBackground)
{
    if (_appInBackground == inBackground)
        return;
    _appInBackground = inBackground;
    emit appInBackgroundChanged(inBackground);
}

void AppLifecycle::setPaused(bool pausedNow)
{
    if (_paused == pausedNow)
        return;
    _paused = pausedNow;
    if (pausedNow) {
        // Cleared before the signals, so their handlers already see it false.
        AuthService::unlockedInForeground = false;
        emit pausedChanged();
        emit paused();
    } else {
        // The global event goes out before pausedChanged and resumed.
        emitGlobalEvent(GlobalEventType::appResumed);
        emit pausedChanged();
        emit resumed();
    }
}
