#pragma once

#include <QObject>
#include <QVariantList>
#include <QtQml/qqmlregistration.h>

#include <array>

// The FAQ screen's twelve questions and which of their cards are expanded.
// The texts are named by their message keys, so open cards show the current
// language after a change of language.
class FaqPageState : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    // {questionKey, answerKey, icon} per card, in order.
    Q_PROPERTY(QVariantList items READ items CONSTANT)
    // One boolean per card.
    Q_PROPERTY(QVariantList expanded READ expanded NOTIFY expandedChanged)
public:
    static constexpr int itemCount = 12;

    explicit FaqPageState(QObject *parent = nullptr);

    QVariantList items() const;
    QVariantList expanded() const;
    bool isExpanded(int index) const;

    Q_INVOKABLE void toggle(int index);

signals:
    void expandedChanged();

private:
    std::array<bool, itemCount> _expanded {};
};
