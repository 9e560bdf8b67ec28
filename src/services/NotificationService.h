#pragma once

#include "common/GlobalEvent.h"
#include "platform/DesktopNotifier.h"

#include <QString>

#include <qcoro/qcorotask.h>

#include <optional>

// Turns "notificationPush" events into desktop notifications while the
// application is in the background, after the user's notification settings and
// the conversation's mute flag. Static members only.
class NotificationService
{
public:
    NotificationService() = delete;

    // Text used in place of the preview when previews are off (after the title).
    static const QString newMessageSuffix;

    // Subscribes to the in-app event stream; only the first call of a process
    // subscribes, later ones do nothing.
    static void init();
    static bool isInitialized();

    // The notification an event asks for, or nullopt when it asks for none:
    // not a notificationPush, the application not in the background, switched
    // off, empty body or conversation, muted conversation, or a payload that is
    // not an object. Reads the settings (synchronous key-value reads).
    static std::optional<DesktopNotification> notificationFor(const GlobalEvent &event);

    // Posts one notification and waits for the platform's answer.
    static QCoro::Task<bool> showNotification(
        QString text, QString chatId, QString chatType, QString title);

    // The conversation's notification identifier: a stable hash within 31 bits.
    static quint32 notificationId(const QString &chatId);

    // The notifier in use: a FreedesktopNotifier unless a test has set another
    // (nullptr restores it).
    static DesktopNotifier &notifier();
    static void setNotifier(DesktopNotifier *notifier);

private:
    static void _onEvent(const GlobalEvent &event);
};
