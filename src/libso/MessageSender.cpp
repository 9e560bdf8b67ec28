/*
 * Turns each chat send into a Result: the core call is awaited for its raw JSON answer, which
 * resultOf reads as an answer envelope and classifies by its code.
 */
#include "libso/MessageSender.h"


namespace {

MessageSender::Result resultOf(const Json &answer)
{
    MessageSender::Result result;
    // RespData::read never throws: an answer it cannot read becomes code 100000, which outcomeOf
    // classes as failed.
    result.answer = RespData<Json>::read(answer, RespConvert::json);
    result.outcome = MessageSender::outcomeOf(result.answer.code);
    return result;
}

} // namespace

MessageSender::Outcome MessageSender::outcomeOf(int code)
{
    if (code == 0)
        return Outcome::sent;
    // Examples: 0 is sent; 404 and 508 are refused; 500 and 100000 are failed.
    if ((code >= 400 && code < 500) || code == diskFullCode)
        return Outcome::refused;
    return Outcome::failed;
}

QCoro::Task<MessageSender::Result> MessageSender::sendText(CoreApi::Chat::TextMessage message)
{
    const Json answer = co_await CoreApi::Chat::sendText(message);
    co_return resultOf(answer);
}

QCoro::Task<MessageSender::Result> MessageSender::sendAsset(
    StartSendChatAssetReq request, std::optional<int> timeoutSeconds)
{
    const Json answer = co_await CoreApi::Chat::sendAsset(request, timeoutSeconds);
    co_return resultOf(answer);
}

QCoro::Task<MessageSender::Result> MessageSender::sendImageBytes(
    QByteArray bytes, QString ext, QString chatId, QString convType)
{
    const CoreApi::Chat::ImageBytes parameters {ext, chatId, convType};
    const Json answer = co_await CoreApi::Chat::sendImageBytes(parameters, bytes);
    co_return resultOf(answer);
}
