#pragma once

#include <QObject>
#include <QString>
#include <QtQml/qqmlregistration.h>

// The icon of a file card, as the QML singleton FileIcon: chosen by the file
// name's ending, else by the MIME type, both compared in lower case.
class FileIcon : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON

public:
    using QObject::QObject;

    // One of "image", "video", "audio", "pdf", "document", "table",
    // "slideshow", "archive", "code", "article", "book", "android", "phone"
    // and "file" (none of them).
    static QString kindFor(const QString &fileName, const QString &mimeType);
    // The icon's resource URL for a kind of kindFor.
    Q_INVOKABLE static QString iconFor(const QString &fileName, const QString &mimeType);
};
