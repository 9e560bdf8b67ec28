/*
 * Tests UserListModel with Qt Test. Data-driven rows pass before and after lists, built from short
 * spec strings, to replaceAll. Signal spies and a Mirror that rebuilds the id list from row
 * signals alone check that the model changes in place, through inserts, removals, single-row moves
 * and dataChanged, and never through a reset or layoutChanged. Other slots check that id lookups
 * stay correct after each kind of row change, that a user shown twice gets every row marked, that
 * the selection keeps its order and persists, and what the role data holds.
 */
#include "contacts/UserListModel.h"

#include <QAbstractItemModelTester>
#include <QSignalSpy>
#include <QtTest>

#include <functional>
#include "TestRegistry.h"

namespace {

// "a b=Bob c": users a, b and c; "=Bob" sets the nickname (else "Name <id>").
QList<UserSimpleInfo> users(const QString &spec)
{
    QList<UserSimpleInfo> out;
    // SkipEmptyParts makes an empty spec give an empty list, which the "from empty" and "to empty"
    // rows rely on.
    for (const QString &word : spec.split(u' ', Qt::SkipEmptyParts)) {
        UserSimpleInfo u;
        // section(0, 0) returns the text before '=' or the whole word when there is none, so
        // "b=Bob" gives id "b" and nickname "Bob", while "c" gives id "c" and nickname "Name c".
        u.userId = word.section(u'=', 0, 0);
        u.nickname
            = word.contains(u'=') ? word.section(u'=', 1) : QStringLiteral("Name ") + u.userId;
        out << u;
    }
    return out;
}

// Reads UserIdRole row by row, so the result is the model's true order; it is both the expected
// value and the Mirror's seed.
QStringList rowIds(const UserListModel &m)
{
    QStringList out;
    for (int r = 0; r < m.rowCount(); ++r)
        out << m.data(m.index(r), UserListModel::UserIdRole).toString();
    return out;
}

// The ids as a view would know them from the row signals alone.
struct Mirror
{
    QStringList rows;
    // The Mirror starts from the current rows and afterwards changes only through the signals
    // below, so matching rowIds at the end proves the signals alone describe the change.
    explicit Mirror(UserListModel *m) : rows(rowIds(*m))
    {
        QObject::connect(m, &QAbstractItemModel::rowsInserted, m,
            [this, m](const QModelIndex &, int first, int last) {
                // Runs after insertion, so row r already holds the new user's id.
                for (int r = first; r <= last; ++r)
                    rows.insert(r, m->data(m->index(r), UserListModel::UserIdRole).toString());
            });
        QObject::connect(m, &QAbstractItemModel::rowsRemoved, m,
            [this](const QModelIndex &, int first, int last) {
                rows.remove(first, last - first + 1);
            });
        QObject::connect(m, &QAbstractItemModel::rowsMoved, m,
            [this](const QModelIndex &, int first, int last, const QModelIndex &, int to) {
                // Each move signal must carry exactly one row, which is why the moves column
                // counts signals.
                QCOMPARE(first, last);
                // The rowsMoved destination counts rows before the moved row is taken out, so a
                // downward move lands one earlier: with rows a b c d, first 0 and to 4, this does
                // move(0, 3) and gives b c d a.
                rows.move(first, to > first ? to - 1 : to);
            });
        QObject::connect(m, &QAbstractItemModel::modelReset, m, [this, m] { rows = rowIds(*m); });
    }
};

// Sums the rows covered by every emission in a spy. A dataChanged has a valid topLeft index, so it
// is counted by the row span to bottomRight; row signals start with an invalid parent, so they use
// first and last, and rowsRemoved(parent, 1, 2) counts 2.
int rowsIn(const QSignalSpy &spy)
{
    int n = 0;
    for (const auto &args : spy) {
        if (args.at(0).canConvert<QModelIndex>() && args.at(0).toModelIndex().isValid())
            n += args.at(1).toModelIndex().row() - args.at(0).toModelIndex().row() + 1;
        else
            n += args.at(2).toInt() - args.at(1).toInt() + 1;
    }
    return n;
}

} // namespace

