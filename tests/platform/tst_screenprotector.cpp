#include "platform/ScreenProtector.h"

#include <QLoggingCategory>
#include <QtTest>

#include <qcoro/qcorotask.h>

#include "TestRegistry.h"

// Linux has no screen-capture protection: both requests say so to the caller and in the
// diagnostics, and neither claims to have protected anything.
class TestScreenProtector : public QObject
{
    Q_OBJECT

private slots:
    void cleanup() { QLoggingCategory::setFilterRules(QString()); }

    void requestReportsThatThereIsNoProtection_data()
    {
        QTest::addColumn<bool>("enable");
        QTest::addColumn<QString>("line");
        QTest::newRow("on") << true
                            << "screen-capture protection on: not done: this platform has "
                               "no screen-capture protection";
        QTest::newRow("off") << false
                             << "screen-capture protection off: not done: this platform "
                                "has no screen-capture protection";
    }
    void requestReportsThatThereIsNoProtection()
    {
        QFETCH(bool, enable);
        QFETCH(QString, line);
        QVERIFY(!ScreenProtector::isAvailable());
        QLoggingCategory::setFilterRules(QStringLiteral("quillmere.screenprotector.info=true"));
        QTest::ignoreMessage(QtInfoMsg, qPrintable(line));
        auto task = enable ? ScreenProtector::enableScreenshotProtection()
                           : ScreenProtector::disableScreenshotProtection();
        // The answer is there at once: start-up does not wait for it and loses nothing.
        QVERIFY(task.isReady());
        const ScreenProtectionResult r = QCoro::waitFor(std::move(task));
        QVERIFY(!r.isOk());
        QCOMPARE(r.status, ScreenProtectionResult::Status::unavailable);
    }

    void diagnosticLineIsOffByDefault()
    {
        // Nothing reaches the terminal of a normal start.
        static QStringList seen;
        seen.clear();
        const QtMessageHandler previous = qInstallMessageHandler(
            [](QtMsgType, const QMessageLogContext &, const QString &text) { seen << text; });
        const bool ok = QCoro::waitFor(ScreenProtector::disableScreenshotProtection()).isOk();
        qInstallMessageHandler(previous);
        QVERIFY(!ok);
        QCOMPARE(seen, QStringList());
    }
};

QUILLMERE_TEST(TestScreenProtector)

#include "tst_screenprotector.moc"
