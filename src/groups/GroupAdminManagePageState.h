#pragma once

#include "groups/MemberRowModel.h"

#include <QObject>
#include <QPointer>
#include <QQuickItem>
#include <QtQml/qqmlregistration.h>

#include <qcoro/qcorotask.h>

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
    // Why the last read of the list failed; empty once a read works.
    Q_PROPERTY(QString loadError READ loadError NOTIFY loadingChanged)
    Q_PROPERTY(bool busy READ busy NOTIFY busyChanged)
    Q_PROPERTY(QString countLine READ countLine NOTIFY loadingChanged)
public:
    static constexpr int changeTimeoutSeconds = 30;

    explicit GroupAdminManagePageState(QObject *parent = nullptr);

    QQuickItem *page() const { return _page; }
    void setPage(QQuickItem *page);
    MemberRowModel *model() { return &_model; }
    bool loading() const { return _loading; }
    const QString &loadError() const { return _loadError; }
    bool busy() const { return !_model.busy().isEmpty(); }
    // "Admin n / m", empty while loading or without members.
    QString countLine() const;

    Q_INVOKABLE void start();
    // Reads the list again after a failed read (not while one runs).
    Q_INVOKABLE void retry();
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
    QString _loadError;
    bool _started = false;
};
