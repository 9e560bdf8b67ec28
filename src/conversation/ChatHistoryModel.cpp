/*
 * A list model of a conversation's messages, newest first. Each row carries texts, names, burn
 * state and reply data that makeRow precomputes from a Message. Rows are made inside RowArena::run
 * and their containers are freed through RowArena::post, while the model's signals go out on this
 * thread. _seq maps a key to a sequence number and _frontSeq is the number of row 0, so a prepend
 * only lowers _frontSeq instead of renumbering every row. _repliers maps a replied-to key to the
 * keys of the rows replying to it, so a change to one message refreshes the reply lines that quote
 * it.
 */
#include "conversation/ChatHistoryModel.h"
#include "common/Clock.h"
#include "common/FixedTexts.h"
#include "common/TimeFormat.h"

#include "conversation/BurnState.h"
#include "conversation/RowArena.h"
#include "gen_l10n/L10n.h"
#include "models/MiddleEllipsis.h"
#include "models/ShownName.h"
#include "widgets/SystemMessageViewState.h"

#include <QDateTime>
#include <QTextBoundaryFinder>

namespace {

// Converts Json recursively into QVariant maps, lists and scalars for QML; any other type, null
// among them, becomes an empty QVariant.
QVariant toVariant(const Json &j)
{
    switch (j.type()) {
    case Json::value_t::object: {
        QVariantMap map;
        for (auto it = j.begin(); it != j.end(); ++it)
            map.insert(QString::fromStdString(it.key()), toVariant(it.value()));
        return map;
    }
    case Json::value_t::array: {
        QVariantList list;
        for (const Json &v : j)
            list << toVariant(v);
        return list;
    }
    case Json::value_t::string:
        return QString::fromStdString(j.get<std::string>());
    case Json::value_t::boolean:
        return j.get<bool>();
    case Json::value_t::number_integer:
        return QVariant::fromValue(j.get<qint64>());
    case Json::value_t::number_unsigned:
        return QVariant::fromValue(j.get<quint64>());
    case Json::value_t::number_float:
        return j.get<double>();
    default:
        return {};
    }
}

// Joins the text of every piece that SystemMessageViewState::render makes, in the current
// language, into one line.
QString systemSentence(const SystemMessagePayload &payload)
{
    bool fallback = false;
    QString out;
    for (const SystemMessagePiece &p :
        SystemMessageViewState::render(payload, L10n::instance().tr(), &fallback))
        out += p.text;
    return out;
}

} // namespace

QString ChatHistoryModel::keyOf(const QString &senderId, const QString &clientMessageId)
{
    return senderId + QLatin1Char(':') + clientMessageId;
}

qint64 ChatHistoryModel::nowMs()
{
    return Clock::nowMs();
}

// Timestamp 0 gives no label.
QString ChatHistoryModel::timeLabel(qint64 timestampMs, qint64 nowMs)
{
    if (timestampMs == 0)
        return QString();
    const QDateTime t = QDateTime::fromMSecsSinceEpoch(timestampMs).toLocalTime();
    // Whole days elapsed, truncated. Over 365 gives the date with year and no clock. From 1 to 365
    // gives the date without year followed by the clock; 30 hours ago gives days = 1. Under a day,
    // or a future time, gives the clock only.
    const qint64 days = (nowMs - timestampMs) / (24LL * 3600 * 1000);
    const QDate d = t.date();
    if (days > 365)
        return FixedTexts::dateWithYear(d);
    const QString hm = TimeFormat::clock(t);
    if (days >= 1)
        return FixedTexts::dateWithoutYear(d) + hm;
    return hm;
}

// Cuts to at most maxUnits UTF-16 units. When that point falls inside a grapheme, it backs up to
// the grapheme's start. If no earlier boundary exists, toPreviousBoundary gives -1 and the result
// is empty.
QString ChatHistoryModel::cutAtCharacter(const QString &text, int maxUnits)
{
    if (text.size() <= maxUnits)
        return text;
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
    finder.setPosition(maxUnits);
    qsizetype end = maxUnits;
    if (!finder.isAtBoundary())
        end = finder.toPreviousBoundary();
    return text.left(end < 0 ? 0 : end);
}

