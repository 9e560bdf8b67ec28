/*
 * Posts notifications to the freedesktop notification service on the session bus and remembers,
 * for each conversation id, the id the server gave to the notification it shows. notify first asks
 * the server's capabilities (once, then cached) to decide whether the body must be escaped. It
 * then sends Notify with the remembered server id, so the new notification replaces the shown one,
 * and stores the id from the reply. The server's NotificationClosed signal drops that entry, and
 * ActionInvoked on a stored id raises the application's window.
 */
#include "platform/DesktopNotifier.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QGuiApplication>
#include <QWindow>
#include <QLoggingCategory>
#include <QVariantMap>

#include <qcoro/qcorosignal.h>

#include <algorithm>
#include <memory>

// Outcomes only, never titles or texts.
Q_LOGGING_CATEGORY(lcNotifier, "quillmere.notifier", QtWarningMsg)

namespace {

const QString service = QStringLiteral("org.freedesktop.Notifications");
const QString path = QStringLiteral("/org/freedesktop/Notifications");
const QString interface = QStringLiteral("org.freedesktop.Notifications");

// Sends a call and waits for its reply without blocking the event loop.
QCoro::Task<QDBusMessage> callAsync(QDBusMessage message)
{
    QDBusConnection bus = QDBusConnection::sessionBus();
    // The watcher owns the pending call; held in a unique_ptr it lives across the suspension until
    // the coroutine returns.
    auto watcher = std::make_unique<QDBusPendingCallWatcher>(bus.asyncCall(message));
    // A call that has already finished needs no wait, and its reply is read at once.
    if (!watcher->isFinished())
        co_await qCoro(watcher.get(), &QDBusPendingCallWatcher::finished);
    // On a D-Bus error this is an error message, and callers tell the two apart by its type.
    co_return watcher->reply();
}

} // namespace

FreedesktopNotifier::FreedesktopNotifier(QObject *parent) : QObject(parent)
{
    // The slots hear these signals for every notification of the service, not only ours; each slot
    // filters by the ids stored in _serverIds.
    QDBusConnection::sessionBus().connect(service, path, interface,
        QStringLiteral("NotificationClosed"), this, SLOT(onNotificationClosed(uint, uint)));
    QDBusConnection::sessionBus().connect(service, path, interface,
        QStringLiteral("ActionInvoked"), this, SLOT(onActionInvoked(uint, QString)));
}

// A click on one of ours brings the application's window forward.
void FreedesktopNotifier::onActionInvoked(uint serverId, const QString &action)
{
    // Only the default action (the one listed in Notify) counts, and only on a server id still
    // stored, so signals about other clients' notifications are ignored.
    if (action != QLatin1String("default")
        || std::find(_serverIds.cbegin(), _serverIds.cend(), quint32(serverId)) == _serverIds.cend())
        return;
    // The first plain window without a transient parent is brought forward and the loop stops
    // there, so dialogs and popups are never raised and at most one window is.
    for (QWindow *window : QGuiApplication::topLevelWindows()) {
        if (window->transientParent() || window->type() != Qt::Window)
            continue;
        // A minimized or hidden window is shown normally first, since raising it alone would leave
        // it out of sight.
        if (window->visibility() == QWindow::Minimized || !window->isVisible())
            window->showNormal();
        window->raise();
        window->requestActivate();
        return;
    }
}

// Each character is tested once, so the & of an inserted entity is never escaped again. Example:
// "a<b & c" becomes "a&lt;b &amp; c".
QString FreedesktopNotifier::bodyForServer(const QString &text, bool serverHasBodyMarkup)
{
    if (!serverHasBodyMarkup)
        return text;
    QString escaped;
    escaped.reserve(text.size());
    for (const QChar c : text) {
        if (c == QLatin1Char('&'))
            escaped += QLatin1String("&amp;");
        else if (c == QLatin1Char('<'))
            escaped += QLatin1String("&lt;");
        else if (c == QLatin1Char('>'))
            escaped += QLatin1String("&gt;");
        else
            escaped += c;
    }
    return escaped;
}

QCoro::Task<std::optional<QStringList>> FreedesktopNotifier::capabilities()
{
    // Only a successful answer is cached; after a failed ask the next notify asks again.
    if (_capabilities)
        co_return _capabilities;
    const QDBusMessage reply = co_await callAsync(QDBusMessage::createMethodCall(
        service, path, interface, QStringLiteral("GetCapabilities")));
    // An error reply and a reply without arguments both count as unknown capabilities.
    if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty()) {
        qCDebug(lcNotifier) << "capabilities not available:" << reply.errorName();
        co_return std::nullopt;
    }
    _capabilities = reply.arguments().first().toStringList();
    co_return _capabilities;
}

QCoro::Task<bool> FreedesktopNotifier::notify(DesktopNotification notification)
{
    // Without a session bus no call can be made, and false tells the caller the platform did not
    // take the notification.
    if (!QDBusConnection::sessionBus().isConnected()) {
        qCDebug(lcNotifier) << "no session bus";
        co_return false;
    }
    const std::optional<QStringList> caps = co_await capabilities();
    // Unknown capabilities: escape, since showing "&amp;" is harmless and
    // interpreting a sender's markup is not.
    const bool markup = !caps || caps->contains(QLatin1String("body-markup"));

    // The desktop entry ties the notification to the application, the category marks a received
    // instant message, and urgency 1 is the spec's normal level.
    QVariantMap hints;
    hints.insert(QStringLiteral("desktop-entry"), QStringLiteral("quillmere"));
    hints.insert(QStringLiteral("category"), QStringLiteral("im.received"));
    hints.insert(QStringLiteral("urgency"), QVariant::fromValue(uchar(1)));
    if (notification.silent)
        hints.insert(QStringLiteral("suppress-sound"), true);

    // A replaces_id of 0 asks for a new notification. Example: conversation 7 stored with server
    // id 42 sends 42, and the server replaces its notification 42.
    const quint32 replaces = _serverIds.value(notification.id, 0);
    QDBusMessage call
        = QDBusMessage::createMethodCall(service, path, interface, QStringLiteral("Notify"));
    // Notify's arguments in the spec's order: application name, replaces_id, icon, summary, body,
    // actions as key/label pairs (one "default" with an empty label), hints, and -1 for the
    // server's own timeout.
    call << QStringLiteral("Quillmere") << uint(replaces) << QStringLiteral("quillmere")
         << notification.title << bodyForServer(notification.body, markup)
         << QStringList {QStringLiteral("default"), QString()} << hints
         << int(-1);
    const QDBusMessage reply = co_await callAsync(call);
    if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty()) {
        qCDebug(lcNotifier) << "notification refused:" << reply.errorName();
        co_return false;
    }
    // A server id of 0 is not stored, so the next notification of this conversation is posted as a
    // new one.
    const uint serverId = reply.arguments().first().toUInt();
    if (serverId != 0)
        _serverIds.insert(notification.id, serverId);
    co_return true;
}

// Every entry mapped to the closed id is erased, whatever the reason, so the next notify for that
// conversation posts afresh instead of replacing a notification that is gone.
void FreedesktopNotifier::onNotificationClosed(uint serverId, uint reason)
{
    Q_UNUSED(reason)
    for (auto it = _serverIds.begin(); it != _serverIds.end();) {
        if (it.value() == serverId)
            it = _serverIds.erase(it);
        else
            ++it;
    }
}
