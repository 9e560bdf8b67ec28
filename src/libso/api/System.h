#pragma once

#include "libso/CoreCall.h"

#include <tuple>

// The application as the core sees it: configuration, news, the connection, build information,
// diagnostics, the client's description and wiping the local data.
namespace CoreApi::System {

// What the client tells the core about itself, once per start.
struct ClientMeta
{
    static constexpr const quillmere::MethodSpec &method = CoreMethod::System::setClientMeta;
    QString version;
    QString language;
    QString userAgent;
    QString gitCommit;
    QString osVersion;
    Json toJson() const;
};

using ParamTypes = std::tuple<ClientMeta>;

// The answers are envelopes ({code, message, data}) as the core wrote them.
QCoro::Task<Json> appConfig(std::optional<int> timeoutSeconds);
QCoro::Task<Json> topNews(std::optional<int> timeoutSeconds);
RespData<int> connectionStatus(const std::function<int(const Json &)> &converter);
RespData<QString> connectedNode();
Json debugRoutes();
Json buildInfo();
void setClientMeta(const ClientMeta &meta);
QCoro::Task<Json> nukeLocalData(std::optional<int> timeoutSeconds);

} // namespace CoreApi::System