QString ChatHistoryModel::replySnippet(const Message &m)
{
    const AppLocalizations &tr = L10n::instance().tr();
    if (m.contentType == QLatin1String("image"))
        return tr.photoWithIcon();
    if (m.contentType == QLatin1String("video"))
        return tr.videoWithIcon();
    if (m.contentType == QLatin1String("voice"))
        return tr.voiceWithIcon();
    const QString text = m.parsedContent().text;
    // Text of up to snippetLength units is used whole; longer text is cut at a grapheme and gets
    // "...".
    if (text.size() <= snippetLength)
        return text;
    return cutAtCharacter(text, snippetLength) + QStringLiteral("...");
}

ChatHistoryModel::ChatHistoryModel(QObject *parent) : QAbstractListModel(parent)
{
    // Made here, on this thread, rather than first in the rows' arena (see RowArena).
    L10n::instance();
    // A burn key change redraws only that key's row, and a language change rebuilds every
    // localized text.
    connect(&BurnState::instance(), &BurnState::triggeredChanged, this,
        &ChatHistoryModel::refreshBurn);
    connect(&L10n::instance(), &L10n::languageChanged, this, &ChatHistoryModel::refreshLanguage);
}

ChatHistoryModel::~ChatHistoryModel()
{
    // What the rows made in their arena is freed there.
    RowArena::post([rows = std::move(_rows), seq = std::move(_seq),
                       repliers = std::move(_repliers)] {});
}

int ChatHistoryModel::rowCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : int(_rows.size());
}

QHash<int, QByteArray> ChatHistoryModel::roleNames() const
{
    return {{MessageKeyRole, "messageKey"}, {SenderIdRole, "senderId"},
        {ClientMessageIdRole, "clientMessageId"}, {ChatTypeRole, "chatType"},
        {ContentTypeRole, "contentType"}, {KindRole, "kind"}, {TextRole, "text"},
        {ContentRole, "content"}, {IsMineRole, "isMine"}, {SenderNameRole, "senderName"},
        {AvatarUrlRole, "avatarUrl"}, {ShowSenderRole, "showSender"},
        {TimestampRole, "timestamp"}, {TimeTextRole, "timeText"}, {StatusRole, "status"},
        {IsSendingRole, "isSending"}, {IsFailedRole, "isFailed"}, {IsEditedRole, "isEdited"},
        {IsRecalledRole, "isRecalled"}, {IsBurnedRole, "isBurned"},
        {DeliveredRole, "delivered"}, {ReactionsRole, "reactions"},
        {HasReplyRole, "hasReply"}, {ReplySenderNameRole, "replySenderName"},
        {ReplyTextRole, "replyText"}, {ReplyKeyRole, "replyKey"},
        {HighlightedRole, "highlighted"}, {SelectedRole, "selected"},
        {AssetStatusRole, "assetStatus"}, {LocalFilePathRole, "localFilePath"},
        {FileNameRole, "fileName"}, {FileSizeTextRole, "fileSizeText"},
        {BurnTtlRole, "burnTtl"}, {MessageRole, "message"}, {BurnRole, "burn"},
        {AssetStateRole, "assetState"}, {FileMimeTypeRole, "fileMimeType"},
        {FileExtRole, "fileExt"}, {VoiceDurationRole, "voiceDuration"},
        {LinkPreviewRole, "linkPreview"}, {ContactCardRole, "contactCard"}};
}

