#pragma once

#include "common/GlobalEvent.h"
#include "models/FriendRequest.h"
#include "models/UserSimpleInfo.h"

#include <QAbstractListModel>
#include <QHash>
#include <QObject>
#include <QPointer>
#include <QQuickItem>
#include <QtQml/qqmlregistration.h>

#include <qcoro/qcorotask.h>

// Rows of friend requests, named from the details of the other parties.
class FriendRequestListModel : public QAbstractListModel
{
    Q_OBJECT
    QML_ANONYMOUS
    Q_PROPERTY(int count READ count NOTIFY countChanged)
public:
    enum Role {
        ChatIdRole = Qt::UserRole + 1,
        StatusRole,
        MessageRole,
        CreateTimeRole,
        OutgoingRole,
        NicknameRole,
        AvatarUrlRole,
        DisplayNameRole,
        // "incomingPending", "outgoingPending", "outgoingRejected",
        // "incomingRejected" or "" (no status part).
        ActionsRole,
    };
    Q_ENUM(Role)

    explicit FriendRequestListModel(QObject *parent = nullptr);

    int rowCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;

    int count() const { return int(_requests.size()); }
    const QList<FriendRequest> &requests() const { return _requests; }
    const QHash<QString, UserSimpleInfo> &senders() const { return _senders; }

    void replaceRequests(const QList<FriendRequest> &requests);
    void replaceSenders(const QHash<QString, UserSimpleInfo> &senders);
    // The status part of a request's row, as ActionsRole gives it.
    static QString actionsOf(const FriendRequest &request);

signals:
    void countChanged();

private:
    QList<FriendRequest> _requests;
    QHash<QString, UserSimpleInfo> _senders;
};

// State of the friend requests screen: the requests, the details of their
// parties, and the accept, reject, ignore and delete actions.
class FriendRequestsPageState : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QQuickItem *page READ page WRITE setPage NOTIFY pageChanged)
    Q_PROPERTY(FriendRequestListModel *model READ model CONSTANT)
    Q_PROPERTY(bool loading READ loading NOTIFY loadingChanged)
public:
    explicit FriendRequestsPageState(QObject *parent = nullptr);

    QQuickItem *page() const { return _page; }
    void setPage(QQuickItem *page);
    FriendRequestListModel *model() { return &_model; }
    bool loading() const { return _loading; }

    QCoro::Task<> loadRequests();
    QCoro::Task<> loadSenders();

    Q_INVOKABLE void accept(const QString &chatId);
    Q_INVOKABLE void reject(const QString &chatId);
    Q_INVOKABLE void ignore(const QString &chatId);
    Q_INVOKABLE void deleteRequest(const QString &chatId);

    // Age of a request created at createTimeMs, seen at nowMs.
    static QString timeAgo(qint64 createTimeMs, qint64 nowMs);
    Q_INVOKABLE QString timeAgo(qint64 createTimeMs) const;

signals:
    void pageChanged();
    void loadingChanged();
    // A requests, details or action answer was handled (tests).
    void requestsAnswered();
    void sendersAnswered();
    void actionAnswered();

private:
    enum class Action { accept, reject, ignore, remove };
    QCoro::Task<> runAction(Action action, QString chatId);

    QPointer<QQuickItem> _page;
    FriendRequestListModel _model;
    bool _loading = false;
    // Only the newest load's answer is applied.
    quint64 _requestsSeq = 0;
    quint64 _sendersSeq = 0;
    GlobalEventSubscription _subscription;
};
