#pragma once

#include <QColor>
#include <QObject>
#include <QQuickItem>
#include <QString>
#include <QtQml/qqmlregistration.h>

#include <chrono>
#include <functional>
#include <optional>

// Short outcome reports. A top capsule slides down from the top of the area of
// the caller: within the right-hand panel for a page inside it, over the whole
// window otherwise. One capsule is shown at a time; a new one replaces the old
// at once. Action snack bars sit at the bottom of the same area, one at a time,
// independently of the capsules.

enum class ToastVariant { success, error, info, warning, custom };

inline constexpr std::chrono::milliseconds defaultToastDuration {3000};

void showTopCapsule(QQuickItem *caller, const QString &message, ToastVariant variant,
    std::chrono::milliseconds duration, const QColor &color = {});
void showErrorToast(QQuickItem *caller, const QString &message,
    std::optional<std::chrono::milliseconds> duration = std::nullopt);
void showSuccessToast(QQuickItem *caller, const QString &message);
void showInfoToast(QQuickItem *caller, const QString &message);
void showWarningToast(QQuickItem *caller, const QString &message);
// A snack bar with one action; pressing the action hides it and then calls action. It goes by
// itself after actionSnackBarDuration().
void showActionSnackBar(QQuickItem *caller, const QString &actionLabel, const QString &message,
    std::function<void()> action);
inline constexpr std::chrono::milliseconds defaultSnackBarDuration {6000};
std::chrono::milliseconds actionSnackBarDuration();
// Tests shorten it; zero restores the default.
void setActionSnackBarDurationForTests(std::chrono::milliseconds duration);

// The capsule and the snack bar on screen, or nullptr (tests and diagnostics).
QQuickItem *currentCapsule();
QQuickItem *currentSnackBar();

// The toasts for views, as the QML singleton Toast.
class Toast : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON
public:
    using QObject::QObject;

    Q_INVOKABLE void showInfo(QQuickItem *caller, const QString &message);
};