QVariant ChatHistoryModel::data(const QModelIndex &index, int role) const
{
    if (!index.isValid() || index.row() < 0 || index.row() >= _rows.size())
        return {};
    const Row &r = _rows.at(index.row());
    const Message &m = r.message;
    switch (role) {
    case MessageKeyRole:
        return r.key;
    case SenderIdRole:
        return m.senderId;
    case ClientMessageIdRole:
        return m.clientMessageId;
    case ChatTypeRole:
        return m.chatType;
    case ContentTypeRole:
        return m.contentType;
    case KindRole:
        return int(r.kind);
    case TextRole:
        return r.text;
    case ContentRole:
        return r.content;
    case IsMineRole:
        return r.isMine;
    case SenderNameRole:
        return r.senderName;
    case AvatarUrlRole:
        return r.avatarUrl;
    case ShowSenderRole:
        // Worked out on each read from _names, which is why refreshNames includes ShowSenderRole
        // in its signal.
        return _names.isGroup && !r.isMine && !r.senderName.isEmpty();
    case TimestampRole:
        return m.timestamp;
    case TimeTextRole:
        return r.timeText;
    case StatusRole:
        return m.status;
    case IsSendingRole:
        return m.isSending();
    case IsFailedRole:
        return m.isFailed();
    case IsEditedRole:
        return m.status == QLatin1String("edited");
    case IsRecalledRole:
        return m.status == QLatin1String("recalled");
    case IsBurnedRole:
        return m.status == QLatin1String("burned");
    case DeliveredRole:
        return m.deliveredAt >= 1;
    case ReactionsRole:
        return r.reactions;
    case HasReplyRole:
        return r.hasReply;
    case ReplySenderNameRole:
        return r.replySenderName;
    case ReplyTextRole:
        return r.replyText;
    case ReplyKeyRole:
        return r.replyKey;
    case HighlightedRole:
        // A system line is never tinted.
        return !_highlighted.isEmpty() && r.key == _highlighted && r.kind != MessageKind::System;
    case SelectedRole:
        return _selected.contains(r.key);
    case AssetStatusRole:
        return m.assetStatusText();
    case LocalFilePathRole:
        return r.localFilePath;
    case FileNameRole:
        return r.fileName;
    case FileSizeTextRole:
        return r.fileSizeText;
    case BurnTtlRole:
        return r.burnTtl;
    case MessageRole:
        return QVariant::fromValue(m);
    case BurnRole:
        return r.burn;
    case AssetStateRole:
        // Waiting for space takes precedence over the state derived from the asset status.
        return int(r.assetWaitsForSpace ? AssetWaitingForSpace : assetStateOf(m.assetStatus));
    case FileMimeTypeRole:
        return r.fileMimeType;
    case FileExtRole:
        return r.fileExt;
    case VoiceDurationRole:
        return r.voiceDuration;
    case LinkPreviewRole:
        return r.linkPreview;
    case ContactCardRole:
        return r.contactCard;
    default:
        return {};
    }
}

QList<Message> ChatHistoryModel::messages() const
{
    QList<Message> out;
    out.reserve(_rows.size());
    for (const Row &r : _rows)
        out << r.message;
    return out;
}

int ChatHistoryModel::indexOf(const QString &key) const
{
    const auto it = _seq.constFind(key);
    // Row = sequence number minus _frontSeq. With _frontSeq at -3, a key numbered -1 is row 2. An
    // absent key gives -1.
    return it == _seq.constEnd() ? -1 : int(*it - _frontSeq);
}

const Message *ChatHistoryModel::find(const QString &key) const
{
    const int i = indexOf(key);
    // The pointer points into _rows and holds only until the rows next change.
    return i < 0 ? nullptr : &_rows.at(i).message;
}

void ChatHistoryModel::setNames(ChatRowNames names)
{
    _names = std::move(names);
    refreshNames();
}

void ChatHistoryModel::refreshNames()
{
    // Only the rows whose names or texts change are redrawn, neighbours in one run.
    QList<bool> changed(_rows.size(), false);
    for (int i = 0; i < _rows.size(); ++i) {
        Row &r = _rows[i];
        // A copy, compared field by field after the refill.
        const Row before = r;
        fillNames(r);
        fillReply(r);
        changed[i] = r.senderName != before.senderName || r.avatarUrl != before.avatarUrl
            || r.text != before.text || r.replySenderName != before.replySenderName
            || r.replyText != before.replyText;
    }
    emitChangedRuns(changed,
        {SenderNameRole, AvatarUrlRole, ShowSenderRole, TextRole, ReplySenderNameRole,
            ReplyTextRole});
}

