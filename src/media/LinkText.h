#pragma once

#include <QList>
#include <QObject>
#include <QString>
#include <QStringView>
#include <QtQml/qqmlregistration.h>

class QQuickItem;

// Web links in text that others wrote, as the QML singleton LinkText.
//
// A view shows received text with
//     Text {
//         textFormat: Text.StyledText
//         text: LinkText.toStyledText(message.text)
//         onLinkActivated: (link) => LinkText.open(link)
//     }
// Everything the sender wrote shows as the characters typed (their markup never renders); only
// http:// and https:// addresses become links, and open() opens nothing else.
class LinkText : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON

public:
    using QObject::QObject;

    // One recognised address: its place in the text (UTF-16 units) and the address itself.
    struct Span
    {
        qsizetype start = 0;
        qsizetype length = 0;
        QString url;
    };

    // The http and https addresses in text, in order. An address starts with "http://" or
    // "https://" (any case) that does not follow a letter or digit, and runs to white space,
    // one of <>"'`{}|\^, or punctuation or a symbol outside ASCII (CJK punctuation, emoji).
    // Trailing .,:;!? and a closing bracket without its opening one are left out. An address
    // without a host is not one.
    static QList<Span> findLinks(QStringView text);

    // The text for Text.StyledText: &, <, > and " written as entities, line breaks as <br>,
    // runs of spaces kept, and each address of findLinks inside <a href="...">. Linear in the
    // length of the text; characters outside ASCII (CJK, emoji, surrogate pairs) pass unchanged.
    Q_INVOKABLE static QString toStyledText(const QString &text);

    // Whether open() would open the address: absolute http or https with a host.
    Q_INVOKABLE static bool canOpen(const QString &url);
    // Opens an http or https address in the browser and answers true; anything else (javascript:,
    // file:, data:, mailto:, relative or malformed text) is refused with false. The platform
    // call goes through UrlOpener (UrlOpener::setLauncher replaces it in tests).
    Q_INVOKABLE static bool open(const QString &url);
    // open() for a link the user tapped in caller's screen: when nothing opens it, a warning
    // there says so.
    Q_INVOKABLE static bool openFrom(QQuickItem *caller, const QString &url);
};
