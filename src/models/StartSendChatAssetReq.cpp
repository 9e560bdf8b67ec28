#include "models/StartSendChatAssetReq.h"

#include "models/JsonRead.h"

Json StartSendChatAssetReq::toJson() const
{
    Json j = Json::object();
    j["conv_type"] = toStd(convType);
    j["chat_id"] = toStd(chatId);
    j["file_path"] = toStd(filePath);
    j["content_type"] = toStd(contentType);
    j["original"] = original;
    j["duration"] = duration;
    j["effect"] = toStd(effect);
    return j;
}

QString StartSendChatAssetReq::toText() const
{
    return QString::fromStdString(toJson().dump(-1, ' ', false, Json::error_handler_t::replace));
}
