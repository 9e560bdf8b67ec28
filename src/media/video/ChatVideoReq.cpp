/*
 * Reads and writes the core's answer to the video placeholder call as a JSON object of three text
 * keys; fromJson rejects anything that is not an object before it reads any key, and toJson writes
 * the same three keys back.
 */
#include "media/video/ChatVideoReq.h"

#include "models/JsonRead.h"


ChatVideoPlaceholderResult ChatVideoPlaceholderResult::fromJson(const Json &json)
{
    JsonRead::requireObject(json, "video placeholder");
    ChatVideoPlaceholderResult r;
    r.senderId = JsonRead::text(json, "sender_id");
    r.clientMessageId = JsonRead::text(json, "client_message_id");
    r.videoAssetLocalPath = JsonRead::text(json, "video_asset_local_path");
    return r;
}

Json ChatVideoPlaceholderResult::toJson() const
{
    Json j = Json::object();
    j["sender_id"] = senderId.toStdString();
    j["client_message_id"] = clientMessageId.toStdString();
    j["video_asset_local_path"] = videoAssetLocalPath.toStdString();
    return j;
}