void ChatHistoryModel::refreshLanguage()
{
    const qint64 now = nowMs();
    // Made in the rows' arena, as the rows were; which rows changed is noted for the signals.
    QList<bool> changed(_rows.size(), false);
    // The new texts are made in the arena as the rows were; only the flags leave it.
    RowArena::run([&] {
        for (int i = 0; i < _rows.size(); ++i) {
            Row &r = _rows[i];
            const QString text = r.text;
            const QString replySender = r.replySenderName;
            const QString replyText = r.replyText;
            const QVariantMap burn = r.burn;
            fillTableText(r);
            fillReply(r);
            r.burn = BurnState::instance().display(r.message, r.burnTtl, r.isMine, now);
            changed[i] = r.text != text || r.replySenderName != replySender
                || r.replyText != replyText || r.burn != burn;
        }
    });
    emitChangedRuns(changed, {TextRole, ReplySenderNameRole, ReplyTextRole, BurnRole});
}

// Sends one dataChanged per maximal run of changed rows. The loop runs to n so a run ending at the
// last row is closed. For [F,T,T,F,T] it signals rows 1–2, then 4–4.
void ChatHistoryModel::emitChangedRuns(const QList<bool> &changed, const QList<int> &roles)
{
    const int n = int(changed.size());
    int runStart = -1;
    for (int i = 0; i <= n; ++i) {
        const bool c = i < n && changed.at(i);
        if (c && runStart < 0)
            runStart = i;
        if (!c && runStart >= 0) {
            emit dataChanged(index(runStart), index(i - 1), roles);
            runStart = -1;
        }
    }
}

// Uploading, Done, Compressing and Other all count as present.
ChatHistoryModel::AssetState ChatHistoryModel::assetStateOf(Message::AssetStatus status)
{
    switch (status) {
    case Message::AssetStatus::None:
        return AssetMissing;
    case Message::AssetStatus::Downloading:
        return AssetDownloading;
    case Message::AssetStatus::Failed:
        return AssetFailed;
    case Message::AssetStatus::Uploading:
    case Message::AssetStatus::Done:
    case Message::AssetStatus::Compressing:
    case Message::AssetStatus::Other:
        break;
    }
    return AssetPresent;
}

ChatHistoryModel::AssetState ChatHistoryModel::assetStateOf(const Message &message)
{
    return message.assetWaitsForSpace() ? AssetWaitingForSpace : assetStateOf(message.assetStatus);
}

ChatHistoryModel::Row ChatHistoryModel::makeRow(const Message &m) const
{
    Row r;
    r.message = m;
    r.key = keyOf(m);
    const MessageContent c = m.parsedContent();
    r.kind = MessageKind::of(m, c);
    // With no current user id, no row is the user's own.
    r.isMine = !_names.currentUserId.isEmpty() && m.senderId == _names.currentUserId;
    // A recalled row keeps no text here (fillGoneText writes it), has ttl 0, and gets no preview,
    // contact card, reactions or reply.
    const bool gone = r.kind == MessageKind::Recalled;
    if (r.kind == MessageKind::System)
        r.text = c.systemMessagePayload ? systemSentence(*c.systemMessagePayload) : m.content;
    else if (!gone)
        r.text = c.text;
    const Json map = m.contentMap();
    r.content = toVariant(map).toMap();
    r.timeText = timeLabel(m.timestamp, nowMs());
    r.burnTtl = gone ? 0 : c.burnTtl;
    // display needs isMine, so it comes after that is set.
    r.burn = BurnState::instance().display(m, r.burnTtl, r.isMine, nowMs());
    r.localFilePath = m.localFilePath();
    r.fileName = shownName(c.file.fileName);
    r.fileSizeText = c.file.sizeText();
    r.assetWaitsForSpace = m.assetWaitsForSpace();
    if (r.kind == MessageKind::File) {
        r.fileMimeType = c.file.mimeType;
        r.fileExt = c.file.fileExt;
    } else if (r.kind == MessageKind::Voice) {
        r.fileExt = c.voice.fileExt;
        r.voiceDuration = c.voice.duration;
    }
    if (!gone && c.linkPreview && c.linkPreview->isNotEmpty())
        r.linkPreview = c.linkPreview->toVariantMap();
    if (!gone && c.contact)
        r.contactCard = {{QStringLiteral("userId"), c.contact->userId},
            {QStringLiteral("nickname"), c.contact->nickname},
            {QStringLiteral("avatarUrl"), c.contact->avatarUrl}};
    r.hasReply = !gone && m.replyToMessageId == -1;
    if (!gone) {
        if (const auto meta = m.parsedMetadata()) {
            for (const Reaction &reaction : meta->reactions) {
                r.reactions << QVariantMap {{QStringLiteral("emoji"), reaction.reaction},
                    {QStringLiteral("count"), reaction.count()},
                    {QStringLiteral("mine"), reaction.userIds.contains(_names.currentUserId)}};
            }
            const ReplyMetadata &rm = meta->replyMetadata;
            // The reply key uses the same key form as rows, so fillReply and _repliers can find
            // the replied message.
            if (r.hasReply && !rm.replyToClientMessageId.isEmpty())
                r.replyKey = keyOf(rm.replyToSenderId, rm.replyToClientMessageId);
        }
    }
    // Names come last because fillGoneText, called from fillNames, builds the recalled line from
    // the sender name.
    fillNames(r);
    return r;
}

