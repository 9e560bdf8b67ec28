#pragma once

#include "models/GroupInfo.h"
#include "models/UserSimpleInfo.h"

#include <QAbstractListModel>
#include <QHash>
#include <QObject>
#include <QPointer>
#include <QQuickItem>
#include <QSet>
#include <QVariantList>
#include <QtQml/qqmlregistration.h>

// Rows of pickable targets (users or groups) with their selection mark.
class SelectorTargetModel : public QAbstractListModel
{
    Q_OBJECT
    QML_ANONYMOUS
    Q_PROPERTY(int count READ count NOTIFY countChanged)
public:
    struct Row
    {
        QString id; // user id or local group id
        QString name;
        QString avatarUrl;
    };
    enum Role {
        TargetIdRole = Qt::UserRole + 1,
        NameRole,
        AvatarUrlRole,
        SelectedRole,
    };
    Q_ENUM(Role)

    explicit SelectorTargetModel(const QSet<QString> *selected, QObject *parent = nullptr);

    int rowCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;

    int count() const { return int(_rows.size()); }
    const QList<Row> &rows() const { return _rows; }
    void replaceAll(QList<Row> rows);
    // Refreshes the selection mark of every row of this id.
    void selectionChangedFor(const QString &id);

signals:
    void countChanged();

private:
    const QSet<QString> *_selected;
    QList<Row> _rows;
    QHash<QString, QList<int>> _rowsById;
};

// State of the contact selector: the loaded recent contacts, groups and
// friends, the filter over them, and the selection in the order it was made.
class ContactSelectorState : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QQuickItem *view READ view WRITE setView NOTIFY viewChanged)
    Q_PROPERTY(
        bool includeGroups READ includeGroups WRITE setIncludeGroups NOTIFY includeGroupsChanged)
    Q_PROPERTY(bool loading READ loading NOTIFY loadingChanged)
    Q_PROPERTY(SelectorTargetModel *recentContacts READ recentContacts CONSTANT)
    Q_PROPERTY(SelectorTargetModel *groups READ groups CONSTANT)
    Q_PROPERTY(SelectorTargetModel *friends READ friends CONSTANT)
    Q_PROPERTY(QStringList selectedUserIds READ selectedUserIds NOTIFY selectionUpdated)
    Q_PROPERTY(QStringList selectedGroupIds READ selectedGroupIds NOTIFY selectionUpdated)
    Q_PROPERTY(QStringList selectedKeys READ selectedKeys NOTIFY selectionUpdated)
    // One {key, label} map per selected key, in key order.
    Q_PROPERTY(QVariantList chips READ chips NOTIFY selectionUpdated)
public:
    explicit ContactSelectorState(QObject *parent = nullptr);

    QQuickItem *view() const { return _view; }
    void setView(QQuickItem *view);
    bool includeGroups() const { return _includeGroups; }
    void setIncludeGroups(bool include);
    bool loading() const { return _loading; }
    SelectorTargetModel *recentContacts() { return &_recentShown; }
    SelectorTargetModel *groups() { return &_groupsShown; }
    SelectorTargetModel *friends() { return &_friendsShown; }
    QStringList selectedUserIds() const { return _selectedUserIds; }
    QStringList selectedGroupIds() const { return _selectedGroupIds; }
    QStringList selectedKeys() const { return _selectedKeys; }
    QVariantList chips() const;

    // Selects these users before the load; call once, before start().
    Q_INVOKABLE void setInitialUserIds(const QStringList &userIds);
    // The one load; later calls do nothing.
    Q_INVOKABLE void start();
    Q_INVOKABLE void applyFilter(const QString &query);
    Q_INVOKABLE void toggleUser(const QString &userId);
    Q_INVOKABLE void toggleGroup(const QString &localGroupId);
    // Removes the chip of this key; false when its target is not loaded.
    Q_INVOKABLE bool removeChip(const QString &key);
    Q_INVOKABLE QString chipLabel(const QString &key) const;

signals:
    void viewChanged();
    void includeGroupsChanged();
    void loadingChanged();
    void selectionUpdated();
    // The whole selection after every toggle.
    void selectionReported(const QStringList &userIds, const QStringList &groupIds);

private:
    const UserSimpleInfo *findUser(const QString &userId) const;
    const GroupSimpleInfo *findGroup(const QString &localGroupId) const;

    QPointer<QQuickItem> _view;
    bool _includeGroups = false;
    bool _loading = false;
    bool _started = false;
    QList<UserSimpleInfo> _recent;
    QList<UserSimpleInfo> _friends;
    QList<GroupSimpleInfo> _groups;
    QStringList _selectedUserIds;
    QStringList _selectedGroupIds;
    QStringList _selectedKeys;
    QSet<QString> _userSet;
    QSet<QString> _groupSet;
    SelectorTargetModel _recentShown {&_userSet};
    SelectorTargetModel _groupsShown {&_groupSet};
    SelectorTargetModel _friendsShown {&_userSet};
};
