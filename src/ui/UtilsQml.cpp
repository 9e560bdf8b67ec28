#include "ui/UtilsQml.h"

#include "models/MessageContent.h"
#include "models/MiddleEllipsis.h"
#include "models/ShownName.h"
#include "ui/DesktopLayout.h"

#include <QQuickItem>

QString UiHelpers::middleEllipsis(const QString &text, int leading, int trailing)
{
    return ::middleEllipsis(text, leading, trailing);
}

QString UiHelpers::shownName(const QString &name)
{
    return ::shownName(name);
}

QString UiHelpers::formatFileSize(qint64 bytes)
{
    return ::formatFileSize(bytes);
}

bool UiHelpers::isDesktopThreeColumn(QQuickItem *item)
{
    return ::isDesktopThreeColumn(static_cast<const QQuickItem *>(item));
}
