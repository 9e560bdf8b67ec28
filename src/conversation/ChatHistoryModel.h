#pragma once

#include "conversation/MessageKind.h"
#include "models/Message.h"
#include "ui/ListDiff.h"

#include <QAbstractListModel>
#include <QHash>
#include <QMultiHash>
#include <QList>
#include <QSet>
#include <QString>
#include <QVariantList>
#include <QVariantMap>
#include <QtQml/qqmlregistration.h>

#include <functional>

// What the rows need to know about the people of a conversation; the
// conversation's policy answers it (the members read in a group, the peer in a
// private chat).
struct ChatRowNames
{
    QString currentUserId;
    bool isGroup = false;
    // The bubble's sender name ("" when unknown).
    std::function<QString(const QString &senderId)> senderName;
    std::function<QString(const QString &senderId)> avatarUrl;
    // The name of a replied message's sender; "" falls back to the metadata.
    std::function<QString(const QString &senderId)> replySenderName;
    // Called with the messages whose rows are about to be made.
    std::function<void(const QList<Message> &)> prepare = {};
};

// One row of ChatHistoryModel: the message and what is worked out from it.
struct ChatHistoryRow
{
    Message message;
    QString key;
    MessageKind::Kind kind = MessageKind::Text;
    QString text;
    QVariantMap content;
    bool isMine = false;
    QString senderName;
    QString avatarUrl;
    QString timeText;
    QVariantList reactions;
    bool hasReply = false;
    QString replyKey;
    QString replySenderName;
    QString replyText;
    QString localFilePath;
    QString fileName;
    QString fileSizeText;
    QString fileMimeType;
    QString fileExt;
    int voiceDuration = 0;
    QVariantMap linkPreview;
    QVariantMap contactCard;
    qint64 burnTtl = 0;
    QVariantMap burn;
    bool assetWaitsForSpace = false;
};

// Rows are moved as bytes when the model's list grows, so that a page added to
// thousands of rows costs a reallocation, not a move of every row: every field
// is an implicitly shared Qt value, a number or a Message (relocatable itself).
Q_DECLARE_TYPEINFO(ChatHistoryRow, Q_RELOCATABLE_TYPE);
static_assert(QTypeInfo<Message>::isRelocatable);

// The messages of the open conversation, newest first: row 0 is the newest
// message, drawn at the bottom of a ListView laid out BottomToTop. Every
// change is a fine-grained insert, remove or dataChanged; a pushed message
// never resets the model. Row data is worked out when a message enters the
// model, never in data().
class ChatHistoryModel : public QAbstractListModel
{
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("made by the conversation state")
    Q_PROPERTY(int count READ count NOTIFY countChanged)

public:
    enum Role {
        MessageKeyRole = Qt::UserRole + 1, // "<sender_id>:<client_message_id>"
        SenderIdRole,
        ClientMessageIdRole,
        ChatTypeRole,
        ContentTypeRole,
        // MessageKind::Kind as a number; a burned message is drawn as Recalled
        // (isBurned set).
        KindRole,
        TextRole, // plain text; the sentence of a system message; the placeholder
        ContentRole, // QVariantMap of the decoded content
        IsMineRole,
        SenderNameRole,
        AvatarUrlRole,
        ShowSenderRole, // group, not mine, a name known
        TimestampRole, // ms since the epoch
        TimeTextRole,
        StatusRole,
        IsSendingRole,
        IsFailedRole,
        IsEditedRole,
        IsRecalledRole,
        IsBurnedRole,
        DeliveredRole, // the double tick: delivered_at >= 1
        ReactionsRole, // QVariantList of {emoji, count, mine}, in the metadata's order
        HasReplyRole,
        ReplySenderNameRole,
        ReplyTextRole,
        ReplyKeyRole,
        HighlightedRole,
        SelectedRole,
        AssetStatusRole,
        LocalFilePathRole,
        FileNameRole,
        FileSizeTextRole,
        BurnTtlRole, // seconds, 0 for none (and for recalled or burned messages)
        MessageRole, // the Message value
        BurnRole, // QVariantMap: what the bubble draws of a burn message (BurnState::display)
        AssetStateRole, // AssetState of the message's asset status
        FileMimeTypeRole, // a file message's MIME type (the record's default when unreadable), else ""
        FileExtRole, // the extension of a file or voice message's file, else ""
        VoiceDurationRole, // a voice message's length in whole seconds, else 0
        // QVariantMap {url, title, description, siteName, imageUrl} of the content's link
        // preview when it has an address; empty otherwise (and for a recalled message).
        LinkPreviewRole,
        // QVariantMap {userId, nickname, avatarUrl} of a contact card; empty otherwise.
        ContactCardRole,
    };
    Q_ENUM(Role)

