/*
 * Gives a QML item a read-only link to the item stored in the "bubble" property of its parent
 * item. If no such item is found when the object is created, it looks again on each parentChanged
 * until one is found.
 */
#include "conversation/bubbles/BubblePart.h"

BubblePart::BubblePart(QObject *part) : QObject(part)
{
    find();
    auto *item = qobject_cast<QQuickItem *>(part);
    if (!_bubble && item)
        _parentWatch = connect(item, &QQuickItem::parentChanged, this, &BubblePart::find);
}

BubblePart::~BubblePart()
{
    disconnect(_parentWatch);
}

void BubblePart::find()
{
    if (_bubble)
        return;
    const auto *item = qobject_cast<QQuickItem *>(parent());
    const QQuickItem *slot = item ? item->parentItem() : nullptr;
    if (!slot)
        return;
    const QVariant value = slot->property("bubble");
    auto *bubble = qobject_cast<QQuickItem *>(value.value<QObject *>());
    if (!bubble)
        return;
    _bubble = bubble;
    // Once the bubble is found, later reparenting no longer changes it, so a part released by its
    // slot keeps its row.
    disconnect(_parentWatch);
    emit bubbleChanged();
}
