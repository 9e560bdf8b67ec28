#pragma once

#include <QObject>
#include <QQuickTextDocument>
#include <QString>
#include <QtQml/qqmlregistration.h>

// Text helpers of the sheets for views: the clipboard, and a line height for
// a TextEdit (which has no lineHeight of its own).
class SheetText : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON
public:
    using QObject::QObject;

    // Plain text to the clipboard.
    Q_INVOKABLE void copy(const QString &text) const;
    // Every block of the document at factor times its font's line height.
    Q_INVOKABLE void setLineHeight(QQuickTextDocument *document, qreal factor) const;
};
