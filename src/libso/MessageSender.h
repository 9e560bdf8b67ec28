#pragma once

#include "libso/RespData.h"
#include "libso/api/Chat.h"
#include "models/StartSendChatAssetReq.h"

#include <QByteArray>
#include <QString>

#include <qcoro/qcorotask.h>

#include <optional>

// Every message the client sends starts here, the face of the core's chat family
// (CoreApi::Chat): texts, contact cards and shared texts, files on disk, picture bytes. The core
// makes the message and reports it through its events; the answer only tells how the send went.
class MessageSender
{
public:
    MessageSender() = delete;

    enum class Outcome {
        sent,
        // A 4xx answer, or 508 (the device's disk is full): the core made no message.
        refused,
        // Any other failure, the bridge's own included: the message is stored as failed, with
        // its resend in the conversation.
        failed,
    };

    struct Result
    {
        RespData<Json> answer;
        Outcome outcome = Outcome::failed;

        bool isSent() const { return outcome == Outcome::sent; }
        bool isRefused() const { return outcome == Outcome::refused; }
        bool isFailed() const { return outcome == Outcome::failed; }
    };

    // The code of an answer whose send stopped at a full disk of the device, before any message.
    static constexpr int diskFullCode = 508;

    // The outcome of an answer with this code.
    static Outcome outcomeOf(int code);

    // A text message or a contact card, with what goes with it (reply, link preview).
    static QCoro::Task<Result> sendText(CoreApi::Chat::TextMessage message);
    // A file on disk; the core copies it before it answers. 15 s unless timeoutSeconds says
    // otherwise.
    static QCoro::Task<Result> sendAsset(
        StartSendChatAssetReq request, std::optional<int> timeoutSeconds = {});
    // Picture bytes (a paste) stored and sent by the core; ext is the file's extension.
    static QCoro::Task<Result> sendImageBytes(
        QByteArray bytes, QString ext, QString chatId, QString convType);
};
