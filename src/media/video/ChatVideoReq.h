#pragma once

#include "common/Json.h"

#include <QString>

// The request of "net.initVideoMessage".
class ChatVideoReq
{
public:
    QString convType; // "P" or "G"
    QString chatId;
    QString filePath; // absolute path of the source video
    qint64 duration = 0; // milliseconds
    int width = 0;
    int height = 0;

    Json toJson() const;
};

// The answer's data of "net.initVideoMessage".
class ChatVideoPlaceholderResult
{
public:
    QString senderId;
    QString clientMessageId;
    QString videoAssetLocalPath; // the core's copy; the pipeline works on it from here on

    // Each key read as text; throws RecordError when the answer is not such an object.
    static ChatVideoPlaceholderResult fromJson(const Json &json);
    Json toJson() const;
};
