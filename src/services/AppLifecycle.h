#pragma once

#include <QObject>
#include <QPointer>
#include <QWindow>

// The application's lifecycle on the desktop.
// - In the background (for notifications): no window of the application is active.
// - Paused (for the app lock): the main window is minimised or hidden; resumed
//   when it is shown again. Pausing clears AuthService::unlockedInForeground;
//   resuming publishes "appResumed" once per pause.
class AppLifecycle : public QObject
{
    Q_OBJECT
    Q_PROPERTY(bool appInBackground READ appInBackground NOTIFY appInBackgroundChanged)
    Q_PROPERTY(bool paused READ isPaused NOTIFY pausedChanged)
public:
    static AppLifecycle &instance();

    // The process-wide background flag; false at start.
    static bool appInBackground();

    bool isPaused() const { return _paused; }

    // Follows the application's activity and this main window's visibility.
    // Call once with the root window; a later call moves to the new window.
    void attach(QWindow *mainWindow);
    QWindow *mainWindow() const { return _window; }

    // The inputs the adapter follows; public so that tests can drive them.
    void applicationStateChanged(Qt::ApplicationState state);
    void windowVisibilityChanged(QWindow::Visibility visibility);

    // Back to the start values (tests): not paused, not in the background, no window.
    void reset();

signals:
    void appInBackgroundChanged(bool inBackground);
    void pausedChanged();
    // Emitted after the flags have been updated.
    void paused();
    void resumed();

private:
    explicit AppLifecycle(QObject *parent = nullptr);
    void setBackground(bool inBackground);
    void setPaused(bool paused);

    static inline bool _appInBackground = false;
    bool _paused = false;
    QPointer<QWindow> _window;
    QMetaObject::Connection _visibilityConnection;
};
