#pragma once

#include "models/UserSimpleInfo.h"
#include "ui/ListDiff.h"

#include <QAbstractListModel>
#include <QtQml/qqmlregistration.h>
#include <QHash>
#include <QList>
#include <QSet>

// Rows of users (friends, blocked users, search results), with an optional
// selection and a busy mark per row. A new list is applied in place: rows of
// users that are gone are removed, the fewest rows are moved (those outside
// the longest run that kept its order), new rows are inserted, and rows whose
// fields changed get dataChanged. There is never a reset.
class UserListModel : public QAbstractListModel
{
    Q_OBJECT
    QML_ANONYMOUS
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
        // The row's user is the signed-in user or a friend (search results mark them).
        RelatedRole,
    };
    Q_ENUM(Role)

    explicit UserListModel(QObject *parent = nullptr);

    int rowCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;

    int count() const { return int(_users.size()); }
    const QList<UserSimpleInfo> &users() const { return _users; }
    // The first row of the user, or -1.
    int indexOf(const QString &userId) const;

    void clear();
    // The rows become exactly these users, in this order, updated in place.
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
    // The users whose rows read related; the others do not.
    void setRelated(const QSet<QString> &userIds);
    bool isRelated(const QString &userId) const { return _related.contains(userId); }

signals:
    void countChanged();
    void selectionChanged();

private:
    // The in-place update begins and ends the row changes.
    template<typename M, typename R, typename MakeRow, typename UpdateRow>
    friend void ListDiff::apply(M &, QList<R> &, const ListDiff::Pairing &, MakeRow, UpdateRow);

    void changedRow(const QString &userId, int role);
    // The first row of each user plus one, made on demand after the rows changed.
    const QHash<QString, int> &rowIndex() const;
    void rowsChanged();

    QList<UserSimpleInfo> _users;
    QStringList _selection;
    QSet<QString> _selected; // the ids of _selection
    QSet<QString> _busy;
    QSet<QString> _related;
    mutable QHash<QString, int> _rowOf;
    mutable bool _rowOfValid = false;
    mutable bool _repeatedIds = false; // some user has more than one row
};
