/*
 * Sends the core's system methods. All but setClientMeta take no parameters, which a static_assert
 * checks at compile time before "" is passed as the argument. Only setClientMeta builds a JSON
 * object. The calls differ in shape: appConfig, topNews and nukeLocalData are awaited tasks. The
 * other four are synchronous, with connectionStatus and connectedNode turning the answer's data
 * into a typed RespData and setClientMeta expecting no answer.
 */
#include "libso/api/System.h"

namespace CoreApi::System {

using CoreCall::Params;
namespace M = CoreMethod::System;

Json ClientMeta::toJson() const
{
    return Params<M::setClientMeta>()
        .set("version", version)
        .set("language", language)
        .set("user_agent", userAgent)
        .set("git_commit", gitCommit)
        .set("os_version", osVersion)
        .json();
}

QCoro::Task<Json> appConfig(std::optional<int> timeoutSeconds)
{
    static_assert(CoreCall::takesNothing<M::appConfig>);
    return CoreCall::async<M::appConfig>("", timeoutSeconds);
}

QCoro::Task<Json> topNews(std::optional<int> timeoutSeconds)
{
    static_assert(CoreCall::takesNothing<M::topNews>);
    return CoreCall::async<M::topNews>("", timeoutSeconds);
}

RespData<int> connectionStatus(const std::function<int(const Json &)> &converter)
{
    static_assert(CoreCall::takesNothing<M::connectionStatus>);
    // The caller chooses how the answer's data becomes an int, whereas connectedNode fixes
    // RespConvert::text for its QString.
    return CoreCall::syncResp<M::connectionStatus, int>("", converter);
}

RespData<QString> connectedNode()
{
    static_assert(CoreCall::takesNothing<M::connectedNode>);
    return CoreCall::syncResp<M::connectedNode, QString>("", RespConvert::text);
}

Json debugRoutes()
{
    static_assert(CoreCall::takesNothing<M::debugRoutes>);
    return CoreCall::sync<M::debugRoutes>("");
}

Json buildInfo()
{
    static_assert(CoreCall::takesNothing<M::buildInfo>);
    return CoreCall::sync<M::buildInfo>("");
}

void setClientMeta(const ClientMeta &meta)
{
    CoreCall::noResp<M::setClientMeta>(meta.toJson());
}

QCoro::Task<Json> nukeLocalData(std::optional<int> timeoutSeconds)
{
    static_assert(CoreCall::takesNothing<M::nukeLocalData>);
    return CoreCall::async<M::nukeLocalData>("", timeoutSeconds);
}

} // namespace CoreApi::System
