#pragma once

#include <QObject>
#include <QPointer>
#include <QQuickItem>
#include <QString>
#include <QUrl>
#include <QtQml/qqmlregistration.h>

// The full-screen player's state: the ".mp4" link of the asset that the player plays (nothing
// when no file is there: the page keeps its ring), the save into Downloads and the time texts.
class FullscreenVideoPageState : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QString assetFileId READ assetFileId WRITE setAssetFileId NOTIFY changed)
    Q_PROPERTY(QQuickItem *page READ page WRITE setPage NOTIFY pageChanged)
    // The file to play, empty until there is one.
    Q_PROPERTY(QUrl source READ source NOTIFY changed)

public:
    using QObject::QObject;

    QString assetFileId() const { return _assetFileId; }
    void setAssetFileId(const QString &id);
    QQuickItem *page() const { return _page; }
    void setPage(QQuickItem *page);
    QUrl source() const { return _source; }

    // The options entry: a copy in Downloads; the sheet (menu) closes once it is saved.
    Q_INVOKABLE void saveVideo(QQuickItem *sheet);
    // "m:ss" (or "h:mm:ss") of a position in milliseconds.
    Q_INVOKABLE static QString timeText(qint64 ms);
    Q_INVOKABLE void close();

signals:
    void changed();
    void pageChanged();

private:
    QString _assetFileId;
    QPointer<QQuickItem> _page;
    QUrl _source;
};
