/*
 * Presents conversations to QML as a list model. apply takes a fresh list, drops deleted entries,
 * tags each with pinned and muted flags from the callbacks and stable-sorts it. It then turns the
 * current rows into that list through removals, moves, inserts and dataChanged on single rows, so
 * views receive fine-grained changes instead of a reset. data serves each role from the stored
 * row. The time label is computed on each read from the injected clock, and the badge helpers turn
 * the unread count into a kind and a text.
 */
#include "ConversationListModel.h"

#include "gen_l10n/L10n.h"

#include <algorithm>

// A message 30 hours old gives 1 and "Yesterday"; 3 days gives a weekday name; 10 days gives
// month/day without zero padding, such as 3/7. Times less than a day ahead also give 0 and show
// HH:mm. Times further ahead give a negative count and fall through to the weekday.
QString conversationTimeLabel(qint64 timeMs, const QDateTime &now)
{
    const QDateTime time = QDateTime::fromMSecsSinceEpoch(timeMs);
    // Whole 24-hour periods, truncated toward zero.
    const qint64 days = (now.toMSecsSinceEpoch() - timeMs) / 86400000;
    const auto &tr = L10n::instance().tr();
    if (days == 0)
        return time.toString(QStringLiteral("HH:mm"));
    if (days == 1)
        return tr.yesterday();
    if (days >= 7)
        return QStringLiteral("%1/%2").arg(time.date().month()).arg(time.date().day());
    // Qt numbers weekdays from 1 for Monday to 7 for Sunday, so the default case is Sunday.
    switch (time.date().dayOfWeek()) {
    case 1:
        return tr.mon();
    case 2:
        return tr.tue();
    case 3:
        return tr.wed();
    case 4:
        return tr.thu();
    case 5:
        return tr.fri();
    case 6:
        return tr.sat();
    default:
        return tr.sun();
    }
}

// The clock defaults to the current local time; setClock replaces it so that labels can be tested
// against a fixed now.
ConversationListModel::ConversationListModel(QObject *parent)
    : QAbstractListModel(parent), _clock([] { return QDateTime::currentDateTime(); })
{ }

int ConversationListModel::rowCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : int(_rows.size());
}

QString ConversationListModel::shownName(const Conversation &c)
{
    return c.displayName.isEmpty() ? c.chatId : c.displayName;
}

// An unread count of -1 shows a dot (1), a count of 1 or more shows a pill (2), and anything else
// shows nothing (0).
int ConversationListModel::badgeKind(qint64 unreadCount)
{
    if (unreadCount == -1)
        return 1;
    return unreadCount >= 1 ? 2 : 0;
}

// The pill text for 5 is "5" and for 150 is "99+"; counts below 1 give an empty string.
QString ConversationListModel::badgeText(qint64 unreadCount)
{
    if (unreadCount < 1)
        return {};
    return unreadCount >= 100 ? QStringLiteral("99+") : QString::number(unreadCount);
}

QVariant ConversationListModel::data(const QModelIndex &index, int role) const
{
    if (!index.isValid() || index.row() >= _rows.size())
        return {};
    const Row &row = _rows.at(index.row());
    const Conversation &c = row.conversation;
    switch (role) {
    case ChatIdRole:
        return c.chatId;
    case ConversationTypeRole:
        return c.conversationType;
    case IsGroupRole:
        return c.isGroup();
    case Qt::DisplayRole:
    case NameRole:
        return shownName(c);
    case AvatarUrlRole:
        return c.displayAvatar;
    case LastMessageRole:
        return c.lastMessageOrEmpty();
    case LastMessageTimeRole:
        return c.lastMessageTime;
    // The label is computed against the clock on every read, so it advances only when the row is
    // read again; a time of 0 or less shows no label.
    case TimeLabelRole:
        return c.lastMessageTime > 0 ? conversationTimeLabel(c.lastMessageTime, _clock())
                                     : QString();
    case UnreadCountRole:
        return c.unreadCount;
    case BadgeKindRole:
        return badgeKind(c.unreadCount);
    case BadgeTextRole:
        return badgeText(c.unreadCount);
    case PinnedRole:
        return row.pinned;
    case MutedRole:
        return row.muted;
    default:
        return {};
    }
}

QHash<int, QByteArray> ConversationListModel::roleNames() const
{
    return {
        {ChatIdRole, "chatId"},
        {ConversationTypeRole, "conversationType"},
        {IsGroupRole, "isGroup"},
        {NameRole, "name"},
        {AvatarUrlRole, "avatarUrl"},
        {LastMessageRole, "lastMessage"},
        {LastMessageTimeRole, "lastMessageTime"},
        {TimeLabelRole, "timeLabel"},
        {UnreadCountRole, "unreadCount"},
        {BadgeKindRole, "badgeKind"},
        {BadgeTextRole, "badgeText"},
        {PinnedRole, "pinned"},
        {MutedRole, "muted"},
    };
}

