#include "common/TimeFormat.h"

#include <QtTest>
#include "TestRegistry.h"

// The one formatter of times and lengths: each pattern as the screens show it, with the C
// locale's digits whatever the system's language, and lengths at their edges.
class TestTimeFormat : public QObject
{
    Q_OBJECT
private slots:
    void patterns()
    {
        const QLocale before;
        QLocale::setDefault(QLocale(QLocale::Arabic, QLocale::Egypt));
        const auto restore = qScopeGuard([before] { QLocale::setDefault(before); });
        const QDateTime t(QDate(2025, 3, 7), QTime(9, 5, 4));
        QCOMPARE(TimeFormat::clock(t), QStringLiteral("09:05"));
        QCOMPARE(TimeFormat::date(t), QStringLiteral("2025-03-07"));
        QCOMPARE(TimeFormat::dateClock(t), QStringLiteral("2025-03-07 09:05"));
        QCOMPARE(TimeFormat::monthDay(t), QStringLiteral("3/7"));
        QCOMPARE(TimeFormat::monthDayClock(t), QStringLiteral("3/7 09:05"));
        QCOMPARE(TimeFormat::fileStamp(t), QStringLiteral("20250307_090504"));
        // A time given in UTC is shown in local time.
        QCOMPARE(TimeFormat::clock(t.toUTC()), QStringLiteral("09:05"));
    }

    void lengths_data()
    {
        QTest::addColumn<qint64>("ms");
        QTest::addColumn<QString>("length");
        QTest::addColumn<QString>("padded");
        QTest::newRow("below zero") << qint64(-5000) << "0:00" << "00:00";
        QTest::newRow("zero") << qint64(0) << "0:00" << "00:00";
        QTest::newRow("part of a second") << qint64(999) << "0:00" << "00:00";
        QTest::newRow("three seconds") << qint64(3000) << "0:03" << "00:03";
        QTest::newRow("a minute") << qint64(60000) << "1:00" << "01:00";
        QTest::newRow("an hour") << qint64(3600000) << "1:00:00" << "60:00";
        QTest::newRow("past 99 minutes") << qint64(6000000) << "1:40:00" << "100:00";
    }
    void lengths()
    {
        QFETCH(qint64, ms);
        QFETCH(QString, length);
        QFETCH(QString, padded);
        QCOMPARE(TimeFormat::length(ms), length);
        QCOMPARE(TimeFormat::paddedLength(ms / 1000), padded);
    }
};

QUILLMERE_TEST(TestTimeFormat)
#include "tst_timeformat.moc"
