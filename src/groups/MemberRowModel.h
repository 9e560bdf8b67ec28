#pragma once

#include "models/GroupMemberSimpleInfo.h"

#include <QAbstractListModel>
#include <QList>
#include <QSet>
#include <QStringList>
#include <QtQml/qqmlregistration.h>

#include <functional>

// The rows of a member screen: the members the filter lets through, in the
// order loaded, with the selection (kept in the order it was made, and over
// filter changes) and the one member whose change is in flight.
class MemberRowModel : public QAbstractListModel
{
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("owned by a screen state")
    Q_PROPERTY(int count READ count NOTIFY countChanged)
public:
    enum Role {
        UserIdRole = Qt::UserRole + 1,
        DisplayNameRole,
        AvatarUrlRole,
        RoleRole,
        InitialRole,
        SelectedRole,
        SelectableRole,
        BusyRole,
    };

    using Selectable = std::function<bool(const GroupMemberSimpleInfo &)>;

    explicit MemberRowModel(QObject *parent = nullptr);

    int rowCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;
    int count() const { return int(_shown.size()); }

    void setSelectable(Selectable rule) { _selectable = std::move(rule); }
    // Replaces the members; the filter is not applied again (all are shown).
    void setMembers(const QList<GroupMemberSimpleInfo> &members);
    const QList<GroupMemberSimpleInfo> &members() const { return _all; }
    const QList<GroupMemberSimpleInfo> &shown() const { return _shown; }
    // Shows the members whose display name holds the query, case ignored; an
    // empty query shows all.
    void filter(const QString &query);

    const QStringList &selection() const { return _selection; }
    bool isSelected(const QString &userId) const { return _selection.contains(userId); }
    void setSelected(const QString &userId, bool selected);
    void clearSelection();
    // Selectable members among those shown.
    QStringList shownSelectable() const;
    bool isSelectable(const GroupMemberSimpleInfo &m) const { return !_selectable || _selectable(m); }

    void setBusy(const QString &userId);
    const QString &busy() const { return _busy; }

signals:
    void countChanged();
    void selectionChanged();

private:
    void rowChanged(const QString &userId);

    QList<GroupMemberSimpleInfo> _all;
    QList<GroupMemberSimpleInfo> _shown;
    QStringList _selection;
    QString _busy;
    Selectable _selectable;
};
