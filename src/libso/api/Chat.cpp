/*
 * Builds each chat request's JSON parameters with Params and starts the matching core method
 * through CoreCall, every call returning a task. Most structs map one field to one key.
 * TextMessage chooses the order of its first keys by KeyOrder, and FinalizeVideo adds its media
 * keys only when media is set. Resend sends the message's own JSON, sendAsset sends the request's
 * text form, and sendImageBytes sends the bytes beside the JSON.
 */
#include "libso/api/Chat.h"

namespace CoreApi::Chat {

using CoreCall::Params;
namespace M = CoreMethod::Chat;

Json TextMessage::toJson() const
{
    Params<M::sendText> p;
    // All three cases set chat_id, conv_type, text and content_type; they differ only in the order
    // of the set calls.
    switch (order) {
    case KeyOrder::chatTypeText:
        p.set("chat_id", chatId).set("conv_type", convType).set("text", text);
        p.set("content_type", contentType);
        break;
    case KeyOrder::chatTextType:
        p.set("chat_id", chatId).set("text", text).set("conv_type", convType);
        p.set("content_type", contentType);
        break;
    case KeyOrder::textFirst:
        p.set("text", text).set("content_type", contentType);
        p.set("chat_id", chatId).set("conv_type", convType);
        break;
    }
    // The remaining keys follow in the same order for every KeyOrder.
    p.set("contact", contact);
    p.set("reply_to_message_id", replyToMessageId);
    p.set("message_metadata", messageMetadata);
    p.set("link_preview", linkPreview);
    return p.json();
}

Json ImageBytes::toJson() const
{
    return Params<M::sendImageBytes>()
        .set("ext", ext)
        .set("chat_id", chatId)
        .set("conv_type", convType)
        .json();
}

Json Forward::toJson() const
{
    return Params<M::forward>()
        .set("messages", messages)
        .set("user_ids", userIds)
        .set("local_group_ids", localGroupIds)
        .json();
}

Json Resend::toJson() const
{
    // Resend's parameters are the stored message's own JSON, not a Params object.
    return message.toJson();
}

Json RetryDownload::toJson() const
{
    return Params<M::retryDownload>()
        .set("client_message_id", clientMessageId)
        .set("sender_id", senderId)
        .json();
}

Json NewVideo::toJson() const
{
    return Params<M::initVideo>()
        .set("conv_type", convType)
        .set("chat_id", chatId)
        .set("file_path", filePath)
        .set("duration", duration)
        .set("width", width)
        .set("height", height)
        .json();
}

Json FinalizeVideo::toJson() const
{
    Params<M::finalizeVideo> p;
    p.set("sender_id", senderId).set("client_message_id", clientMessageId).set("file_path", filePath);
    // Without media only the three identifying keys are set; duration, width, height and
    // orientation always come together from media.
    if (media) {
        p.set("duration", media->duration)
            .set("width", media->width)
            .set("height", media->height)
            .set("orientation", media->orientation);
    }
    return p.json();
}

Json FailVideo::toJson() const
{
    return Params<M::failVideo>()
        .set("sender_id", senderId)
        .set("client_message_id", clientMessageId)
        .set("reason", reason)
        .json();
}

Json VideoThumbnail::toJson() const
{
    return Params<M::updateVideoThumbnail>()
        .set("sender_id", senderId)
        .set("client_message_id", clientMessageId)
        .set("file_path", filePath)
        .json();
}

Json ReceivedVideoThumbnail::toJson() const
{
    return Params<M::updateReceivedVideoThumbnail>()
        .set("sender_id", senderId)
        .set("client_message_id", clientMessageId)
        .set("file_path", filePath)
        .json();
}

Json Reaction::toJson() const
{
    return Params<M::react>()
        .set("chat_id", chatId)
        .set("conv_type", convType)
        .set("sender_id", senderId)
        .set("client_message_id", clientMessageId)
        .set("emoji", emoji)
        .set("action", action)
        .json();
}

Json Recall::toJson() const
{
    return Params<M::recall>().set("chat_id", chatId).set("client_message_id", clientMessageId).json();
}

Json Edit::toJson() const
{
    return Params<M::edit>()
        .set("chat_id", chatId)
        .set("client_message_id", clientMessageId)
        .set("new_content", newContent)
        .json();
}

Json BurnRead::toJson() const
{
    return Params<M::markBurnRead>()
        .set("sender_id", senderId)
        .set("client_message_id", clientMessageId)
        .set("ttl_seconds", ttlSeconds)
        .json();
}

QCoro::Task<Json> sendText(const TextMessage &message)
{
    return CoreCall::async<M::sendText>(message.toJson());
}

// toText gives the parameter text directly, so no JSON is built in this function.
QCoro::Task<Json> sendAsset(const StartSendChatAssetReq &request, std::optional<int> timeoutSeconds)
{
    // A file name that cannot be encoded is sent with the bad bytes replaced, never refused.
    return CoreCall::async<M::sendAsset>(request.toText(), timeoutSeconds);
}

QCoro::Task<Json> sendImageBytes(const ImageBytes &request, QByteArrayView bytes)
{
    // The image bytes go to CoreCall::bytes as a separate argument next to the JSON, not inside
    // it.
    return CoreCall::bytes<M::sendImageBytes>(request.toJson(), bytes);
}

QCoro::Task<Json> forward(const Forward &request)
{
    return CoreCall::async<M::forward>(request.toJson());
}

QCoro::Task<Json> resend(const Resend &request)
{
    return CoreCall::async<M::resend>(request.toJson());
}

QCoro::Task<Json> retryDownload(const RetryDownload &request)
{
    return CoreCall::async<M::retryDownload>(request.toJson());
}

QCoro::Task<Json> initVideo(const NewVideo &request)
{
    return CoreCall::async<M::initVideo>(request.toJson());
}

QCoro::Task<Json> finalizeVideo(const FinalizeVideo &request)
{
    return CoreCall::async<M::finalizeVideo>(request.toJson());
}

QCoro::Task<Json> failVideo(const FailVideo &request)
{
    return CoreCall::async<M::failVideo>(request.toJson());
}

QCoro::Task<Json> react(const Reaction &reaction)
{
    return CoreCall::async<M::react>(reaction.toJson());
}

QCoro::Task<Json> recall(const Recall &request)
{
    return CoreCall::async<M::recall>(request.toJson());
}

QCoro::Task<Json> edit(const Edit &request)
{
    return CoreCall::async<M::edit>(request.toJson());
}

QCoro::Task<Json> markBurnRead(const BurnRead &request)
{
    return CoreCall::async<M::markBurnRead>(request.toJson());
}

QCoro::Task<Json> burnCleanup()
{
    static_assert(CoreCall::takesNothing<M::burnCleanup>);
    // "" because the static_assert above confirms that burnCleanup takes no parameters.
    return CoreCall::async<M::burnCleanup>("");
}

} // namespace CoreApi::Chat
