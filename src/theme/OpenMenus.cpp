/*
 * Tracks the open menus in a set and emits changed only when "any menu open" flips, including when
 * an open menu is destroyed.
 */
#include "theme/OpenMenus.h"

void OpenMenus::setOpen(QObject *menu, bool open)
{
    // Repeated reports are ignored, so each open menu has exactly one destroyed connection.
    if (!menu || _open.contains(menu) == open)
        return;
    const bool before = any();
    if (open) {
        _open.insert(menu);
        connect(menu, &QObject::destroyed, this, [this](QObject *gone) {
            const bool was = any();
            _open.remove(gone);
            if (was != any())
                emit changed();
        });
    } else {
        _open.remove(menu);
        disconnect(menu, &QObject::destroyed, this, nullptr);
    }
    if (before != any())
        emit changed();
}
