#include "libso/MessageSender.h"

#include "libso/HandlerAsync.h"

namespace {

MessageSender::Result resultOf(const Json &answer)
{
    MessageSender::Result result;
    result.answer = RespData<Json>::read(answer, RespConvert::json);
    result.outcome = MessageSender::outcomeOf(result.answer.code);
    return result;
}

} // namespace

MessageSender::Outcome MessageSender::outcomeOf(int code)
{
    if (code == 0)
        return Outcome::sent;
    if (code >= 400 && code < 500)
        return Outcome::refused;
    return Outcome::failed;
}

QCoro::Task<MessageSender::Result> MessageSender::sendText(Json request)
{
    const Json answer = co_await HandlerAsync::callAsync(
        QStringLiteral("net.sendPlainTextChat"), request);
    co_return resultOf(answer);
}

QCoro::Task<MessageSender::Result> MessageSender::sendAsset(
    StartSendChatAssetReq request, std::optional<int> timeoutSeconds)
{
    const Json answer = co_await HandlerAsync::callAsync(
        QStringLiteral("net.startSendAsset"), request.toText(), timeoutSeconds);
    co_return resultOf(answer);
}

QCoro::Task<MessageSender::Result> MessageSender::sendImageBytes(
    QByteArray bytes, QString ext, QString chatId, QString convType)
{
    const Json params {{"ext", ext.toStdString()}, {"chat_id", chatId.toStdString()},
        {"conv_type", convType.toStdString()}};
    const Json answer = co_await HandlerAsync::callComplexAsync(
        QStringLiteral("net.startSendAssetImageRawBytes"), params, bytes);
    co_return resultOf(answer);
}
