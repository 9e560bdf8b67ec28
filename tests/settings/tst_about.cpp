/*
 * Tests the About screen in two ways: the static helpers of AboutPageState (build time label,
 * architecture label, core commit parsing) are checked against data tables, and the AboutPage,
 * pushed onto the shared harness window, is checked through its named items. A test clock replaces
 * the real time source, so tapAfter sets the gap between taps on the version line exactly and no
 * test waits for real. Before each test the fake core is reset and the app version set to 1.4.2.
 * After each test every page is popped and the language set back to English.
 */
#include "common/Clock.h"
#include "SettingsFixture.h"
#include "TestRegistry.h"

#include "common/BuildInfo.h"
#include "models/Global.h"
#include "gen_l10n/L10n.h"
#include "settings/AboutPageState.h"
#include "platform/DeviceInfo.h"
#include "platform/UrlOpener.h"
#include "ui/Navigation.h"
#include "ui/Toast.h"

#include <QClipboard>
#include <QGuiApplication>

class TestAbout : public QObject
{
    Q_OBJECT
    QQuickItem *page = nullptr;
    AboutPageState *state = nullptr;
    // Starts at a fixed UTC instant so every run sees the same times; only tapAfter moves it
    // forward, and the installed clock source reads it.
    QDateTime clock = QDateTime(QDate(2026, 1, 1), QTime(12, 0), QTimeZone::utc());

    // The state is found by its object name "aboutState" under the pushed page, so each test gets
    // the state of the page it has just opened.
    void open()
    {
        page = harness().push(QStringLiteral("AboutPage"));
        QVERIFY(page);
        state = page->findChild<AboutPageState *>(QStringLiteral("aboutState"));
        QVERIFY(state);
    }
    // Finds the row by name, then that row's own "value" child, and reads its text; the row and
    // its value item must exist.
    QString rowValue(const char *row)
    {
        return findItem(findItem(page, QString::fromLatin1(row)), QStringLiteral("value"))
            ->property("text")
            .toString();
    }
    // Empty when no capsule is shown at this moment.
    QString toastText()
    {
        return currentCapsule() ? currentCapsule()->property("message").toString() : QString();
    }
    QString topPage() { return Navigation::currentPage(harness().stack)->objectName(); }
    // Advances the test clock by ms before the click, so the state measures exactly this gap since
    // the previous tap without any real waiting.
    void tapAfter(int ms)
    {
        clock = clock.addMSecs(ms);
        click(harness().window, findItem(page, QStringLiteral("versionLine")));
    }

private slots:
    // The lambda captures this, so cleanupTestCase resets the source before the test object is
    // destroyed.
    void initTestCase()
    {
        Clock::setSourceForTests([this] { return clock.toMSecsSinceEpoch(); });
    }
    void cleanupTestCase() { Clock::resetForTests(); }
    void init()
    {
        core().reset();
        // The version rows and the "v1.4.2" line expect this value.
        Global::appVersion = QStringLiteral("1.4.2");
    }
    void cleanup()
    {
        // Leaves only the first page on the stack, so the next test's push creates a new page with
        // a fresh tap count.
        harness().popAll();
        // The language tests change the locale; restoring English keeps the English texts expected
        // by the other tests true.
        L10n::instance().setLocaleCode(QStringLiteral("en"));
    }

    // Stamps are in compact UTC form and offsets are seconds east of UTC. For example, 21:11:45Z
    // plus 7200 s gives "2026-04-06 23:11", with the seconds dropped. Stamps that do not parse,
    // such as month 13 or a letter O in place of a zero, come back unchanged.
    void buildTimeLabel_data()
    {
        QTest::addColumn<QString>("stamp");
        QTest::addColumn<int>("offset");
        QTest::addColumn<QString>("label");
        QTest::newRow("two hours ahead")
            << QStringLiteral("20260406T211145Z") << 7200 << QStringLiteral("2026-04-06 23:11");
        QTest::newRow("over midnight")
            << QStringLiteral("20261231T230000Z") << 3600 << QStringLiteral("2027-01-01 00:00");
        QTest::newRow("behind universal time")
            << QStringLiteral("20260101T003000Z") << -18000 << QStringLiteral("2025-12-31 19:30");
        QTest::newRow("not a stamp") << QStringLiteral("garbage") << 0 << QStringLiteral("garbage");
        QTest::newRow("month 13") << QStringLiteral("20261301T000000Z") << 0
                                  << QStringLiteral("20261301T000000Z");
        QTest::newRow("letters in it")
            << QStringLiteral("2026O406T211145Z") << 0 << QStringLiteral("2026O406T211145Z");
    }
    void buildTimeLabel()
    {
        QFETCH(QString, stamp);
        QFETCH(int, offset);
        QTEST(AboutPageState::buildTimeLabel(stamp, QTimeZone(offset)), "label");
    }