// On this thread, before rows are made in their arena: the senders' names are read at once.
void ChatHistoryModel::prepareNames(const QList<Message> &messages) const
{
    // The hook is optional; without it nothing is prepared.
    if (_names.prepare)
        _names.prepare(messages);
}

void ChatHistoryModel::fillNames(Row &r) const
{
    const Message &m = r.message;
    r.senderName = _names.senderName ? _names.senderName(m.senderId) : QString();
    r.avatarUrl = _names.avatarUrl ? _names.avatarUrl(m.senderId) : QString();
    // The gone text is refilled on every name change, since a recalled line names its sender.
    fillGoneText(r);
}

void ChatHistoryModel::fillTableText(Row &r) const
{
    if (r.kind == MessageKind::System) {
        const MessageContent c = r.message.parsedContent();
        if (c.systemMessagePayload)
            r.text = systemSentence(*c.systemMessagePayload);
    }
    fillGoneText(r);
}

void ChatHistoryModel::fillGoneText(Row &r) const
{
    const Message &m = r.message;
    const AppLocalizations &tr = L10n::instance().tr();
    if (m.status == QLatin1String("burned")) {
        r.text = tr.thisMessageHasBeenBurned();
    } else if (m.status == QLatin1String("recalled")) {
        // Own messages read "you"; otherwise the sender's name, or the id shortened in the middle
        // when no name is known.
        const QString name = r.isMine ? tr.you()
            : !r.senderName.isEmpty()  ? r.senderName
                                       : middleEllipsis(m.senderId);
        r.text = tr.recalledAMessage(name);
    }
}

void ChatHistoryModel::fillReply(Row &r) const
{
    // Rows without a reply keep empty reply fields.
    if (!r.hasReply)
        return;
    const auto meta = r.message.parsedMetadata();
    // Metadata without a replied-to id shows the "unknown" name and no text.
    if (!meta || meta->replyMetadata.replyToClientMessageId.isEmpty()) {
        r.replySenderName = L10n::instance().tr().unknown();
        r.replyText.clear();
        return;
    }
    const ReplyMetadata &rm = meta->replyMetadata;
    // Name order: the host's lookup, then the name stored in the metadata, then the raw sender id.
    const QString host = _names.replySenderName ? _names.replySenderName(rm.replyToSenderId)
                                                : QString();
    r.replySenderName = !host.isEmpty() ? host
        : !rm.replyToSenderName.isEmpty() ? rm.replyToSenderName
                                          : rm.replyToSenderId;
    // Text order: the quote in double quotes, then a snippet of the replied message if it is
    // loaded, then the snippet stored in the metadata. find uses _seq, so the index must be
    // current before this runs.
    if (!rm.replyQuoteText.isEmpty())
        r.replyText = QLatin1Char('"') + rm.replyQuoteText + QLatin1Char('"');
    else if (const Message *replied = find(r.replyKey))
        r.replyText = replySnippet(*replied);
    else
        r.replyText = rm.replyToContentSnippet;
}

void ChatHistoryModel::refreshRepliesTo(const QSet<QString> &targets)
{
    for (const QString &target : targets) {
        // All values of one key sit together in a QMultiHash, so the walk stops at the first other
        // key.
        for (auto it = _repliers.constFind(target);
             it != _repliers.constEnd() && it.key() == target; ++it) {
            const int row = indexOf(it.value());
            if (row < 0)
                continue;
            Row &r = _rows[row];
            const QString before = r.replyText;
            fillReply(r);
            // Only rows whose reply text really changed are signalled.
            if (r.replyText != before)
                emitRow(row, {ReplyTextRole});
        }
    }
}

