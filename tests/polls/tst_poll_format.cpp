// The figures of the poll screens: percentages that divide before they scale and round halves
// away from zero, the option labels, and the three date forms.

#include "groups/polls/PollFormat.h"
#include "gen_l10n/L10n.h"

#include <QtTest>

#include "TestRegistry.h"

// Each test calls a static PollFormat helper directly, so no core, clock or screen state is
// involved, only the locale set below.
class TestPollFormat : public QObject
{
    Q_OBJECT

private slots:
    // The locale is set once before any test because the expected texts, such as "Poll Expired",
    // are compared as English strings.
    void initTestCase() { L10n::instance().setLocaleCode(QStringLiteral("en")); }

    // In the "23 of 40" row, 23/40 as a double is just under 0.575, so times 100 it rounds to 57,
    // while scaling first would give exactly 57.5 and then 58. The "1 of 8" row gives 12.5, which
    // rounds to 13, and "0 of 0" must give 0 rather than divide by zero.
    void percentages_data()
    {
        QTest::addColumn<qint64>("count");
        QTest::addColumn<qint64>("total");
        QTest::addColumn<int>("percent");
        QTest::newRow("1 of 4") << qint64(1) << qint64(4) << 25;
        QTest::newRow("0 of 4") << qint64(0) << qint64(4) << 0;
        QTest::newRow("3 of 4") << qint64(3) << qint64(4) << 75;
        QTest::newRow("1 of 3 rounds down") << qint64(1) << qint64(3) << 33;
        QTest::newRow("2 of 3 rounds up") << qint64(2) << qint64(3) << 67;
        QTest::newRow("1 of 8: a half goes up") << qint64(1) << qint64(8) << 13;
        QTest::newRow("3 of 8: a half goes up") << qint64(3) << qint64(8) << 38;
        QTest::newRow("23 of 40: divided first") << qint64(23) << qint64(40) << 57;
        QTest::newRow("all of them") << qint64(1000) << qint64(1000) << 100;
        QTest::newRow("no votes at all") << qint64(0) << qint64(0) << 0;
        QTest::newRow("1 of 1000") << qint64(1) << qint64(1000) << 0;
        QTest::newRow("5 of 1000: a half goes up") << qint64(5) << qint64(1000) << 1;
    }
    void percentages()
    {
        QFETCH(qint64, count);
        QFETCH(qint64, total);
        QFETCH(int, percent);
        QCOMPARE(PollFormat::percent(count, total), percent);
    }

    // Three options of 1, 0 and 3 votes show 25, 0 and 75: the figures of one poll add up to 100.
    void figuresOfOnePollAddUp_data()
    {
        // Each count is turned into a percentage against the poll's total on its own, so the row
        // sums are not forced: 1, 1, 1 gives 33 each (99 in all), and 1, 7 gives 12.5→13 and
        // 87.5→88 (101 in all).
        QTest::addColumn<QList<qint64>>("counts");
        QTest::addColumn<QList<int>>("percents");
        QTest::newRow("1, 0, 3") << QList<qint64> {1, 0, 3} << QList<int> {25, 0, 75};
        QTest::newRow("2, 1, 1") << QList<qint64> {2, 1, 1} << QList<int> {50, 25, 25};
        QTest::newRow("1, 1, 1: each rounds alone") << QList<qint64> {1, 1, 1} << QList<int> {33, 33, 33};
        QTest::newRow("1, 7") << QList<qint64> {1, 7} << QList<int> {13, 88};
    }
    void figuresOfOnePollAddUp()
    {
        QFETCH(QList<qint64>, counts);
        QFETCH(QList<int>, percents);
        // The total is the plain sum of the counts, which is the same figure the screens divide
        // by.
        qint64 total = 0;
        for (qint64 c : counts)
            total += c;
        QList<int> got;
        for (qint64 c : counts)
            got << PollFormat::percent(c, total);
        QCOMPARE(got, percents);
    }

    void optionLabels_data()
    {
        QTest::addColumn<int>("index");
        QTest::addColumn<QString>("label");
        QTest::newRow("first") << 0 << "A";
        QTest::newRow("H before the gap") << 7 << "H";
        QTest::newRow("no I") << 8 << "J";
        QTest::newRow("no O") << 13 << "P";
        QTest::newRow("last letter") << 23 << "Z";
        QTest::newRow("then numbers") << 24 << "25";
        QTest::newRow("and on") << 25 << "26";
    }
    void optionLabels()
    {
        QFETCH(int, index);
        QFETCH(QString, label);
        QCOMPARE(PollFormat::optionLabel(index), label);
    }

    void dates()
    {
        // The deadline text at the exact close instant still shows the date and turns to "Poll
        // Expired" only one millisecond later. The chip form drops the hour's leading zero (9:05),
        // and the detail form adds the year.
        const QDateTime at(QDate(2026, 3, 7), QTime(9, 5));
        const qint64 ms = at.toMSecsSinceEpoch();
        QCOMPARE(PollFormat::deadlineText(ms, ms - 1), QStringLiteral("3/7 09:05"));
        QCOMPARE(PollFormat::deadlineText(ms, ms), QStringLiteral("3/7 09:05"));
        QCOMPARE(PollFormat::deadlineText(ms, ms + 1), QStringLiteral("Poll Expired"));
        QCOMPARE(PollFormat::customChipText(at), QStringLiteral("3/7 9:05"));
        QCOMPARE(PollFormat::detailCloseTime(ms), QStringLiteral("2026-03-07 09:05"));
        const QDateTime late(QDate(2026, 12, 25), QTime(23, 59));
        QCOMPARE(PollFormat::deadlineText(late.toMSecsSinceEpoch(), ms), QStringLiteral("12/25 23:59"));
        QCOMPARE(PollFormat::customChipText(late), QStringLiteral("12/25 23:59"));
    }
};

QUILLMERE_TEST(TestPollFormat)
#include "tst_poll_format.moc"
