// The conversation list model's in-place updates, and the reader that reuses
// the records of entries that did not change.
#include "common/RecordError.h"
#include "chatlist/ConversationListModel.h"

#include <QAbstractItemModelTester>
#include <QRandomGenerator>
#include <QSignalSpy>
#include <QThreadPool>
#include <QtConcurrent/QtConcurrentRun>
#include <QtTest>

#include <algorithm>
#include <optional>
#include "TestRegistry.h"

namespace {

// A conversation in a table: "id:time", with optional marks after the time:
// "p" pinned, "d" deleted, "g" a group, "u<n>" unread count, "m" muted.
struct RowText
{
    // The parsed record; pin and mute are kept beside it rather than in it, because the model
    // takes them through two predicates keyed by chat id.
    Conversation c;
    bool pinned = false;
    bool muted = false;
};

// Trace of "b:200u4": chatId "b", type "P", name "Name b", last message "last of b", updateTime
// and lastMessageTime 200, unreadCount 4, not pinned or muted. Name and message come from the id,
// so two specs with the same id differ only in time and marks.
RowText parseRow(const QString &text)
{
    const QStringList parts = text.split(QLatin1Char(':'));
    RowText s;
    s.c.chatId = parts.at(0);
    s.c.conversationType = QStringLiteral("P");
    s.c.displayName = QStringLiteral("Name ") + parts.at(0);
    s.c.lastMessage = QStringLiteral("last of ") + parts.at(0);
    // value(1) gives an empty text when there is no colon, so a bare "a" reads as time 0 with no
    // marks.
    QString rest = parts.value(1);
    // The leading digits are the time: in "200u4" three digits are read, and the marks go on with
    // "u4". With no digits, toLongLong of an empty text gives 0.
    qsizetype digits = 0;
    while (digits < rest.size() && rest.at(digits).isDigit())
        ++digits;
    s.c.updateTime = rest.left(digits).toLongLong();
    s.c.lastMessageTime = s.c.updateTime;
    rest = rest.mid(digits);
    for (qsizetype i = 0; i < rest.size(); ++i) {
        switch (rest.at(i).toLatin1()) {
        case 'p':
            s.pinned = true;
            break;
        case 'm':
            s.muted = true;
            break;
        case 'd':
            s.c.isDeleted = 1;
            break;
        case 'g':
            s.c.conversationType = QStringLiteral("G");
            break;
        // The unread count is the run of digits after 'u': for "u12m" end stops at 'm', the count
        // is 12, and i is set to end - 1 so the loop's ++i lands on 'm'. A 'u' with no digits
        // gives 0.
        case 'u': {
            qsizetype end = i + 1;
            while (end < rest.size() && rest.at(end).isDigit())
                ++end;
            s.c.unreadCount = rest.mid(i + 1, end - i - 1).toLongLong();
            i = end - 1;
            break;
        }
        default:
            // Any other character ends the whole run, so a mistyped table row fails at once
            // instead of reading as an unmarked row.
            qFatal("bad mark in %s", qPrintable(text));
        }
    }
    return s;
}

// One list as the core gives it, in the core's order, with the ids to show pinned or muted beside
// it.
struct Answer
{
    QList<Conversation> list;
    QSet<QString> pinned;
    QSet<QString> muted;
};

// Keeps the specs' order and any duplicate ids; the pin and mute sets hold ids only, so a pinned
// duplicate pins every row with that id.
Answer answer(const QStringList &specs)
{
    Answer a;
    for (const QString &t : specs) {
        const RowText s = parseRow(t);
        a.list << s.c;
        if (s.pinned)
            a.pinned << s.c.chatId;
        if (s.muted)
            a.muted << s.c.chatId;
    }
    return a;
}

// The two lambdas answer per chat id from the answer's sets, which is all the model learns about
// pin and mute.
void apply(ConversationListModel &m, const Answer &a)
{
    m.apply(
        a.list, [&](const QString &id) { return a.pinned.contains(id); },
        [&](const QString &id) { return a.muted.contains(id); });
}

// A row as "id:time" plus the marks it shows, in the form parseRow reads.
QString describe(const ConversationListModel::Row &r)
{
    // Writes the same form parseRow reads, in the fixed mark order p, m, g, u. Both shown() and
    // expected() use it, so whole lists compare as text. No 'd' is ever written, since deleted
    // chats are not rows.
    QString s
        = r.conversation.chatId + QLatin1Char(':') + QString::number(r.conversation.updateTime);
    if (r.pinned)
        s += QLatin1Char('p');
    if (r.muted)
        s += QLatin1Char('m');
    // The 'g' mark comes from isGroup() on the row's record, which parseRow's 'g' makes by setting
    // the type to "G".
    if (r.conversation.isGroup())
        s += QLatin1Char('g');
    // Any non-zero count is written, a negative one too: -1 gives "u-1".
    if (r.conversation.unreadCount != 0)
        s += QLatin1Char('u') + QString::number(r.conversation.unreadCount);
    return s;
}

// The model's rows in the order it shows them.
QStringList shown(const ConversationListModel &m)
{
    QStringList out;
    for (const auto &r : m.rows())
        out << describe(r);
    return out;
}

// The order the model must show: not deleted, pinned first, newest first,
// the core's order among equals.
QStringList expected(const Answer &a)
{
    // The rows are built with the model's own Shown and lessThan, so the tests check that in-place
    // updates reach the order a full sort gives, not the sort rule itself.
    QList<ConversationListModel::Row> rows;
    for (const Conversation &c : a.list) {
        // Any non-zero isDeleted keeps the chat out; duplicate ids stay as separate rows.
        if (c.isDeleted == 0)
            rows << ConversationListModel::Row {ConversationListModel::Shown(c),
                a.pinned.contains(c.chatId), a.muted.contains(c.chatId)};
    }
    // stable_sort keeps the answer's order among rows lessThan ranks equal, which is where "the
    // core's order among equals" comes from.
    std::stable_sort(rows.begin(), rows.end(), &ConversationListModel::lessThan);
    QStringList out;
    for (const auto &r : rows)
        out << describe(r);
    return out;
}

// A spy on each signal that would report a change of rows. A Spies made after the first apply
// counts only what a later apply emits.
struct Spies
{
    // countChanged is named by string because the pointer is a QAbstractItemModel; the connection
    // is resolved by name on the actual object when the spy is made.
    explicit Spies(QAbstractItemModel *m)
        : reset(m, &QAbstractItemModel::modelReset),
          moved(m, &QAbstractItemModel::rowsMoved),
          changed(m, &QAbstractItemModel::dataChanged),
          inserted(m, &QAbstractItemModel::rowsInserted),
          removed(m, &QAbstractItemModel::rowsRemoved),
          layout(m, &QAbstractItemModel::layoutChanged),
          count(m, SIGNAL(countChanged()))
    { }
    // Rows reported by rowsInserted/rowsRemoved/dataChanged, one per row.
    static int rowsIn(const QSignalSpy &spy, int firstArg)
    {
        // firstArg 0 is for dataChanged (topLeft, bottomRight indexes), 1 for
        // rowsInserted/rowsRemoved (parent, first, last). Two dataChanged signals over rows 0..0
        // and 3..5 count 1 + 3 = 4, and rowsInserted(parent, 2, 4) counts 3.
        int n = 0;
        for (const auto &args : spy) {
            if (firstArg == 0)
                n += args.at(1).toModelIndex().row() - args.at(0).toModelIndex().row() + 1;
            else
                n += args.at(2).toInt() - args.at(1).toInt() + 1;
        }
        return n;
    }
    QSignalSpy reset, moved, changed, inserted, removed, layout, count;
};

// A full entry as the reader and fromJson take it, with every key set so a test can drop or
// replace any single one.
Json entry(const char *id, qint64 time)
{
    Json c = Json::object();
    c["chat_id"] = id;
    c["conversation_type"] = "P";
    c["display_name"] = std::string("Name ") + id;
    c["display_avatar"] = "";
    c["sender_id"] = "someone";
    c["send_status"] = "sent";
    c["last_message"] = std::string("last of ") + id;
    c["last_message_id"] = 7;
    c["unread_count"] = 2;
    c["is_deleted"] = 0;
    c["update_time"] = time;
    c["last_message_time"] = time;
    return c;
}

// Equal in every field, null texts and absent optionals included.
bool identical(const Conversation &a, const Conversation &b)
{
    // QString's == treats null and empty as equal, so null-ness is compared as well. The reader
    // must keep an absent text apart from an empty one.
    const auto same
        = [](const QString &x, const QString &y) { return x == y && x.isNull() == y.isNull(); };
    return same(a.chatId, b.chatId) && same(a.conversationType, b.conversationType)
        && same(a.displayName, b.displayName) && same(a.displayAvatar, b.displayAvatar)
        && same(a.senderId, b.senderId) && same(a.sendStatus, b.sendStatus)
        && a.lastMessage.has_value() == b.lastMessage.has_value()
        && (!a.lastMessage || same(*a.lastMessage, *b.lastMessage))
        && a.lastMessageId == b.lastMessageId && a.unreadCount == b.unreadCount
        && a.isDeleted == b.isDeleted && a.updateTime == b.updateTime
        && a.lastMessageTime == b.lastMessageTime;
}

// The local core's order of its list: newest update first, then by chat id.
void coreOrder(Answer &a)
{
    // Example: "b:100", "a:100", "c:200" becomes c, a, b: newest first, then the smaller chat id.
    std::stable_sort(a.list.begin(), a.list.end(), [](const Conversation &x, const Conversation &y) {
        return x.updateTime != y.updateTime ? x.updateTime > y.updateTime : x.chatId < y.chatId;
    });
}

// The answer after one chat's change: its record replaced, added, or gone ("id:-").
Answer changed(Answer a, const QString &change, std::optional<Conversation> *record)
{
    // The id is the text before the first colon. Every entry with that id is removed, duplicates
    // included, before the new record is added.
    const QString id = change.section(QLatin1Char(':'), 0, 0);
    a.list.removeIf([&](const Conversation &c) { return c.chatId == id; });
    a.pinned.remove(id);
    a.muted.remove(id);
    // Cleared first, so "id:-" leaves it empty and applyOne passes no record.
    record->reset();
    // A change of an id the list does not hold, "x:-", leaves the list as it was. A 'd' change
    // keeps its record with isDeleted set; expected() then leaves it out.
    if (!change.endsWith(QLatin1String(":-"))) {
        const RowText s = parseRow(change);
        a.list << s.c;
        if (s.pinned)
            a.pinned << id;
        if (s.muted)
            a.muted << id;
        *record = s.c;
    }
    // Re-sorted so the answer is in the order a reload from the core would have, which lets
    // oneRowUpdate check that a full reload afterwards emits nothing.
    coreOrder(a);
    return a;
}

void applyOne(ConversationListModel &m, const Answer &a, const QString &id,
    const std::optional<Conversation> &record)
{
    // A null record means the chat is gone. Pin and mute come from the new answer, so a pin change
    // reaches the model with the record.
    m.applyOne(id, record ? &*record : nullptr, a.pinned.contains(id), a.muted.contains(id));
}

} // namespace

