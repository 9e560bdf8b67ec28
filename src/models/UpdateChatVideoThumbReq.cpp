/*
 * Reads and writes a video thumbnail update request as a JSON object of three text keys; toJson
 * writes all three, even when empty.
 */
#include "models/UpdateChatVideoThumbReq.h"

#include "models/JsonRead.h"

using namespace JsonRead;

UpdateChatVideoThumbReq UpdateChatVideoThumbReq::fromJson(const Json &json)
{
    requireObject(json, "thumbnail update");
    UpdateChatVideoThumbReq r;
    r.senderId = text(json, "sender_id");
    r.clientMessageId = text(json, "client_message_id");
    r.filePath = text(json, "file_path");
    return r;
}

Json UpdateChatVideoThumbReq::toJson() const
{
    Json j = Json::object();
    j["sender_id"] = senderId.toStdString();
    j["client_message_id"] = clientMessageId.toStdString();
    j["file_path"] = filePath.toStdString();
    return j;
}
