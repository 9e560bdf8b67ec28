/*
 * Declares the invite screen's state as QML sees it: inputs set as properties, lists and flags
 * read back through three change signals, and four invokable actions. Loading reads localGroupId
 * and memberIds when start is first called, so they are set before it.
 */
#pragma once

#include <QObject>
#include <QPointer>
#include <QQuickItem>
#include <QSet>
#include <QStringList>
#include <QVariantList>
#include <QtQml/qqmlregistration.h>

#include <optional>

#include <qcoro/qcorotask.h>

// State of inviting friends and recent contacts into a group: the candidates
// minus the members, a search, the selection and the invitations one after
// another.
class InviteMemberPageState : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QQuickItem *page READ page WRITE setPage NOTIFY pageChanged)
    Q_PROPERTY(QString localGroupId MEMBER _localGroupId NOTIFY inputChanged)
    Q_PROPERTY(QStringList memberIds MEMBER _memberIds NOTIFY inputChanged)
    Q_PROPERTY(bool loading READ loading NOTIFY listChanged)
    Q_PROPERTY(bool sending READ sending NOTIFY listChanged)
    Q_PROPERTY(bool loadFailed READ loadFailed NOTIFY listChanged)
    Q_PROPERTY(QString query READ query NOTIFY listChanged)
    // Rows: userId, nickname, avatarUrl, selected.
    Q_PROPERTY(QVariantList shown READ shown NOTIFY selectionChanged)
    // Chips: userId, nickname.
    Q_PROPERTY(QVariantList chips READ chips NOTIFY selectionChanged)
    Q_PROPERTY(int selectedCount READ selectedCount NOTIFY selectionChanged)
public:
    // The core tells of at most this many users' memberships a call.
    static constexpr int idsPerRead = 1000;

    explicit InviteMemberPageState(QObject *parent = nullptr);

    QQuickItem *page() const { return _page; }
    void setPage(QQuickItem *page);
    bool loading() const { return _loading; }
    bool sending() const { return _sending; }
    bool loadFailed() const { return _loadFailed; }
    const QString &query() const { return _query; }
    QVariantList shown() const;
    QVariantList chips() const;
    int selectedCount() const { return int(_selected.size()); }

    Q_INVOKABLE void start();
    Q_INVOKABLE void filter(const QString &text);
    Q_INVOKABLE void toggle(const QString &userId);
    Q_INVOKABLE void sendInvites();

signals:
    void pageChanged();
    void inputChanged();
    void listChanged();
    void selectionChanged();
    // Emitted once every picked user has been answered, whether or not some invitations failed.
    void answered();

private:
    struct Candidate
    {
        QString userId;
        QString nickname;
        QString avatarUrl;
    };
    void loadCandidates();
    std::optional<QSet<QString>> membersAmong(const QStringList &userIds) const;
    QCoro::Task<> runSend();
    QString nicknameOf(const QString &userId) const;

    QPointer<QQuickItem> _page;
    QString _localGroupId;
    // Members known in advance; when this is empty, membership is asked of the core for the
    // candidates instead.
    QStringList _memberIds;
    // Friends and recent contacts who are not members, in the merged order.
    QList<Candidate> _candidates;
    QString _query;
    // Selected ids in the order they were picked; after a partial send, only the failed ones.
    QStringList _selected;
    bool _loading = false;
    bool _sending = false;
    // Set when the contacts or the memberships could not be read.
    bool _loadFailed = false;
    // Makes start run the load only once.
    bool _started = false;
};
