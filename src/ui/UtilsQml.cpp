/*
 * Forwards each QML call to the free function of the same name, with its arguments unchanged.
 */
#include "ui/UtilsQml.h"

#include "models/MiddleEllipsis.h"
#include "models/ShownName.h"

QString UiHelpers::middleEllipsis(const QString &text, int leading, int trailing)
{
    return ::middleEllipsis(text, leading, trailing);
}

QString UiHelpers::shownName(const QString &name)
{
    return ::shownName(name);
}
