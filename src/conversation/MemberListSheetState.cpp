/*
 * Backs the group member sheet as a list model. Pages of members are asked from the core by
 * offset, limit and search text, and appended as rows when the view nears its end or the End key
 * asks for every page. A serial counter is bumped whenever the list is cleared or read again, so
 * an answer started under an older serial is dropped when it arrives. Closing, a new query and a
 * refresh each reset the paging state; a refresh reads the shown rows again and merges them in
 * place through ListDiff. The sheet's height fraction is kept apart from all this, clamped between
 * its bounds.
 */
#include "conversation/MemberListSheetState.h"
#include "common/FixedTexts.h"

#include <algorithm>

#include "libso/HandlerAsync.h"
#include "libso/api/Groups.h"
#include "models/MiddleEllipsis.h"
#include "models/ShownName.h"
#include "ui/ListDiff.h"

#include <QPointer>
#include <QSet>


MemberListSheetState::MemberListSheetState(QObject *parent) : QAbstractListModel(parent)
{
    // Single shot: each edit restarts the one pending wait, so only the text present when it fires
    // becomes the query.
    _debounce.setSingleShot(true);
    _debounce.setInterval(300);
    connect(&_debounce, &QTimer::timeout, this, &MemberListSheetState::startQuery);
    _subscription = listenGlobalEvents(this,
        {onGlobalEvent<GlobalEventType::groupMemberLoadFromDB>([this](const QString &groupId) {
            // Only members loaded for this open group read the shown rows again; events for other
            // groups, or while closed, are ignored.
            if (!_groupId.isEmpty() && groupId == _groupId && !_closed)
                refreshShown();
        })});
}

void MemberListSheetState::setLocalGroupId(const QString &id)
{
    if (id == _groupId)
        return;
    _groupId = id;
    emit localGroupIdChanged();
}

void MemberListSheetState::setMemberCount(int count)
{
    if (count == _memberCount)
        return;
    _memberCount = count;
    emit titleChanged();
}

QString MemberListSheetState::title() const
{
    return FixedTexts::groupMembersTitle(_memberCount);
}

int MemberListSheetState::rowCount(const QModelIndex &parent) const
{
    // A flat list: only the invisible root has children.
    return parent.isValid() ? 0 : int(_members.size());
}

QHash<int, QByteArray> MemberListSheetState::roleNames() const
{
    return {{UserIdRole, "userId"}, {NameRole, "name"}, {NicknameLineRole, "nicknameLine"},
        {ShortIdRole, "shortId"}, {AvatarUrlRole, "avatarUrl"}, {InitialRole, "initial"},
        {RoleBadgeRole, "roleBadge"}, {IsOwnerRole, "isOwner"}};
}

QVariant MemberListSheetState::data(const QModelIndex &index, int role) const
{
    // An index outside the rows gives an empty value rather than reading past the list.
    if (!index.isValid() || index.row() < 0 || index.row() >= _members.size())
        return {};
    const GroupMemberSimpleInfo &m = _members.at(index.row());
    switch (role) {
    case UserIdRole:
        return m.userId;
    case NameRole:
        return m.displayName();
    case NicknameLineRole:
        // Example: group nickname "Ann" with nickname "Anna" gives the line "Anna"; an empty or
        // identical group nickname gives "".
        return !m.groupNickname.isEmpty() && m.groupNickname != m.nickname ? shownName(m.nickname)
                                                                            : QString();
    case ShortIdRole:
        return middleEllipsis(m.userId, 8, 8);
    case AvatarUrlRole:
        return m.avatarUrl;
    case InitialRole: {
        // Direction control characters are stripped first so none of them is taken as the initial;
        // a name left empty gives "?".
        const QString name = withoutDirectionControls(m.displayName());
        return name.isEmpty() ? QStringLiteral("?") : name.left(1).toUpper();
    }
    case RoleBadgeRole:
        return m.role == QLatin1String("owner") ? FixedTexts::ownerRole()
            : m.role == QLatin1String("admin")  ? FixedTexts::adminRole()
                                                : QString();
    case IsOwnerRole:
        return m.role == QLatin1String("owner");
    default:
        return {};
    }
}