void ChatHistoryModel::reindex()
{
    // Rebuilt with _frontSeq 0, so every sequence number equals its row.
    RowArena::run([this] {
        _seq.clear();
        _repliers.clear();
        _seq.reserve(_rows.size());
        _frontSeq = 0;
        for (int i = 0; i < _rows.size(); ++i) {
            _seq.insert(_rows.at(i).key, i);
            if (!_rows.at(i).replyKey.isEmpty())
                _repliers.insert(_rows.at(i).replyKey, _rows.at(i).key);
        }
    });
}

void ChatHistoryModel::clearRows()
{
    if (_rows.isEmpty())
        return;
    beginRemoveRows({}, 0, int(_rows.size()) - 1);
    // The containers are moved out between the removal signals and freed in the arena.
    QList<Row> rows = std::exchange(_rows, {});
    QHash<QString, qint64> seq = std::exchange(_seq, {});
    QMultiHash<QString, QString> repliers = std::exchange(_repliers, {});
    _frontSeq = 0;
    endRemoveRows();
    RowArena::post([rows = std::move(rows), seq = std::move(seq), repliers = std::move(repliers)] {});
    emit countChanged();
}

void ChatHistoryModel::emitRow(int row, const QList<int> &roles)
{
    emit dataChanged(index(row), index(row), roles);
}

void ChatHistoryModel::setMessages(const QList<Message> &newestFirst)
{
    if (newestFirst.isEmpty()) {
        clearRows();
        return;
    }
    prepareNames(newestFirst);
    // One row per key; the first (newest) copy wins.
    QList<Message> list;
    QSet<QString> seen;
    RowArena::run([&] {
        list.reserve(newestFirst.size());
        for (const Message &m : newestFirst) {
            if (!seen.contains(keyOf(m))) {
                seen.insert(keyOf(m));
                list << m;
            }
        }
    });
    const int before = count();
    // Old rows are paired with the wanted messages by identity, meaning sender and client message
    // id, using the keys as the hash.
    const ListDiff::Pairing pairing = ListDiff::pair(
        before, int(list.size()), [&](int t) -> const Message & { return list.at(t); },
        [&](int j, const Message &want) {
            return _rows.at(j).message.senderId == want.senderId
                && _rows.at(j).message.clientMessageId == want.clientMessageId;
        },
        [](const Message &want) { return keyOf(want); },
        [&](int j) { return _rows.at(j).key; });
    // The rows to make, made in the rows' arena before the signals of the apply.
    QList<Row> made;
    // A message needs a new row when it is unpaired or differs from its paired row's message;
    // unchanged rows are reused as they are.
    const auto stale = [&](int t) {
        const int j = pairing.from[size_t(t)];
        return j < 0 || !(_rows.at(j).message == list.at(t));
    };
    RowArena::run([&] {
        made.resize(list.size());
        for (int t = 0; t < list.size(); ++t) {
            if (stale(t))
                made[t] = makeRow(list.at(t));
        }
    });
    // The apply removes, moves and inserts rows with their own signals. The update returns true,
    // and so reports the row as changed, only when its message differs.
    ListDiff::apply(
        *this, _rows, pairing, [&](int t) { return std::move(made[t]); },
        [&](Row &row, int t) {
            if (row.message == list.at(t))
                return false;
            row = std::move(made[t]);
            return true;
        });
    // Rows moved, so the index is rebuilt before reply texts are refilled. A replied message may
    // have appeared or gone, and find depends on _seq.
    reindex();
    for (int i = 0; i < _rows.size(); ++i) {
        Row &r = _rows[i];
        const QString was = r.replyText;
        const QString wasName = r.replySenderName;
        fillReply(r);
        if (r.replyText != was || r.replySenderName != wasName)
            emitRow(i, {ReplyTextRole, ReplySenderNameRole});
    }
    if (count() != before)
        emit countChanged();
    // The temporaries are freed in the arena as well.
    RowArena::post([list = std::move(list), seen = std::move(seen), made = std::move(made)] {});
}

