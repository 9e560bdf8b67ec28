#pragma once

#include "models/Conversation.h"

#include <QAbstractListModel>
#include <QDateTime>
#include <QHash>
#include <QList>

#include <functional>

// The label of a row's time: HH:mm within 24 hours, "Yesterday" for one whole
// day, the month and day from seven days on, else the short weekday.
QString conversationTimeLabel(qint64 timeMs, const QDateTime &now);

// The shown conversations: not deleted, pinned first, then newest update
// first (stable over the core's order). Reloads are applied in place as moves,
// inserts, removals and changes of single rows.
class ConversationListModel : public QAbstractListModel
{
    Q_OBJECT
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

    struct Row
    {
        Conversation conversation;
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

    // Filters and sorts the conversations and updates the rows in place.
    void apply(const QList<Conversation> &conversations,
        const std::function<bool(const QString &)> &isPinned,
        const std::function<bool(const QString &)> &isMuted);

    // The clock of the time labels (tests).
    void setClock(std::function<QDateTime()> clock) { _clock = std::move(clock); }

    static bool lessThan(const Row &a, const Row &b);
    // The shown name: the display name, else the chat id.
    static QString shownName(const Conversation &c);
    static int badgeKind(qint64 unreadCount);
    static QString badgeText(qint64 unreadCount);

signals:
    void countChanged();

private:
    QList<Row> _rows;
    std::function<QDateTime()> _clock;
};
