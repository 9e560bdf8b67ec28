/*
 * Holds the shown conversation list as a Qt list model and brings it up to date from the core's
 * records. readConversations parses the core's JSON and copies a previous record whenever an entry
 * would read exactly as it did, so unchanged texts stay shared. plan, which takes the rows as a
 * parameter, sorts the live records into the shown order (pinned first, newest update first) and
 * pairs them with those rows through ListDiff. apply carries a plan out only if the model's
 * revision and row count still match the ones it was made from. applyOne inserts, moves or removes
 * one chat's row in place, and every change bumps the revision so that older plans are refused.
 */
#include "chatlist/ConversationListModel.h"
#include "common/Clock.h"
#include "common/TimeFormat.h"

#include "common/RecordError.h"
#include "gen_l10n/L10n.h"
#include "models/RecordReuse.h"
#include "models/ShownName.h"

#include <algorithm>
#include <cstring>
#include <limits>
#include <string_view>
#include <vector>

QString conversationTimeLabel(qint64 timeMs, const QDateTime &now)
{
    const QDateTime time = QDateTime::fromMSecsSinceEpoch(timeMs);
    // Whole 24-hour periods, truncated toward zero.
    const qint64 days = (now.toMSecsSinceEpoch() - timeMs) / 86400000;
    const auto &tr = L10n::instance().tr();
    if (days == 0)
        return TimeFormat::clock(time);
    if (days == 1)
        return tr.yesterday();
    if (days >= 7)
        return TimeFormat::monthDay(time);
    // Qt numbers weekdays 1 (Monday) to 7 (Sunday); days reaching here is 2 to 6, or negative for
    // a time after now.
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
    // Sunday, and any value outside 1 to 6.
    default:
        return tr.sun();
    }
}

ConversationListModel::ConversationListModel(QObject *parent)
    : QAbstractListModel(parent)
{
    // "Yesterday" and the weekdays are worded here, in the language of the moment.
    connect(&L10n::instance(), &L10n::languageChanged, this, [this] {
        // Only the time labels depend on the language; the guard avoids an index range ending at
        // -1 on an empty model.
        if (!_rows.isEmpty())
            emit dataChanged(index(0), index(int(_rows.size()) - 1), {TimeLabelRole});
    });
}

int ConversationListModel::rowCount(const QModelIndex &parent) const
{
    // A flat list: no index has child rows.
    return parent.isValid() ? 0 : int(_rows.size());
}

// lastMessage is stored already resolved, empty when the record has none.
ConversationListModel::Shown::Shown(const Conversation &c)
    : chatId(c.chatId),
      conversationType(c.conversationType),
      displayName(c.displayName),
      displayAvatar(c.displayAvatar),
      lastMessage(c.lastMessageOrEmpty()),
      unreadCount(c.unreadCount),
      updateTime(c.updateTime),
      lastMessageTime(c.lastMessageTime)
{ }

QString ConversationListModel::shownName(const Conversation &c)
{
    // A chat without a display name shows its chat id.
    return c.displayName.isEmpty() ? c.chatId : ::shownName(c.displayName);
}

QString ConversationListModel::shownName(const Shown &c)
{
    return c.displayName.isEmpty() ? c.chatId : ::shownName(c.displayName);
}

int ConversationListModel::badgeKind(qint64 unreadCount)
{
    // -1 is its own kind (1), any positive count is kind 2, and zero or another negative shows no
    // badge (0).
    if (unreadCount == -1)
        return 1;
    return unreadCount >= 1 ? 2 : 0;
}

QString ConversationListModel::badgeText(qint64 unreadCount)
{
    if (unreadCount < 1)
        return {};
    // Example: 7 shows "7", 99 shows "99", and 100 or more shows "99+".
    return unreadCount >= 100 ? QStringLiteral("99+") : QString::number(unreadCount);
}

