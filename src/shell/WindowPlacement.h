#pragma once

#include <QList>
#include <QObject>
#include <QPointer>
#include <QQmlEngine>
#include <QQuickWindow>
#include <QRect>
#include <QTimer>

// Keeps the main window's size and position across runs, in the public key-value store
// under "windowGeometry": restored once when the window is set, inside the screens'
// available areas so that it never opens off-screen, and saved a moment after each move
// or resize.
class WindowPlacement : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QQuickWindow *window READ window WRITE setWindow NOTIFY windowChanged)
    // Quiet time after the last move or resize before it is saved (ms).
    Q_PROPERTY(int saveDelay READ saveDelay WRITE setSaveDelay NOTIFY saveDelayChanged)
public:
    explicit WindowPlacement(QObject *parent = nullptr);

    static constexpr const char *settingKey = "windowGeometry";

    QQuickWindow *window() const { return _window; }
    void setWindow(QQuickWindow *window);
    int saveDelay() const { return _saveTimer.interval(); }
    void setSaveDelay(int ms);

    // The saved rectangle moved and shrunk as little as needed to lie inside one of the
    // available areas: the one it overlaps most, else the first (the primary screen).
    // At least the minimum size where the area allows it. An invalid rectangle stays.
    static QRect fitted(const QRect &saved, const QList<QRect> &available, const QSize &minimum);

signals:
    void windowChanged();
    void saveDelayChanged();

private:
    void restore();
    void scheduleSave();
    void save();

    QPointer<QQuickWindow> _window;
    QTimer _saveTimer;
    bool _restoring = false;
};
