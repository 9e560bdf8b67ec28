/*
 * Reduces the item and window overloads to the window's width; a stored false setting switches the
 * layout off at any width.
 */
#include "ui/DesktopLayout.h"

#include "libso/KVStore.h"

#include <QQuickItem>
#include <QQuickWindow>

bool isDesktopThreeColumn(qreal windowWidth)
{
    const std::optional<bool> wanted = KVStorePublic::getDesktopThreeColumnLayout();
    // Only an explicit false vetoes; when nothing is stored, the width decides.
    if (wanted && !*wanted)
        return false;
    return windowWidth >= desktopThreeColumnMinWidth;
}

bool isDesktopThreeColumn(const QWindow *window)
{
    return window && isDesktopThreeColumn(qreal(window->width()));
}

bool isDesktopThreeColumn(const QQuickItem *item)
{
    return item && isDesktopThreeColumn(static_cast<const QWindow *>(item->window()));
}