    // Where a message's file is, as a bubble tells it: from the asset status.
    enum AssetState {
        AssetMissing, // None: not here; a tap fetches it
        AssetDownloading,
        AssetFailed, // the fetch failed; a tap tries again
        AssetPresent, // any other status: the file is here
        AssetWaitingForSpace, // not fetched, the disk being low on space; a tap fetches it
    };
    Q_ENUM(AssetState)
    static AssetState assetStateOf(Message::AssetStatus status);
    static AssetState assetStateOf(const Message &message);

    explicit ChatHistoryModel(QObject *parent = nullptr);
    ~ChatHistoryModel() override;

    int rowCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;

    int count() const { return int(_rows.size()); }
    bool isEmpty() const { return _rows.isEmpty(); }
    const Message &at(int row) const { return _rows.at(row).message; }
    QList<Message> messages() const;
    // The row of a message, or -1.
    int indexOf(const QString &key) const;
    int indexOf(const QString &senderId, const QString &clientMessageId) const
    {
        return indexOf(keyOf(senderId, clientMessageId));
    }
    const Message *find(const QString &key) const;

    static QString keyOf(const QString &senderId, const QString &clientMessageId);
    static QString keyOf(const Message &m) { return keyOf(m.senderId, m.clientMessageId); }

    void setNames(ChatRowNames names);
    // The names changed (a member map or the peer loaded): rows are redrawn.
    void refreshNames();
    // The language changed: the texts worked out from the message table (the system
    // sentence, the recalled and burned lines, reply quotes, the burn cover) are made
    // again in place, and only rows whose texts differ are redrawn.
    void refreshLanguage();

    // The whole list (a reload or a window around a message): rows that stay
    // are kept and updated in place, the others removed or inserted.
    void setMessages(const QList<Message> &newestFirst);
    // Older messages below the oldest row (at the top of the screen).
    void appendOlder(const QList<Message> &newestFirst);
    // Newer messages before row 0, in the order given (newest first).
    void prependNewer(const QList<Message> &newestFirst);
    // One new message as row 0.
    void insertNewest(const Message &m);
    // The message at row replaced in place (same key).
    void replaceAt(int row, const Message &m);
    void removeKeys(const QSet<QString> &keys);

    QString highlightedKey() const { return _highlighted; }
    void setHighlightedKey(const QString &key);
    void setSelectedKeys(const QSet<QString> &keys);

    // Burn-after-reading: the countdowns worked out again at the clock's time (rows whose
    // label changed are redrawn); answers whether a started burn still counts down.
    bool refreshBurnCountdowns();
    bool hasRunningCountdown() const;

    // "HH:mm", "M月D日 HH:mm" from one whole day of age, "Y年M月D日" beyond
    // 365 days; "" for 0.
    static QString timeLabel(qint64 timestampMs, qint64 nowMs);
    // The longest head of at most maxUnits UTF-16 units ending at a grapheme boundary.
    static QString cutAtCharacter(const QString &text, int maxUnits);
    // What stands for a replied message: the kind's label for a photo, a
    // video or a voice message, else its text cut to 50 units plus "...".
    static QString replySnippet(const Message &m);
    static constexpr int snippetLength = 50;

    // Age-dependent texts (the time label) read the client's clock through this.
    static qint64 nowMs();

signals:
    void countChanged();

private:
    template<typename M, typename R, typename Mk, typename Up>
    friend void ListDiff::apply(M &, QList<R> &, const ListDiff::Pairing &, Mk, Up);

    using Row = ChatHistoryRow;

    Row makeRow(const Message &m) const;
    // Rows, in the rows' arena, for the messages not shown yet (the first copy of a key);
    // their keys go into seen.
    QList<Row> unshownRows(const QList<Message> &newestFirst, QSet<QString> &seen) const;
    // The parts that depend on other rows or on names.
    void prepareNames(const QList<Message> &messages) const;
    void fillNames(Row &row) const;
    void fillReply(Row &row) const;
    // The row's text from the message table: a system line's sentence, the recalled or
    // burned line; other rows keep theirs.
    void fillTableText(Row &row) const;
    // The recalled or burned line (it names the sender).
    void fillGoneText(Row &row) const;
    // Rows that reply to one of the keys get their quote worked out again.
    void refreshRepliesTo(const QSet<QString> &targets);
    // dataChanged over the roles for each run of neighbouring rows marked changed.
    void emitChangedRuns(const QList<bool> &changed, const QList<int> &roles);
    // Numbers every row again after a removal or a new list.
    void reindex();
    // Every row goes (one removal), freed in the rows' arena.
    void clearRows();
    void emitRow(int row, const QList<int> &roles = {});
    // A burn was started or undone on this device: the row's cover is decided again.
    void refreshBurn(const QString &key);

    QList<Row> _rows;
    // Row i has the number _frontSeq + i, so that a row put in front or at
    // the back leaves every other number as it was.
    QHash<QString, qint64> _seq;
    qint64 _frontSeq = 0;
    // Replied key -> keys of the loaded rows that reply to it.
    QMultiHash<QString, QString> _repliers;
    ChatRowNames _names;
    QString _highlighted;
    QSet<QString> _selected;
};
