#pragma once

#include "common/GlobalEvent.h"
#include "models/GroupMemberSimpleInfo.h"
#include "ui/ListDiff.h"

#include <QAbstractListModel>
#include <QList>
#include <QTimer>
#include <QtQml/qqmlregistration.h>

#include <qcoro/qcorotask.h>

// The group's member sheet: the joined members read page by page as the list
// nears its end, and searched by nickname (a pause of 300 ms after typing).
class MemberListSheetState : public QAbstractListModel
{
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QString localGroupId READ localGroupId WRITE setLocalGroupId NOTIFY localGroupIdChanged)
    Q_PROPERTY(int memberCount READ memberCount WRITE setMemberCount NOTIFY titleChanged)
    // "群成员 (<count>)", the same in every language.
    Q_PROPERTY(QString title READ title NOTIFY titleChanged)
    Q_PROPERTY(bool loading READ loading NOTIFY pagingChanged)
    Q_PROPERTY(bool hasMore READ hasMore NOTIFY pagingChanged)
    Q_PROPERTY(int count READ rowCount NOTIFY pagingChanged)
    // The user is no member of the active group any more (removed, or the group disbanded): the
    // sheet lists nobody and reads nothing.
    Q_PROPERTY(bool closed READ closed WRITE setClosed NOTIFY closedChanged)
    // The sheet's height as a fraction of the window's: 0.9 when it opens,
    // dragged by its handle between 0.25 and 0.95.
    Q_PROPERTY(qreal heightFraction READ heightFraction NOTIFY heightFractionChanged)

public:
    enum Role {
        UserIdRole = Qt::UserRole + 1,
        NameRole, // the group nickname, else the nickname
        NicknameLineRole, // the nickname when a different group nickname is shown, else ""
        ShortIdRole, // the user id cut to 8 + 8 characters
        AvatarUrlRole,
        InitialRole, // the name's first character in upper case, "?" for none
        RoleBadgeRole, // "群主", "管理员" or ""
        IsOwnerRole,
    };

    static constexpr int pageSize = 30;
    static constexpr int nearEndPixels = 120;
    // The most rows one refresh reads again, and one page read on the way to the end (an answer
    // that still fits one frame of the event socket).
    static constexpr int refreshLimit = 1000;
    static constexpr int endPageSize = 300;
    static constexpr qreal openFraction = 0.9;
    static constexpr qreal minFraction = 0.25;
    static constexpr qreal maxFraction = 0.95;

    explicit MemberListSheetState(QObject *parent = nullptr);

    QString localGroupId() const { return _groupId; }
    void setLocalGroupId(const QString &id);
    int memberCount() const { return _memberCount; }
    void setMemberCount(int count);
    QString title() const;
    bool loading() const { return _loading; }
    bool hasMore() const { return _hasMore; }
    QString query() const { return _query; }
    bool closed() const { return _closed; }
    void setClosed(bool closed);
    const QList<GroupMemberSimpleInfo> &members() const { return _members; }

    int rowCount(const QModelIndex &parent = QModelIndex()) const override;
    QVariant data(const QModelIndex &index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;

    // The next page, unless one is on its way or none remains.
    Q_INVOKABLE void loadMembers();
    // The list's End: the pages still to read, then reachedEnd.
    Q_INVOKABLE void loadToEnd();
    // The sheet opened: the first page, or the rows read before read again.
    Q_INVOKABLE void opened();
    // The view's scroll position: the next page once within 120 pixels of the end.
    Q_INVOKABLE void scrolled(qreal position, qreal extent);
    // Every edit of the search field; the search starts after the pause.
    Q_INVOKABLE void searchTextChanged(const QString &text);
    void setDebounceMs(int ms) { _debounce.setInterval(ms); }

    qreal heightFraction() const { return _fraction; }
    // The sheet opens at its first height.
    Q_INVOKABLE void resetHeight() { setHeightFraction(openFraction); }
    // The handle moved by dy pixels (down is positive) since a drag began at
    // fromFraction, in a window windowHeight high.
    Q_INVOKABLE void dragHandle(qreal fromFraction, qreal dy, qreal windowHeight);
    // The search field took the focus: the sheet grows to its full height.
    Q_INVOKABLE void expand() { setHeightFraction(maxFraction); }

signals:
    void localGroupIdChanged();
    void titleChanged();
    void pagingChanged();
    void heightFractionChanged();
    void closedChanged();
    // Every member of the list is read: the view may show its last row.
    void reachedEnd();
    // Test hook: a page answered (ok false on a failure).
    void pageLoaded(bool ok);

private:
    QCoro::Task<> runLoad(int limit);
    void continueToEnd();
    void startQuery();
    // The group's members changed: the rows shown and one page more are read again; those gone
    // leave, the others take their new records, newcomers come in at their places.
    QCoro::Task<> refreshShown();
    void setHeightFraction(qreal f);

    template<typename M, typename R, typename MakeRow, typename UpdateRow>
    friend void ListDiff::apply(M &, QList<R> &, const ListDiff::Pairing &, MakeRow, UpdateRow);

    QString _groupId;
    int _memberCount = 0;
    qreal _fraction = openFraction;
    QList<GroupMemberSimpleInfo> _members;
    int _offset = 0;
    bool _loading = false;
    bool _hasMore = true;
    bool _closed = false;
    // The End key asked for every page.
    bool _toEnd = false;
    QString _query;
    QString _typed;
    QTimer _debounce;
    // A page asked for under an earlier query is dropped when it answers.
    quint64 _serial = 0;
    GlobalEventSubscription _subscription;
};