    // The data rows show that an unparsable stamp is returned as it is, so a label equal to the
    // stamp means the stamp built into the binary did not parse.
    void buildStampParses()
    {
        const QString stamp = AboutPageState::buildStamp();
        QVERIFY2(
            AboutPageState::buildTimeLabel(stamp, QTimeZone::utc()) != stamp, qPrintable(stamp));
    }

    // Each known ABI name maps to a readable label; an unknown one, such as linux_riscv64, passes
    // through as it is.
    void archLabel_data()
    {
        QTest::addColumn<QString>("abi");
        QTest::addColumn<QString>("label");
        QTest::newRow("mac arm64")
            << QStringLiteral("macos_arm64") << QStringLiteral("Apple Silicon (arm64)");
        QTest::newRow("mac x64") << QStringLiteral("macos_x64") << QStringLiteral("Intel (x86_64)");
        QTest::newRow("linux x64") << QStringLiteral("linux_x64") << QStringLiteral("x86_64");
        QTest::newRow("linux arm64") << QStringLiteral("linux_arm64") << QStringLiteral("arm64");
        QTest::newRow("linux ia32") << QStringLiteral("linux_ia32") << QStringLiteral("x86 (ia32)");
        QTest::newRow("linux arm") << QStringLiteral("linux_arm") << QStringLiteral("arm");
        QTest::newRow("anything else")
            << QStringLiteral("linux_riscv64") << QStringLiteral("linux_riscv64");
    }
    void archLabel()
    {
        QFETCH(QString, abi);
        QTEST(AboutPageState::archLabel(abi), "label");
    }

    // The screen tells the truth about this machine and this build.
    void buildCardDescribesTheRunningSystem()
    {
        // The core's commit row comes from this synchronous buildInfo answer.
        core().syncAnswers.insert(nameOf(M::System::buildInfo),
            Json {{"code", 0}, {"data", {{"commit", "abc1234"}}}});
        open();
        QCOMPARE(rowValue("rowVersion"), QStringLiteral("1.4.2"));
        QCOMPARE(findItem(page, QStringLiteral("versionLine"))->property("text").toString(),
            QStringLiteral("v1.4.2"));
        // The client's commit is the compile-time QUILLMERE_GIT_COMMIT, expected to be seven
        // characters long.
        QCOMPARE(rowValue("rowCommit"), QStringLiteral(QUILLMERE_GIT_COMMIT));
        QCOMPARE(rowValue("rowCommit").size(), 7);
        QCOMPARE(rowValue("rowCore"), QStringLiteral("abc1234"));
        // These checks expect a Linux machine: the platform is "Linux" and the ABI name starts
        // with "linux_".
        QCOMPARE(rowValue("rowPlatform"), QStringLiteral("Linux"));
        QCOMPARE(findItem(page, QStringLiteral("platformChip"))->property("text").toString(),
            QStringLiteral("LINUX"));
        QCOMPARE(rowValue("rowOs"), DeviceInfo::osVersion());
        QVERIFY(!rowValue("rowOs").isEmpty());
        QCOMPARE(rowValue("rowArch"), AboutPageState::archLabel(AboutPageState::abiName()));
        QVERIFY(!rowValue("rowArch").contains(QLatin1String("Apple")));
        QVERIFY(AboutPageState::abiName().startsWith(QLatin1String("linux_")));
        // Proves the page asked the core for build info through a synchronous call with an empty
        // argument.
        QVERIFY(core().calls.contains(recordedCall("sync", M::System::buildInfo, QString())));
    }

