#include "media/voice/VoiceRecorderOpener.h"

#include "services/ConversationContext.h"
#include "media/voice/VoicePlayerService.h"
#include "ui/AppLock.h"
#include "ui/PageNames.h"
#include "ui/PageRegistry.h"

#include <QLoggingCategory>
#include <QPointer>
#include <QQmlComponent>
#include <QQmlContext>
#include <QQmlEngine>
#include <QQuickWindow>

Q_LOGGING_CATEGORY(lcVoiceSheet, "quillmere.voice", QtWarningMsg)

QObject *VoiceRecorderOpener::openSheet(QQuickItem *caller, ConversationContext *conversation)
{
    if (!caller || !caller->window() || !conversation)
        return nullptr;
    QQmlEngine *engine = qmlEngine(caller);
    if (!engine)
        return nullptr;
    QQmlComponent component(engine, PageRegistry::url(QString::fromLatin1(PageName::VoiceRecorderSheet)));
    const QVariantMap properties {
        {QStringLiteral("convType"),
            conversation->isGroup() ? QStringLiteral("G") : QStringLiteral("P")},
        {QStringLiteral("chatId"), conversation->chatId()},
        {QStringLiteral("conversation"), QVariant::fromValue(conversation)},
        {QStringLiteral("parent"), QVariant::fromValue(caller->window()->contentItem())},
        // It lies over the stack that holds the caller.
        {QStringLiteral("caller"), QVariant::fromValue(caller)},
    };
    QQmlContext *context = qmlContext(caller) ? qmlContext(caller) : engine->rootContext();
    QObject *sheet = component.createWithInitialProperties(properties, context);
    if (!sheet) {
        qCWarning(lcVoiceSheet).noquote() << "voice recorder not opened:" << component.errorString();
        return nullptr;
    }
    // The sheet destroys itself when closed; until then the window's content holds it.
    sheet->setParent(caller->window()->contentItem());
    QQmlEngine::setObjectOwnership(sheet, QQmlEngine::JavaScriptOwnership);
    // It belongs to the conversation on screen: it ends when the screen shows another one, when
    // the caller leaves the screen (another tab, a page over it, hidden) and when the caller goes
    // (the page moved to the other stack as the window narrowed). Hidden by a call or by the
    // lock screen it is parked with its take instead, and shows again with the caller.
    const QPointer<QObject> held(sheet);
    const QPointer<QQuickItem> shownBy(caller);
    const auto end = [held] {
        if (held)
            QMetaObject::invokeMethod(held, "end");
    };
    const auto follow = [held, shownBy] {
        if (!held)
            return;
        const bool shown = shownBy && shownBy->isVisible() && shownBy->window()
            && !AppLock::covers(shownBy);
        if (shown)
            QMetaObject::invokeMethod(held, "unpark");
        else if (AppLock::isLocked() || VoicePlayerService::instance().heldByCall())
            QMetaObject::invokeMethod(held, "park");
        else
            QMetaObject::invokeMethod(held, "end");
    };
    QObject::connect(conversation, &ConversationContext::conversationSwitched, sheet, end);
    QObject::connect(conversation, &QObject::destroyed, sheet, end);
    QObject::connect(caller, &QObject::destroyed, sheet, end);
    QObject::connect(caller, &QQuickItem::visibleChanged, sheet, follow);
    QObject::connect(&AppLock::instance(), &AppLock::lockedChanged, sheet, follow);
    QObject::connect(caller, &QQuickItem::windowChanged, sheet, [end](QQuickWindow *window) {
        if (!window)
            end();
    });
    QMetaObject::invokeMethod(sheet, "open");
    return sheet;
}