// Each test drives ConversationListModel through apply, applyOne or a plan, and compares its rows
// with expected() built from the same answer.
class TestConversationListModel : public QObject
{
    Q_OBJECT

private slots:
    void updatesInPlace_data()
    {
        // before and after are spec lists. moves counts rowsMoved signals, while the other three
        // count rows, summed by Spies::rowsIn over all signals of their kind.
        QTest::addColumn<QStringList>("before");
        QTest::addColumn<QStringList>("after");
        QTest::addColumn<int>("moves");
        QTest::addColumn<int>("changedRows");
        QTest::addColumn<int>("insertedRows");
        QTest::addColumn<int>("removedRows");

        const QStringList abc {"a:300", "b:200", "c:100"};
        QTest::newRow("nothing changed") << abc << abc << 0 << 0 << 0 << 0;
        QTest::newRow("update one row")
            << abc << QStringList {"a:300", "b:200u4", "c:100"} << 0 << 1 << 0 << 0;
        // c goes from row 2 to row 0, one move, and its time and badge changed, so it is also the
        // one changed row.
        QTest::newRow("new message moves a row to the top")
            << abc << QStringList {"a:300", "b:200", "c:400u1"} << 1 << 1 << 0 << 0;
        QTest::newRow("top row becomes the oldest")
            << abc << QStringList {"a:50", "b:200", "c:100"} << 1 << 1 << 0 << 0;
        QTest::newRow("pin") << abc << QStringList {"a:300", "b:200", "c:100p"} << 1 << 1 << 0 << 0;
        QTest::newRow("unpin") << QStringList {"a:300", "b:200", "c:100p"} << abc << 1 << 1 << 0
                               << 0;
        // Moving a to the end puts b and c first in one move, but both rows changed their pin
        // flag, so two rows change.
        QTest::newRow("two pinned order by time")
            << abc << QStringList {"a:300", "b:200p", "c:100p"} << 1 << 2 << 0 << 0;
        // Mute is not part of the order, so the row changes where it is.
        QTest::newRow("mute changes the row only")
            << abc << QStringList {"a:300", "b:200m", "c:100"} << 0 << 1 << 0 << 0;
        QTest::newRow("remove") << abc << QStringList {"a:300", "c:100"} << 0 << 0 << 0 << 1;
        QTest::newRow("deleted by the core")
            << abc << QStringList {"a:300", "b:200d", "c:100"} << 0 << 0 << 0 << 1;
        // A chat that is no longer deleted comes back as an inserted row, not a changed one.
        QTest::newRow("undeleted")
            << QStringList {"a:300", "b:200d", "c:100"} << abc << 0 << 0 << 1 << 0;
        QTest::newRow("insert") << abc << QStringList {"a:300", "n:250", "b:200", "c:100"} << 0 << 0
                                << 1 << 0;
        QTest::newRow("insert and remove")
            << abc << QStringList {"n:500", "a:300", "c:100"} << 0 << 0 << 1 << 1;
        // The second "a" is a row of its own, one insertion.
        QTest::newRow("duplicate ids in an answer")
            << abc << QStringList {"a:300", "b:200", "a:150", "c:100"} << 0 << 0 << 1 << 0;
        QTest::newRow("duplicate goes")
            << QStringList {"a:300", "b:200", "a:150", "c:100"} << abc << 0 << 0 << 0 << 1;
        // The table expects the row to be replaced, one removal and one insertion, when only its
        // type changes.
        QTest::newRow("same chat id, other kind")
            << abc << QStringList {"a:300", "b:200g", "c:100"} << 0 << 0 << 1 << 1;
        // All times tie, so the core's new order is followed: c to the top in one move, with no
        // field changed.
        QTest::newRow("equal times keep the core's order")
            << QStringList {"a:100", "b:100", "c:100"} << QStringList {"c:100", "a:100", "b:100"}
            << 1 << 0 << 0 << 0;
        // The order flips to e, d, c, b, a in four moves. c keeps time 3, so only the other four
        // rows change.
        QTest::newRow("reversed") << QStringList {"a:5", "b:4", "c:3", "d:2", "e:1"}
                                  << QStringList {"a:1", "b:2", "c:3", "d:4", "e:5"} << 4 << 4 << 0
                                  << 0;
        // Growing from none or shrinking to none is a count change with no moves.
        QTest::newRow("from empty") << QStringList {} << abc << 0 << 0 << 3 << 0;
        QTest::newRow("to empty") << abc << QStringList {} << 0 << 0 << 0 << 3;
        QTest::newRow("all deleted")
            << abc << QStringList {"a:300d", "b:200d", "c:100d"} << 0 << 0 << 0 << 3;
    }
    void updatesInPlace()
    {
        QFETCH(QStringList, before);
        QFETCH(QStringList, after);
        QFETCH(int, moves);
        QFETCH(int, changedRows);
        QFETCH(int, insertedRows);
        QFETCH(int, removedRows);

        // The tester checks the model's consistency on every signal and reports failures through
        // QtTest.
        ConversationListModel model;
        QAbstractItemModelTester tester(
            &model, QAbstractItemModelTester::FailureReportingMode::QtTest);
        const Answer first = answer(before);
        // The first apply runs before the spies exist, so only the second one is counted.
        apply(model, first);
        QCOMPARE(shown(model), expected(first));

        Spies spies(&model);
        // A persistent index follows its row through moves.
        const QString followed
            = model.count() > 0 ? model.rows().first().conversation.chatId : QString();
        const QPersistentModelIndex top = model.index(0);
        const Answer second = answer(after);
        apply(model, second);
        QCOMPARE(shown(model), expected(second));
        QCOMPARE(model.count(), int(expected(second).size()));
        // Every change must come as fine-grained signals; a reset or layoutChanged would lose
        // views' selection and scroll position.
        QCOMPARE(spies.reset.size(), 0);
        QCOMPARE(spies.layout.size(), 0);
        QCOMPARE(spies.moved.size(), moves);
        QCOMPARE(Spies::rowsIn(spies.changed, 0), changedRows);
        QCOMPARE(Spies::rowsIn(spies.inserted, 1), insertedRows);
        QCOMPARE(Spies::rowsIn(spies.removed, 1), removedRows);
        // countChanged fires once when the number of shown rows changes, and not at all otherwise.
        QCOMPARE(spies.count.size(), expected(first).size() == expected(second).size() ? 0 : 1);
        if (top.isValid())
            QCOMPARE(top.data(ConversationListModel::ChatIdRole).toString(), followed);
    }

