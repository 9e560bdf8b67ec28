#pragma once

#include <QtGlobal>

class QQuickItem;
class QWindow;

// Least window width, in logical pixels, of the desktop three-column layout.
inline constexpr int desktopThreeColumnMinWidth = 900;

// Whether the desktop three-column layout applies: the public setting
// "desktopThreeColumnLayout" is absent or true (another kind counts as
// absent) and the window is at least 900 logical pixels wide. Reads the
// setting on every call.
bool isDesktopThreeColumn(qreal windowWidth);
bool isDesktopThreeColumn(const QWindow *window);
// The window that holds the item; false when it is in none.
bool isDesktopThreeColumn(const QQuickItem *item);
