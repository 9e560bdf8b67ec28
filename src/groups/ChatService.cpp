/*
 * Sends one group invitation to the core and reduces its answer to a yes or no.
 */
#include "groups/ChatService.h"

#include "libso/RespData.h"
#include "libso/api/Groups.h"

QCoro::Task<bool> ChatService::inviteMember(QString localGroupId, QString inviteeUserId)
{
    try {
        const CoreApi::Groups::Invite parameters {localGroupId, inviteeUserId};
        const Json answer = co_await CoreApi::Groups::inviteMember(parameters);
        const auto resp = RespData<Json>::fromJson(answer, RespConvert::json);
        co_return resp.isSuccess();
    } catch (const std::exception &) {
        // An exception from the call or from reading the answer counts as a failure.
        co_return false;
    }
}
