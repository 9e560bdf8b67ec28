#pragma once

#include "common/Json.h"

#include <QString>

// The request of a received video's thumbnail update.
class UpdateChatVideoThumbReq
{
public:
    QString senderId;
    QString clientMessageId;
    QString filePath;

    // Each key may be absent; throws RecordError when one holds a non-text.
    static UpdateChatVideoThumbReq fromJson(const Json &json);
    Json toJson() const;

    bool operator==(const UpdateChatVideoThumbReq &) const = default;
};