    // Missing data, an empty data object and a commit that is not text each show the dash.
    void coreCommit_data()
    {
        QTest::addColumn<Json>("answer");
        QTest::addColumn<QString>("shown");
        QTest::newRow("empty data")
            << Json {{"code", 0}, {"data", Json::object()}} << QStringLiteral("—");
        QTest::newRow("no data") << Json {{"code", 0}} << QStringLiteral("—");
        QTest::newRow("commit not a text")
            << Json {{"code", 0}, {"data", {{"commit", 5}}}} << QStringLiteral("—");
        QTest::newRow("commit") << Json {{"code", 0}, {"data", {{"commit", "9f8e7d6"}}}}
                                << QStringLiteral("9f8e7d6");
    }
    void coreCommit()
    {
        QFETCH(Json, answer);
        QFETCH(QString, shown);
        // Checks the static parser and then the page given the same answer; the copy button shows
        // only when there is a real commit to copy.
        QCOMPARE(AboutPageState::coreCommitFrom(answer), shown);
        core().syncAnswers.insert(nameOf(M::System::buildInfo), answer);
        open();
        QCOMPARE(rowValue("rowCore"), shown);
        QCOMPARE(findItem(findItem(page, QStringLiteral("rowCore")), QStringLiteral("copyButton"))
                     ->isVisible(),
            shown != QStringLiteral("—"));
    }

    void linksOpenTheSiteAndItsPages()
    {
        QList<QUrl> opened;
        UrlOpener::setLauncher([&](const QUrl &u) {
            opened << u;
            return true;
        });
        open();
        for (const char *name : {"linkWebsite", "linkPrivacy", "linkTerms"})
            QMetaObject::invokeMethod(findItem(page, QString::fromLatin1(name)), "clicked");
        // The file address never reaches the launcher: only the three links are recorded.
        state->openUrl(QStringLiteral("file:///etc/passwd"));
        // Cleared before the checks, so a failing QCOMPARE does not leave the capturing lambda
        // installed.
        UrlOpener::setLauncher(nullptr);
        QCOMPARE(opened.size(), 3);
        QCOMPARE(opened.at(1).toString(), state->websiteUrl() + QStringLiteral("/privacy.html"));
        QCOMPARE(opened.at(2).toString(), state->websiteUrl() + QStringLiteral("/terms.html"));
    }

    // A link that no browser takes says so; an address the opener refuses stays silent.
    void linkNoBrowserOpensIsSaid()
    {
        // This launcher always refuses, so each address that reaches it counts as one that no
        // application opened.
        int tries = 0;
        UrlOpener::setLauncher([&](const QUrl &) {
            ++tries;
            return false;
        });
        open();
        const QPointer<QQuickItem> before = currentCapsule();
        state->openUrl(QStringLiteral("file:///etc/passwd"));
        // No try and no new capsule: the file address is dropped before the launcher, without a
        // message.
        QCOMPARE(tries, 0);
        QCOMPARE(currentCapsule(), before.data());
        QMetaObject::invokeMethod(findItem(page, QStringLiteral("linkWebsite")), "clicked");
        UrlOpener::setLauncher(nullptr);
        QCOMPARE(tries, 1);
        QCOMPARE(toastText(), QStringLiteral("No application on this computer opens this link"));
        // The refusal shows a warning capsule, not a plain one.
        QCOMPARE(currentCapsule()->property("variant").toInt(), int(ToastVariant::warning));
    }