class TestUserListModel : public QObject
{
    Q_OBJECT

private slots:
    void replaceAllInPlace_data()
    {
        // Each row gives the before and after specs, then the rows inserted, the rows removed, the
        // number of move signals and the rows whose data changed.
        QTest::addColumn<QString>("before");
        QTest::addColumn<QString>("after");
        QTest::addColumn<int>("inserted");
        QTest::addColumn<int>("removed");
        QTest::addColumn<int>("moves");
        QTest::addColumn<int>("changed");
        QTest::newRow("unchanged") << "a b c"
                                   << "a b c" << 0 << 0 << 0 << 0;
        QTest::newRow("one renamed") << "a b c"
                                     << "a b=Bob c" << 0 << 0 << 0 << 1;
        // d moves from row 3 to row 0 in one move and its new nickname marks one row changed.
        QTest::newRow("renamed and moved up") << "a b c d"
                                              << "d=Dee a b c" << 0 << 0 << 1 << 1;
        QTest::newRow("moved down") << "a b c d"
                                    << "b c d a" << 0 << 0 << 1 << 0;
        // Reversing four rows takes three single-row moves.
        QTest::newRow("reversed") << "a b c d"
                                  << "d c b a" << 0 << 0 << 3 << 0;
        QTest::newRow("two swapped") << "a b c d e"
                                     << "a d c b e" << 0 << 0 << 2 << 0;
        QTest::newRow("middle removed") << "a b c d"
                                        << "a d" << 0 << 2 << 0 << 0;
        QTest::newRow("scattered removed") << "a b c d e"
                                           << "b d" << 0 << 3 << 0 << 0;
        QTest::newRow("inserted") << "a c"
                                  << "a b c d" << 2 << 0 << 0 << 0;
        QTest::newRow("from empty") << ""
                                    << "a b" << 2 << 0 << 0 << 0;
        QTest::newRow("to empty") << "a b"
                                  << "" << 0 << 2 << 0 << 0;
        QTest::newRow("all different") << "a b"
                                       << "c d" << 2 << 2 << 0 << 0;
        // A repeated id is matched row by row, so one move turns "a a b" into "a b a".
        QTest::newRow("repeated user") << "a a b"
                                       << "a b a" << 0 << 0 << 1 << 0;
        // b is removed, e inserted, d moved ahead of a, and a renamed.
        QTest::newRow("removed, inserted and moved") << "a b c d"
                                                     << "e d a=Ann c" << 1 << 1 << 1 << 1;
    }
    void replaceAllInPlace()
    {
        QFETCH(QString, before);
        QFETCH(QString, after);
        UserListModel model;
        QAbstractItemModelTester tester(
            &model, QAbstractItemModelTester::FailureReportingMode::QtTest);
        // The before list is loaded before the Mirror and spies exist, so only the second
        // replaceAll is measured.
        model.replaceAll(users(before));
        Mirror mirror(&model);
        QSignalSpy reset(&model, &QAbstractItemModel::modelReset);
        QSignalSpy layout(&model, &QAbstractItemModel::layoutChanged);
        QSignalSpy inserted(&model, &QAbstractItemModel::rowsInserted);
        QSignalSpy removed(&model, &QAbstractItemModel::rowsRemoved);
        QSignalSpy moved(&model, &QAbstractItemModel::rowsMoved);
        QSignalSpy changed(&model, &QAbstractItemModel::dataChanged);
        QSignalSpy count(&model, &UserListModel::countChanged);

        const QList<UserSimpleInfo> target = users(after);
        model.replaceAll(target);

        QCOMPARE(model.users(), target);
        QCOMPARE(mirror.rows, rowIds(model));
        // A reset or layoutChanged would hide the fine-grained row signals that views depend on.
        QCOMPARE(reset.size(), 0);
        QCOMPARE(layout.size(), 0);
        QTEST(rowsIn(inserted), "inserted");
        QTEST(rowsIn(removed), "removed");
        QTEST(int(moved.size()), "moves");
        QTEST(rowsIn(changed), "changed");
        // countChanged fires once only when the row count differs.
        QCOMPARE(count.size(), users(before).size() == target.size() ? 0 : 1);
        // Checks each nickname, so rows that keep their place still take the new data.
        for (int r = 0; r < model.rowCount(); ++r) {
            QCOMPARE(model.data(model.index(r), UserListModel::NicknameRole).toString(),
                target.at(r).nickname);
        }
    }

    // Kept rows take the new list's texts, so the previous list can be freed.
    void unchangedRowsShareTheNewTexts()
    {
        UserListModel model;
        model.replaceAll(users("a b"));
        const QList<UserSimpleInfo> again = users("a b");
        model.replaceAll(again);
        for (int r = 0; r < 2; ++r) {
            // isSharedWith checks that the kept row holds the same implicitly shared string data
            // as the new list, not an equal copy.
            QVERIFY(model.users().at(r).userId.isSharedWith(again.at(r).userId));
            QVERIFY(model.users().at(r).nickname.isSharedWith(again.at(r).nickname));
        }
    }

