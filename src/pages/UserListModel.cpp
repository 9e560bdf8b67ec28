/*
 * Serves a list of users to QML as a list model, with selection and busy marks kept as sets of
 * user ids so they survive list changes. replaceAll turns the current rows into a new list in
 * place. It pairs new users with old rows of the same id, removes unpaired old rows, moves only
 * the kept rows that fall outside the longest run already in order, inserts new rows and reports
 * changed fields. A lazily rebuilt hash from id to first row serves indexOf and changedRow, and
 * every structural change calls rowsChanged to drop it.
 */
#include "UserListModel.h"

#include <algorithm>
#include <vector>

namespace {

// Sets a to b; true when the text changed. Equal texts are shared as well, so
// that the previous list's can be freed.
bool take(QString &a, const QString &b)
{
    // Shared data means the text is equal, so the comparison is skipped.
    if (a.isSharedWith(b))
        return false;
    const bool changed = a != b;
    a = b;
    return changed;
}

// The fields of the row from the new record; true when any changed.
bool update(UserSimpleInfo &row, const UserSimpleInfo &u)
{
    // |= does not short-circuit, so every field is taken even after one has changed.
    bool changed = take(row.userId, u.userId);
    changed |= take(row.nickname, u.nickname);
    changed |= take(row.avatarUrl, u.avatarUrl);
    changed |= take(row.remark, u.remark);
    return changed;
}

// Marks the longest strictly increasing run (not necessarily contiguous) of v.
std::vector<char> longestIncreasing(const std::vector<int> &v)
{
    const size_t n = v.size();
    std::vector<int> tails; // index in v of the smallest tail of each run length
    std::vector<int> before(n, -1);
    // lower_bound finds the first run whose tail value is not below v[i]. Equal values therefore
    // replace a tail instead of extending a run, which keeps runs strictly increasing. before[i]
    // links to the tail of the run one shorter.
    for (size_t i = 0; i < n; ++i) {
        auto pos = std::lower_bound(tails.begin(), tails.end(), v[i],
            [&v](int index, int value) { return v[size_t(index)] < value; });
        if (pos != tails.begin())
            before[i] = *(pos - 1);
        if (pos == tails.end())
            tails.push_back(int(i));
        else
            *pos = int(i);
    }
    std::vector<char> in(n, 0);
    // Walks back from the tail of the longest run. For v = 2, 0, 1, 3, tails ends as indices 1, 2,
    // 3, so indices 1, 2 and 3 are marked; an empty v marks nothing.
    for (int i = tails.empty() ? -1 : tails.back(); i >= 0; i = before[size_t(i)])
        in[size_t(i)] = 1;
    return in;
}

} // namespace

UserListModel::UserListModel(QObject *parent) : QAbstractListModel(parent) { }

int UserListModel::rowCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : int(_users.size());
}

QVariant UserListModel::data(const QModelIndex &index, int role) const
{
    if (!index.isValid() || index.row() >= _users.size())
        return {};
    const UserSimpleInfo &u = _users.at(index.row());
    switch (role) {
    case UserIdRole:
        return u.userId;
    case NicknameRole:
        return u.nickname;
    case AvatarUrlRole:
        return u.avatarUrl;
    case RemarkRole:
        return u.remark;
    case Qt::DisplayRole:
    case DisplayNameRole:
        return u.displayName();
    case SelectedRole:
        return _selected.contains(u.userId);
    case BusyRole:
        return _busy.contains(u.userId);
    default:
        return {};
    }
}

QHash<int, QByteArray> UserListModel::roleNames() const
{
    return {{UserIdRole, "userId"}, {NicknameRole, "nickname"}, {AvatarUrlRole, "avatarUrl"},
        {RemarkRole, "remark"}, {DisplayNameRole, "displayName"}, {SelectedRole, "selected"},
        {BusyRole, "busy"}};
}

const QHash<QString, int> &UserListModel::rowIndex() const
{
    // The cache maps each id to its first row plus one and records whether any id repeats; it is
    // rebuilt on the first use after rowsChanged.
    if (!_rowOfValid) {
        _rowOf.clear();
        _rowOf.reserve(_users.size());
        _repeatedIds = false;
        for (int i = 0; i < _users.size(); ++i) {
            // operator[] inserts 0 for an unseen id, so a value above 0 means an earlier row
            // already holds that id.
            int &row = _rowOf[_users.at(i).userId];
            if (row > 0)
                _repeatedIds = true;
            else
                row = i + 1;
        }
        _rowOfValid = true;
    }
    return _rowOf;
}

void UserListModel::rowsChanged()
{
    _rowOfValid = false;
    _rowOf.clear();
}

// Gives the first row holding the id, or -1 when no row does.
int UserListModel::indexOf(const QString &userId) const
{
    // Rows are stored one up, so that 0 is "none".
    return rowIndex().value(userId, 0) - 1;
}

void UserListModel::clear()
{
    if (_users.isEmpty())
        return;
    beginRemoveRows({}, 0, int(_users.size()) - 1);
    _users.clear();
    // The cache is dropped before endRemoveRows, so code reacting to the removal already sees the
    // new rows.
    rowsChanged();
    endRemoveRows();
    emit countChanged();
}

