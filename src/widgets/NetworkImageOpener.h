#pragma once

#include <QObject>
#include <QString>
#include <QtQml/qqmlregistration.h>

class QQuickItem;

// openNetworkImageFullScreen: the full-screen picture of a web address (NetworkImageFullPage),
// opened by its page name from any screen; for views, the QML singleton NetworkImage.
class NetworkImageOpener : public QObject
{
    Q_OBJECT
    QML_NAMED_ELEMENT(NetworkImage)
    QML_SINGLETON
public:
    using QObject::QObject;

    // An address the page opens: it begins with "http" (case-sensitive) and is an absolute
    // http or https address with a host.
    static bool acceptsUrl(const QString &url);
    // Opens the page over the window of context and answers true, or shows "Invalid image URL"
    // and answers false.
    Q_INVOKABLE static bool open(QQuickItem *context, const QString &url);
};