    // One chat's change applied alone leaves the rows a reload of the whole list would, with
    // the fewest signals.
    void oneRowUpdate_data()
    {
        QTest::addColumn<QStringList>("before");
        QTest::addColumn<QString>("change");
        QTest::addColumn<int>("moves");
        QTest::addColumn<int>("changedRows");
        QTest::addColumn<int>("insertedRows");
        QTest::addColumn<int>("removedRows");

        const QStringList abc {"a:300", "b:200", "c:100"};
        // Each change is applied alone with applyOne; the counts are those a reload of the whole
        // list would need.
        QTest::newRow("new message moves a row to the top") << abc << "c:400u1" << 1 << 1 << 0 << 0;
        QTest::newRow("badge changes in place") << abc << "b:200u4" << 0 << 1 << 0 << 0;
        // a goes from 300 to 150 and lands under b in one move: b, a, c.
        QTest::newRow("row moves down") << abc << "a:150" << 1 << 1 << 0 << 0;
        QTest::newRow("row moves to the end") << abc << "a:50" << 1 << 1 << 0 << 0;
        QTest::newRow("pinned goes first") << abc << "c:100p" << 1 << 1 << 0 << 0;
        QTest::newRow("unpinned goes among the others")
            << QStringList {"c:100p", "a:300", "b:200"} << "c:100" << 1 << 1 << 0 << 0;
        QTest::newRow("among pinned by time")
            << QStringList {"a:300p", "b:200p", "c:100"} << "b:400p" << 1 << 1 << 0 << 0;
        QTest::newRow("muted") << abc << "b:200m" << 0 << 1 << 0 << 0;
        // A record equal to the shown one emits nothing.
        QTest::newRow("same fields change nothing") << abc << "b:200" << 0 << 0 << 0 << 0;
        QTest::newRow("new chat") << abc << "n:250" << 0 << 0 << 1 << 0;
        QTest::newRow("new chat at the end") << abc << "n:50" << 0 << 0 << 1 << 0;
        QTest::newRow("into an empty list") << QStringList {} << "a:5" << 0 << 0 << 1 << 0;
        QTest::newRow("deleted by the core") << abc << "b:200d" << 0 << 0 << 0 << 1;
        // A chat the list never held that arrives deleted is not shown and emits nothing.
        QTest::newRow("a deleted chat stays away") << abc << "x:500d" << 0 << 0 << 0 << 0;
        QTest::newRow("gone") << abc << "b:-" << 0 << 0 << 0 << 1;
        QTest::newRow("an unknown chat gone changes nothing") << abc << "x:-" << 0 << 0 << 0 << 0;
        // b ties on time with a, c and d and goes in by chat id, as row 1.
        QTest::newRow("equal times order by chat id")
            << QStringList {"a:100", "c:100", "d:100"} << "b:100" << 0 << 0 << 1 << 0;
        // The core's order before is c:200, a:100, d:100. With c at 100 the tie puts it after a,
        // in one move.
        QTest::newRow("a tie moved by its chat id")
            << QStringList {"a:100", "c:200", "d:100"} << "c:100" << 1 << 1 << 0 << 0;
    }
    void oneRowUpdate()
    {
        QFETCH(QStringList, before);
        QFETCH(QString, change);
        QFETCH(int, moves);
        QFETCH(int, changedRows);
        QFETCH(int, insertedRows);
        QFETCH(int, removedRows);

        ConversationListModel model;
        QAbstractItemModelTester tester(
            &model, QAbstractItemModelTester::FailureReportingMode::QtTest);
        Answer first = answer(before);
        // The starting answer is put in core order, as a real answer would be, so the answer
        // changed() returns is comparable with it.
        coreOrder(first);
        apply(model, first);
        Spies spies(&model);
        std::optional<Conversation> record;
        const Answer second = changed(first, change, &record);
        applyOne(model, second, change.section(QLatin1Char(':'), 0, 0), record);
        QCOMPARE(shown(model), expected(second));
        QCOMPARE(spies.reset.size(), 0);
        QCOMPARE(spies.layout.size(), 0);
        QCOMPARE(spies.moved.size(), moves);
        QCOMPARE(Spies::rowsIn(spies.changed, 0), changedRows);
        QCOMPARE(Spies::rowsIn(spies.inserted, 1), insertedRows);
        QCOMPARE(Spies::rowsIn(spies.removed, 1), removedRows);
        // Each insertion or removal changes the count, and each changes it once.
        QCOMPARE(spies.count.size(), insertedRows + removedRows);
        // A reload of the whole list afterwards finds nothing to change.
        Spies after(&model);
        apply(model, second);
        QCOMPARE(after.moved.size() + after.changed.size() + after.inserted.size()
                + after.removed.size(),
            0);
    }