    // indexOf and the row signals of setBusy follow every change of the rows.
    void rowLookupsFollowTheRows_data()
    {
        QTest::addColumn<QString>("operation");
        QTest::newRow("replaced with moves") << "replace";
        QTest::newRow("appended") << "append";
        QTest::newRow("removed") << "remove";
        QTest::newRow("cleared and refilled") << "refill";
    }
    void rowLookupsFollowTheRows()
    {
        QFETCH(QString, operation);
        UserListModel model;
        QAbstractItemModelTester tester(
            &model, QAbstractItemModelTester::FailureReportingMode::QtTest);
        model.replaceAll(users("a b c d"));
        // indexOf runs before the change, so any lookup built now must be updated by each
        // operation below.
        QCOMPARE(model.indexOf("d"), 3); // the lookup is made now, before the change
        const QHash<QString, std::function<void()>> operations {
            {"replace", [&] { model.replaceAll(users("d c x a b")); }},
            {"append", [&] { model.append(users("e f")); }},
            {"remove",
                [&] {
                    model.removeUsers({"a", "c"});
                }},
            {"refill",
                [&] {
                    model.clear();
                    model.append(users("c d a"));
                }},
        };
        operations.value(operation)();
        // An unknown id gives -1.
        QCOMPARE(model.indexOf("gone"), -1);
        const QStringList shown = rowIds(model);
        for (int r = 0; r < shown.size(); ++r) {
            QCOMPARE(model.indexOf(shown.at(r)), r);
            // A fresh spy per row means size counts only this setBusy call.
            QSignalSpy changed(&model, &QAbstractItemModel::dataChanged);
            model.setBusy(shown.at(r), true);
            QCOMPARE(changed.size(), 1);
            QCOMPARE(changed.first().at(0).toModelIndex().row(), r);
            // The third dataChanged argument must name only BusyRole.
            QCOMPARE(
                changed.first().at(2).value<QList<int>>(), QList<int> {UserListModel::BusyRole});
            QVERIFY(model.data(model.index(r), UserListModel::BusyRole).toBool());
            // Clears busy so the flag does not carry into later rows.
            model.setBusy(shown.at(r), false);
        }
        // Ids the operation dropped, such as a and c after "remove" or b after "refill", must no
        // longer resolve.
        for (const char *id : {"a", "b", "c", "d"}) {
            if (!shown.contains(id))
                QCOMPARE(model.indexOf(id), -1);
        }
    }

    void repeatedUserMarksEveryRow()
    {
        UserListModel model;
        model.replaceAll(users("a b a"));
        QSignalSpy changed(&model, &QAbstractItemModel::dataChanged);
        // An id shown in rows 0 and 2 gets one dataChanged per row, not one range that would also
        // cover row 1.
        model.setSelected("a", true);
        QCOMPARE(changed.size(), 2);
        QCOMPARE(changed.at(0).at(0).toModelIndex().row(), 0);
        QCOMPARE(changed.at(1).at(0).toModelIndex().row(), 2);
        QVERIFY(model.data(model.index(2), UserListModel::SelectedRole).toBool());
        QVERIFY(!model.data(model.index(1), UserListModel::SelectedRole).toBool());
    }

    void selection()
    {
        UserListModel model;
        model.replaceAll(users("a b c"));
        QSignalSpy selectionChanged(&model, &UserListModel::selectionChanged);
        model.setSelected("c", true);
        model.setSelected("a", true);
        // Selecting an id that is already selected emits no selectionChanged.
        model.setSelected("a", true); // no change
        // An id with no row is still stored, keeps its place in the order and counts as a change,
        // so three signals are expected.
        model.setSelected("gone", true); // kept, though no row shows it
        QCOMPARE(model.selection(), (QStringList {"c", "a", "gone"}));
        QCOMPARE(selectionChanged.size(), 3);
        model.setSelected("c", false);
        QCOMPARE(model.selection(), (QStringList {"a", "gone"}));
        // Row 2 is c, so its SelectedRole clears with the deselect.
        QVERIFY(!model.data(model.index(2), UserListModel::SelectedRole).toBool());

        // Selection stays with the user when the rows change.
        model.replaceAll(users("x a"));
        // a has moved to row 1 and is still selected, so selection follows the id, not the row.
        QVERIFY(model.data(model.index(1), UserListModel::SelectedRole).toBool());
        QSignalSpy changed(&model, &QAbstractItemModel::dataChanged);
        model.clearSelection();
        // Only row 1 shows a selected user, and "gone" has no row, so clearing sends a single
        // dataChanged.
        QCOMPARE(changed.size(), 1);
        QCOMPARE(changed.first().at(0).toModelIndex().row(), 1);
        QVERIFY(model.selection().isEmpty());
        QVERIFY(!model.data(model.index(1), UserListModel::SelectedRole).toBool());
    }

    void roles()
    {
        UserListModel model;
        UserSimpleInfo u;
        u.userId = "0123456789abcdef0123456789abcdef";
        u.avatarUrl = "https://a/p.png";
        model.replaceAll({u});
        const QModelIndex i = model.index(0);
        QCOMPARE(model.data(i, UserListModel::DisplayNameRole).toString(), u.displayName());
        QCOMPARE(model.data(i, Qt::DisplayRole).toString(), u.displayName());
        QCOMPARE(model.data(i, UserListModel::AvatarUrlRole).toString(), u.avatarUrl);
        // sibling(1, 0) of the only row is an invalid index, so data returns an invalid QVariant.
        QVERIFY(!model.data(model.index(0).sibling(1, 0), UserListModel::UserIdRole).isValid());
        // roleNames maps DisplayNameRole to the name used from QML.
        QCOMPARE(
            model.roleNames().value(UserListModel::DisplayNameRole), QByteArray("displayName"));
    }
};

QUILLMERE_TEST(TestUserListModel)
#include "tst_userlistmodel.moc"
