#pragma once

#include "common/GlobalEvent.h"

#include <QObject>
#include <QPointer>
#include <QQuickItem>
#include <QSet>
#include <QStringList>
#include <QVariantList>
#include <QtQml/qqmlregistration.h>

#include <optional>

#include <qcoro/qcorotask.h>

// "M/d HH:mm" in local time; empty below 1 ms.
QString shortRequestTime(qint64 ms);
// An identifier over 16 characters as its first 8, "..." and its last 6.
QString shortRequesterId(const QString &id);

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
    QCoro::Task<> runAction(qint64 id, Action action);

    QPointer<QQuickItem> _page;
    QString _localGroupId;
    QList<Json> _requests;
    QSet<qint64> _inFlight;
    bool _loading = true;
    bool _started = false;
    GlobalEventSubscription _subscription;
};

// State of the user's groups: the list from the core, a name filter and the
// way into each group and into creating one.
class GroupListPageState : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QQuickItem *page READ page WRITE setPage NOTIFY pageChanged)
    Q_PROPERTY(bool loading READ loading NOTIFY listChanged)
    Q_PROPERTY(QString query READ query WRITE setQuery NOTIFY listChanged)
    Q_PROPERTY(int groupCount READ groupCount NOTIFY listChanged)
    // Rows: localGroupId, name, avatar, membersText.
    Q_PROPERTY(QVariantList shownGroups READ shownGroups NOTIFY listChanged)
public:
    explicit GroupListPageState(QObject *parent = nullptr);

    QQuickItem *page() const { return _page; }
    void setPage(QQuickItem *page);
    bool loading() const { return _loading; }
    const QString &query() const { return _query; }
    void setQuery(const QString &query);
    int groupCount() const { return int(_groups.size()); }
    QVariantList shownGroups() const;

    Q_INVOKABLE void start();
    Q_INVOKABLE void openGroup(const QString &localGroupId, const QString &name);
    Q_INVOKABLE void createGroup();

signals:
    void pageChanged();
    void listChanged();
    void answered();

private:
    QCoro::Task<> loadGroups();
    QCoro::Task<> runCreate();

    QPointer<QQuickItem> _page;
    QList<Json> _groups;
    QString _query;
    bool _loading = false;
    bool _started = false;
};

// State of the user's own applications to join groups: the list, deleting one
// or a selection, reloaded when an application is answered.
class MyGroupApplicationsPageState : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QQuickItem *page READ page WRITE setPage NOTIFY pageChanged)
    Q_PROPERTY(bool loading READ loading NOTIFY listChanged)
    Q_PROPERTY(bool selectionMode READ selectionMode NOTIFY selectionChanged)
    Q_PROPERTY(int selectedCount READ selectedCount NOTIFY selectionChanged)
    Q_PROPERTY(bool allSelected READ allSelected NOTIFY selectionChanged)
    // Rows: localGroupId, groupName, status ("approved", "rejected", "pending"), timeText, selected.
    Q_PROPERTY(QVariantList applications READ applications NOTIFY selectionChanged)
    Q_PROPERTY(int count READ count NOTIFY listChanged)
public:
    explicit MyGroupApplicationsPageState(QObject *parent = nullptr);

    QQuickItem *page() const { return _page; }
    void setPage(QQuickItem *page);
    bool loading() const { return _loading; }
    bool selectionMode() const { return _selectionMode; }
    int selectedCount() const { return int(_selected.size()); }
    bool allSelected() const { return !_apps.isEmpty() && selectedCount() == int(_apps.size()); }
    QVariantList applications() const;
    int count() const { return int(_apps.size()); }

    Q_INVOKABLE void start();
    Q_INVOKABLE void reload();
    Q_INVOKABLE void enterSelection(const QString &localGroupId);
    Q_INVOKABLE void toggle(const QString &localGroupId);
    Q_INVOKABLE void selectAll();
    Q_INVOKABLE void endSelection();
    Q_INVOKABLE void deleteApplication(const QString &localGroupId);
    Q_INVOKABLE void batchDelete();

signals:
    void pageChanged();
    void listChanged();
    void selectionChanged();
    void answered();

private:
    QCoro::Task<> load();
    QCoro::Task<> runDelete(QCoro::Task<Json> call);

    QPointer<QQuickItem> _page;
    QList<Json> _apps;
    QStringList _selected;
    bool _loading = true;
    bool _selectionMode = false;
    bool _started = false;
    GlobalEventSubscription _subscription;
};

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
    // Rows: userId, nickname, initial, selected.
    Q_PROPERTY(QVariantList shown READ shown NOTIFY selectionChanged)
    // Chips: userId, nickname.
    Q_PROPERTY(QVariantList chips READ chips NOTIFY selectionChanged)
    Q_PROPERTY(int selectedCount READ selectedCount NOTIFY selectionChanged)
public:
    // The core hands out at most this many members a call.
    static constexpr int memberPageSize = 1000;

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
    void answered();

private:
    struct Candidate
    {
        QString userId;
        QString nickname;
        QString avatarUrl;
    };
    void loadCandidates();
    std::optional<QSet<QString>> readAllMembers() const;
    QCoro::Task<> runSend();
    QString nicknameOf(const QString &userId) const;

    QPointer<QQuickItem> _page;
    QString _localGroupId;
    QStringList _memberIds;
    QList<Candidate> _candidates;
    QString _query;
    QStringList _selected;
    bool _loading = false;
    bool _sending = false;
    bool _loadFailed = false;
    bool _started = false;
};
