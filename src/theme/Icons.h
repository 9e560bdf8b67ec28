#pragma once

#include <QColor>
#include <QObject>
#include <QQuickImageProvider>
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
    // The icon drawn in one colour, as an image source (image://icons/<the colour as 64-bit RGBA in hex>/<name>): each
    // icon is tinted once per colour and size and shared by every item that shows it. A fully
    // transparent colour leaves the icon as drawn. Empty for an empty or unknown name. Asking
    // installs the provider in the engine that asks.
    Q_INVOKABLE QString tinted(const QString &name, const QColor &color) const;
};

// The provider behind Icons.tinted: the icon read at the requested size, its drawn pixels
// filled with the colour.
class TintedIcons : public QQuickImageProvider
{
public:
    static constexpr const char *providerId = "icons";
    TintedIcons();
    QImage requestImage(const QString &id, QSize *size, const QSize &requestedSize) override;
};
