/*
 * Presents group members as a flat QML list with a search filter, a selection by user id and one
 * busy row. _all keeps every member and _shown the filtered ones. The selection and the busy id
 * are kept apart from both, so they survive filtering, and only rows currently shown are told of
 * their change.
 */
#include "groups/MemberRowModel.h"

#include "models/ShownName.h"

MemberRowModel::MemberRowModel(QObject *parent) : QAbstractListModel(parent) { }

int MemberRowModel::rowCount(const QModelIndex &parent) const
{
    // A flat list: no row has children.
    return parent.isValid() ? 0 : int(_shown.size());
}

QVariant MemberRowModel::data(const QModelIndex &index, int role) const
{
    if (!index.isValid() || index.row() >= _shown.size())
        return {};
    const GroupMemberSimpleInfo &m = _shown.at(index.row());
    switch (role) {
    case UserIdRole:
        return m.userId;
    case DisplayNameRole:
        return m.displayName();
    case AvatarUrlRole:
        return m.avatarUrl;
    case RoleRole:
        return m.role;
    case InitialRole: {
        const QString name = withoutDirectionControls(m.displayName());
        // Two code units are taken when the name starts with a surrogate pair, so an emoji initial
        // is not split.
        return name.isEmpty() ? QString() : name.left(name.at(0).isHighSurrogate() ? 2 : 1);
    }
    case SelectedRole:
        return isSelected(m.userId);
    case SelectableRole:
        return isSelectable(m);
    case BusyRole:
        // At most one row is busy; an empty id means none.
        return !_busy.isEmpty() && _busy == m.userId;
    }
    return {};
}

QHash<int, QByteArray> MemberRowModel::roleNames() const
{
    return {{UserIdRole, "userId"}, {DisplayNameRole, "displayName"}, {AvatarUrlRole, "avatarUrl"},
        {RoleRole, "memberRole"}, {InitialRole, "initial"}, {SelectedRole, "selected"},
        {SelectableRole, "selectable"}, {BusyRole, "busy"}};
}

void MemberRowModel::setMembers(const QList<GroupMemberSimpleInfo> &members)
{
    beginResetModel();
    _all = members;
    // A new list shows in full: any earlier filter is dropped.
    _shown = members;
    endResetModel();
    emit countChanged();
}

void MemberRowModel::filter(const QString &query)
{
    beginResetModel();
    _shown.clear();
    const QString needle = query.toLower();
    for (const GroupMemberSimpleInfo &m : _all)
        if (needle.isEmpty() || m.displayName().toLower().contains(needle))
            _shown.append(m);
    endResetModel();
    emit countChanged();
}

void MemberRowModel::setSelected(const QString &userId, bool selected)
{
    // Returns early when nothing changes, so the selection holds no duplicates and no signal
    // fires.
    if (selected == isSelected(userId))
        return;
    if (selected)
        _selection.append(userId);
    else
        _selection.removeAll(userId);
    rowChanged(userId);
    emit selectionChanged();
}

void MemberRowModel::clearSelection()
{
    if (_selection.isEmpty())
        return;
    const QStringList was = std::exchange(_selection, {});
    for (const QString &id : was)
        rowChanged(id);
    emit selectionChanged();
}

QStringList MemberRowModel::shownSelectable() const
{
    QStringList out;
    // Only rows passing the current filter are listed, and only the selectable ones.
    for (const GroupMemberSimpleInfo &m : _shown)
        if (isSelectable(m))
            out.append(m.userId);
    return out;
}

void MemberRowModel::setBusy(const QString &userId)
{
    // Both the old and the new busy row are refreshed; an empty userId clears the busy mark.
    const QString was = std::exchange(_busy, userId);
    rowChanged(was);
    rowChanged(userId);
}

void MemberRowModel::rowChanged(const QString &userId)
{
    if (userId.isEmpty())
        return;
    // Hidden rows are skipped; they show the current state when a reset brings them back.
    for (int i = 0; i < _shown.size(); ++i)
        if (_shown.at(i).userId == userId) {
            const QModelIndex at = index(i);
            emit dataChanged(at, at, {SelectedRole, BusyRole});
        }
}
