#include "ui/UtilsQml.h"

#include "models/MessageContent.h"
#include "models/MiddleEllipsis.h"
#include "conversation/composer/ChatKeyHandler.h"
#include "ui/DesktopLayout.h"
#include "ui/MixedLengthFormatter.h"

#include <QQmlEngine>
#include <QQuickItem>

QString UiHelpers::middleEllipsis(const QString &text, int leading, int trailing)
{
    return ::middleEllipsis(text, leading, trailing);
}

QString UiHelpers::formatFileSize(qint64 bytes)
{
    return ::formatFileSize(bytes);
}

bool UiHelpers::isDesktopThreeColumn(QQuickItem *item)
{
    return ::isDesktopThreeColumn(static_cast<const QQuickItem *>(item));
}

void registerUtilsQmlTypes()
{
    static bool done = false;
    if (done)
        return;
    done = true;
    constexpr const char *uri = "Quillmere.Utils";
    qmlRegisterType<MixedLengthLimiter>(uri, 1, 0, "MixedLengthLimiter");
    qmlRegisterType<ChatKeyHandler>(uri, 1, 0, "ChatKeyHandler");
    qmlRegisterSingletonType<UiHelpers>(uri, 1, 0, "UiHelpers",
        [](QQmlEngine *, QJSEngine *) -> QObject * { return new UiHelpers(); });
}
