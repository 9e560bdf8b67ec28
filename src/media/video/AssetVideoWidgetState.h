#pragma once

#include "models/Message.h"

#include <QObject>
#include <QPointer>
#include <QQuickItem>
#include <QSet>
#include <QSizeF>
#include <QString>
#include <QVariant>
#include <QtQml/qqmlregistration.h>

#include <qcoro/qcorotask.h>

#include <functional>

// What the video of a message shows in its bubble, and what a tap does: the thumbnail with a
// play button, a progress panel while the video is compressed (with the share done and a cancel
// for the user's own compression), uploaded or downloaded, a panel that fetches it again, or a
// plain video icon. A tap on a playable video opens the full-screen player; a burn video is
// reported read once its player has been closed.
class AssetVideoWidgetState : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QVariant message READ messageVariant WRITE setMessage NOTIFY changed)
    Q_PROPERTY(QQuickItem *item READ item WRITE setItem NOTIFY itemChanged)
    // "playable", "progress", "download", "failure" or "icon".
    Q_PROPERTY(QString panel READ panel NOTIFY changed)
    Q_PROPERTY(QString progressLabel READ progressLabel NOTIFY changed)
    // The share of the compression done (0 to 1), -1 when there is none to show.
    Q_PROPERTY(double progress READ progress NOTIFY progressChanged)
    Q_PROPERTY(bool canCancel READ canCancel NOTIFY progressChanged)
    // The label under the ring, with the share done while the user's own video compresses.
    Q_PROPERTY(QString progressText READ progressText NOTIFY progressChanged)
    Q_PROPERTY(QString failedErr READ failedErr NOTIFY changed)
    Q_PROPERTY(bool showsRetryLine READ showsRetryLine NOTIFY changed)
    Q_PROPERTY(QString thumbnailSource READ thumbnailSource NOTIFY changed)
    Q_PROPERTY(int videoWidth READ videoWidth NOTIFY changed)
    Q_PROPERTY(int videoHeight READ videoHeight NOTIFY changed)
    Q_PROPERTY(bool isBurn READ isBurn NOTIFY changed)
    // The information bar over the bottom edge: the length ("mm:ss", "hh:mm:ss" from an hour
    // on) and the file size, each empty when it is not above 0.
    Q_PROPERTY(QString durationText READ durationText NOTIFY changed)
    Q_PROPERTY(QString sizeText READ sizeText NOTIFY changed)

public:
    explicit AssetVideoWidgetState(QObject *parent = nullptr);

    QVariant messageVariant() const { return QVariant::fromValue(_message); }
    void setMessage(const QVariant &message);
    QQuickItem *item() const { return _item; }
    void setItem(QQuickItem *item);

    QString panel() const { return _panel; }
    QString progressLabel() const { return progressLabelOf(_message.assetStatus); }
    double progress() const;
    bool canCancel() const;
    QString progressText() const;
    QString failedErr() const { return _failedErr; }
    bool showsRetryLine() const { return _showsRetryLine; }
    QString thumbnailSource() const { return _thumbnailSource; }
    int videoWidth() const { return _video.width; }
    int videoHeight() const { return _video.height; }
    bool isBurn() const { return _message.parsedContent().burnTtl > 0; }
    QString durationText() const;
    QString sizeText() const;

    // The view's box: at most maxWidth × maxHeight, with the aspect ratio shorter ÷ longer of
    // the video's sides (a width below 1 counts as 160, a height below 1 as 90).
    static QSizeF boxFor(int width, int height, qreal maxWidth, qreal maxHeight);
    Q_INVOKABLE QSizeF box(qreal maxWidth, qreal maxHeight) const;

    // A tap on the view: plays, fetches again or does nothing, by the panel.
    Q_INVOKABLE void tap();
    // Stops the compression of the user's own video; the message ends failed as cancelled.
    Q_INVOKABLE void cancel();

    // The burn videos already reported read in this run ("<sender_id>:<client_message_id>").
    static const QSet<QString> &burnMarkReadDone();
    static void resetBurnMarkReadDone(); // tests

    // Replaces the test for a file on disk (tests); nullptr restores QFileInfo.
    using Exists = std::function<bool(const QString &)>;
    static void setExists(Exists exists);

signals:
    void changed();
    void itemChanged();
    void progressChanged();
    // The player was closed (tests).
    void playerClosed();

private:
    void update();
    // The word of the progress panel in the language in force ("" outside a transfer).
    static QString progressLabelOf(Message::AssetStatus status);
    void onPlayTap();
    QCoro::Task<> openFullscreen();

    Message _message;
    VideoContent _video;
    QPointer<QQuickItem> _item;
    QString _panel = QStringLiteral("icon");
    QString _failedErr;
    bool _showsRetryLine = false;
    QString _thumbnailSource;
};
