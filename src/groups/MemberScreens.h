#pragma once

#include "groups/MemberRowModel.h"

#include <QObject>
#include <QPointer>
#include <QQuickItem>
#include <QtQml/qqmlregistration.h>

#include <qcoro/qcorotask.h>

#include <optional>

// The member list of a group from the core (CoreApi::Groups::memberList or
// CoreApi::Groups::bannedMembers); nothing when the call failed.
using GroupMembersCall = QCoro::Task<Json> (*)(const QString &localGroupId);
QCoro::Task<std::optional<QList<GroupMemberSimpleInfo>>> loadGroupMembers(
    GroupMembersCall call, QString localGroupId);

// State of the member management screen: every member, a search, a selection
// that leaves out the owner, and the removal (with or without a ban).
class GroupMemberManagePageState : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QQuickItem *page READ page WRITE setPage NOTIFY pageChanged)
    Q_PROPERTY(QString localGroupId MEMBER _localGroupId NOTIFY inputChanged)
    Q_PROPERTY(bool canManage MEMBER _canManage NOTIFY inputChanged)
    Q_PROPERTY(MemberRowModel *model READ model CONSTANT)
    Q_PROPERTY(bool loading READ loading NOTIFY loadingChanged)
    Q_PROPERTY(int selectedCount READ selectedCount NOTIFY selectionChanged)
    Q_PROPERTY(bool permanentBan READ permanentBan WRITE setPermanentBan NOTIFY selectionChanged)
    Q_PROPERTY(bool busy READ busy NOTIFY loadingChanged)
public:
    explicit GroupMemberManagePageState(QObject *parent = nullptr);

    QQuickItem *page() const { return _page; }
    void setPage(QQuickItem *page);
    MemberRowModel *model() { return &_model; }
    bool loading() const { return _loading; }
    bool busy() const { return _busy; }
    int selectedCount() const { return int(_model.selection().size()); }
    bool permanentBan() const { return _permanentBan; }
    void setPermanentBan(bool ban);

    Q_INVOKABLE void start();
    Q_INVOKABLE void search(const QString &text);
    Q_INVOKABLE void toggle(const QString &userId);
    Q_INVOKABLE void toggleSelectAll();
    Q_INVOKABLE QString removeConfirmText() const;
    // After the confirmation.
    Q_INVOKABLE void removeSelected();

signals:
    void pageChanged();
    void inputChanged();
    void loadingChanged();
    void selectionChanged();
    void answered(); // a core answer was handled (tests)

private:
    QCoro::Task<> loadMembers();
    QCoro::Task<> runRemove();

    QPointer<QQuickItem> _page;
    QString _localGroupId;
    bool _canManage = false;
    MemberRowModel _model;
    bool _loading = true;
    bool _busy = false;
    bool _permanentBan = false;
    bool _started = false;
};

// State of the administrator screen (the owner's): the members but the owner,
// a search, and one promotion or revocation at a time.
class GroupAdminManagePageState : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QQuickItem *page READ page WRITE setPage NOTIFY pageChanged)
    Q_PROPERTY(QString localGroupId MEMBER _localGroupId NOTIFY inputChanged)
    Q_PROPERTY(MemberRowModel *model READ model CONSTANT)
    Q_PROPERTY(bool loading READ loading NOTIFY loadingChanged)
    Q_PROPERTY(bool busy READ busy NOTIFY busyChanged)
    Q_PROPERTY(QString countLine READ countLine NOTIFY loadingChanged)
public:
    static constexpr int changeTimeoutSeconds = 30;

    explicit GroupAdminManagePageState(QObject *parent = nullptr);

    QQuickItem *page() const { return _page; }
    void setPage(QQuickItem *page);
    MemberRowModel *model() { return &_model; }
    bool loading() const { return _loading; }
    bool busy() const { return !_model.busy().isEmpty(); }
    // "Admin n / m", empty while loading or without members.
    QString countLine() const;

    Q_INVOKABLE void start();
    Q_INVOKABLE void search(const QString &text);
    // The confirmation's text for the member: the key-rotation warning for an
    // administrator.
    Q_INVOKABLE QString confirmText(const QString &userId) const;
    Q_INVOKABLE bool isAdmin(const QString &userId) const;
    // After the confirmation.
    Q_INVOKABLE void toggleAdmin(const QString &userId);

signals:
    void pageChanged();
    void inputChanged();
    void loadingChanged();
    void busyChanged();
    void answered();

private:
    QCoro::Task<> loadMembers();
    QCoro::Task<> runToggle(QString userId, bool revoke);

    QPointer<QQuickItem> _page;
    QString _localGroupId;
    QString _query;
    MemberRowModel _model;
    bool _loading = true;
    bool _started = false;
};

// State of the banned members screen: the list, a selection and the lifting
// of the bans.
class GroupBannedMembersPageState : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QQuickItem *page READ page WRITE setPage NOTIFY pageChanged)
    Q_PROPERTY(QString localGroupId MEMBER _localGroupId NOTIFY inputChanged)
    Q_PROPERTY(MemberRowModel *model READ model CONSTANT)
    Q_PROPERTY(bool loading READ loading NOTIFY loadingChanged)
    Q_PROPERTY(int selectedCount READ selectedCount NOTIFY selectionChanged)
public:
    explicit GroupBannedMembersPageState(QObject *parent = nullptr);

    QQuickItem *page() const { return _page; }
    void setPage(QQuickItem *page);
    MemberRowModel *model() { return &_model; }
    bool loading() const { return _loading; }
    int selectedCount() const { return int(_model.selection().size()); }

    Q_INVOKABLE void start();
    Q_INVOKABLE void toggle(const QString &userId);
    Q_INVOKABLE void toggleSelectAll();
    Q_INVOKABLE QString unblockConfirmText() const;
    // After the confirmation.
    Q_INVOKABLE void unblockSelected();

signals:
    void pageChanged();
    void inputChanged();
    void loadingChanged();
    void selectionChanged();
    void answered();

private:
    QCoro::Task<> loadBanned();
    QCoro::Task<> runUnblock();

    QPointer<QQuickItem> _page;
    QString _localGroupId;
    MemberRowModel _model;
    bool _loading = true;
    bool _busy = false;
    bool _started = false;
};
