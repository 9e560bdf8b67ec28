#pragma once

#include <QFont>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QtQml/qqmlregistration.h>

// Sizes of a bubble's text that Text does not give, as the QML singleton BubbleMetrics.
class BubbleMetrics : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON

public:
    using QObject::QObject;

    // The width of the widest of the text's lines unwrapped, rounded up. A wrapping Text's
    // implicitWidth is the width of all its lines laid end to end, so a box sized by it is far
    // too wide for a text of several short lines.
    Q_INVOKABLE static qreal widestLine(const QString &text, const QFont &font);
    // The width of the widest of the texts in that font, rounded up, so that a column of
    // labels holds each on one line.
    Q_INVOKABLE static qreal widestText(const QStringList &texts, const QFont &font);
};
