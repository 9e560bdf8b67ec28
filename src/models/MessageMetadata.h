#pragma once

#include "common/Json.h"

#include <QList>
#include <QMetaType>
#include <QString>
#include <QStringList>

#include <optional>

// What a message replies to; five empty texts when it is no reply.
class ReplyMetadata
{
    Q_GADGET
    Q_PROPERTY(QString replyToSenderId MEMBER replyToSenderId)
    Q_PROPERTY(QString replyToClientMessageId MEMBER replyToClientMessageId)
    Q_PROPERTY(QString replyToSenderName MEMBER replyToSenderName)
    Q_PROPERTY(QString replyToContentSnippet MEMBER replyToContentSnippet)
    Q_PROPERTY(QString replyQuoteText MEMBER replyQuoteText)
    Q_PROPERTY(bool isEmpty READ isEmpty)

public:
    QString replyToSenderId;
    QString replyToClientMessageId;
    QString replyToSenderName;
    QString replyToContentSnippet;
    QString replyQuoteText;

    static const ReplyMetadata &empty();
    // Every key in text form; never fails on an object.
    static ReplyMetadata fromJson(const Json &json);
    // All five keys, in declaration order.
    Json toJson() const;

    bool isEmpty() const;
    bool operator==(const ReplyMetadata &) const = default;
};

// The state of a message's attached file.
class AssetMetadata
{
    Q_GADGET
    Q_PROPERTY(QString failedErr MEMBER failedErr)
    Q_PROPERTY(QString reason MEMBER reason)

public:
    QString failedErr;
    // Why a received file was not fetched, when the core names it ("low_disk_space": it waits
    // for a tap while the disk is low on space); empty otherwise.
    QString reason;

    static const AssetMetadata &empty();
    // Throws RecordError when "failed_err" is not a text.
    static AssetMetadata fromJson(const Json &json);
    Json toJson() const;

    bool operator==(const AssetMetadata &) const = default;
};

// One reaction and the users who gave it, each once.
class Reaction
{
    Q_GADGET
    Q_PROPERTY(QString reaction MEMBER reaction)
    Q_PROPERTY(QStringList userIds MEMBER userIds)
    Q_PROPERTY(int count READ count)

public:
    QString reaction;
    QStringList userIds;

    int count() const { return static_cast<int>(userIds.size()); }
    bool operator==(const Reaction &) const = default;
};

// The decoded metadata text of a message.
class MessageMetadata
{
    Q_GADGET
    Q_PROPERTY(ReplyMetadata replyMetadata MEMBER replyMetadata)
    Q_PROPERTY(AssetMetadata asset MEMBER asset)
    Q_PROPERTY(QString sentFailed READ sentFailedOrEmpty)
    Q_PROPERTY(bool processed MEMBER processed)
    Q_PROPERTY(QList<Reaction> reactions MEMBER reactions)

public:
    ReplyMetadata replyMetadata;
    AssetMetadata asset;
    std::optional<QString> sentFailed;
    bool processed = false;
    // In the order the metadata lists them.
    QList<Reaction> reactions;

    // Throws RecordError only for a non-boolean "processed" or a non-text
    // "failed_err" inside "asset"; other odd shapes take the defaults.
    static MessageMetadata fromJson(const Json &json);
    // "reply_metadata" always, "sent_failed" when not empty, "processed" when true.
    Json toJson() const;

    QString sentFailedOrEmpty() const { return sentFailed.value_or(QString()); }
    // The users who reacted with this reaction (empty when nobody did).
    QStringList usersFor(const QString &reaction) const;
    // "remove" when the user already gave this reaction, else "add".
    Q_INVOKABLE QString reactionActionFor(const QString &reaction, const QString &userId) const;

    bool operator==(const MessageMetadata &) const = default;
};

Q_DECLARE_METATYPE(ReplyMetadata)
Q_DECLARE_METATYPE(AssetMetadata)
Q_DECLARE_METATYPE(Reaction)
Q_DECLARE_METATYPE(MessageMetadata)
