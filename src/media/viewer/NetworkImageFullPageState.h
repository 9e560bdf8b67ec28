#pragma once

#include "services/DownloadFolder.h"

#include <QObject>
#include <QPointer>
#include <QQuickItem>
#include <QString>
#include <QUrl>
#include <QtQml/qqmlregistration.h>

#include <qcoro/qcorotask.h>

// The full-screen picture of a web address (an avatar's). The client never fetches the address
// itself: the core does, within its fetching limits (CoreApi::Media::downloadAvatar), and
// the page shows the core's copy. The view is NetworkImageFullPage.qml, opened over the window
// by open().
class NetworkImageFullPageState : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QString url READ url WRITE setUrl NOTIFY urlChanged)
    // file: URL of the core's copy, or empty while there is none.
    Q_PROPERTY(QUrl source READ source NOTIFY sourceChanged)
    // The core is fetching the picture.
    Q_PROPERTY(bool loading READ loading NOTIFY sourceChanged)
    // The core could not fetch it (the view also counts a copy that cannot be decoded).
    Q_PROPERTY(bool failed READ failed NOTIFY sourceChanged)
    // The core's copy is there but too large to decode: it is not shown, and a retry would
    // bring the same.
    Q_PROPERTY(bool tooLarge READ tooLarge NOTIFY sourceChanged)

public:
    explicit NetworkImageFullPageState(QObject *parent = nullptr);

    QString url() const { return _url; }
    void setUrl(const QString &url);
    QUrl source() const { return _source; }
    bool loading() const { return _loading; }
    bool failed() const { return _failed; }
    bool tooLarge() const { return _tooLarge; }

    // Asks the core for the picture again, also when a copy is kept (it may be the broken one).
    Q_INVOKABLE void retry();
    // The download button: saveNetworkImageToDownloads with the page's address.
    Q_INVOKABLE void save(QQuickItem *caller);

    // An address the page opens (NetworkImageOpener::acceptsUrl); the page is opened with
    // NetworkImageOpener::open.
    static bool acceptsUrl(const QString &url);

    // The copy's name: "temp_save_<ms>" and the extension of the address's path when it is one
    // of a picture (.jpg .jpeg .png .gif .webp .bmp, in lower case), else ".jpg".
    static QString saveName(const QString &url, qint64 msSinceEpoch);
    // "Starting download...", a fresh copy from the core, then a copy of it into Downloads:
    // "Image saved to gallery", or "Download failed: HTTP <status>" when the address answered an
    // HTTP error, "Cannot get downloads directory", or "Save error: <error>". The toasts show
    // only while context is still there.
    static QCoro::Task<DownloadFolder::SaveResult> saveNetworkImageToDownloads(
        QPointer<QQuickItem> context, QString url);

    // Time-out of the core's fetch, in seconds (the core itself gives up after 10 s).
    static constexpr int fetchTimeoutSeconds = 15;

signals:
    void urlChanged();
    void sourceChanged();
    // A fetch ended (tests).
    void fetched(bool ok);

private:
    QCoro::Task<> fetch();

    QString _url;
    QUrl _source;
    bool _loading = false;
    bool _failed = false;
    bool _tooLarge = false;
    // Counts fetches, so that only the newest one's answer is used.
    int _generation = 0;
};
