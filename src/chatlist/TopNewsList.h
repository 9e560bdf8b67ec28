#pragma once

#include "models/TopNews.h"

#include <QList>
#include <QObject>
#include <QPointer>
#include <QQuickItem>
#include <QVariantList>

#include <qcoro/qcorotask.h>

// The announcements the conversation list shows: those the core gives with a key, less those
// the user closed (the store keeps each close for the announcement's days).
class TopNewsList : public QObject
{
    Q_OBJECT
public:
    using QObject::QObject;

    const QList<TopNews> &items() const { return _items; }
    bool isEmpty() const { return _items.isEmpty(); }
    // Each entry: {key, text, url} in the language of the moment; url is "" without a link.
    QVariantList entries() const;

    QCoro::Task<> load();
    // Closes one: written to the store, then gone from the list; a failed write is told on
    // `page` and keeps it.
    void dismiss(const QString &key, QQuickItem *page);
    // Opens an announcement's link in the browser (http and https only).
    static void openLink(const QString &url);

signals:
    // The announcements shown are others.
    void changed();
    // A load finished, whatever it found.
    void loaded();

private:
    QCoro::Task<> writeDismiss(TopNews news, QPointer<QQuickItem> page);

    QList<TopNews> _items;
};
