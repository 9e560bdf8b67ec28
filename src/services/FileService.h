#pragma once

#include "libso/RespData.h"
#include "models/StartSendChatAssetReq.h"
#include "services/FilePicker.h"

#include <QByteArray>
#include <QPointer>
#include <QQuickItem>
#include <QSize>
#include <QString>
#include <QStringList>

#include <qcoro/qcorotask.h>

#include <optional>

// Picking and preparing images and files of a conversation; MessageSender sends them. The core
// creates the message and reports its progress through the message's asset status. Videos take
// the longer road of FileServiceVideo.
class FileService
{
public:
    FileService() = delete;

    static constexpr int maxPickedImages = FilePicker::maxImages;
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
};
