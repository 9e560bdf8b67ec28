#pragma once

#include <QPointer>
#include <QQuickItem>
#include <QSize>
#include <QString>

#include <qcoro/qcorotask.h>

// The video half of the conversation's file service: a video picked from the attachment menu or
// dropped onto a conversation, sent in four steps (placeholder, thumbnail, compression,
// finalize), and the compression that the video view asks for.
class FileServiceVideo
{
public:
    FileServiceVideo() = delete;

    // How a video send ended; the message (when one was made) shows the same.
    struct VideoSent
    {
        bool sent = false;
        bool cancelled = false;
        QString clientMessageId; // "" when no message was made
        QString finalPath;
        QString failure; // what the user is told, "" when sent or cancelled
    };
    // The four steps: the placeholder message with the core's copy, the thumbnail (none here),
    // the compression when needed, the finalize with the sent file's media information. A
    // failure after the first step marks the message failed with its reason.
    static QCoro::Task<VideoSent> sendVideo(
        QPointer<QQuickItem> context, QString convType, QString chatId, QString path);
    // The open panel for one video, then sendVideo without waiting.
    static QCoro::Task<> pickAndSendVideo(
        QPointer<QQuickItem> context, QString convType, QString chatId);
    struct VideoTranscoded
    {
        bool ok = false;
        bool cancelled = false;
        QString path; // the file to send
        QString failure;
    };
    // The file to send for a stored video: the one remembered under "transcodeVideo:<asset>"
    // while it exists, the asset itself when it needs no compression, else the compressed file.
    // key names the compression for the bubble's progress and cancel.
    static QCoro::Task<VideoTranscoded> transcodeVideo(QString assetPath, QString key = {});
    static QCoro::Task<bool> needCompress(QString path);
    // The rule itself: whether a video of that size (bytes), length and width is compressed.
    static bool needCompressFor(qint64 size, double durationMs, int width);
    // The width and height reported for the sent file, in the source's orientation.
    static QSize reportedVideoSize(bool sourcePortrait, int width, int height);
    // No thumbnails are made here: "" for every video, at once.
    static QString generateVideoThumbnail(const QString &path);
    static QString transcodeVideoKey(const QString &assetPath);
    static QString thumbnailOfVideoKey(const QString &videoPath);
};
