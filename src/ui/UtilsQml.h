#pragma once

#include <QObject>
#include <QString>

#include <QQuickItem>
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
    Q_INVOKABLE static QString formatFileSize(qint64 bytes);
    Q_INVOKABLE static bool isDesktopThreeColumn(QQuickItem *item);
};
