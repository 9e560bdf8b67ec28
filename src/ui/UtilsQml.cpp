#include "ui/UtilsQml.h"

#include "models/MessageContent.h"
#include "models/MiddleEllipsis.h"
#include "ui/DesktopLayout.h"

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