    // Random single changes over a list with many equal times: after each, the rows are the
    // ones the whole list gives.
    void randomOneRowUpdatesStayExact()
    {
        // A fixed seed makes the run repeat exactly.
        QRandomGenerator rng(20261218);
        ConversationListModel model;
        QAbstractItemModelTester tester(
            &model, QAbstractItemModelTester::FailureReportingMode::QtTest);
        // Starts from an empty answer and an empty model, so early rounds are mostly insertions.
        Answer a;
        for (int round = 0; round < 400; ++round) {
            // 40 ids with times 0, 10, ..., 110 give many equal times, so the tie order by chat id
            // is exercised often.
            const QString id = QStringLiteral("c%1").arg(rng.bounded(40));
            QString change;
            // About one change in eight removes the chat; the others set a time and random marks.
            if (rng.bounded(8) == 0) {
                change = id + QStringLiteral(":-");
            } else {
                change = id + QLatin1Char(':') + QString::number(rng.bounded(12) * 10);
                if (rng.bounded(5) == 0)
                    change += QLatin1Char('p');
                if (rng.bounded(6) == 0)
                    change += QLatin1Char('m');
                if (rng.bounded(10) == 0)
                    change += QLatin1Char('d');
                if (rng.bounded(3) == 0)
                    change += QStringLiteral("u%1").arg(rng.bounded(9));
            }
            std::optional<Conversation> record;
            a = changed(a, change, &record);
            applyOne(model, a, id, record);
            QCOMPARE(shown(model), expected(a));
        }
    }

