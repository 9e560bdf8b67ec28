#pragma once

#include "models/MessageContent.h"

#include <QHash>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QQuickItem>
#include <QVariantList>
#include <QtQml/qqmlregistration.h>

#include <qcoro/qcorotask.h>

#include <map>
#include <optional>

// State of the poll detail screen: the poll, a result bar per option, and for a public poll the
// voters of the selected option, loaded 20 at a time and kept while the screen is open.
class PollDetailPageState : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QQuickItem *page READ page WRITE setPage NOTIFY pageChanged)
    Q_PROPERTY(QString senderId READ senderId WRITE setSenderId NOTIFY sourceChanged)
    Q_PROPERTY(QString pollId READ pollId WRITE setPollId NOTIFY sourceChanged)
    Q_PROPERTY(bool hasPoll READ hasPoll NOTIFY changed)
    Q_PROPERTY(QString title READ title NOTIFY changed)
    Q_PROPERTY(QString description READ description NOTIFY changed)
    Q_PROPERTY(QString modeText READ modeText NOTIFY changed)
    Q_PROPERTY(QString votesText READ votesText NOTIFY changed)
    Q_PROPERTY(QString closeTimeText READ closeTimeText NOTIFY changed)
    Q_PROPERTY(bool isClosed READ isClosed NOTIFY changed)
    Q_PROPERTY(bool isAnonymous READ isAnonymous NOTIFY changed)
    // One map per option: text, chosen, fraction, percentText, chipLabel, count.
    Q_PROPERTY(QVariantList options READ options NOTIFY changed)
    Q_PROPERTY(int selectedOption READ selectedOption NOTIFY changed)
    Q_PROPERTY(QString selectedText READ selectedText NOTIFY changed)
    // {voterId, name} per loaded voter of the selected option.
    Q_PROPERTY(QVariantList voters READ voters NOTIFY changed)
    Q_PROPERTY(bool votersLoaded READ votersLoaded NOTIFY changed)
    Q_PROPERTY(bool selectedHasMore READ selectedHasMore NOTIFY changed)
    Q_PROPERTY(bool selectedLoading READ selectedLoading NOTIFY changed)
    Q_PROPERTY(QString noVotersText READ noVotersText NOTIFY changed)
public:
    static constexpr int pageSize = 20;

    explicit PollDetailPageState(QObject *parent = nullptr);

    QQuickItem *page() const { return _page; }
    void setPage(QQuickItem *page);
    QString senderId() const { return _senderId; }
    void setSenderId(const QString &id);
    QString pollId() const { return _pollId; }
    void setPollId(const QString &id);

    bool hasPoll() const { return _poll.has_value(); }
    QString title() const { return _poll ? _poll->title : QString(); }
    QString description() const { return _poll ? _poll->description : QString(); }
    QString modeText() const;
    QString votesText() const;
    // "Close Time: yyyy-MM-dd HH:mm", or "" without a deadline.
    QString closeTimeText() const;
    bool isClosed() const { return _poll && _poll->isClosed(); }
    bool isAnonymous() const { return _poll && _poll->isAnonymous(); }
    QVariantList options() const;
    int selectedOption() const { return _selected.value_or(-1); }
    QString selectedText() const;
    QVariantList voters() const;
    bool votersLoaded() const;
    bool selectedHasMore() const;
    bool selectedLoading() const;
    QString noVotersText() const;
    // The chip of an option: its text, two spaces and the count in parentheses.
    static QString chipLabel(const QString &text, qint64 count);

    Q_INVOKABLE void start();
    Q_INVOKABLE void toggleOption(int index);
    Q_INVOKABLE void loadMore();
    Q_INVOKABLE void openVoter(const QString &voterId, const QString &name);

    QCoro::Task<> loadPoll();
    QCoro::Task<> loadVoters(int index, int offset);

signals:
    void pageChanged();
    void sourceChanged();
    void changed();
    void answered(); // a poll or voters answer was handled (tests)

private:
    struct Voter
    {
        QString voterId;
        QString name;
    };
    QString nameOf(const QString &voterId);
    // The remark or nickname in the record the core keeps of a user; "" when it has none.
    static QString knownUserName(const QString &userId);

    QPointer<QQuickItem> _page;
    QString _senderId;
    QString _pollId;
    std::optional<PollContent> _poll;
    std::optional<int> _selected;
    std::map<int, QList<Voter>> _voters;
    std::map<int, bool> _hasMore;
    std::map<int, bool> _loading;
    QHash<QString, QString> _names;
};
