#include "services/NotificationService.h"
#include "common/FixedTexts.h"

#include "gen_l10n/L10n.h"
#include "libso/KVStore.h"
#include "models/ShownName.h"
#include "services/AppLifecycle.h"
#include "widgets/SystemLineText.h"

#include <QHash>
#include <QLoggingCategory>

// Decisions only, never titles or texts.
Q_LOGGING_CATEGORY(lcNotifications, "quillmere.notifications", QtWarningMsg)

const QString NotificationService::newMessageSuffix = FixedTexts::newMessageSuffix();

namespace {

bool initialized = false;
DesktopNotifier *notifierOverride = nullptr;

// A text field of the payload: "" when absent or null; nullopt for another kind.
std::optional<QString> payloadText(const Json &payload, const char *key)
{
    const auto it = payload.find(key);
    if (it == payload.end() || it->is_null())
        return QString();
    if (!it->is_string())
        return std::nullopt;
    return QString::fromStdString(it->get<std::string>());
}

DesktopNotification makeNotification(
    const QString &text, const QString &chatId, const QString &chatType, const QString &title)
{
    DesktopNotification n;
    n.id = NotificationService::notificationId(chatId);
    n.title = title;
    n.body = text;
    n.payload = chatType + QLatin1Char(':') + chatId;
    n.silent = !KVStore::getNotificationSound();
    return n;
}

} // namespace

void NotificationService::init()
{
    if (initialized)
        return;
    initialized = true;
    // Lives until the process ends; it goes before the event stream, which it joined after.
    static GlobalEventSubscription subscription
        = listenGlobalEvents({onGlobalEvent<GlobalEventType::notificationPush>(_onEvent)});
}

bool NotificationService::isInitialized()
{
    return initialized;
}

quint32 NotificationService::notificationId(const QString &chatId)
{
    return quint32(qHash(chatId, 0)) & 0x7fffffffu;
}

std::optional<DesktopNotification> NotificationService::notificationFor(const GlobalEvent &event)
{
    if (event.type != GlobalEventType::notificationPush || !AppLifecycle::appInBackground())
        return std::nullopt;
    if (!KVStore::getNotificationsEnabled())
        return std::nullopt;
    if (event.data.metaType() != QMetaType::fromType<Json>()) {
        qCDebug(lcNotifications) << "notificationPush payload is not an object";
        return std::nullopt;
    }
    const Json payload = event.data.value<Json>();
    if (!payload.is_object()) {
        qCDebug(lcNotifications) << "notificationPush payload is not an object";
        return std::nullopt;
    }
    auto title = payloadText(payload, "title");
    const auto body = payloadText(payload, "body");
    const auto chatId = payloadText(payload, "chat_id");
    const auto chatType = payloadText(payload, "chat_type");
    if (!title || !body || !chatId || !chatType) {
        qCDebug(lcNotifications) << "notificationPush field of the wrong kind";
        return std::nullopt;
    }
    if (body->isEmpty() || chatId->isEmpty())
        return std::nullopt;
    if (*chatType == QLatin1String("P") && !KVStore::getPrivateNotifications())
        return std::nullopt;
    if (*chatType == QLatin1String("G") && !KVStore::getGroupNotifications())
        return std::nullopt;
    if (KVStore::isConversationMuted(*chatId))
        return std::nullopt;
    // Names others chose read as written; a system line's body, which the core words with the
    // names as they came, is the line in the client's words.
    *title = shownName(*title);
    QString text = *body;
    if (mayReorder(text)) {
        if (std::optional<QString> line = newestSystemLine(*chatId, std::nullopt, L10n::instance().tr()))
            text = *line;
    }
    if (!KVStore::getNotificationPreview())
        text = *title + newMessageSuffix;
    // The core's title names the sender; a group message is titled with the
    // group the core names, and the sender goes before the text.
    if (*chatType == QLatin1String("G")) {
        const QString group
            = shownName(payloadText(payload, "group_name").value_or(QString()).trimmed());
        if (!group.isEmpty()) {
            if (!title->isEmpty() && KVStore::getNotificationPreview())
                text = *title + QStringLiteral(": ") + text;
            return makeNotification(text, *chatId, *chatType, group);
        }
    }
    return makeNotification(text, *chatId, *chatType, *title);
}

QCoro::Task<bool> NotificationService::showNotification(
    QString text, QString chatId, QString chatType, QString title)
{
    co_return co_await notifier().notify(makeNotification(text, chatId, chatType, title));
}

DesktopNotifier &NotificationService::notifier()
{
    if (notifierOverride)
        return *notifierOverride;
    static auto *notifier = new FreedesktopNotifier();
    return *notifier;
}

void NotificationService::setNotifier(DesktopNotifier *notifier)
{
    notifierOverride = notifier;
}

void NotificationService::_onEvent(const GlobalEvent &event)
{
    const std::optional<DesktopNotification> n = notificationFor(event);
    if (!n)
        return;
    // Posting runs on by itself; the stream is not held up by the platform.
    notifier().notify(*n);
}