    // The rows a dataChanged names are the ones whose shown fields changed,
    // after every move and insert.
    void dataChangedNamesTheChangedRows()
    {
        ConversationListModel model;
        apply(model, answer({"a:300", "b:200", "c:100", "d:50"}));
        QSignalSpy changed(&model, &QAbstractItemModel::dataChanged);
        // b's badge, c's time and d's mute changed, n is new and a is as it was. Only the changed
        // rows may be named; the inserted n gets rowsInserted instead.
        apply(model, answer({"a:300", "b:200u3", "c:400", "n:250", "d:50m"}));
        QCOMPARE(shown(model), QStringList({"c:400", "a:300", "n:250", "b:200u3", "d:50m"}));
        QStringList named;
        for (const auto &args : changed) {
            // Each range is read against the final rows, so the names are right only if the
            // signals named rows by their final positions.
            for (int r = args.at(0).toModelIndex().row(); r <= args.at(1).toModelIndex().row(); ++r)
                named << model.rows().at(r).conversation.chatId;
        }
        named.sort();
        QCOMPARE(named, QStringList({"b", "c", "d"}));
        // Fields a row does not show change nothing.
        changed.clear();
        Answer same = answer({"a:300", "b:200u3", "c:400", "n:250", "d:50m"});
        // list[0] is "a". Sender and last message id are not shown in a row, so changing them must
        // not emit dataChanged.
        same.list[0].senderId = QStringLiteral("someone else");
        same.list[0].lastMessageId = 99;
        apply(model, same);
        QCOMPARE(changed.size(), 0);
    }