QList<ChatHistoryModel::Row> ChatHistoryModel::unshownRows(
    const QList<Message> &newestFirst, QSet<QString> &seen) const
{
    QList<Row> add;
    RowArena::run([&] {
        for (const Message &m : newestFirst) {
            const QString key = keyOf(m);
            // Keys already shown, or repeated within the batch, are skipped; seen returns the new
            // keys.
            if (_seq.contains(key) || seen.contains(key))
                continue;
            seen.insert(key);
            add << makeRow(m);
        }
    });
    return add;
}

void ChatHistoryModel::appendOlder(const QList<Message> &newestFirst)
{
    prepareNames(newestFirst);
    // The rows are made, kept and freed in the rows' arena; the signals go out here.
    QSet<QString> seen;
    QList<Row> add = unshownRows(newestFirst, seen);
    if (add.isEmpty())
        return;
    const int first = count();
    beginInsertRows({}, first, first + int(add.size()) - 1);
    RowArena::run([&] {
        for (int i = 0; i < add.size(); ++i) {
            Row &r = add[i];
            // Appended rows are numbered from _frontSeq, so row = sequence number minus _frontSeq
            // still holds.
            _seq.insert(r.key, _frontSeq + first + i);
            if (!r.replyKey.isEmpty())
                _repliers.insert(r.replyKey, r.key);
            _rows.append(std::move(r));
        }
    });
    endInsertRows();
    // Filled after the insert so replies among the new rows find each other through _seq.
    RowArena::run([&] {
        for (int i = first; i < _rows.size(); ++i)
            fillReply(_rows[i]);
    });
    // Existing rows that quote the newly loaded messages refresh their reply lines.
    refreshRepliesTo(seen);
    emit countChanged();
    RowArena::post([add = std::move(add), seen = std::move(seen)] {});
}

void ChatHistoryModel::prependNewer(const QList<Message> &newestFirst)
{
    prepareNames(newestFirst);
    // As appendOlder: the rows in their arena, the signals here.
    QSet<QString> seen;
    QList<Row> add = unshownRows(newestFirst, seen);
    if (add.isEmpty())
        return;
    const int k = int(add.size());
    beginInsertRows({}, 0, k - 1);
    RowArena::run([&] {
        // With _frontSeq at 0 and k = 2, _frontSeq becomes -2, add[1] gets -1 and add[0] gets -2.
        // The former row 0 (number 0) becomes row 2 without renumbering.
        _frontSeq -= k;
        for (int i = k - 1; i >= 0; --i) {
            Row &r = add[i];
            _seq.insert(r.key, _frontSeq + i);
            if (!r.replyKey.isEmpty())
                _repliers.insert(r.replyKey, r.key);
            _rows.prepend(std::move(r));
        }
    });
    endInsertRows();
    RowArena::run([&] {
        for (int i = 0; i < k; ++i)
            fillReply(_rows[i]);
    });
    refreshRepliesTo(seen);
    emit countChanged();
    RowArena::post([add = std::move(add), seen = std::move(seen)] {});
}

void ChatHistoryModel::insertNewest(const Message &m)
{
    const QString key = keyOf(m);
    // An already shown key is replaced in place rather than given a second row.
    if (const int at = indexOf(key); at >= 0) {
        replaceAt(at, m);
        return;
    }
    prepareNames({m});
    Row r;
    RowArena::run([&] {
        r = makeRow(m);
        fillReply(r);
    });
    beginInsertRows({}, 0, 0);
    RowArena::run([&] {
        // The new row 0 takes the number just below the old row 0.
        --_frontSeq;
        _seq.insert(key, _frontSeq);
        if (!r.replyKey.isEmpty())
            _repliers.insert(r.replyKey, key);
        _rows.prepend(std::move(r));
    });
    endInsertRows();
    refreshRepliesTo({key});
    emit countChanged();
}

