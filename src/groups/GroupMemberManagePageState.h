#pragma once

#include "groups/MemberRowModel.h"

#include <QObject>
#include <QPointer>
#include <QQuickItem>
#include <QtQml/qqmlregistration.h>

#include <qcoro/qcorotask.h>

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
    // Why the last read of the list failed; empty once a read works.
    Q_PROPERTY(QString loadError READ loadError NOTIFY loadingChanged)
    Q_PROPERTY(int selectedCount READ selectedCount NOTIFY selectionChanged)
    Q_PROPERTY(bool permanentBan READ permanentBan WRITE setPermanentBan NOTIFY selectionChanged)
    Q_PROPERTY(bool busy READ busy NOTIFY loadingChanged)
public:
    explicit GroupMemberManagePageState(QObject *parent = nullptr);

    QQuickItem *page() const { return _page; }
    void setPage(QQuickItem *page);
    MemberRowModel *model() { return &_model; }
    bool loading() const { return _loading; }
    const QString &loadError() const { return _loadError; }
    bool busy() const { return _busy; }
    int selectedCount() const { return int(_model.selection().size()); }
    bool permanentBan() const { return _permanentBan; }
    void setPermanentBan(bool ban);

    Q_INVOKABLE void start();
    // Reads the list again after a failed read (not while one runs).
    Q_INVOKABLE void retry();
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
    QString _loadError;
    bool _busy = false;
    bool _permanentBan = false;
    bool _started = false;
};