    // Random reloads of a few hundred rows: the rows always match the order
    // the list must show, and no row moves more than once per reload.
    void randomReloadsStayExact()
    {
        QRandomGenerator rng(20250312);
        ConversationListModel model;
        QAbstractItemModelTester tester(
            &model, QAbstractItemModelTester::FailureReportingMode::QtTest);
        QSignalSpy reset(&model, &QAbstractItemModel::modelReset);
        QSignalSpy moved(&model, &QAbstractItemModel::rowsMoved);
        Answer a;
        int nextId = 0;
        for (int round = 0; round < 60; ++round) {
            // Edit the last answer.
            const int edits = 1 + int(rng.bounded(round % 10 == 0 ? 80 : 6));
            for (int e = 0; e < edits; ++e) {
                const int kind = int(rng.bounded(7));
                const qsizetype size = a.list.size();
                // Lists under five entries always grow. The new chat gets a fresh id and is
                // inserted at a random position before the last entry, or at 0 when the list is
                // empty.
                if (kind == 0 || size < 5) {
                    Conversation c;
                    c.chatId = QStringLiteral("c%1").arg(nextId++);
                    c.conversationType = QStringLiteral("P");
                    c.updateTime = rng.bounded(1000);
                    a.list.insert(size ? qsizetype(rng.bounded(int(size))) : 0, c);
                } else {
                    // The entry edited by kinds 2 to 6; kind 1 removes an entry picked separately.
                    Conversation &c = a.list[qsizetype(rng.bounded(int(size)))];
                    switch (kind) {
                    case 1:
                        a.list.removeAt(qsizetype(rng.bounded(int(size))));
                        break;
                    case 2:
                        c.updateTime = rng.bounded(1000);
                        break;
                    case 3:
                        c.unreadCount = rng.bounded(5);
                        break;
                    case 4:
                        // QSet::remove returns whether the id was there, so this toggles the pin.
                        if (!a.pinned.remove(c.chatId))
                            a.pinned.insert(c.chatId);
                        break;
                    case 5:
                        c.isDeleted = c.isDeleted ? 0 : 1;
                        break;
                    // An exact copy appended at the end gives a duplicate chat id.
                    default: {
                        // A duplicate of a chat id.
                        const Conversation copy = c;
                        a.list.append(copy);
                        break;
                    }
                    }
                }
            }
            // The rows before the reload bound the moves: each kept row may move at most once.
            const int keptBefore = model.count();
            moved.clear();
            apply(model, a);
            QCOMPARE(shown(model), expected(a));
            QVERIFY(moved.size() <= keptBefore);
        }
        // Over all 60 rounds the model never falls back to a reset.
        QCOMPARE(reset.size(), 0);
    }

    // A plan is made from the rows of one moment (on any thread) and applies only to them:
    // after any other change it is refused and changes nothing, and a plan made again from
    // the rows of now gives the same rows and signals as apply().
    void aPlanAppliesOnlyToTheRowsItWasMadeFrom()
    {
        ConversationListModel model;
        QAbstractItemModelTester tester(
            &model, QAbstractItemModelTester::FailureReportingMode::QtTest);
        apply(model, answer({"a:3", "b:2", "c:1"}));
        const Answer next = answer({"c:9", "a:3", "b:2p", "d:1"});
        // plan takes the rows, revision, list and predicates and touches the model only through
        // these arguments, which lets it run on another thread.
        const auto planFor = [&](const Answer &a) {
            return ConversationListModel::plan(
                model.rows(), model.revision(), a.list,
                [&](const QString &id) { return a.pinned.contains(id); },
                [&](const QString &id) { return a.muted.contains(id); });
        };
        // Made from rows a, b, c, before the rows change.
        const ConversationListModel::Plan stale = planFor(next);
        const Answer between = answer({"b:5", "a:3"});
        apply(model, between);
        QSignalSpy changes(&model, &QAbstractItemModel::rowsInserted);
        QSignalSpy removals(&model, &QAbstractItemModel::rowsRemoved);
        // The rows changed after the plan was made, so apply refuses it and returns false, with no
        // row inserted or removed.
        QVERIFY(!model.apply(next.list, stale));
        QCOMPARE(shown(model), expected(between));
        QCOMPARE(changes.size() + removals.size(), 0);

        // Planned on a worker from the rows of now.
        QThreadPool pool;
        // result() blocks the test thread until the worker is done, so the rows read there do not
        // change while the plan is being made.
        QFuture<ConversationListModel::Plan> planned = QtConcurrent::run(&pool, planFor, next);
        const ConversationListModel::Plan fresh = planned.result();
        QSignalSpy dataChanged(&model, &QAbstractItemModel::dataChanged);
        QVERIFY(model.apply(next.list, fresh));
        QCOMPARE(shown(model), expected(next));
        // "b" is pinned now; "a" is as it was and gets no dataChanged.
        QCOMPARE(dataChanged.size(), 1);
        QCOMPARE(dataChanged.first().at(0).value<QModelIndex>().row(), 0);
        QCOMPARE(dataChanged.first().at(1).value<QModelIndex>().row(), 0);
        // Used once: the rows have changed since.
        QVERIFY(!model.apply(next.list, fresh));
    }

