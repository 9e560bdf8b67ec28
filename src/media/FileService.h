#pragma once

#include "libso/RespData.h"
#include "models/StartSendChatAssetReq.h"

#include <QByteArray>
#include <QPointer>
#include <QQuickItem>
#include <QSize>
#include <QString>
#include <QStringList>

#include <qcoro/qcorotask.h>

#include "media/FilePicker.h"

#include <optional>

// Picking and preparing images and files of a conversation; MessageSender sends them. The core
// creates the message and reports its progress through the message's asset status.
class FileService
{
public:
    FileService() = delete;

    static constexpr int maxPickedImages = 6;
    static constexpr int fileSendTimeoutSeconds = 180;
    // The longest side of a picture sent in reduced quality.
    static constexpr int reducedLongestSide = 1920;
    static constexpr int reducedJpegQuality = 82;

    struct PickedFile
    {
        QString name;
        QString path;
    };
    // The desktop's open panel for one or more files; empty when cancelled.
    static QCoro::Task<QList<PickedFile>> pickNativeFiles(QPointer<QQuickItem> context);
    // The picture panel: nothing when none was picked, else at most the first six; overLimit
    // says that the user chose more.
    static QCoro::Task<FilePicker::Picked> pickImages(QPointer<QQuickItem> context);

    // A picture sent in reduced quality: a JPEG copy in cacheDir whose longest side is at most
    // reducedLongestSide, decoded at that size (never the whole bitmap of a huge picture). The
    // original's path when a copy would not be smaller, the picture is animated (GIF, WebP) or
    // cannot be decoded (the core then judges the original).
    static QString reducedQualityCopy(const QString &path, const QString &cacheDir);

    // The extension of an inserted picture by its MIME type.
    static QString extensionForMime(const QString &mimeType);

    // --- videos (media/video/FileServiceVideo.cpp) ---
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
