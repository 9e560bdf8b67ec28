#pragma once

#include "common/Json.h"
#include "models/Conversation.h"
#include "ui/ListDiff.h"

#include <QAbstractListModel>
#include <QtQml/qqmlregistration.h>
#include <QDateTime>
#include <QHash>
#include <QList>

#include <functional>
#include <optional>
#include <vector>

// The label of a row's time: HH:mm within 24 hours, "Yesterday" for one whole
// day, the month and day from seven days on, else the short weekday.
QString conversationTimeLabel(qint64 timeMs, const QDateTime &now);

// Reads the core's list of conversations (a JSON array, else RecordError).
// An entry whose fields equal those of a record in `previous` with the same
// chat id gives a copy of that record, which shares its texts; every other
// entry is read with Conversation::fromJson. The result is always the one
// Conversation::fromJson would give, and a bad entry fails the whole list.
QList<Conversation> readConversations(const Json &data, const QList<Conversation> &previous = {});

// The shown conversations: not deleted, pinned first, then newest update
// first (stable over the core's order). Reloads are applied in place: rows
// that are gone are removed, the fewest rows are moved (those outside the
// longest run that kept its order), new rows are inserted, and rows whose shown
// fields changed get dataChanged. There is never a reset.
class ConversationListModel : public QAbstractListModel
{
    Q_OBJECT
    QML_ANONYMOUS
    Q_PROPERTY(int count READ count NOTIFY countChanged)
public:
    enum Role {
        ChatIdRole = Qt::UserRole + 1,
        ConversationTypeRole,
        IsGroupRole,
        NameRole,
        AvatarUrlRole,
        LastMessageRole,
        LastMessageTimeRole,
        TimeLabelRole,
        UnreadCountRole,
        BadgeKindRole, // 0 nothing, 1 dot, 2 pill
        BadgeTextRole,
        PinnedRole,
        MutedRole,
    };
    Q_ENUM(Role)

    // The fields of a conversation that a row shows or sorts by.
    struct Shown
    {
        QString chatId;
        QString conversationType;
        QString displayName;
        QString displayAvatar;
        QString lastMessage; // "" when the conversation has none
        qint64 unreadCount = 0;
        qint64 updateTime = 0;
        qint64 lastMessageTime = 0;

        Shown() = default;
        explicit Shown(const Conversation &c);
        bool isGroup() const { return conversationType == QLatin1String("G"); }
        const QString &lastMessageOrEmpty() const { return lastMessage; }
        bool operator==(const Shown &) const = default;
    };
    struct Row
    {
        Shown conversation;
        bool pinned = false;
        bool muted = false;
        bool operator==(const Row &) const = default;
    };

    explicit ConversationListModel(QObject *parent = nullptr);

    int rowCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;
    int count() const { return int(_rows.size()); }
    const QList<Row> &rows() const { return _rows; }

    // A row's place in the shown order: pinned first, then newest update, then
    // the index in the core's list.
    struct SortKey
    {
        qint64 updateTime;
        int source;
        bool pinned;
        bool muted;
    };
    // The work of an apply that needs only the rows it starts from, so that
    // any thread can do it: the shown order, the pairing of old rows with new
    // and its moves, and which kept rows already hold their new fields.
    struct Plan
    {
        quint64 revision = 0; // of the rows it was made from
        std::vector<SortKey> target;
        ListDiff::Pairing pairing;
        std::vector<char> unchanged; // per new row: its old row shows it as it is
    };

    // Filters and sorts the conversations and updates the rows in place.
    void apply(const QList<Conversation> &conversations,
        const std::function<bool(const QString &)> &isPinned,
        const std::function<bool(const QString &)> &isMuted);
    // Plans an apply of the conversations to `rows`, the model's rows at `revision`.
    static Plan plan(const QList<Row> &rows, quint64 revision,
        const QList<Conversation> &conversations,
        const std::function<bool(const QString &)> &isPinned,
        const std::function<bool(const QString &)> &isMuted);
    // Applies a plan made for these conversations; false, with nothing
    // changed, when the rows changed since the plan was made from them.
    bool apply(const QList<Conversation> &conversations, const Plan &plan);
    // One chat's conversation changed: its row takes the record's fields and moves to its
    // place, comes or goes (a null or deleted record). Rows of equal pinned flag and update
    // time keep the core's order, newest update first and then by chat id.
    // `shownTime`, the update time its row shows when known, finds the row without a scan.
    void applyOne(const QString &chatId, const Conversation *c, bool pinned, bool muted,
        std::optional<qint64> shownTime = std::nullopt);
    // Counts the changes to the rows; a plan made from rows() holds while it is the same.
    quint64 revision() const { return _revision; }


    static bool lessThan(const Row &a, const Row &b);
    // The shown name: the display name, else the chat id.
    static QString shownName(const Conversation &c);
    static QString shownName(const Shown &c);
    static int badgeKind(qint64 unreadCount);
    static QString badgeText(qint64 unreadCount);

signals:
    void countChanged();

private:
    // The in-place update begins and ends the row changes.
    template<typename M, typename R, typename MakeRow, typename UpdateRow>
    friend void ListDiff::apply(M &, QList<R> &, const ListDiff::Pairing &, MakeRow, UpdateRow);

    QList<Row> _rows;
    quint64 _revision = 0;
};

Q_DECLARE_TYPEINFO(ConversationListModel::Row, Q_RELOCATABLE_TYPE);
