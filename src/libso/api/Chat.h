#pragma once

#include "libso/CoreCall.h"
#include "models/Message.h"
#include "models/StartSendChatAssetReq.h"

#include <tuple>

// Messages: sending (through MessageSender, the family's face), sending again, forwarding,
// videos, reactions, recalls, edits, downloads and burn after reading.
namespace CoreApi::Chat {

// A text message or a contact card.
struct TextMessage
{
    static constexpr const quillmere::MethodSpec &method = CoreMethod::Chat::sendText;
    // The order of the keys each sending screen has always written.
    enum class KeyOrder {
        // chat_id, conv_type, text: a group conversation, a contact card
        chatTypeText,
        // chat_id, text, conv_type: a private conversation
        chatTextType,
        // text, content_type, chat_id, conv_type: a shared text
        textFirst,
    };
    KeyOrder order = KeyOrder::chatTypeText;
    QString chatId;
    QString convType;
    QString text;
    QString contentType = QStringLiteral("text");
    std::optional<Json> contact;
    std::optional<qint64> replyToMessageId;
    std::optional<Json> messageMetadata;
    std::optional<Json> linkPreview;
    Json toJson() const;
};

// Picture bytes sent as a file with this extension.
struct ImageBytes
{
    static constexpr const quillmere::MethodSpec &method = CoreMethod::Chat::sendImageBytes;
    QString ext;
    QString chatId;
    QString convType;
    Json toJson() const;
};

struct Forward
{
    static constexpr const quillmere::MethodSpec &method = CoreMethod::Chat::forward;
    // The messages as their records.
    Json messages = Json::array();
    QStringList userIds;
    QStringList localGroupIds;
    Json toJson() const;
};

// One's own message, handed over whole.
struct Resend
{
    static constexpr const quillmere::MethodSpec &method = CoreMethod::Chat::resend;
    Message message;
    Json toJson() const;
};

struct RetryDownload
{
    static constexpr const quillmere::MethodSpec &method = CoreMethod::Chat::retryDownload;
    QString clientMessageId;
    QString senderId;
    Json toJson() const;
};

// The placeholder of a video about to be sent.
struct NewVideo
{
    static constexpr const quillmere::MethodSpec &method = CoreMethod::Chat::initVideo;
    QString convType; // "P" or "G"
    QString chatId;
    QString filePath; // absolute path of the source video
    qint64 duration = 0; // milliseconds
    int width = 0;
    int height = 0;
    Json toJson() const;
};

struct FinalizeVideo
{
    static constexpr const quillmere::MethodSpec &method = CoreMethod::Chat::finalizeVideo;
    QString senderId;
    QString clientMessageId;
    QString filePath;
    // The sent file's media information, all or none.
    struct Media
    {
        qint64 duration = 0;
        int width = 0;
        int height = 0;
        int orientation = 0;
    };
    std::optional<Media> media;
    Json toJson() const;
};

struct FailVideo
{
    static constexpr const quillmere::MethodSpec &method = CoreMethod::Chat::failVideo;
    QString senderId;
    QString clientMessageId;
    QString reason;
    Json toJson() const;
};

struct VideoThumbnail
{
    static constexpr const quillmere::MethodSpec &method = CoreMethod::Chat::updateVideoThumbnail;
    QString senderId;
    QString clientMessageId;
    QString filePath;
    Json toJson() const;
};

struct ReceivedVideoThumbnail
{
    static constexpr const quillmere::MethodSpec &method
        = CoreMethod::Chat::updateReceivedVideoThumbnail;
    QString senderId;
    QString clientMessageId;
    QString filePath;
    Json toJson() const;
};

struct Reaction
{
    static constexpr const quillmere::MethodSpec &method = CoreMethod::Chat::react;
    QString chatId;
    QString convType;
    QString senderId;
    QString clientMessageId;
    QString emoji;
    // "add" or "remove".
    QString action;
    Json toJson() const;
};

struct Recall
{
    static constexpr const quillmere::MethodSpec &method = CoreMethod::Chat::recall;
    QString chatId;
    QString clientMessageId;
    Json toJson() const;
};

struct Edit
{
    static constexpr const quillmere::MethodSpec &method = CoreMethod::Chat::edit;
    QString chatId;
    QString clientMessageId;
    // The new content's JSON text.
    QString newContent;
    Json toJson() const;
};

struct BurnRead
{
    static constexpr const quillmere::MethodSpec &method = CoreMethod::Chat::markBurnRead;
    QString senderId;
    QString clientMessageId;
    qint64 ttlSeconds = 0;
    Json toJson() const;
};

using ParamTypes = std::tuple<TextMessage, ImageBytes, StartSendChatAssetReq, Forward, Resend,
    RetryDownload, NewVideo, FinalizeVideo, FailVideo, VideoThumbnail, ReceivedVideoThumbnail,
    Reaction, Recall, Edit, BurnRead>;

// The answers are envelopes ({code, message, data}) as the core wrote them. The sends of new
// messages are MessageSender's.
QCoro::Task<Json> sendText(const TextMessage &message);
QCoro::Task<Json> sendAsset(
    const StartSendChatAssetReq &request, std::optional<int> timeoutSeconds = {});
QCoro::Task<Json> sendImageBytes(const ImageBytes &request, QByteArrayView bytes);
QCoro::Task<Json> forward(const Forward &request);
QCoro::Task<Json> resend(const Resend &request);
QCoro::Task<Json> retryDownload(const RetryDownload &request);
QCoro::Task<Json> initVideo(const NewVideo &request);
QCoro::Task<Json> finalizeVideo(const FinalizeVideo &request);
QCoro::Task<Json> failVideo(const FailVideo &request);
QCoro::Task<Json> react(const Reaction &reaction);
QCoro::Task<Json> recall(const Recall &request);
QCoro::Task<Json> edit(const Edit &request);
QCoro::Task<Json> markBurnRead(const BurnRead &request);
QCoro::Task<Json> burnCleanup();

} // namespace CoreApi::Chat

// The asset request is a record of its own (models); its method comes from the table here.
template<>
inline constexpr const quillmere::MethodSpec &CoreCall::methodOf<StartSendChatAssetReq>
    = CoreMethod::Chat::sendAsset;
