#pragma once

#include "models/UserSimpleInfo.h"

#include <QAbstractListModel>
#include <QList>
#include <QSet>

// Rows of users (friends, blocked users, search results), with an optional
// selection and a busy mark per row.
class UserListModel : public QAbstractListModel
{
    Q_OBJECT
    Q_PROPERTY(int count READ count NOTIFY countChanged)
public:
    enum Role {
        UserIdRole = Qt::UserRole + 1,
        NicknameRole,
        AvatarUrlRole,
        RemarkRole,
        DisplayNameRole,
        SelectedRole,
        BusyRole,
    };
    Q_ENUM(Role)

    explicit UserListModel(QObject *parent = nullptr);

    int rowCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;

    int count() const { return int(_users.size()); }
    const QList<UserSimpleInfo> &users() const { return _users; }
    int indexOf(const QString &userId) const;

    void clear();
    void replaceAll(const QList<UserSimpleInfo> &users);
    void append(const QList<UserSimpleInfo> &users);
    // Removes every row of these users; false when none was there.
    bool removeUsers(const QSet<QString> &userIds);

    // The selection, in the order the rows were picked.
    const QStringList &selection() const { return _selection; }
    void setSelected(const QString &userId, bool selected);
    void clearSelection();
    void setBusy(const QString &userId, bool busy);
    bool isBusy(const QString &userId) const { return _busy.contains(userId); }

signals:
    void countChanged();
    void selectionChanged();

private:
    void changedRow(const QString &userId, int role);

    QList<UserSimpleInfo> _users;
    QStringList _selection;
    QSet<QString> _busy;
};
