#pragma once

#include <QObject>
#include <QString>

#include <QQuickItem>

// Formatting helpers for views, as the QML singleton UiHelpers.
class UiHelpers : public QObject
{
    Q_OBJECT

public:
    using QObject::QObject;

    Q_INVOKABLE static QString middleEllipsis(
        const QString &text, int leading = 7, int trailing = 7);
    Q_INVOKABLE static QString formatFileSize(qint64 bytes);
    Q_INVOKABLE static bool isDesktopThreeColumn(QQuickItem *item);
};

// Registers MixedLengthLimiter, ChatKeyHandler and the UiHelpers singleton
// under the QML module "Quillmere.Utils" 1.0. Call once before loading QML.
void registerUtilsQmlTypes();
