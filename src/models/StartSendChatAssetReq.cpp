/*
 * Writes a file send request as a JSON object holding every field, and as its compact JSON text.
 */
#include "models/StartSendChatAssetReq.h"

#include "models/JsonRead.h"

Json StartSendChatAssetReq::toJson() const
{
    Json j = Json::object();
    j["conv_type"] = convType.toStdString();
    j["chat_id"] = chatId.toStdString();
    j["file_path"] = filePath.toStdString();
    j["content_type"] = contentType.toStdString();
    j["original"] = original;
    j["duration"] = duration;
    j["effect"] = effect.toStdString();
    return j;
}

QString StartSendChatAssetReq::toText() const
{
    // Invalid UTF-8 becomes replacement characters instead of an exception.
    return QString::fromStdString(toJson().dump(-1, ' ', false, Json::error_handler_t::replace));
}
