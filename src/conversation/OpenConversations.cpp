/*
 * Counts, per conversation id, the screens showing it, and emits changed only when an id first
 * appears or its last screen lets go.
 */
#include "conversation/OpenConversations.h"

#include <QQmlEngine>

OpenConversations &OpenConversations::instance()
{
    // Allocated once and never freed.
    static OpenConversations *shared = new OpenConversations();
    return *shared;
}

OpenConversations *OpenConversations::create(QQmlEngine *, QJSEngine *)
{
    // Keeps the QML engine from deleting the shared instance.
    QQmlEngine::setObjectOwnership(&instance(), QQmlEngine::CppOwnership);
    return &instance();
}

void OpenConversations::add(const QString &chatId)
{
    if (chatId.isEmpty())
        return;
    if (++_counts[chatId] == 1)
        emit changed();
}

void OpenConversations::remove(const QString &chatId)
{
    const auto it = _counts.find(chatId);
    // Removing an unknown id does nothing.
    if (it == _counts.end())
        return;
    if (--*it > 0)
        return;
    _counts.erase(it);
    emit changed();
}