void ChatHistoryModel::replaceAt(int row, const Message &m)
{
    if (row < 0 || row >= _rows.size())
        return;
    Row &r = _rows[row];
    // An equal message leaves the row and its signals untouched.
    if (r.message == m)
        return;
    const QString oldReply = r.replyKey;
    prepareNames({m});
    Row made;
    RowArena::run([&] {
        made = makeRow(m);
        fillReply(made);
    });
    // The old row's texts are freed in the arena too.
    RowArena::post([old = std::exchange(r, std::move(made))] {});
    // The reply index follows a changed reply target; an old empty target has no entry to remove.
    if (oldReply != r.replyKey) {
        _repliers.remove(oldReply, r.key);
        if (!r.replyKey.isEmpty())
            _repliers.insert(r.replyKey, r.key);
    }
    emitRow(row);
    // Rows quoting this message pick up its new content.
    refreshRepliesTo({r.key});
}

void ChatHistoryModel::removeKeys(const QSet<QString> &keys)
{
    bool removed = false;
    // Scans backward and removes each maximal run of adjacent matching rows with one signal.
    // Setting i to first continues the scan above the run. For rows [a,b,c,d] and keys {b,c}, rows
    // 1–2 go in one removal.
    for (int i = int(_rows.size()) - 1; i >= 0; --i) {
        if (!keys.contains(_rows.at(i).key))
            continue;
        int first = i;
        while (first > 0 && keys.contains(_rows.at(first - 1).key))
            --first;
        beginRemoveRows({}, first, i);
        _rows.remove(first, i - first + 1);
        endRemoveRows();
        removed = true;
        i = first;
    }
    if (!removed)
        return;
    // Positions shifted, so the index is rebuilt, and reply texts that pointed at removed messages
    // fall back.
    reindex();
    for (int i = 0; i < _rows.size(); ++i) {
        Row &r = _rows[i];
        const QString was = r.replyText;
        fillReply(r);
        if (r.replyText != was)
            emitRow(i, {ReplyTextRole});
    }
    emit countChanged();
}

void ChatHistoryModel::setHighlightedKey(const QString &key)
{
    if (_highlighted == key)
        return;
    const QString old = std::exchange(_highlighted, key);
    // Both the old and the new highlighted rows are redrawn; a key with no row is skipped.
    for (const QString &k : {old, key}) {
        if (const int row = indexOf(k); row >= 0)
            emitRow(row, {HighlightedRole});
    }
}

void ChatHistoryModel::setSelectedKeys(const QSet<QString> &keys)
{
    const QSet<QString> old = std::exchange(_selected, keys);
    const QSet<QString> *sets[] = {&old, &_selected};
    for (const QSet<QString> *set : sets) {
        for (const QString &k : *set) {
            // Only keys in exactly one of the two sets change. A key in both sets appears in both
            // loops and is skipped each time.
            if (old.contains(k) == _selected.contains(k))
                continue;
            if (const int row = indexOf(k); row >= 0)
                emitRow(row, {SelectedRole});
        }
    }
}

void ChatHistoryModel::refreshBurn(const QString &key)
{
    const int row = indexOf(key);
    if (row < 0)
        return;
    Row &r = _rows[row];
    // Recomputed from the current set and clock; the row is signalled only if the map differs.
    const QVariantMap burn = BurnState::instance().display(r.message, r.burnTtl, r.isMine, nowMs());
    if (burn == r.burn)
        return;
    r.burn = burn;
    emitRow(row, {BurnRole});
}

bool ChatHistoryModel::refreshBurnCountdowns()
{
    const qint64 now = nowMs();
    bool running = false;
    for (int i = 0; i < _rows.size(); ++i) {
        Row &r = _rows[i];
        if (r.burnTtl < 1)
            continue;
        // Rows without burn_expire_at have no ticking countdown.
        const std::optional<qint64> e = BurnState::expireAt(r.message);
        if (!e)
            continue;
        // True when some expiry is still in the future, whether or not this tick changed the
        // label.
        running = running || *e > now;
        const QVariantMap burn = BurnState::instance().display(r.message, r.burnTtl, r.isMine, now);
        if (burn != r.burn) {
            r.burn = burn;
            emitRow(i, {BurnRole});
        }
    }
    return running;
}

// The same test as refreshBurnCountdowns without updating any row.
bool ChatHistoryModel::hasRunningCountdown() const
{
    const qint64 now = nowMs();
    for (const Row &r : _rows) {
        if (r.burnTtl < 1)
            continue;
        if (const std::optional<qint64> e = BurnState::expireAt(r.message); e && *e > now)
            return true;
    }
    return false;
}