QVariant ConversationListModel::data(const QModelIndex &index, int role) const
{
    if (!index.isValid() || index.row() >= _rows.size())
        return {};
    const Row &row = _rows.at(index.row());
    const Shown &c = row.conversation;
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
    case TimeLabelRole:
        // Computed on each call against Clock::now, so the label follows both the clock and the
        // current language; no time (0 or less) gives an empty label.
        return c.lastMessageTime > 0 ? conversationTimeLabel(c.lastMessageTime, Clock::now())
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
    // Qt::DisplayRole has no name here; data() answers it the same way as NameRole.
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

namespace {

// A text field read with JsonRead::textForm: absent or null is a null text, a
// string is its text; other kinds are left to the full reader.
bool sameTextForm(const Json &v, const QString &s)
{
    // A non-null record text never matches a JSON null, and no JSON string matches a null text, so
    // null and empty stay distinct.
    if (v.is_null())
        return s.isNull();
    return v.is_string() && !s.isNull() && RecordReuse::sameText(s, v.get_ref<const std::string &>());
}

// An integer as JsonRead::integerOf reads it; false where that would throw.
bool integerValue(const Json &v, qint64 &out)
{
    // Unsigned values above qint64's maximum are refused rather than wrapped; floats, strings and
    // other kinds are refused too.
    if (v.is_number_unsigned()) {
        const auto u = v.get<std::uint64_t>();
        if (u > static_cast<std::uint64_t>(std::numeric_limits<qint64>::max()))
            return false;
        out = static_cast<qint64>(u);
        return true;
    }
    if (!v.is_number_integer())
        return false;
    out = v.get<qint64>();
    return true;
}

bool sameInteger(const Json &v, qint64 value)
{
    // A JSON null, which also stands for an absent key, counts as 0: a missing unread_count
    // matches a record whose count is 0.
    qint64 n = 0;
    return v.is_null() ? value == 0 : integerValue(v, n) && n == value;
}

enum Field {
    ChatId,
    ConversationType,
    DisplayName,
    DisplayAvatar,
    SenderId,
    SendStatus,
    LastMessage,
    LastMessageId,
    UnreadCount,
    IsDeleted,
    UpdateTime,
    LastMessageTime,
    FieldCount
};

// Kept in the order of Field: fieldOf returns an index into this table as the Field, and
// sameRecord uses it as a bit number, so FieldCount must stay below 32.
constexpr std::string_view fieldNames[FieldCount] = {"chat_id", "conversation_type", "display_name",
    "display_avatar", "sender_id", "send_status", "last_message", "last_message_id", "unread_count",
    "is_deleted", "update_time", "last_message_time"};

int fieldOf(const std::string &key)
{
    for (int f = 0; f < FieldCount; ++f) {
        const std::string_view name = fieldNames[f];
        // The size test comes first, so key[0] is read only when key is as long as a name, which
        // is never empty; the first-character test skips most full comparisons.
        if (name.size() == key.size() && name[0] == key[0] && name == key)
            return f;
    }
    return -1;
}

// Whether one field of the JSON entry reads as the record's; v is null for an
// absent key.
bool sameField(int field, const Json &v, const Conversation &c)
{
    switch (field) {
    case ChatId:
        return sameTextForm(v, c.chatId);
    case ConversationType:
        return sameTextForm(v, c.conversationType);
    case DisplayName:
        return sameTextForm(v, c.displayName);
    case DisplayAvatar:
        return sameTextForm(v, c.displayAvatar);
    case SenderId:
        return sameTextForm(v, c.senderId);
    case SendStatus:
        return sameTextForm(v, c.sendStatus);
    case LastMessage:
        // Unlike the other texts, this field is optional: null means absent, and a present but
        // null text matches no string.
        if (v.is_null())
            return !c.lastMessage.has_value();
        return v.is_string() && c.lastMessage.has_value() && !c.lastMessage->isNull()
            && RecordReuse::sameText(*c.lastMessage, v.get_ref<const std::string &>());
    case LastMessageId: {
        if (v.is_null())
            return !c.lastMessageId.has_value();
        // A present id must arrive as an integer that fits in qint64.
        qint64 n = 0;
        return c.lastMessageId.has_value() && integerValue(v, n) && n == *c.lastMessageId;
    }
    case UnreadCount:
        return sameInteger(v, c.unreadCount);
    case IsDeleted:
        return sameInteger(v, c.isDeleted);
    case UpdateTime:
        return sameInteger(v, c.updateTime);
    case LastMessageTime:
        return sameInteger(v, c.lastMessageTime);
    default:
        return false;
    }
}

// Whether Conversation::fromJson(item) would give exactly c (null texts
// included). One pass over the entry's members; the first of a repeated key
// counts, as in JsonRead::find.
bool sameRecord(const Json &item, const Conversation &c)
{
    if (!item.is_object())
        return false;
    // seen holds one bit per Field; a key met again is skipped, so only its first value is
    // compared.
    unsigned seen = 0;
    for (auto it = item.begin(); it != item.end(); ++it) {
        const int f = fieldOf(it.key());
        if (f < 0 || (seen & (1u << f)))
            continue;
        seen |= 1u << f;
        if (!sameField(f, it.value(), c))
            return false;
    }
    // A default Json is null, so every field the entry lacks must read as absent or zero in the
    // record.
    static const Json absent;
    for (int f = 0; f < FieldCount; ++f) {
        if (!(seen & (1u << f)) && !sameField(f, absent, c))
            return false;
    }
    return true;
}

// Few distinct values repeat over the whole list (the type, the send status):
// rows share one copy of each.
void shareText(QString &text, QList<QString> &seen)
{
    // Assigning the found copy makes this text share its storage; at most 8 distinct values are
    // remembered, and later new ones keep their own copy.
    for (const QString &s : std::as_const(seen)) {
        if (s == text) {
            text = s;
            return;
        }
    }
    if (seen.size() < 8)
        seen.append(text);
}

} // namespace

QList<Conversation> readConversations(const Json &data, const QList<Conversation> &previous)
{
    // A non-array answer throws, and nothing is returned.
    if (!data.is_array())
        throw RecordError("conversations are not a list");
    QList<Conversation> out;
    out.reserve(qsizetype(data.size()));
    // The previous record of a chat id: first the one after the last found
    // (the core mostly keeps its order), then a scan onwards, and once the
    // scans have covered the list a few times, an index.
    QHash<QString, qsizetype> byId;
    // next is the index just after the last match. scanBudget is the number of scan steps allowed
    // over the whole call, 4 times the previous length (40 for 10 records).
    qsizetype next = 0;
    qsizetype scanBudget = 4 * previous.size();
    QList<QString> types, statuses;
    for (const Json &item : data) {
        const Conversation *old = nullptr;
        if (!previous.isEmpty() && item.is_object()) {
            const auto id = item.find("chat_id");
            if (id != item.end() && id->is_string()) {
                const std::string &idText = id->get_ref<const std::string &>();
                qsizetype at = -1;
                if (next < previous.size() && RecordReuse::sameText(previous.at(next).chatId, idText)) {
                    at = next;
                } else if (scanBudget > 0) {
                    // The scan starts after next and wraps round, visiting every previous record
                    // once; each step is charged to the budget, which is checked only before a
                    // scan starts, so one scan may run past it.
                    for (qsizetype k = 1; k <= previous.size() && at < 0; ++k) {
                        const qsizetype i = (next + k) % previous.size();
                        if (RecordReuse::sameText(previous.at(i).chatId, idText))
                            at = i;
                        --scanBudget;
                    }
                } else {
                    // Built once, only after the budget is spent; it is filled from the end so
                    // that, for a repeated chat id, the earliest index wins.
                    if (byId.isEmpty()) {
                        byId.reserve(previous.size());
                        for (qsizetype i = previous.size() - 1; i >= 0; --i)
                            byId.insert(previous.at(i).chatId, i);
                    }
                    at = byId.value(QString::fromStdString(idText), -1);
                }
                if (at >= 0) {
                    old = &previous.at(at);
                    // The next entry is first looked for just after this match.
                    next = at + 1;
                }
            }
        }
        // Reused only when the entry would read exactly as the old record, so the copy shares the
        // old texts and skips parsing.
        if (old && sameRecord(item, *old)) {
            out.append(*old);
            continue;
        }
        // A changed or new entry is parsed in full; anything fromJson throws leaves this function.
        Conversation c = Conversation::fromJson(item);
        shareText(c.conversationType, types);
        shareText(c.sendStatus, statuses);
        out.append(std::move(c));
    }
    return out;
}

bool ConversationListModel::lessThan(const Row &a, const Row &b)
{
    // Pinned rows first, then the newest update; ties are left unordered here.
    if (a.pinned != b.pinned)
        return a.pinned;
    return a.conversation.updateTime > b.conversation.updateTime;
}

namespace {

bool sameEntry(const ConversationListModel::Shown &a, const Conversation &b)
{
    // An old row counts as this record's entry only when both chat id and type match.
    return a.chatId == b.chatId && a.conversationType == b.conversationType;
}

using ListDiff::take;

bool take(qint64 &a, qint64 b)
{
    // Stores b and reports whether the old value differed.
    return std::exchange(a, b) != b;
}

bool take(bool &a, bool b)
{
    return std::exchange(a, b) != b;
}

// The shown fields of the row from the record; true when any changed.
bool update(ConversationListModel::Row &row, const Conversation &c, bool pinned, bool muted)
{
    ConversationListModel::Shown &s = row.conversation;
    // Only fields the model shows are taken; a change of sender id, send status or deletion alone
    // reports nothing.
    bool changed = take(s.chatId, c.chatId);
    changed |= take(s.conversationType, c.conversationType);
    changed |= take(s.displayName, c.displayName);
    changed |= take(s.displayAvatar, c.displayAvatar);
    // An absent last message shows as an empty text.
    if (c.lastMessage)
        changed |= take(s.lastMessage, *c.lastMessage);
    else
        changed |= take(s.lastMessage, QString());
    changed |= take(s.unreadCount, c.unreadCount);
    changed |= take(s.updateTime, c.updateTime);
    changed |= take(s.lastMessageTime, c.lastMessageTime);
    changed |= take(row.pinned, pinned);
    changed |= take(row.muted, muted);
    return changed;
}

// Whether update() would leave the row as it is: every text the same shared
// one, every number and flag equal.
bool holdsAlready(const ConversationListModel::Row &row, const Conversation &c, bool pinned, bool muted)
{
    const ConversationListModel::Shown &s = row.conversation;
    // isSharedWith asks for the same storage, not just equal text: an equal text in new storage is
    // still taken by update, so the row lets go of the old list's copy.
    const bool lastMessage = c.lastMessage ? s.lastMessage.isSharedWith(*c.lastMessage)
                                           : s.lastMessage.isSharedWith(QString());
    return lastMessage && s.chatId.isSharedWith(c.chatId)
        && s.conversationType.isSharedWith(c.conversationType)
        && s.displayName.isSharedWith(c.displayName)
        && s.displayAvatar.isSharedWith(c.displayAvatar) && s.unreadCount == c.unreadCount
        && s.updateTime == c.updateTime && s.lastMessageTime == c.lastMessageTime
        && row.pinned == pinned && row.muted == muted;
}

} // namespace

ConversationListModel::Plan ConversationListModel::plan(const QList<Row> &rows, quint64 revision,
    const QList<Conversation> &conversations, const std::function<bool(const QString &)> &isPinned,
    const std::function<bool(const QString &)> &isMuted)
{
    Plan plan;
    plan.revision = revision;
    // The target order, sorted on small keys; the index in the core's list
    // breaks ties, which keeps equal rows in the core's order.
    std::vector<SortKey> &target = plan.target;
    target.reserve(size_t(conversations.size()));
    for (int i = 0; i < conversations.size(); ++i) {
        const Conversation &c = conversations.at(i);
        // Deleted records get no row.
        if (c.isDeleted != 0)
            continue;
        // source is the record's index in conversations and breaks ties. Example: A pinned at time
        // 5, then B and C unpinned at time 9 with indexes 0 and 1, sort as A, B, C.
        target.push_back(SortKey {c.updateTime, i, isPinned(c.chatId), isMuted(c.chatId)});
    }
    std::sort(target.begin(), target.end(), [](const SortKey &a, const SortKey &b) {
        if (a.pinned != b.pinned)
            return a.pinned;
        if (a.updateTime != b.updateTime)
            return a.updateTime > b.updateTime;
        return a.source < b.source;
    });
    const int n = int(target.size());

    // Every target row is paired with an unused old row of the same chat.
    const auto wanted
        = [&](int t) -> const Conversation & { return conversations.at(target[size_t(t)].source); };
    // Old rows are matched to target rows with chat ids as keys and sameEntry accepting a match;
    // pairing.from[t] is target t's old row, below zero when there is none.
    plan.pairing = ListDiff::pair(
        int(rows.size()), n, wanted,
        [&](int j, const Conversation &want) { return sameEntry(rows.at(j).conversation, want); },
        [](const Conversation &want) -> const QString & { return want.chatId; },
        [&](int j) -> const QString & { return rows.at(j).conversation.chatId; });
    ListDiff::planMoves(plan.pairing);
    // A flag is set only for paired rows whose update would change nothing; apply then skips
    // update for them.
    plan.unchanged.assign(size_t(n), 0);
    for (int t = 0; t < n; ++t) {
        const int j = plan.pairing.from[size_t(t)];
        const SortKey &key = target[size_t(t)];
        if (j >= 0)
            plan.unchanged[size_t(t)]
                = holdsAlready(rows.at(j), conversations.at(key.source), key.pinned, key.muted);
    }
    return plan;
}

void ConversationListModel::apply(const QList<Conversation> &conversations,
    const std::function<bool(const QString &)> &isPinned,
    const std::function<bool(const QString &)> &isMuted)
{
    // Planned from the current rows and revision, so the revision check in apply passes.
    apply(conversations, plan(_rows, _revision, conversations, isPinned, isMuted));
}

bool ConversationListModel::apply(const QList<Conversation> &conversations, const Plan &plan)
{
    // A plan made from other rows or an older revision is refused with false, and the model is
    // left untouched.
    if (plan.revision != _revision || plan.pairing.taken.size() != size_t(_rows.size()))
        return false;
    // Bumped before the change, so every other plan made from these rows is refused afterwards.
    ++_revision;
    const int oldCount = int(_rows.size());
    const int n = int(plan.target.size());
    // Unchanged kept rows take the new record's texts too (mostly the same
    // ones), so that the previous list's can be freed.
    ListDiff::apply(
        *this, _rows, plan.pairing,
        [&](int t) {
            const SortKey &key = plan.target[size_t(t)];
            return Row {Shown(conversations.at(key.source)), key.pinned, key.muted};
        },
        [&](Row &row, int t) {
            // Rows marked unchanged are left alone and report no change.
            if (plan.unchanged[size_t(t)])
                return false;
            const SortKey &key = plan.target[size_t(t)];
            return update(row, conversations.at(key.source), key.pinned, key.muted);
        });
    if (oldCount != n)
        emit countChanged();
    return true;
}

namespace {

// Whether a row goes before the place of (pinned, update time, chat id): pinned first, newest
// update first, then by chat id.
bool goesBefore(const ConversationListModel::Row &a, bool pinned, qint64 updateTime, const QString &chatId)
{
    if (a.pinned != pinned)
        return a.pinned;
    if (a.conversation.updateTime != updateTime)
        return a.conversation.updateTime > updateTime;
    // Equal update times are ordered by chat id.
    return a.conversation.chatId < chatId;
}

} // namespace

void ConversationListModel::applyOne(const QString &chatId, const Conversation *c, bool pinned,
    bool muted, std::optional<qint64> shownTime)
{
    int from = -1;
    // Where its row stands when it shows that time, pinned or not; else a scan.
    for (const bool wasPinned : {true, false}) {
        if (!shownTime || from >= 0)
            break;
        const auto it = std::partition_point(_rows.cbegin(), _rows.cend(), [&](const Row &r) {
            return goesBefore(r, wasPinned, *shownTime, chatId);
        });
        if (it != _rows.cend() && it->conversation.chatId == chatId)
            from = int(it - _rows.cbegin());
    }
    // Falls back to a linear search when there is no shown time or both searches missed.
    for (int i = 0; from < 0 && i < int(_rows.size()); ++i) {
        if (_rows.at(i).conversation.chatId == chatId)
            from = i;
    }
    // No record, a deleted one, or one naming another chat removes the row, when there is one.
    const bool shown = c && c->isDeleted == 0 && c->chatId == chatId;
    if (!shown) {
        if (from < 0)
            return;
        // A removal also bumps the revision, so pending plans are refused.
        ++_revision;
        beginRemoveRows({}, from, from);
        _rows.removeAt(from);
        endRemoveRows();
        emit countChanged();
        return;
    }
    ++_revision;
    // Its place among the other rows, which are in the shown order.
    const int others = int(_rows.size()) - (from >= 0 ? 1 : 0);
    const auto other = [&](int k) -> const Row & { return _rows.at(from >= 0 && k >= from ? k + 1 : k); };
    int lo = 0;
    int hi = others;
    // Binary search for the first other row that does not go before the record's new key; lo ends
    // as the row's new index.
    while (lo < hi) {
        const int mid = lo + (hi - lo) / 2;
        if (goesBefore(other(mid), pinned, c->updateTime, c->chatId))
            lo = mid + 1;
        else
            hi = mid;
    }
    const int to = lo;
    if (from < 0) {
        beginInsertRows({}, to, to);
        _rows.insert(to, Row {Shown(*c), pinned, muted});
        endInsertRows();
        emit countChanged();
        return;
    }
    if (to != from) {
        // Qt's move destination counts positions before the move, so a move down passes to + 1:
        // from 1 to 3 gives destination 4, and QList::move leaves the row at 3.
        beginMoveRows({}, from, from, {}, to > from ? to + 1 : to);
        _rows.move(from, to);
        endMoveRows();
    }
    // The revision was bumped above even when nothing changes; dataChanged goes out only when a
    // shown field or flag differs.
    if (update(_rows[to], *c, pinned, muted))
        emit dataChanged(index(to), index(to));
}
