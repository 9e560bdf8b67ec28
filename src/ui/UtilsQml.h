#pragma once

#include <QObject>
#include <QString>
#include <QtQml/qqmlregistration.h>

// Formatting helpers for views, as the QML singleton UiHelpers.
class UiHelpers : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON

public:
    using QObject::QObject;

    Q_INVOKABLE static QString middleEllipsis(
        const QString &text, int leading = 7, int trailing = 7);
    // A name someone else chose, as the user is shown it (models/ShownName.h).
    Q_INVOKABLE static QString shownName(const QString &name);
};
