#pragma once

#include "common/GlobalEvent.h"

#include <QObject>
#include <QPointer>
#include <QQuickItem>
#include <QSet>
#include <QVariantList>
#include <QtQml/qqmlregistration.h>

#include <qcoro/qcorotask.h>

// State of the pending join requests of one group: the cards, and approve,
// reject and ignore, each request at most once at a time.
class GroupJoinRequestsPageState : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QQuickItem *page READ page WRITE setPage NOTIFY pageChanged)
    Q_PROPERTY(QString localGroupId MEMBER _localGroupId NOTIFY inputChanged)
    Q_PROPERTY(bool loading READ loading NOTIFY listChanged)
    // Rows: requestId, requesterId, displayName, shortId, timeText, inFlight.
    Q_PROPERTY(QVariantList requests READ requests NOTIFY listChanged)
public:
    static constexpr int loadTimeoutSeconds = 15;
    static constexpr int actionTimeoutSeconds = 20;

    explicit GroupJoinRequestsPageState(QObject *parent = nullptr);

    QQuickItem *page() const { return _page; }
    void setPage(QQuickItem *page);
    bool loading() const { return _loading; }
    QVariantList requests() const;

    Q_INVOKABLE void start();
    Q_INVOKABLE void reload();
    Q_INVOKABLE void approveRequest(qint64 id);
    Q_INVOKABLE void rejectRequest(qint64 id);
    Q_INVOKABLE void ignoreRequest(qint64 id);
    Q_INVOKABLE void openRequester(const QString &userId, const QString &name);

signals:
    void pageChanged();
    void inputChanged();
    void listChanged();
    void answered();

private:
    enum class Action { approve, reject, ignore };
    QCoro::Task<> loadRequests();
    // What a card names the applicant by.
    static QString requesterName(const Json &request, const QString &requester);
    QCoro::Task<> runAction(qint64 id, Action action);

    QPointer<QQuickItem> _page;
    QString _localGroupId;
    QList<Json> _requests;
    QSet<qint64> _inFlight;
    bool _loading = true;
    bool _started = false;
    GlobalEventSubscription _subscription;
};
