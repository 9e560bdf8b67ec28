/*
 * Holds users as a list model for views, with per-user selection, busy and related flags kept in
 * sets keyed by user id rather than in the rows. Rows change through clear, append, removeUsers
 * and replaceAll; replaceAll keeps rows in place by pairing old and new users by id. Each of these
 * paths invalidates the id-to-row index, which is rebuilt lazily. Flag setters notify only the
 * rows that carry the affected id, and every copy of it when ids repeat. The selection also keeps
 * the order in which users were picked.
 */
#include "contacts/UserListModel.h"

#include "models/ShownName.h"

#include <utility>

namespace {

using ListDiff::take;

// The fields of the row from the new record; true when any changed.
bool refreshRow(UserSimpleInfo &row, const UserSimpleInfo &u)
{
    // |= is used rather than || so that all four fields are taken, even once an earlier one has
    // changed.
    bool changed = take(row.userId, u.userId);
    changed |= take(row.nickname, u.nickname);
    changed |= take(row.avatarUrl, u.avatarUrl);
    changed |= take(row.remark, u.remark);
    return changed;
}

} // namespace

UserListModel::UserListModel(QObject *parent) : QAbstractListModel(parent) { }

int UserListModel::rowCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : int(_users.size());
}

QVariant UserListModel::data(const QModelIndex &index, int role) const
{
    if (!index.isValid() || index.row() >= _users.size())
        return {};
    const UserSimpleInfo &u = _users.at(index.row());
    switch (role) {
    case UserIdRole:
        return u.userId;
    case NicknameRole:
        return shownName(u.nickname);
    case AvatarUrlRole:
        return u.avatarUrl;
    case RemarkRole:
        return shownName(u.remark);
    case Qt::DisplayRole:
    case DisplayNameRole:
        return u.displayName();
    // Flags are looked up by id, so they follow a user across moves, and every row with that id
    // shows the same value.
    case SelectedRole:
        return _selected.contains(u.userId);
    case BusyRole:
        return _busy.contains(u.userId);
    case RelatedRole:
        return _related.contains(u.userId);
    default:
        return {};
    }
}

QHash<int, QByteArray> UserListModel::roleNames() const
{
    return {{UserIdRole, "userId"}, {NicknameRole, "nickname"}, {AvatarUrlRole, "avatarUrl"},
        {RemarkRole, "remark"}, {DisplayNameRole, "displayName"}, {SelectedRole, "selected"},
        {BusyRole, "busy"}, {RelatedRole, "related"}};
}

const QHash<QString, int> &UserListModel::rowIndex() const
{
    if (!_rowOfValid) {
        _rowOf.clear();
        _rowOf.reserve(_users.size());
        _repeatedIds = false;
        for (int i = 0; i < _users.size(); ++i) {
            // Rows are stored one up, so the 0 that operator[] inserts for a new id marks it as
            // unseen. For ids a, b, a the index holds a→1 and b→2: the first row wins and repeated
            // ids are flagged.
            int &row = _rowOf[_users.at(i).userId];
            if (row > 0)
                _repeatedIds = true;
            else
                row = i + 1;
        }
        _rowOfValid = true;
    }
    return _rowOf;
}

void UserListModel::rowsChanged()
{
    // Every change to the rows must pass through here, or indexOf would answer from stale rows.
    _rowOfValid = false;
    _rowOf.clear();
}

int UserListModel::indexOf(const QString &userId) const
{
    // Rows are stored one up, so that 0 is "none".
    return rowIndex().value(userId, 0) - 1;
}

void UserListModel::clear()
{
    // An empty list returns early, because a removal of rows 0 to -1 would be invalid.
    if (_users.isEmpty())
        return;
    beginRemoveRows({}, 0, int(_users.size()) - 1);
    _users.clear();
    rowsChanged();
    endRemoveRows();
    emit countChanged();
}

