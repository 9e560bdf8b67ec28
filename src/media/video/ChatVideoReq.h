#pragma once

#include "common/Json.h"
#include "libso/api/Chat.h"

#include <QString>

// The request of a video's placeholder.
using ChatVideoReq = CoreApi::Chat::NewVideo;

// The answer's data of CoreApi::Chat::initVideo.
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