    // The tap rule on the version line: seven taps each less than the window
    // after the one before (the first measured from the screen's creation).
    void sevenQuickTapsOpenTheDebugScreen_data()
    {
        // Each gap is added to the clock before its tap. The countdown shows nothing for taps one
        // to three, then "3", "2" and "1 taps to debug mode" after taps four to six, and nothing
        // after the seventh, which opens the page. Gaps of 2900 ms keep the count; a gap of 3000
        // ms starts it again. In the fifth row the 5000 ms pause makes the fifth tap the first of
        // a new count, so taps five to seven reach only three and show nothing.
        QTest::addColumn<QList<int>>("gaps"); // ms before each tap
        QTest::addColumn<QStringList>("toasts"); // new capsule after each tap, "" for none
        QTest::addColumn<bool>("opened");
        const QStringList countdown {QString(), QString(), QString(),
            QStringLiteral("3 taps to debug mode"), QStringLiteral("2 taps to debug mode"),
            QStringLiteral("1 taps to debug mode"), QString()};
        QTest::newRow("seven quick taps")
            << QList<int> {100, 400, 400, 400, 400, 400, 400} << countdown << true;
        QTest::newRow("pauses of 2.9 s keep the count")
            << QList<int> {2900, 2900, 2900, 2900, 2900, 2900, 2900} << countdown << true;
        QTest::newRow("3 s before the seventh starts again")
            << QList<int> {100, 400, 400, 400, 400, 400, 3000}
            << countdown.mid(0, 6) + QStringList {QString()} << false;
        QTest::newRow("3 s after opening the screen: the first tap counts")
            << QList<int> {3000, 400, 400, 400, 400, 400, 400} << countdown << true;
        QTest::newRow("a pause after the fourth")
            << QList<int> {100, 100, 100, 100, 5000, 100, 100}
            << QStringList {QString(), QString(), QString(), QStringLiteral("3 taps to debug mode"),
                   QString(), QString(), QString()}
            << false;
    }
    void sevenQuickTapsOpenTheDebugScreen()
    {
        QFETCH(QList<int>, gaps);
        QFETCH(QStringList, toasts);
        QFETCH(bool, opened);
        open();
        // Made after open so capsules shown before the first tap are not counted.
        ToastWatch watch;
        QSignalSpy requested(state, &AboutPageState::debugPageRequested);
        QStringList shown;
        for (int gap : gaps) {
            tapAfter(gap);
            shown << watch.take();
        }
        QCOMPARE(shown, toasts);
        QCOMPARE(requested.size(), opened ? 1 : 0);
        if (opened)
            QTRY_COMPARE(harness().topName(), QStringLiteral("debugPage"));
        else
            QCOMPARE(harness().topName(), QStringLiteral("aboutPage"));
    }

    // Opening the debug screen starts the count again: seven more open it again.
    void countRestartsAfterOpening()
    {
        open();
        for (int i = 0; i < 7; ++i)
            tapAfter(200);
        QTRY_COMPARE(harness().topName(), QStringLiteral("debugPage"));
        // Opening the debug screen resets the count to zero.
        QCOMPARE(state->tapCount(), 0);
        Navigation::popPage(Navigation::currentPage(harness().stack));
        QTRY_COMPARE(harness().topName(), QStringLiteral("aboutPage"));
        // click() fails while the stack is busy, so the taps wait until it is idle.
        QTRY_VERIFY(harness().idle());
        for (int i = 0; i < 6; ++i)
            tapAfter(200);
        QCOMPARE(harness().topName(), QStringLiteral("aboutPage"));
        tapAfter(200);
        QTRY_COMPARE(harness().topName(), QStringLiteral("debugPage"));
    }

    // The window is a setting of the state: a shorter one ends the count sooner.
    void tapWindowIsSettable()
    {
        open();
        // With a 1000 ms window, six gaps of 900 ms keep counting; a gap of exactly 1000 ms is too
        // late, so the seventh tap starts again at 1.
        state->setTapWindow(1000);
        for (int i = 0; i < 6; ++i)
            tapAfter(900);
        QCOMPARE(state->tapCount(), 6);
        tapAfter(1000);
        QCOMPARE(state->tapCount(), 1);
        QCOMPARE(harness().topName(), QStringLiteral("aboutPage"));
    }

