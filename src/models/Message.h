#pragma once

#include "common/Json.h"
#include "models/MessageContent.h"
#include "models/MessageMetadata.h"
#include "models/MessageType.h"

#include <QList>
#include <QMetaType>
#include <QString>

#include <optional>

// One chat message as the core stores and returns it. Content and metadata
// travel as JSON text and are decoded again on every call of the parsed*
// accessors.
class Message
{
    Q_GADGET
    Q_PROPERTY(qint64 id MEMBER id)
    Q_PROPERTY(QString chatId MEMBER chatId)
    Q_PROPERTY(QString senderId MEMBER senderId)
    Q_PROPERTY(QString chatType MEMBER chatType)
    Q_PROPERTY(QString clientMessageId MEMBER clientMessageId)
    Q_PROPERTY(QString content MEMBER content)
    Q_PROPERTY(QString contentType MEMBER contentType)
    Q_PROPERTY(qint64 timestamp MEMBER timestamp)
    Q_PROPERTY(qint64 replyToMessageId MEMBER replyToMessageId)
    Q_PROPERTY(QString metadata MEMBER metadata)
    Q_PROPERTY(QString status MEMBER status)
    Q_PROPERTY(QString assetFileId MEMBER assetFileId)
    Q_PROPERTY(AssetStatus assetStatus MEMBER assetStatus)
    Q_PROPERTY(QString assetStatusText READ assetStatusText)
    Q_PROPERTY(QString thumbnailFileId MEMBER thumbnailFileId)
    Q_PROPERTY(QString serverMessageId MEMBER serverMessageId)
    Q_PROPERTY(qint64 deliveredAt MEMBER deliveredAt)
    Q_PROPERTY(MessageContent parsedContent READ parsedContent)
    Q_PROPERTY(MessageType::Value messageType READ messageType)
    Q_PROPERTY(bool isSending READ isSending)
    Q_PROPERTY(bool isFailed READ isFailed)
    Q_PROPERTY(QString sentFailedReason READ sentFailedReasonOrEmpty)
    Q_PROPERTY(bool isImageReady READ isImageReady)
    Q_PROPERTY(QString localFilePath READ localFilePath)

public:
    // Where the attached file is: "none" (no file here), "uploading", "downloading", "done" (in
    // local storage), "failed", "compressing" (a video being made smaller before it goes);
    // Other for a text this version does not know, kept in otherAssetStatus.
    enum class AssetStatus { None, Uploading, Downloading, Done, Failed, Compressing, Other };
    Q_ENUM(AssetStatus)

    qint64 id = 0;
    QString chatId;
    QString senderId;
    QString chatType; // "P" private, "G" group
    QString clientMessageId;
    QString content;
    QString contentType;
    qint64 timestamp = 0; // milliseconds since the epoch
    qint64 replyToMessageId = 0;
    QString metadata;
    QString status;
    QString assetFileId;
    AssetStatus assetStatus = AssetStatus::None;
    // The status's text when it is Other, written back as it came; "" otherwise.
    QString otherAssetStatus;
    QString thumbnailFileId;
    QString serverMessageId;
    qint64 deliveredAt = 0;

    // Strict: throws RecordError when a required key is absent, null or of
    // another type, or an optional key holds another type.
    static Message fromJson(const Json &json);
    // Fourteen keys in a fixed order; never the server identifier or delivery time.
    Json toJson() const;

    static AssetStatus assetStatusOf(QStringView text);
    // The status as the core writes it.
    QString assetStatusText() const;
    void setAssetStatusText(const QString &text);

    // The decoded content, or the content text as plain text when it does not decode.
    MessageContent parsedContent() const;
    // nullopt when the metadata is empty or does not decode to a readable object.
    std::optional<MessageMetadata> parsedMetadata() const;
    // The content decoded as an object; an empty object otherwise.
    Json contentMap() const;
    MessageType::Value messageType() const;
    bool isSending() const;
    bool isFailed() const;
    std::optional<QString> sentFailedReason() const;
    QString sentFailedReasonOrEmpty() const { return sentFailedReason().value_or(QString()); }
    bool isImageReady() const;
    // A received file the core did not fetch because the disk is low on space: it waits for a
    // tap, and its bubble says why.
    bool assetWaitsForSpace() const;
    // "" without a file identifier or a signed-in user.
    QString localFilePath() const;
    Q_INVOKABLE QString localFilePathWithSuffix(const QString &suffix) const;

    bool operator==(const Message &) const = default;
};

// Numbers and implicitly shared strings only: a list of messages moves them as bytes.
Q_DECLARE_TYPEINFO(Message, Q_RELOCATABLE_TYPE);
Q_DECLARE_METATYPE(Message)
Q_DECLARE_METATYPE(QList<Message>)
