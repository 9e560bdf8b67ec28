#pragma once

#include "groups/MemberRowModel.h"

#include <QObject>
#include <QPointer>
#include <QQuickItem>
#include <QtQml/qqmlregistration.h>

#include <qcoro/qcorotask.h>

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
    // Why the last read of the list failed; empty once a read works.
    Q_PROPERTY(QString loadError READ loadError NOTIFY loadingChanged)
    Q_PROPERTY(int selectedCount READ selectedCount NOTIFY selectionChanged)
public:
    explicit GroupBannedMembersPageState(QObject *parent = nullptr);

    QQuickItem *page() const { return _page; }
    void setPage(QQuickItem *page);
    MemberRowModel *model() { return &_model; }
    bool loading() const { return _loading; }
    const QString &loadError() const { return _loadError; }
    int selectedCount() const { return int(_model.selection().size()); }

    Q_INVOKABLE void start();
    // Reads the list again after a failed read (not while one runs).
    Q_INVOKABLE void retry();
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
    QString _loadError;
    bool _busy = false;
    bool _started = false;
};