void MemberListSheetState::setClosed(bool closed)
{
    if (closed == _closed)
        return;
    _closed = closed;
    ++_serial; // what is on its way is no longer shown
    _toEnd = false;
    _loading = false;
    beginResetModel();
    _members.clear();
    endResetModel();
    _offset = 0;
    // Only an open sheet may page; reopening starts again from offset 0 with no rows.
    _hasMore = !closed;
    emit closedChanged();
    emit pagingChanged();
}

void MemberListSheetState::loadMembers()
{
    // One page at a time, and nothing for a finished, groupless or closed list.
    if (_loading || !_hasMore || _groupId.isEmpty() || _closed)
        return;
    runLoad(pageSize);
}

void MemberListSheetState::loadToEnd()
{
    if (_closed || _groupId.isEmpty())
        return;
    if (!_hasMore) {
        emit reachedEnd();
        return;
    }
    // A page on its way goes on to the end when it answers.
    _toEnd = true;
    // With a page already on its way, continueToEnd goes on once that page answers.
    if (!_loading)
        runLoad(endPageSize);
}

void MemberListSheetState::continueToEnd()
{
    // Runs after every answered page: nothing unless the End request is active and no page is
    // loading, then either the next endPageSize page or, when none remain, the flag cleared and
    // reachedEnd.
    if (!_toEnd || _loading)
        return;
    if (_hasMore) {
        runLoad(endPageSize);
    } else {
        _toEnd = false;
        emit reachedEnd();
    }
}

void MemberListSheetState::opened()
{
    // Opened again: what changed while it was closed shows.
    if (_offset > 0)
        refreshShown();
    else
        loadMembers();
}

void MemberListSheetState::scrolled(qreal position, qreal extent)
{
    // Example: position 880 in an extent of 1000 is within 120 pixels, so the next page is asked;
    // repeats while a page loads are ignored by loadMembers.
    if (position >= extent - nearEndPixels)
        loadMembers();
}

void MemberListSheetState::searchTextChanged(const QString &text)
{
    _typed = text;
    _debounce.start();
}

void MemberListSheetState::startQuery()
{
    // Text that ends the pause as it was (typed, then erased) keeps the list unchanged.
    if (_typed == _query)
        return;
    _query = _typed;
    ++_serial; // a page of the old query still on its way is dropped
    _toEnd = false;
    beginResetModel();
    _members.clear();
    endResetModel();
    _offset = 0;
    // A new query starts from an empty list at offset 0 with paging open.
    _hasMore = true;
    _loading = false;
    emit pagingChanged();
    loadMembers();
}

QCoro::Task<> MemberListSheetState::refreshShown()
{
    // Nothing shown means nothing to read again; opened() loads the first page instead.
    if (_offset == 0)
        co_return;
    QPointer<MemberListSheetState> self(this);
    const quint64 serial = ++_serial; // a page on its way belongs to the old list
    // The page that was on its way is dropped by the serial check, so the loading flag must not
    // wait for it.
    _loading = false;
    // The rows shown again; a list read to its end, one page more for newcomers at its end.
    const bool readToEnd = !_hasMore;
    // Example: 60 rows shown with more to read gives limit 60; a list read to its end with 45 rows
    // gives 75, so newcomers appended at its end come in. Either way at most 1000.
    const int limit = std::min(readToEnd ? _offset + pageSize : _offset, refreshLimit);
    const CoreApi::Groups::MembersPage parameters {_groupId, 0, limit, _query};
    const Json answer = co_await CoreApi::Groups::membersPagedAsync(parameters);
    // The sheet may be destroyed, closed or queried again while this awaits; QPointer and the
    // serial catch each case.
    if (!self || serial != _serial)
        co_return;
    const auto data = answer.find("data");
    // A missing code counts as failure here, and a failed refresh leaves the shown rows as they
    // were.
    if (answer.value("code", -1) != 0 || data == answer.end() || !data->is_array())
        co_return;
    QList<GroupMemberSimpleInfo> now;
    QSet<QString> seen;
    for (const Json &entry : *data) {
        try {
            GroupMemberSimpleInfo m = GroupMemberSimpleInfo::fromJson(entry);
            // A user id seen twice keeps its first entry, so each id appears once for the pairing
            // below.
            if (!seen.contains(m.userId)) {
                seen.insert(m.userId);
                now << std::move(m);
            }
        } catch (const std::exception &) {
        }
    }
    // Trailing rows cut back to the last one shown before: shown A, B, C and answer A, B, D, C, E
    // keeps A, B, D, C and leaves E to the next page. If no shown user is in the answer, keep
    // reaches 0 and the answer stays whole.
    if (!readToEnd) {
        // Rows after the last one shown before come with the pages still to read.
        QSet<QString> shown;
        for (const GroupMemberSimpleInfo &m : std::as_const(_members))
            shown.insert(m.userId);
        qsizetype keep = now.size();
        while (keep > 0 && !shown.contains(now.at(keep - 1).userId))
            --keep;
        if (keep > 0)
            now.resize(keep);
    }
    // Pairs the current rows with the new list by user id; the callbacks give the new row at t,
    // test an old row j against it, and give the keys on each side.
    const ListDiff::Pairing pairing = ListDiff::pair(
        int(_members.size()), int(now.size()),
        [&](int t) -> const GroupMemberSimpleInfo & { return now.at(t); },
        [&](int j, const GroupMemberSimpleInfo &want) { return _members.at(j).userId == want.userId; },
        [](const GroupMemberSimpleInfo &want) { return want.userId; },
        [&](int j) { return _members.at(j).userId; });
    // Brings _members to the new list through the model's change notifications (hence the friend
    // declaration); a kept row is replaced only when its record differs, and the callback reports
    // whether it was.
    ListDiff::apply(
        *this, _members, pairing, [&](int t) { return now.at(t); },
        [&](GroupMemberSimpleInfo &row, int t) {
            if (row == now.at(t))
                return false;
            row = now.at(t);
            return true;
        });
    // The next page starts after what is shown now.
    _offset = int(_members.size());
    if (readToEnd)
        _hasMore = int(data->size()) >= limit;
    emit pagingChanged();
    emit pageLoaded(true);
    // Lets a pending End request go on after the refresh.
    continueToEnd();
}