void UserListModel::replaceAll(const QList<UserSimpleInfo> &users)
{
    const int n = int(users.size());
    const int oldCount = int(_users.size());
    // With one side empty there is nothing to pair, so the list is cleared and filled in whole.
    if (oldCount == 0 || n == 0) {
        clear();
        append(users);
        return;
    }

    const ListDiff::Pairing pairing = ListDiff::pair(
        oldCount, n, [&](int t) -> const UserSimpleInfo & { return users.at(t); },
        [&](int j, const UserSimpleInfo &u) { return _users.at(j).userId == u.userId; },
        [](const UserSimpleInfo &u) -> const QString & { return u.userId; },
        [&](int j) -> const QString & { return _users.at(j).userId; });
    // The index is dropped before apply changes the rows.
    rowsChanged();
    ListDiff::apply(
        *this, _users, pairing, [&](int t) -> const UserSimpleInfo & { return users.at(t); },
        [&](UserSimpleInfo &row, int t) { return refreshRow(row, users.at(t)); });
    if (oldCount != n)
        emit countChanged();
}

void UserListModel::append(const QList<UserSimpleInfo> &users)
{
    if (users.isEmpty())
        return;
    beginInsertRows({}, int(_users.size()), int(_users.size() + users.size()) - 1);
    _users.append(users);
    rowsChanged();
    endInsertRows();
    emit countChanged();
}

bool UserListModel::removeUsers(const QSet<QString> &userIds)
{
    bool any = false;
    // Walking from the end keeps lower indices valid, and each run of adjacent matches is removed
    // in one call. For a, x, y, b with x and y removed, i=2 walks back to first=1, and rows 1 to 2
    // go together.
    for (int i = int(_users.size()) - 1; i >= 0; --i) {
        if (!userIds.contains(_users.at(i).userId))
            continue;
        int first = i;
        while (first > 0 && userIds.contains(_users.at(first - 1).userId))
            --first;
        beginRemoveRows({}, first, i);
        _users.remove(first, i - first + 1);
        rowsChanged();
        endRemoveRows();
        // The loop's decrement then continues from the row before the run.
        i = first;
        any = true;
    }
    if (any)
        emit countChanged();
    return any;
}

void UserListModel::changedRow(const QString &userId, int role)
{
    const int row = indexOf(userId);
    if (row < 0)
        return;
    emit dataChanged(index(row), index(row), {role});
    // Without repeated ids the first row is the only one to notify.
    if (!_repeatedIds)
        return;
    for (int i = row + 1; i < _users.size(); ++i) {
        if (_users.at(i).userId == userId)
            emit dataChanged(index(i), index(i), {role});
    }
}

void UserListModel::setSelected(const QString &userId, bool selected)
{
    if (selected == _selected.contains(userId))
        return;
    if (selected) {
        // _selection keeps the order of picking, while _selected answers lookups.
        _selection.append(userId);
        _selected.insert(userId);
    } else {
        _selection.removeAll(userId);
        _selected.remove(userId);
    }
    changedRow(userId, SelectedRole);
    emit selectionChanged();
}

void UserListModel::clearSelection()
{
    if (_selection.isEmpty())
        return;
    // The sets are emptied before notifying, so each old row reads as unselected.
    const QStringList old = std::exchange(_selection, {});
    _selected.clear();
    for (const QString &id : old)
        changedRow(id, SelectedRole);
    emit selectionChanged();
}

void UserListModel::setBusy(const QString &userId, bool busy)
{
    if (busy == _busy.contains(userId))
        return;
    if (busy)
        _busy.insert(userId);
    else
        _busy.remove(userId);
    changedRow(userId, BusyRole);
}

void UserListModel::setRelated(const QSet<QString> &userIds)
{
    // Only ids whose membership flips are notified: going from a, b to b, c changes rows a and c.
    const QSet<QString> changed = (_related - userIds) + (userIds - _related);
    _related = userIds;
    for (const QString &id : changed)
        changedRow(id, RelatedRole);
}