    // Copy marks put the value on the pasteboard and show "Copied".
    void copyActions_data()
    {
        QTest::addColumn<QString>("row");
        QTest::addColumn<QString>("button");
        QTest::addColumn<QString>("copied");
        QTest::newRow("client revision")
            << QStringLiteral("rowCommit") << QStringLiteral("copyButton")
            << QStringLiteral(QUILLMERE_GIT_COMMIT);
        QTest::newRow("core revision") << QStringLiteral("rowCore") << QStringLiteral("copyButton")
                                       << QStringLiteral("abc1234");
        QTest::newRow("contact: anywhere on the row")
            << QStringLiteral("contactRow") << QString() << QStringLiteral("support@quillmere.app");
    }
    void copyActions()
    {
        QFETCH(QString, row);
        QFETCH(QString, button);
        QFETCH(QString, copied);
        core().syncAnswers.insert(nameOf(M::System::buildInfo),
            Json {{"code", 0}, {"data", {{"commit", "abc1234"}}}});
        // A known value first, so a clipboard left over from an earlier row cannot pass the check.
        QGuiApplication::clipboard()->setText(QStringLiteral("before"));
        open();
        ToastWatch watch;
        QQuickItem *target = findItem(page, row);
        // With no button named, the row itself is clicked: the contact copies from anywhere on the
        // row.
        if (!button.isEmpty())
            target = findItem(target, button);
        click(harness().window, target);
        QCOMPARE(QGuiApplication::clipboard()->text(), copied);
        QCOMPARE(watch.take(), QStringLiteral("Copied"));
    }

    // Unlike linksOpenTheSiteAndItsPages, this sends real mouse clicks, so it also checks that
    // each link is visible, enabled and on screen.
    void linksOpenOnATap()
    {
        QList<QUrl> opened;
        UrlOpener::setLauncher([&](const QUrl &u) {
            opened << u;
            return true;
        });
        open();
        for (const char *name : {"linkWebsite", "linkPrivacy", "linkTerms"})
            click(harness().window, findItem(page, QString::fromLatin1(name)));
        UrlOpener::setLauncher(nullptr);
        QCOMPARE(opened,
            (QList<QUrl> {
                QUrl(state->websiteUrl()), QUrl(state->privacyUrl()), QUrl(state->termsUrl())}));
    }

    void textsFollowTheLanguage_data() { addLanguageRows(); }
    void textsFollowTheLanguage()
    {
        QFETCH(QString, code);
        L10n::instance().setLocaleCode(code);
        open();
        const AppLocalizations &t = L10n::instance().tr();
        // evenHidden collects texts that are not visible as well.
        const QStringList texts = visibleTexts(page, true);
        for (const QString &expected : {t.aboutQuillmere(), t.e2eeProtectedNotice(),
                 t.officialWebsite(), t.privacyPolicy(), t.termsOfService()}) {
            QVERIFY2(!expected.isEmpty(), qPrintable(code));
            QVERIFY2(texts.contains(expected), qPrintable(expected));
        }
        // Fixed texts stay as they are.
        for (const char *fixed : {"Version", "Built", "Platform", "OS", "Arch", "Quillmere"})
            QVERIFY2(texts.contains(QString::fromLatin1(fixed)), fixed);
    }

    // The screen open in English, then the language switched: its texts read in the new
    // language at once; the build card's fixed labels stay as they are.
    void liveSwitchRewordsTheScreen_data() { addLanguageRows(); }
    void liveSwitchRewordsTheScreen()
    {
        QFETCH(QString, code);
        open();
        const AppLocalizations &english = L10n::instance().tr();
        // Confirms the English text before the switch, so the later checks show a change and not a
        // page that started in the new language.
        QVERIFY(visibleTexts(page, true).contains(english.e2eeProtectedNotice()));
        L10n::instance().setLocaleCode(code);
        const AppLocalizations &t = L10n::instance().tr();
        for (const QString &expected : {t.aboutQuillmere(), t.e2eeProtectedNotice(),
                 t.officialWebsite(), t.privacyPolicy(), t.termsOfService()})
            QTRY_VERIFY2(visibleTexts(page, true).contains(expected), qPrintable(expected));
        const QStringList texts = visibleTexts(page, true);
        for (const char *fixed : {"Version", "Commit", "Core", "Built", "Platform", "OS", "Arch"})
            QVERIFY2(texts.contains(QString::fromLatin1(fixed)), fixed);
        // The English link text must be gone in every other language.
        if (code != QLatin1String("en"))
            QVERIFY(!texts.contains(QStringLiteral("Official Website")));
    }
};

QUILLMERE_TEST(TestAbout)

#include "tst_about.moc"