void UserListModel::replaceAll(const QList<UserSimpleInfo> &users)
{
    const int n = int(users.size());
    const int oldCount = int(_users.size());
    // With either side empty nothing can be paired, so clear and append do the whole change; each
    // does nothing on an empty list.
    if (oldCount == 0 || n == 0) {
        clear();
        append(users);
        return;
    }

    // Pair every new row with an unused old row of the same user: the one
    // after the last paired, else a scan from the first free one, and once the
    // scans have covered the rows a few times, an index.
    std::vector<int> from(size_t(n), -1);
    // from[t] is the old row paired with new row t, or -1 for a new row. taken marks old rows
    // already paired, so each old row pairs at most once and repeated ids pair one to one.
    std::vector<char> taken(size_t(oldCount), 0);
    QHash<QString, int> firstOld;
    std::vector<int> nextOld;
    // The linear scans may spend four old-list lengths of steps in total. After that the per-id
    // chains below take over, so a long reordering does not cost a full scan per row.
    qsizetype scanBudget = 4 * qsizetype(oldCount);
    int guess = 0;
    int firstFree = 0;
    const auto fits = [&](int j, const QString &id) {
        return j >= 0 && j < oldCount && !taken[size_t(j)] && _users.at(j).userId == id;
    };
    for (int t = 0; t < n; ++t) {
        const QString &id = users.at(t).userId;
        while (firstFree < oldCount && taken[size_t(firstFree)])
            ++firstFree;
        int j = -1;
        // guess is the row after the last pairing, so a stretch in unchanged order pairs without
        // searching. For old A B C and new B C D: a scan finds B at 1, C fits guess 2, and D finds
        // nothing and stays new.
        if (fits(guess, id)) {
            j = guess;
        } else if (scanBudget > 0) {
            for (int k = firstFree; k < oldCount && j < 0; ++k) {
                if (fits(k, id))
                    j = k;
                --scanBudget;
            }
        } else {
            if (nextOld.empty()) {
                nextOld.assign(size_t(oldCount), -1);
                firstOld.reserve(oldCount);
                // The chains are built from the end, so firstOld holds each id's lowest row plus
                // one, and nextOld[i] links to the next higher row with the same id, or -1.
                for (int i = oldCount - 1; i >= 0; --i) {
                    // Heads are stored one up, so that 0 is "none".
                    int &head = firstOld[_users.at(i).userId];
                    nextOld[size_t(i)] = head - 1;
                    head = i + 1;
                }
            }
            // Walks that id's rows upward and takes the first one not yet paired.
            for (int k = firstOld.value(id, 0) - 1; k >= 0; k = nextOld[size_t(k)]) {
                if (fits(k, id)) {
                    j = k;
                    break;
                }
            }
        }
        if (j >= 0) {
            taken[size_t(j)] = 1;
            from[size_t(t)] = j;
            guess = j + 1;
        }
    }
    // The pairing used only old indices; from here on rows change, so the cache is dropped first.
    rowsChanged();

    // Old rows without a partner go, in runs from the end.
    for (int i = oldCount - 1; i >= 0; --i) {
        // Unpaired old rows go in runs from the end, so earlier indices stay valid.
        if (taken[size_t(i)])
            continue;
        int first = i;
        while (first > 0 && !taken[size_t(first - 1)])
            --first;
        beginRemoveRows({}, first, i);
        _users.remove(first, i - first + 1);
        endRemoveRows();
        i = first;
    }

    // The kept rows in the new order, by their index after the removals. The
    // longest run already in order stays; each other row moves once, in
    // reverse new order, to just before the kept row that follows it there.
    std::vector<int> compact(size_t(oldCount), -1);
    // compact maps each kept old row to its index after the removals, which is also its current
    // position.
    for (int i = 0, k = 0; i < oldCount; ++i) {
        if (taken[size_t(i)])
            compact[size_t(i)] = k++;
    }
    std::vector<int> kept;
    kept.reserve(size_t(_users.size()));
    for (int t = 0; t < n; ++t) {
        if (from[size_t(t)] >= 0)
            kept.push_back(compact[size_t(from[size_t(t)])]);
    }
    const int m = int(kept.size());
    // Rows in the longest increasing run of kept stay where they are. pos gives each row's current
    // position and at gives the row standing at a position; both are updated after each move.
    const std::vector<char> inOrder = longestIncreasing(kept);
    std::vector<int> pos(kept.size()), at(kept.size());
    for (int i = 0; i < m; ++i)
        pos[size_t(i)] = at[size_t(i)] = i;
    // Going back through the new order, rows kept[k+1] onward already stand in new order. Row k
    // therefore moves to just before kept[k+1], and the last one moves to the end. For kept 2, 0,
    // 1, the run is 0, 1, and row 2 moves from position 2 to 0.
    for (int k = m - 1; k >= 0; --k) {
        if (inOrder[size_t(k)])
            continue;
        const int row = kept[size_t(k)];
        const int p = pos[size_t(row)];
        int destination = m;
        int to = m - 1;
        if (k + 1 < m) {
            destination = pos[size_t(kept[size_t(k + 1)])];
            // Qt's destination is the row the moved row will precede, counted before the move,
            // while QList::move takes the final index, one less when moving down: moving row 0 to
            // before row 3 lands it at 2.
            to = p < destination ? destination - 1 : destination;
        }
        // A move onto its own place emits nothing, because Qt rejects such a move.
        if (to == p)
            continue;
        beginMoveRows({}, p, p, {}, destination);
        _users.move(p, to);
        if (p < to) {
            // The rows between the two places shift by one towards the vacated position.
            for (int i = p; i < to; ++i)
                pos[size_t(at[size_t(i)] = at[size_t(i + 1)])] = i;
        } else {
            for (int i = p; i > to; --i)
                pos[size_t(at[size_t(i)] = at[size_t(i - 1)])] = i;
        }
        at[size_t(to)] = row;
        pos[size_t(row)] = to;
        endMoveRows();
    }

    // New rows, in runs, at their places.
    if (_users.capacity() < n)
        _users.reserve(n);
    // Kept rows now fill the front in new order, so each run of new rows goes in at its own new
    // index. Default rows are inserted and then assigned within the same insert.
    for (int t = 0; t < n; ++t) {
        if (from[size_t(t)] >= 0)
            continue;
        int last = t;
        while (last + 1 < n && from[size_t(last + 1)] < 0)
            ++last;
        beginInsertRows({}, t, last);
        _users.insert(t, last - t + 1, UserSimpleInfo {});
        for (int i = t; i <= last; ++i)
            _users[i] = users.at(i);
        endInsertRows();
        t = last;
    }

    // Changed fields of the kept rows, in runs.
    int changedFirst = -1;
    // t runs to n inclusive so that a run ending at the last row is flushed. New rows are skipped
    // because they were just copied, and dataChanged names no roles, so every role counts as
    // changed.
    for (int t = 0; t <= n; ++t) {
        const bool changed = t < n && from[size_t(t)] >= 0 && update(_users[t], users.at(t));
        if (changed && changedFirst < 0)
            changedFirst = t;
        if (!changed && changedFirst >= 0) {
            emit dataChanged(index(changedFirst), index(t - 1));
            changedFirst = -1;
        }
    }
    if (oldCount != n)
        emit countChanged();
}

