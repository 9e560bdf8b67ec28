/*
 * Keeps the main window's geometry in the public key-value store as a JSON object with "x", "y",
 * "width", "height" and "maximized". setWindow restores it once, then connects the window's move,
 * resize and state signals to scheduleSave. scheduleSave only restarts a single-shot timer, and
 * save writes when that timer fires. The _restoring flag stops geometry changes made by restore
 * itself from scheduling a save. fitted is static and needs no window.
 */
#include "shell/WindowPlacement.h"

#include "libso/KVStore.h"

#include <QGuiApplication>
#include <QLoggingCategory>
#include <QScreen>

#include <algorithm>

Q_LOGGING_CATEGORY(lcPlacement, "quillmere.window", QtWarningMsg)

namespace {

// Check passed to KVStorePublic::get: a stored value that is not a JSON object throws RecordError.
// Any object passes unchanged; its fields are checked one by one through intOf.
Json readGeometry(const Json &v)
{
    if (!v.is_object())
        throw RecordError("not an object");
    return v;
}

// A missing key or a non-integer value reads as 0. For example, {"width": "800"} gives width 0,
// which makes the rectangle invalid, so fitted returns it unchanged and restore skips setGeometry.
int intOf(const Json &object, const char *key)
{
    const auto it = object.find(key);
    return it != object.end() && it->is_number_integer() ? it->get<int>() : 0;
}

// Computed in 64 bits because width times height of large rectangles can overflow int. Rectangles
// that do not meet have an invalid intersection and give 0.
qint64 overlap(const QRect &a, const QRect &b)
{
    const QRect both = a.intersected(b);
    return both.isValid() ? qint64(both.width()) * both.height() : 0;
}

} // namespace

WindowPlacement::WindowPlacement(QObject *parent) : QObject(parent)
{
    _saveTimer.setSingleShot(true);
    // Default quiet time. Each scheduleSave restarts the timer, so a drag that sends many move
    // signals saves only once, 500 ms after the last one.
    _saveTimer.setInterval(500);
    connect(&_saveTimer, &QTimer::timeout, this, &WindowPlacement::save);
}

void WindowPlacement::setWindow(QQuickWindow *window)
{
    if (_window == window)
        return;
    // Drops every connection from the old window to this object, so it no longer schedules saves.
    if (_window)
        disconnect(_window, nullptr, this, nullptr);
    _window = window;
    if (_window) {
        // Restore runs before the signals are connected, so the restored geometry is not written
        // straight back.
        restore();
        for (auto signal : {&QWindow::xChanged, &QWindow::yChanged, &QWindow::widthChanged,
                 &QWindow::heightChanged})
            connect(_window, signal, this, &WindowPlacement::scheduleSave);
        connect(_window, &QWindow::windowStateChanged, this, &WindowPlacement::scheduleSave);
    }
    emit windowChanged();
}

void WindowPlacement::setSaveDelay(int ms)
{
    // A negative delay is ignored, and an unchanged one emits nothing.
    if (ms < 0 || ms == _saveTimer.interval())
        return;
    _saveTimer.setInterval(ms);
    emit saveDelayChanged();
}

QRect WindowPlacement::fitted(const QRect &saved, const QList<QRect> &available, const QSize &minimum)
{
    // An invalid saved rectangle or an empty list of areas is returned as it is.
    if (!saved.isValid() || available.isEmpty())
        return saved;
    QRect area = available.first();
    // best starts at 0, so a rectangle that touches no area keeps the first one, which restore
    // makes the primary screen.
    qint64 best = 0;
    for (const QRect &candidate : available) {
        if (const qint64 shared = overlap(saved, candidate); shared > best) {
            best = shared;
            area = candidate;
        }
    }
    // Width and height are capped at the area's size, which keeps each clamp's upper bound at or
    // above its lower bound. Example: saved 1200x900 at (1800,100), area (0,0,1920,1040), minimum
    // 400x300 gives x = clamp(1800, 0, 720) = 720 and y = 100, so the result is
    // (720,100,1200,900).
    const int width = std::min(std::max(saved.width(), minimum.width()), area.width());
    const int height = std::min(std::max(saved.height(), minimum.height()), area.height());
    const int x = std::clamp(saved.x(), area.left(), area.left() + area.width() - width);
    const int y = std::clamp(saved.y(), area.top(), area.top() + area.height() - height);
    return QRect(x, y, width, height);
}

void WindowPlacement::restore()
{
    const std::optional<Json> stored
        = KVStorePublic::get<Json>(QString::fromLatin1(settingKey), readGeometry);
    if (!stored)
        return;
    const QRect saved(
        intOf(*stored, "x"), intOf(*stored, "y"), intOf(*stored, "width"), intOf(*stored, "height"));
    QList<QRect> areas;
    // The primary screen goes first so that fitted falls back to it.
    if (QScreen *primary = QGuiApplication::primaryScreen())
        areas << primary->availableGeometry();
    for (QScreen *screen : QGuiApplication::screens()) {
        if (screen != QGuiApplication::primaryScreen())
            areas << screen->availableGeometry();
    }
    const QRect placed = fitted(saved, areas, _window->minimumSize());
    _restoring = true;
    // An unusable rectangle leaves the window where it opened, but the stored maximised state
    // still applies.
    if (placed.isValid())
        _window->setGeometry(placed);
    else
        qCDebug(lcPlacement) << "⚠️ saved window geometry unusable:" << saved;
    const auto maximized = stored->find("maximized");
    if (maximized != stored->end() && maximized->is_boolean() && maximized->get<bool>())
        _window->setWindowStates(_window->windowStates() | Qt::WindowMaximized);
    _restoring = false;
}

void WindowPlacement::scheduleSave()
{
    if (!_restoring)
        _saveTimer.start();
}

void WindowPlacement::save()
{
    // A hidden or minimised window saves nothing, so a minimised geometry is never stored.
    if (!_window || !_window->isVisible() || (_window->windowStates() & Qt::WindowMinimized))
        return;
    const bool maximized = _window->windowStates() & (Qt::WindowMaximized | Qt::WindowFullScreen);
    Json value = Json::object();
    // While maximised or full screen, the last stored rectangle is kept so that un-maximising
    // returns to it. With no record yet, only "maximized" is written, and a later restore reads
    // zeros and skips the geometry.
    if (maximized) {
        // The size to come back to stays the one saved before maximising.
        if (const std::optional<Json> stored
            = KVStorePublic::get<Json>(QString::fromLatin1(settingKey), readGeometry))
            value = *stored;
    } else {
        const QRect g = _window->geometry();
        value["x"] = g.x();
        value["y"] = g.y();
        value["width"] = g.width();
        value["height"] = g.height();
    }
    value["maximized"] = maximized;
    KVStorePublic::set(QString::fromLatin1(settingKey), std::move(value));
}