    void rowsShowTheirFields()
    {
        ConversationListModel model;
        // g1 at 200 is row 0 and p1 at 100 is row 1. p1 gets an unread count of -1, no name and no
        // last message, and is muted.
        Answer a = answer({"g1:200gu120", "p1:100"});
        a.list[1].unreadCount = -1;
        a.list[1].displayName.clear();
        a.list[1].lastMessage.reset();
        a.muted << QStringLiteral("p1");
        apply(model, a);
        const QModelIndex g = model.index(0);
        const QModelIndex p = model.index(1);
        QCOMPARE(g.data(ConversationListModel::IsGroupRole).toBool(), true);
        QCOMPARE(g.data(ConversationListModel::NameRole).toString(), QStringLiteral("Name g1"));
        // With 120 unread the badge text is capped at "99+".
        QCOMPARE(g.data(ConversationListModel::BadgeTextRole).toString(), QStringLiteral("99+"));
        // With its name cleared the row shows its chat id.
        QCOMPARE(p.data(ConversationListModel::NameRole).toString(), QStringLiteral("p1"));
        QCOMPARE(p.data(ConversationListModel::LastMessageRole).toString(), QString());
        // The expected kind for this row, which is muted and has an unread count of -1.
        QCOMPARE(p.data(ConversationListModel::BadgeKindRole).toInt(), 1);
        QCOMPARE(p.data(ConversationListModel::MutedRole).toBool(), true);
        QCOMPARE(
            p.data(ConversationListModel::ConversationTypeRole).toString(), QStringLiteral("P"));
    }

    // readConversations gives what Conversation::fromJson gives, whether or
    // not it reuses the previous record, and reuses it only when equal.
    void readerMatchesFromJson_data()
    {
        // previous is read alone first, then now is read with that result as the previous list.
        // reused says whether the result must share the previous record's texts.
        QTest::addColumn<QByteArray>("previous");
        QTest::addColumn<QByteArray>("now");
        QTest::addColumn<bool>("reused");

        const Json base = entry("a", 100);
        const auto text = [](const Json &j) { return QByteArray::fromStdString(j.dump()); };
        // with replaces one key of the base entry and without removes one, so each row differs
        // from the base in one key.
        const auto with = [&](const char *key, Json value) {
            Json j = base;
            j[key] = std::move(value);
            return text(j);
        };
        const auto without = [&](const char *key) {
            Json j = base;
            j.erase(key);
            return text(j);
        };
        QTest::newRow("same") << text(base) << text(base) << true;
        QTest::newRow("unread changed") << text(base) << with("unread_count", 3) << false;
        QTest::newRow("time changed") << text(base) << with("update_time", 101) << false;
        QTest::newRow("name changed") << text(base) << with("display_name", "Name b") << false;
        QTest::newRow("text now empty") << text(base) << with("last_message", "") << false;
        QTest::newRow("absent then empty")
            << without("display_name") << with("display_name", "") << false;
        // Absent and empty must read apart, so neither may take the other's record.
        QTest::newRow("empty then absent")
            << with("display_name", "") << without("display_name") << false;
        // An absent and a null name read alike, so the record is reused.
        QTest::newRow("absent then null")
            << without("display_name") << with("display_name", nullptr) << true;
        QTest::newRow("message absent then null")
            << without("last_message") << with("last_message", nullptr) << true;
        QTest::newRow("message absent then empty")
            << without("last_message") << with("last_message", "") << false;
        QTest::newRow("message id gone") << text(base) << with("last_message_id", nullptr) << false;
        QTest::newRow("message id 0 then absent")
            << with("last_message_id", 0) << without("last_message_id") << false;
        // An unread count of 0 and an absent one read alike.
        QTest::newRow("unread 0 then absent")
            << with("unread_count", 0) << without("unread_count") << true;
        QTest::newRow("negative integer")
            << with("unread_count", -1) << with("unread_count", -1) << true;
        // The table expects no reuse here even though both entries are equal.
        QTest::newRow("number in a text key")
            << with("display_name", 12) << with("display_name", 12) << false;
        QTest::newRow("text then the same number")
            << with("display_name", "12") << with("display_name", 12) << false;
        // The same fields in another key order are reused, so the match compares values, not the
        // entry's text.
        QTest::newRow("key order") << text(base)
                                   << QByteArray(R"({"update_time":100,"chat_id":"a",)"
                                                 R"("last_message_time":100,)"
                                                 R"("conversation_type":"P",)"
                                                 R"("display_name":"Name a",)"
                                                 R"("display_avatar":"","sender_id":"someone",)"
                                                 R"("send_status":"sent",)"
                                                 R"("last_message":"last of a",)"
                                                 R"("last_message_id":7,"unread_count":2,)"
                                                 R"("is_deleted":0})")
                                   << true;
        // A key the reader does not read does not block reuse.
        QTest::newRow("extra key") << text(base) << with("draft", "not read") << true;
        QTest::newRow("non-ASCII") << with("display_name", "Ünïcode 日本語 😀")
                                   << with("display_name", "Ünïcode 日本語 😀") << true;
        QTest::newRow("non-ASCII changed")
            << with("display_name", "日本語") << with("display_name", "日本人") << false;
        QTest::newRow("ASCII then accented")
            << with("display_name", "Name e") << with("display_name", "Name é") << false;
        QTest::newRow("emoji changed")
            << with("display_name", "x😀") << with("display_name", "x😁") << false;
        QTest::newRow("longer") << with("display_name", "abc") << with("display_name", "abcd")
                                << false;
        QTest::newRow("shorter") << with("display_name", "abcd") << with("display_name", "abc")
                                 << false;
        QTest::newRow("byte order mark") << with("display_name",
            "\xEF\xBB\xBF"
            "abc")
                                         << with("display_name",
                                                "\xEF\xBB\xBF"
                                                "abc")
                                         << false;
        QTest::newRow("mark then plain") << with("display_name",
            "\xEF\xBB\xBF"
            "abc") << with("display_name", "abc")
                                         << true;
        // The std::string length keeps the embedded zero; a plain literal would end at it.
        QTest::newRow("nul inside") << with("display_name", std::string("a\0b", 3))
                                    << with("display_name", std::string("a\0b", 3)) << true;
        QTest::newRow("other chat") << text(entry("b", 100)) << text(base) << false;
    }
    void readerMatchesFromJson()
    {
        QFETCH(QByteArray, previous);
        QFETCH(QByteArray, now);
        QFETCH(bool, reused);
        // The table row's previous entry is read without a previous list, as a first read would
        // be.
        const QList<Conversation> before
            = readConversations(Json::array({Json::parse(previous.toStdString())}));
        const Json item = Json::parse(now.toStdString());
        const QList<Conversation> after = readConversations(Json::array({item}), before);
        QCOMPARE(after.size(), 1);
        // Reused or not, the result must equal what fromJson reads from the same entry, null-ness
        // included.
        QVERIFY(identical(after.first(), Conversation::fromJson(item)));
        // A reused record shares the previous texts.
        QCOMPARE(after.first().chatId.isSharedWith(before.first().chatId), reused);
    }

