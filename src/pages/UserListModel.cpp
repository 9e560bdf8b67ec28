#include "UserListModel.h"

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
        return u.nickname;
    case AvatarUrlRole:
        return u.avatarUrl;
    case RemarkRole:
        return u.remark;
    case Qt::DisplayRole:
    case DisplayNameRole:
        return u.displayName();
    case SelectedRole:
        return _selection.contains(u.userId);
    case BusyRole:
        return _busy.contains(u.userId);
    default:
        return {};
    }
}

QHash<int, QByteArray> UserListModel::roleNames() const
{
    return {{UserIdRole, "userId"}, {NicknameRole, "nickname"}, {AvatarUrlRole, "avatarUrl"},
        {RemarkRole, "remark"}, {DisplayNameRole, "displayName"}, {SelectedRole, "selected"},
        {BusyRole, "busy"}};
}

int UserListModel::indexOf(const QString &userId) const
{
    for (int i = 0; i < _users.size(); ++i) {
        if (_users.at(i).userId == userId)
            return i;
    }
    return -1;
}

void UserListModel::clear()
{
    if (_users.isEmpty())
        return;
    beginRemoveRows({}, 0, int(_users.size()) - 1);
    _users.clear();
    endRemoveRows();
    emit countChanged();
}

void UserListModel::replaceAll(const QList<UserSimpleInfo> &users)
{
    clear();
    append(users);
}

void UserListModel::append(const QList<UserSimpleInfo> &users)
{
    if (users.isEmpty())
        return;
    beginInsertRows({}, int(_users.size()), int(_users.size() + users.size()) - 1);
    _users.append(users);
    endInsertRows();
    emit countChanged();
}

bool UserListModel::removeUsers(const QSet<QString> &userIds)
{
    bool any = false;
    for (int i = int(_users.size()) - 1; i >= 0; --i) {
        if (!userIds.contains(_users.at(i).userId))
            continue;
        int first = i;
        while (first > 0 && userIds.contains(_users.at(first - 1).userId))
            --first;
        beginRemoveRows({}, first, i);
        _users.remove(first, i - first + 1);
        endRemoveRows();
        i = first;
        any = true;
    }
    if (any)
        emit countChanged();
    return any;
}

void UserListModel::changedRow(const QString &userId, int role)
{
    for (int i = 0; i < _users.size(); ++i) {
        if (_users.at(i).userId == userId)
            emit dataChanged(index(i), index(i), {role});
    }
}

void UserListModel::setSelected(const QString &userId, bool selected)
{
    if (selected == _selection.contains(userId))
        return;
    if (selected)
        _selection.append(userId);
    else
        _selection.removeAll(userId);
    changedRow(userId, SelectedRole);
    emit selectionChanged();
}

void UserListModel::clearSelection()
{
    if (_selection.isEmpty())
        return;
    const QStringList old = std::exchange(_selection, {});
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
