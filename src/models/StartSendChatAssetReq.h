#pragma once

#include "common/Json.h"

#include <QString>

// Parameters of a file send (CoreApi::Chat::sendAsset).
class StartSendChatAssetReq
{
public:
    QString convType; // "P" private, "G" group
    QString chatId;
    QString filePath;
    QString contentType; // "image", "voice" or "file"
    bool original = false;
    qint64 duration = 0; // voice length in whole seconds
    QString effect;

    // The seven keys in declaration order.
    Json toJson() const;
    // The JSON text of toJson().
    QString toText() const;

    bool operator==(const StartSendChatAssetReq &) const = default;
};
