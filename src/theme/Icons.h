#pragma once

#include <QObject>
#include <QString>
#include <QtQml/qqmlregistration.h>

// The client's one icon set (theme/icons), addressed by name ("send"), never by path: AppIcon
// draws one; a control that wants an address (icon.source) takes Icons.url("send").
class Icons : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON
public:
    using QObject::QObject;

    // The icon's address ("qrc:/..."), as text, which url and string properties both take;
    // empty for an empty name, and (with a warning) for a name the set does not have.
    static QString urlOf(const QString &name);
    // The icon's file, for QIcon and QFile (":/...").
    static QString pathOf(const QString &name);
    static bool contains(const QString &name);

    Q_INVOKABLE QString url(const QString &name) const { return urlOf(name); }
};
