#pragma once

#include <QMetaObject>
#include <QObject>
#include <QPointer>
#include <QQuickItem>
#include <QtQml/qqmlregistration.h>

// What every part of a message row reads the row through, whatever the part's own type:
//
//     readonly property BubbleBase bubble: BubblePart.bubble as BubbleBase
//
// The bubble is the row of the BubbleSlot the part is made in (its parent item), kept once
// found: a part being let go by its slot no longer has the slot as its parent and goes on
// showing the row it showed.
class BubblePart : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("an attached property of the row's parts")
    QML_ATTACHED(BubblePart)
    Q_PROPERTY(QQuickItem *bubble READ bubble NOTIFY bubbleChanged)

public:
    explicit BubblePart(QObject *part);
    ~BubblePart() override;

    static BubblePart *qmlAttachedProperties(QObject *part) { return new BubblePart(part); }

    QQuickItem *bubble() const { return _bubble; }

signals:
    void bubbleChanged();

private:
    // The slot's bubble once the part sits in a slot that has one.
    void find();

    QPointer<QQuickItem> _bubble;
    QMetaObject::Connection _parentWatch;
};