    // Byte order marks and invalid UTF-8 built in code (a parser would not let
    // them through) still read as fromJson reads them.
    void readerOnTextsFromCode()
    {
        // Set on the Json values directly, not parsed, so the reader sees these bytes as they
        // stand. Every text is tried as previous against every text as now, 64 pairs.
        const char *texts[] = {"\xEF\xBB\xBF", "\xEF\xBB\xBF\xEF\xBB\xBF",
            "\xFF"
            "a",
            "\xC0\xAF", "\xED\xA0\x80", "\xEF\xBF\xBD", "\xEF\xBF\xBE", "\xF0\x9F\x98"};
        for (const char *a : texts) {
            for (const char *b : texts) {
                Json prev = entry("x", 1);
                prev["display_name"] = a;
                Json now = entry("x", 1);
                now["display_name"] = b;
                const QList<Conversation> before = readConversations(Json::array({prev}));
                const QList<Conversation> after = readConversations(Json::array({now}), before);
                // On failure the message gives both texts in hex.
                QVERIFY2(identical(after.first(), Conversation::fromJson(now)),
                    qPrintable(QStringLiteral("%1 then %2")
                                   .arg(QString::fromLatin1(QByteArray(a).toHex()),
                                       QString::fromLatin1(QByteArray(b).toHex()))));
            }
        }
    }

    void readerFindsMovedAndDuplicateEntries()
    {
        const Json list = Json::array({entry("a", 3), entry("b", 2), entry("c", 1)});
        const QList<Conversation> before = readConversations(list);
        // Reuse is matched by chat id, not position: c moves to the top, "new" is read fresh, and
        // both copies of "a" reuse the one previous record.
        Json moved = Json::array(
            {entry("c", 1), entry("new", 4), entry("a", 3), entry("b", 2), entry("a", 3)});
        const QList<Conversation> after = readConversations(moved, before);
        QCOMPARE(after.size(), 5);
        QVERIFY(after[0].chatId.isSharedWith(before[2].chatId));
        QCOMPARE(after[1].chatId, QStringLiteral("new"));
        QVERIFY(after[2].chatId.isSharedWith(before[0].chatId));
        QVERIFY(after[3].chatId.isSharedWith(before[1].chatId));
        QVERIFY(after[4].chatId.isSharedWith(before[0].chatId));
        for (qsizetype i = 0; i < after.size(); ++i)
            QVERIFY(identical(after[i], Conversation::fromJson(moved[size_t(i)])));
    }

    // Entries the reader must reject: wrong shape, a fraction or a text where an integer is read,
    // and a value too large for the field.
    void readerFailsOnABadEntry_data()
    {
        QTest::addColumn<QByteArray>("data");
        QTest::newRow("not a list") << QByteArray(R"({"chat_id":"a"})");
        QTest::newRow("entry not an object") << QByteArray(R"([1])");
        QTest::newRow("unread 1.5")
            << QByteArray(R"([{"chat_id":"a","conversation_type":"P","unread_count":1.5}])");
        QTest::newRow("time as text")
            << QByteArray(R"([{"chat_id":"a","conversation_type":"P","update_time":"100"}])");
        QTest::newRow("out of range")
            << QByteArray(R"([{"chat_id":"a","unread_count":18446744073709551615}])");
    }
    void readerFailsOnABadEntry()
    {
        QFETCH(QByteArray, data);
        // The previous list holds the same chat, so the reuse path sees it first.
        const QList<Conversation> before
            = readConversations(Json::array({Json::parse(R"({"chat_id":"a"})")}));
        // The reader must throw RecordError even when it could reuse the previous record for "a".
        QVERIFY_THROWS_EXCEPTION(
            RecordError, readConversations(Json::parse(data.toStdString()), before));
    }
};

QUILLMERE_TEST(TestConversationListModel)
#include "tst_conversationlistmodel.moc"