QCoro::Task<> MemberListSheetState::runLoad(int limit)
{
    QPointer<MemberListSheetState> self(this);
    // The serial is read, not bumped, so this page belongs to the current list; a later clear or
    // refresh bumps it and drops the answer.
    const quint64 serial = _serial;
    _loading = true;
    emit pagingChanged();
    const CoreApi::Groups::MembersPage parameters {_groupId, _offset, limit, _query};
    const Json answer
        = co_await CoreApi::Groups::membersPagedAsync(parameters);
    if (!self || serial != _serial)
        co_return;
    _loading = false;
    const auto code = answer.find("code");
    const auto data = answer.find("data");
    // A present nonzero code, or no data array, is a failure; data with no code at all counts as
    // success.
    if ((code != answer.end() && *code != Json(0)) || data == answer.end() || !data->is_array()) {
        // The sheet keeps what it has and pages no further until the query changes.
        _hasMore = false;
        _toEnd = false;
        emit pagingChanged();
        emit pageLoaded(false);
        co_return;
    }
    QList<GroupMemberSimpleInfo> page;
    for (const Json &entry : *data) {
        try {
            page << GroupMemberSimpleInfo::fromJson(entry);
        } catch (const std::exception &) {
            // an entry that is no member record is left out
        }
    }
    if (!page.isEmpty()) {
        // Notifies the insertion at the end of the list before and after appending.
        beginInsertRows(QModelIndex(), int(_members.size()), int(_members.size() + page.size()) - 1);
        _members += page;
        endInsertRows();
    }
    // The offset advances by every entry answered, unparsable ones included, so the next page
    // starts after them.
    _offset += int(data->size());
    // A short page ends the paging: 12 entries for limit 30 sets hasMore false, while exactly 30
    // asks once more.
    _hasMore = int(data->size()) >= limit;
    emit pagingChanged();
    emit pageLoaded(true);
    continueToEnd();
}

void MemberListSheetState::dragHandle(qreal fromFraction, qreal dy, qreal windowHeight)
{
    // A zero or negative window height leaves the height unchanged rather than dividing by it.
    if (windowHeight <= 0)
        return;
    // Dragging down shrinks the sheet: from 0.9 in a 1000-pixel window, dy 200 gives 0.7.
    setHeightFraction(fromFraction - dy / windowHeight);
}

void MemberListSheetState::setHeightFraction(qreal f)
{
    f = std::clamp(f, minFraction, maxFraction);
    // Nearly equal values emit nothing.
    if (qFuzzyCompare(f, _fraction))
        return;
    _fraction = f;
    emit heightFractionChanged();
}