// Pinned rows sort before unpinned ones, then the higher updateTime comes first. Rows equal in
// both compare false both ways, so stable_sort keeps the caller's order for them.
bool ConversationListModel::lessThan(const Row &a, const Row &b)
{
    if (a.pinned != b.pinned)
        return a.pinned;
    return a.conversation.updateTime > b.conversation.updateTime;
}

namespace {

// A row's identity for diffing is its chat id and conversation type together; differences in any
// other field count as a change of content.
bool sameEntry(const ConversationListModel::Row &a, const ConversationListModel::Row &b)
{
    return a.conversation.chatId == b.conversation.chatId
        && a.conversation.conversationType == b.conversation.conversationType;
}

} // namespace

void ConversationListModel::apply(const QList<Conversation> &conversations,
    const std::function<bool(const QString &)> &isPinned,
    const std::function<bool(const QString &)> &isMuted)
{
    QList<Row> target;
    target.reserve(conversations.size());
    for (const Conversation &c : conversations) {
        // Any non-zero isDeleted hides the conversation.
        if (c.isDeleted != 0)
            continue;
        target.append(Row {c, isPinned(c.chatId), isMuted(c.chatId)});
    }
    std::stable_sort(target.begin(), target.end(), &ConversationListModel::lessThan);

    const int before = int(_rows.size());
    // When either side is empty there is nothing to match: the old rows go in one removal and the
    // new ones arrive in one insert.
    if (_rows.isEmpty() || target.isEmpty()) {
        if (!_rows.isEmpty()) {
            beginRemoveRows({}, 0, int(_rows.size()) - 1);
            _rows.clear();
            endRemoveRows();
        }
        if (!target.isEmpty()) {
            beginInsertRows({}, 0, int(target.size()) - 1);
            _rows = std::move(target);
            endInsertRows();
        }
        if (before != _rows.size())
            emit countChanged();
        return;
    }

    // Rows that are gone, from the end so that the indices stay valid.
    QHash<QString, int> wanted;
    // wanted counts target rows per type-and-chat-id key, with the two parts joined by a newline.
    // Duplicates are therefore matched by number: if two old rows share the key of one target row,
    // only one of them is kept.
    wanted.reserve(target.size());
    for (const Row &r : target)
        wanted[r.conversation.conversationType + QLatin1Char('\n') + r.conversation.chatId] += 1;
    // Going from the end, each old row that still has a count consumes one and stays. A row
    // without a count is grouped with the unwanted rows just before it into one removal. For old
    // rows A X Y B and target A B: B stays, then Y and X go as rows 1 to 2, and the loop resumes
    // at A.
    for (int i = int(_rows.size()) - 1; i >= 0; --i) {
        const Conversation &c = _rows.at(i).conversation;
        auto it = wanted.find(c.conversationType + QLatin1Char('\n') + c.chatId);
        if (it != wanted.end() && it.value() > 0) {
            --it.value();
            continue;
        }
        int first = i;
        while (first > 0) {
            const Conversation &p = _rows.at(first - 1).conversation;
            auto pit = wanted.find(p.conversationType + QLatin1Char('\n') + p.chatId);
            if (pit != wanted.end() && pit.value() > 0)
                break;
            --first;
        }
        beginRemoveRows({}, first, i);
        _rows.remove(first, i - first + 1);
        endRemoveRows();
        i = first;
    }

    // Walk the target order: move rows that are found later, insert new ones,
    // and report changed contents.
    for (int i = 0; i < target.size(); ++i) {
        // After step i, rows 0 to i match target rows 0 to i in both identity and content. A
        // matching row already in place is only refreshed; one found later is moved up to i; a
        // missing one is inserted at i.
        const Row &want = target.at(i);
        if (i < _rows.size() && sameEntry(_rows.at(i), want)) {
            // Rows compare as a whole, pinned and muted included, so a change of flag alone still
            // emits dataChanged.
            if (!(_rows.at(i) == want)) {
                _rows[i] = want;
                emit dataChanged(index(i), index(i));
            }
            continue;
        }
        int found = -1;
        for (int j = i + 1; j < _rows.size(); ++j) {
            if (sameEntry(_rows.at(j), want)) {
                found = j;
                break;
            }
        }
        if (found >= 0) {
            // When moving up, the destination i is the row the moved row will stand before; Qt
            // accepts this because found is greater than i.
            beginMoveRows({}, found, found, {}, i);
            _rows.move(found, i);
            endMoveRows();
            if (!(_rows.at(i) == want)) {
                _rows[i] = want;
                emit dataChanged(index(i), index(i));
            }
        } else {
            beginInsertRows({}, i, i);
            _rows.insert(i, want);
            endInsertRows();
        }
    }
    // Any rows still left beyond the target length are cut off in one removal.
    if (_rows.size() > target.size()) {
        beginRemoveRows({}, int(target.size()), int(_rows.size()) - 1);
        _rows.resize(target.size());
        endRemoveRows();
    }
    // countChanged fires only when the length differs from what it was before the call.
    if (before != _rows.size())
        emit countChanged();
}
