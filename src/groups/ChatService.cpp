#include "groups/ChatService.h"

#include "libso/HandlerAsync.h"

QCoro::Task<bool> ChatService::inviteMember(QString localGroupId, QString inviteeUserId)
{
    Json params = Json::object();
    params["local_group_id"] = localGroupId.toStdString();
    params["invitee_user_id"] = inviteeUserId.toStdString();
    try {
        const Json answer = co_await HandlerAsync::callAsync(
            QStringLiteral("chat.inviteMember"), QString::fromStdString(params.dump()));
        const auto resp = RespData<Json>::fromJson(answer, RespConvert::json);
        co_return resp.isSuccess();
    } catch (const std::exception &) {
        co_return false;
    }
}
