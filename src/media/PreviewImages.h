#pragma once

#include <QObject>
#include <QSet>
#include <QString>
#include <QtQml/qqmlregistration.h>

class QQmlEngine;
class QJSEngine;

// The pictures of link previews. The client never loads them from the address a sender chose:
// the core downloads them, within its fetching limits, into its cache
// (CoreApi::Media::downloadPreview) and records the file under previewImagePath:<url>; the
// view shows that file once it is there.
class PreviewImages : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON
public:
    using QObject::QObject;
    static PreviewImages *instance();
    static PreviewImages *create(QQmlEngine *, QJSEngine *);

    // The file URL of the cached picture, or "" when there is none (yet).
    Q_INVOKABLE static QString cachedSource(const QString &imageUrl);
    // Asks the core to fetch the picture; one request per address at a time. ready() follows
    // when the file is there.
    Q_INVOKABLE void fetch(const QString &imageUrl);

    // The end of a fetch (the download's coroutine).
    void finished(const QString &imageUrl, bool ok);

signals:
    void ready(const QString &imageUrl);

private:
    QSet<QString> _inFlight;
};