void UserListModel::append(const QList<UserSimpleInfo> &users)
{
    if (users.isEmpty())
        return;
    beginInsertRows({}, int(_users.size()), int(_users.size() + users.size()) - 1);
    _users.append(users);
    rowsChanged();
    endInsertRows();
    emit countChanged();
}

bool UserListModel::removeUsers(const QSet<QString> &userIds)
{
    bool any = false;
    // Matching rows go in runs from the end, and the cache is dropped for each run before
    // endRemoveRows.
    for (int i = int(_users.size()) - 1; i >= 0; --i) {
        if (!userIds.contains(_users.at(i).userId))
            continue;
        int first = i;
        while (first > 0 && userIds.contains(_users.at(first - 1).userId))
            --first;
        beginRemoveRows({}, first, i);
        _users.remove(first, i - first + 1);
        rowsChanged();
        endRemoveRows();
        i = first;
        any = true;
    }
    if (any)
        emit countChanged();
    return any;
}

void UserListModel::changedRow(const QString &userId, int role)
{
    // indexOf gives the first row. Later rows with the same id are scanned only when the index saw
    // repeated ids, and indexOf has just refreshed that flag.
    const int row = indexOf(userId);
    if (row < 0)
        return;
    emit dataChanged(index(row), index(row), {role});
    if (!_repeatedIds)
        return;
    for (int i = row + 1; i < _users.size(); ++i) {
        if (_users.at(i).userId == userId)
            emit dataChanged(index(i), index(i), {role});
    }
}

void UserListModel::setSelected(const QString &userId, bool selected)
{
    // Nothing happens when the state is unchanged. _selection keeps the order of selecting while
    // _selected answers lookups. An id not in the list is still recorded, and changedRow then
    // finds no row to report.
    if (selected == _selected.contains(userId))
        return;
    if (selected) {
        _selection.append(userId);
        _selected.insert(userId);
    } else {
        _selection.removeAll(userId);
        _selected.remove(userId);
    }
    changedRow(userId, SelectedRole);
    emit selectionChanged();
}

void UserListModel::clearSelection()
{
    if (_selection.isEmpty())
        return;
    // Both the list and the set are emptied before the rows are reported, so views that reread
    // selected get false.
    const QStringList old = std::exchange(_selection, {});
    _selected.clear();
    for (const QString &id : old)
        changedRow(id, SelectedRole);
    emit selectionChanged();
}

void UserListModel::setBusy(const QString &userId, bool busy)
{
    // Works like selection but keeps no order and emits no signal of its own; only the row is
    // reported as changed.
    if (busy == _busy.contains(userId))
        return;
    if (busy)
        _busy.insert(userId);
    else
        _busy.remove(userId);
    changedRow(userId, BusyRole);
}
