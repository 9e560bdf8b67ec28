#pragma once

#include "models/Message.h"
#include "models/MessageContent.h"

#include <QObject>
#include <QPointer>
#include <QQuickItem>
#include <QVariant>
#include <QVariantList>
#include <QtQml/qqmlregistration.h>

#include <qcoro/qcorotask.h>

#include <optional>

// State of one poll card: in a bubble it shows the poll its message carries; in the group's
// poll list it is given the poll's sender and identifier and fetches the poll itself. Whether
// the poll is open, the user's own and voted are worked out again on every change.
class PollCardState : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QQuickItem *page READ page WRITE setPage NOTIFY pageChanged)
    Q_PROPERTY(QVariant message READ message WRITE setMessage NOTIFY sourceChanged)
    Q_PROPERTY(QString senderId READ senderId WRITE setSenderId NOTIFY sourceChanged)
    Q_PROPERTY(QString pollId READ pollId WRITE setPollId NOTIFY sourceChanged)
    Q_PROPERTY(bool hasPoll READ hasPoll NOTIFY changed)
    Q_PROPERTY(QString title READ title NOTIFY changed)
    Q_PROPERTY(QString description READ description NOTIFY changed)
    // "Poll Closed", "Poll Expired" or "" while open.
    Q_PROPERTY(QString stateText READ stateText NOTIFY changed)
    Q_PROPERTY(bool isOpen READ isOpen NOTIFY changed)
    Q_PROPERTY(bool isCreator READ isCreator NOTIFY changed)
    Q_PROPERTY(bool hasVoted READ hasVoted NOTIFY changed)
    Q_PROPERTY(bool busy READ busy NOTIFY changed)
    Q_PROPERTY(bool canVote READ canVote NOTIFY changed)
    Q_PROPERTY(bool showClose READ showClose NOTIFY changed)
    Q_PROPERTY(QString votesText READ votesText NOTIFY changed)
    Q_PROPERTY(bool hasDeadline READ hasDeadline NOTIFY changed)
    Q_PROPERTY(QString deadlineText READ deadlineText NOTIFY changed)
    // One map per option: text, chosen, showResults, percentText, countText.
    Q_PROPERTY(QVariantList options READ options NOTIFY changed)
public:
    explicit PollCardState(QObject *parent = nullptr);

    QQuickItem *page() const { return _page; }
    void setPage(QQuickItem *page);
    QVariant message() const;
    void setMessage(const QVariant &message);
    QString senderId() const { return _senderId; }
    void setSenderId(const QString &id);
    QString pollId() const { return _pollId; }
    void setPollId(const QString &id);

    // The poll shown: the message's, else the fetched one.
    std::optional<PollContent> currentPoll() const;
    QString pollSenderId() const;
    QString currentPollId() const;
    QString localGroupId() const;

    bool hasPoll() const { return currentPoll().has_value(); }
    QString title() const;
    QString description() const;
    QString stateText() const;
    bool isOpen() const;
    bool isCreator() const;
    bool hasVoted() const;
    bool busy() const { return _voting || _closing; }
    bool canVote() const { return isOpen() && !hasVoted() && !busy(); }
    bool showClose() const { return isOpen() && isCreator(); }
    QString votesText() const;
    bool hasDeadline() const;
    QString deadlineText() const;
    QVariantList options() const;

    // Fetches the poll when the card has no message (once its properties are set).
    Q_INVOKABLE void start();
    Q_INVOKABLE void vote(int index);
    Q_INVOKABLE void closePoll();
    Q_INVOKABLE void openDetail();
    // The state is worked out again (a deadline may have passed).
    Q_INVOKABLE void refresh() { emit changed(); }

    QCoro::Task<> fetchPoll();

signals:
    void pageChanged();
    void sourceChanged();
    void changed();
    void answered(); // a fetch, vote or close was answered (tests)

private:
    QCoro::Task<> runVote(int index);
    QCoro::Task<> runClose();

    QPointer<QQuickItem> _page;
    std::optional<Message> _message;
    QString _senderId;
    QString _pollId;
    std::optional<PollContent> _fetched;
    bool _voting = false;
    bool _closing = false;
};
