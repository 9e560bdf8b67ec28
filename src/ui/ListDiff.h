#pragma once

#include <QHash>
#include <QList>
#include <QString>

#include <algorithm>
#include <vector>

// Updating the rows of a list model in place to a new list, without a reset:
// pair() matches every new row with an unused old row of the same entry, and
// apply() then removes the old rows without a partner, moves the fewest rows
// (those outside the longest run that kept its order), inserts the new rows
// and reports the rows whose fields changed, each step in runs.
namespace ListDiff {

// One row moved: beginMoveRows(row, destination), then QList::move(row, to).
struct Move
{
    int row;
    int destination;
    int to;
};

struct Pairing
{
    std::vector<int> from; // the old row of each new row, or -1
    std::vector<char> taken; // whether each old row has a partner
    // The moves, once planMoves() has worked them out; apply() does it itself otherwise.
    std::vector<Move> moves;
    bool movesPlanned = false;
};

// Pairs each of the n new rows with an unused old row: the one after the last
// paired, else a scan from the first free one, and once the scans have covered
// the rows a few times, an index by key. wantAt(t) is new row t; fits(j, want)
// tells whether old row j shows the same entry as want; keyOfWant(want) and
// keyOfOld(j) are the keys of the index, equal for rows that fit.
template<typename WantAt, typename Fits, typename KeyOfWant, typename KeyOfOld>
Pairing pair(int oldCount, int n, WantAt wantAt, Fits fits, KeyOfWant keyOfWant, KeyOfOld keyOfOld)
{
    Pairing p;
    p.from.assign(size_t(n), -1);
    p.taken.assign(size_t(oldCount), 0);
    if (oldCount == 0)
        return p;
    std::vector<char> &taken = p.taken;
    QHash<QString, int> firstOld;
    std::vector<int> nextOld;
    qsizetype scanBudget = 4 * qsizetype(oldCount);
    int guess = 0;
    int firstFree = 0;
    const auto usable = [&](int j, const auto &want) {
        return j >= 0 && j < oldCount && !taken[size_t(j)] && fits(j, want);
    };
    for (int t = 0; t < n; ++t) {
        decltype(auto) want = wantAt(t);
        while (firstFree < oldCount && taken[size_t(firstFree)])
            ++firstFree;
        int j = -1;
        if (usable(guess, want)) {
            j = guess;
        } else if (scanBudget > 0) {
            for (int k = firstFree; k < oldCount && j < 0; ++k) {
                if (usable(k, want))
                    j = k;
                --scanBudget;
            }
        } else {
            if (nextOld.empty()) {
                nextOld.assign(size_t(oldCount), -1);
                firstOld.reserve(oldCount);
                for (int i = oldCount - 1; i >= 0; --i) {
                    // Heads are stored one up, so that 0 is "none".
                    int &head = firstOld[keyOfOld(i)];
                    nextOld[size_t(i)] = head - 1;
                    head = i + 1;
                }
            }
            for (int k = firstOld.value(keyOfWant(want), 0) - 1; k >= 0; k = nextOld[size_t(k)]) {
                if (usable(k, want)) {
                    j = k;
                    break;
                }
            }
        }
        if (j >= 0) {
            taken[size_t(j)] = 1;
            p.from[size_t(t)] = j;
            guess = j + 1;
        }
    }
    return p;
}

// Sets a field of a kept row to the new text; true when it changed. Equal texts
// are shared as well, so that the previous list's can be freed.
inline bool take(QString &a, const QString &b)
{
    if (a.isSharedWith(b))
        return false;
    const bool changed = a != b;
    a = b;
    return changed;
}

// Marks the longest strictly increasing run (not necessarily contiguous) of v.
inline std::vector<char> longestIncreasing(const std::vector<int> &v)
{
    const size_t n = v.size();
    std::vector<int> tails; // index in v of the smallest tail of each run length
    std::vector<int> before(n, -1);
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
    for (int i = tails.empty() ? -1 : tails.back(); i >= 0; i = before[size_t(i)])
        in[size_t(i)] = 1;
    return in;
}

// Works out the moves apply() makes for the pairing: the kept rows in the new
// order, by their index after the removals. The longest run already in order
// stays; each other row moves once, in reverse new order, to just before the
// kept row that follows it there. Needs no model: any thread may plan.
inline std::vector<Move> movesOf(const std::vector<int> &from, const std::vector<char> &taken)
{
    const int n = int(from.size());
    const int oldCount = int(taken.size());
    std::vector<int> compact(size_t(oldCount), -1);
    int keptCount = 0;
    for (int i = 0; i < oldCount; ++i) {
        if (taken[size_t(i)])
            compact[size_t(i)] = keptCount++;
    }
    std::vector<int> kept;
    kept.reserve(size_t(keptCount));
    for (int t = 0; t < n; ++t) {
        if (from[size_t(t)] >= 0)
            kept.push_back(compact[size_t(from[size_t(t)])]);
    }
    const int m = int(kept.size());
    const std::vector<char> inOrder = longestIncreasing(kept);
    // pos: the row of each kept row now; at: the kept row at each row.
    std::vector<int> pos(kept.size()), at(kept.size());
    for (int i = 0; i < m; ++i)
        pos[size_t(i)] = at[size_t(i)] = i;
    std::vector<Move> moves;
    for (int k = m - 1; k >= 0; --k) {
        if (inOrder[size_t(k)])
            continue;
        const int row = kept[size_t(k)];
        const int p = pos[size_t(row)];
        int destination = m;
        int to = m - 1;
        if (k + 1 < m) {
            destination = pos[size_t(kept[size_t(k + 1)])];
            to = p < destination ? destination - 1 : destination;
        }
        if (to == p)
            continue;
        moves.push_back(Move {p, destination, to});
        if (p < to) {
            for (int i = p; i < to; ++i)
                pos[size_t(at[size_t(i)] = at[size_t(i + 1)])] = i;
        } else {
            for (int i = p; i > to; --i)
                pos[size_t(at[size_t(i)] = at[size_t(i - 1)])] = i;
        }
        at[size_t(to)] = row;
        pos[size_t(row)] = to;
    }
    return moves;
}

inline void planMoves(Pairing &pairing)
{
    pairing.moves = movesOf(pairing.from, pairing.taken);
    pairing.movesPlanned = true;
}

// Turns rows, the rows of model, into the new list the pairing was made for,
// with the model's remove, move, insert and dataChanged signals. makeRow(t) is
// new row t; updateRow(row, t) sets the fields of a kept row to those of new
// row t and tells whether any changed. The model emits its count change itself.
// The model makes this a friend, for the begin/end calls.
template<typename Model, typename Row, typename MakeRow, typename UpdateRow>
void apply(
    Model &model, QList<Row> &rows, const Pairing &pairing, MakeRow makeRow, UpdateRow updateRow)
{
    const std::vector<int> &from = pairing.from;
    const std::vector<char> &taken = pairing.taken;
    const int n = int(from.size());
    const int oldCount = int(taken.size());

    // Old rows without a partner go, in runs from the end.
    for (int i = oldCount - 1; i >= 0; --i) {
        if (taken[size_t(i)])
            continue;
        int first = i;
        while (first > 0 && !taken[size_t(first - 1)])
            --first;
        model.beginRemoveRows({}, first, i);
        rows.remove(first, i - first + 1);
        model.endRemoveRows();
        i = first;
    }

    // The kept rows into the new order.
    std::vector<Move> planned;
    if (!pairing.movesPlanned)
        planned = movesOf(from, taken);
    for (const Move &move : pairing.movesPlanned ? pairing.moves : planned) {
        model.beginMoveRows({}, move.row, move.row, {}, move.destination);
        rows.move(move.row, move.to);
        model.endMoveRows();
    }

    // New rows, in runs, at their places.
    if (rows.capacity() < n)
        rows.reserve(n);
    for (int t = 0; t < n; ++t) {
        if (from[size_t(t)] >= 0)
            continue;
        int last = t;
        while (last + 1 < n && from[size_t(last + 1)] < 0)
            ++last;
        model.beginInsertRows({}, t, last);
        rows.insert(t, last - t + 1, Row {});
        for (int i = t; i <= last; ++i)
            rows[i] = makeRow(i);
        model.endInsertRows();
        t = last;
    }

    // Changed fields of the kept rows, in runs.
    int changedFirst = -1;
    for (int t = 0; t <= n; ++t) {
        const bool changed = t < n && from[size_t(t)] >= 0 && updateRow(rows[t], t);
        if (changed && changedFirst < 0)
            changedFirst = t;
        if (!changed && changedFirst >= 0) {
            emit model.dataChanged(model.index(changedFirst), model.index(t - 1));
            changedFirst = -1;
        }
    }
}

} // namespace ListDiff
