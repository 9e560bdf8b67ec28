#pragma once

#include "common/Json.h"
#include "libso/api/Chat.h"

#include <QObject>
#include <QPointer>
#include <QQuickItem>
#include <QStringList>
#include <QtQml/qqmlregistration.h>

#include <optional>

#include <qcoro/qcorotask.h>

// State of the send contact card screen. Chat mode sends one card per picked
// friend into chatId; contact mode (contactUserId set) sends that user's card
// to each picked friend.
class SendContactCardPageState : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QQuickItem *page READ page WRITE setPage NOTIFY pageChanged)
    Q_PROPERTY(QString chatId MEMBER _chatId NOTIFY argumentsChanged)
    Q_PROPERTY(QString convType MEMBER _convType NOTIFY argumentsChanged)
    Q_PROPERTY(QString contactUserId MEMBER _contactUserId NOTIFY argumentsChanged)
    Q_PROPERTY(QString contactNickname MEMBER _contactNickname NOTIFY argumentsChanged)
    Q_PROPERTY(QString contactAvatarUrl MEMBER _contactAvatarUrl NOTIFY argumentsChanged)
    Q_PROPERTY(bool contactMode READ contactMode NOTIFY argumentsChanged)
    Q_PROPERTY(QStringList selectedUserIds READ selectedUserIds NOTIFY selectionChanged)
    Q_PROPERTY(bool sending READ sending NOTIFY sendingChanged)
public:
    explicit SendContactCardPageState(QObject *parent = nullptr);

    QQuickItem *page() const { return _page; }
    void setPage(QQuickItem *page);
    bool contactMode() const { return !_contactUserId.isEmpty(); }
    QStringList selectedUserIds() const { return _selectedUserIds; }
    bool sending() const { return _sending; }

    Q_INVOKABLE void setSelection(const QStringList &userIds);
    Q_INVOKABLE void doSend();

    // The card message of one user for one conversation.
    static CoreApi::Chat::TextMessage cardMessage(const QString &chatId, const QString &convType, const QString &userId,
        const QString &nickname, const QString &avatarUrl);

signals:
    void pageChanged();
    void argumentsChanged();
    void selectionChanged();
    void sendingChanged();
    void finished(bool sent); // the run ended (tests)

private:
    QCoro::Task<> runSend();
    // The user's object; a refusal or an answer without one is raised as a failure.
    QCoro::Task<Json> fetchUserInfo(QString userId);
    // Sends one card; the core's refusal is raised as a failure.
    QCoro::Task<> sendCard(
        QString chatId, QString convType, QString userId, QString nickname, QString avatarUrl);

    QPointer<QQuickItem> _page;
    QString _chatId;
    QString _convType;
    QString _contactUserId;
    QString _contactNickname;
    QString _contactAvatarUrl;
    QStringList _selectedUserIds;
    bool _sending = false;
};
