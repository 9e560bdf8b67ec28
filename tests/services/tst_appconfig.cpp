/*
 * Tests reading of the remote app configuration, the force-upgrade decision, version comparison,
 * the scheme-checked URL opener and parsing of top-news answers. A FakeKvHandler stands in for the
 * core: its onAsyncAnswer hook either returns a reply for a method or std::nullopt, which leaves
 * the call without an immediate answer. HandlerAsync's timeout scale shrinks the waits, so
 * unanswered calls fail quickly. init clears the recorded calls, makes every async method
 * unanswered and restores the scale. cleanupTestCase also clears any installed launcher.
 */
#include "FakeKvHandler.h"
#include "models/Global.h"
#include "common/RecordError.h"
#include "platform/UrlOpener.h"
#include "services/AppConfigService.h"
#include "services/TopNewsService.h"

#include <QtTest>
#include "TestRegistry.h"

namespace {

Json parsed(const char *text)
{
    return Json::parse(text);
}

// Wraps data in the fake's envelope for the given code; answerWith(0, x) is a success carrying x.
Json answerWith(int code, const Json &data)
{
    Json j = FakeKvHandler::envelope(code);
    j["data"] = data;
    return j;
}

} // namespace

class TestAppConfig : public QObject
{
    Q_OBJECT
    FakeKvHandler fake;

private slots:
    void initTestCase() { setHandler(&fake); }
    void cleanupTestCase()
    {
        setHandler(nullptr);
        HandlerAsync::setTimeoutScale(1.0);
        UrlOpener::setLauncher(nullptr);
    }
    void init()
    {
        fake.calls.clear();
        // By default no method is answered, so only tests that install their own hook receive
        // replies.
        fake.onAsyncAnswer = [](const QString &, const QString &) { return std::optional<Json>(); };
        HandlerAsync::setTimeoutScale(1.0);
    }

    // --- versions ---

    void isVersionLower_data()
    {
        // The rows pin down the comparison. Parts are split on dots and compared as decimal
        // numbers, and a missing, empty or non-numeric part counts as 0. Parts of a beyond the
        // length of b are not looked at, and numbers wider than 64 bits still compare by value.
        // For example, "1.10.0" against "1.9.9" compares 10 with 9, so it is not lower.
        QTest::addColumn<QString>("a");
        QTest::addColumn<QString>("b");
        QTest::addColumn<bool>("lower");
        QTest::newRow("missing part equals zero") << "1.2"
                                                  << "1.2.0" << false;
        QTest::newRow("patch lower") << "1.2.0"
                                     << "1.2.1" << true;
        QTest::newRow("numbers, not texts") << "1.10.0"
                                            << "1.9.9" << false;
        QTest::newRow("numbers, not texts, reversed") << "1.9.9"
                                                      << "1.10.0" << true;
        QTest::newRow("extra part of a not looked at") << "1.2.0.5"
                                                       << "1.2.0" << false;
        QTest::newRow("extra part of b counts") << "1.2.0"
                                                << "1.2.0.5" << true;
        QTest::newRow("equal") << "2.0.1"
                               << "2.0.1" << false;
        QTest::newRow("non-numeric part counts as 0") << "1.3-beta"
                                                      << "1.3" << true;
        QTest::newRow("hex is not decimal") << "0x10"
                                            << "1" << true;
        QTest::newRow("signs are not digits") << "+1"
                                              << "1" << true;
        QTest::newRow("empty parts count as 0") << "1..2"
                                                << "1.0.2" << false;
        QTest::newRow("empty version") << ""
                                       << "1" << true;
        QTest::newRow("leading zeros") << "1.02"
                                       << "1.2" << false;
        QTest::newRow("beyond 64 bits, lower") << "1.99999999999999999998"
                                               << "1.99999999999999999999" << true;
        QTest::newRow("beyond 64 bits, higher") << "1.100000000000000000000"
                                                << "1.99999999999999999999" << false;
    }
    void isVersionLower()
    {
        QFETCH(QString, a);
        QFETCH(QString, b);
        QFETCH(bool, lower);
        QCOMPARE(AppConfig::isVersionLower(a, b), lower);
    }

    void needsForceUpgrade_data()
    {
        // With an empty latest version nothing forces. The force flag forces only when running is
        // lower than latest. Otherwise, running must be lower than forceBelowVersion or equal as
        // text to an entry of forceVersions, so "1.3" does not match "1.3.0". Being older than
        // latest alone forces nothing.
        QTest::addColumn<QString>("latest");
        QTest::addColumn<bool>("force");
        QTest::addColumn<QString>("below");
        QTest::addColumn<QStringList>("versions");
        QTest::addColumn<QString>("running");
        QTest::addColumn<bool>("expected");
        QTest::newRow("empty latest never forces")
            << "" << true << "9.0" << QStringList {"1.0"} << "1.0" << false;
        QTest::newRow("force flag, running is the latest")
            << "1.2.0" << true << "" << QStringList() << "1.2.0" << false;
        QTest::newRow("force flag, running is newer")
            << "1.2.0" << true << "" << QStringList() << "1.3" << false;
        QTest::newRow("force flag, running is older")
            << "1.5.0" << true << "" << QStringList() << "1.3.0" << true;
        QTest::newRow("below threshold")
            << "1.5.0" << false << "1.4.0" << QStringList() << "1.3.0" << true;
        QTest::newRow("at threshold")
            << "1.5.0" << false << "1.3.0" << QStringList() << "1.3.0" << false;
        QTest::newRow("listed version matches as text")
            << "2.0" << false << "" << QStringList {"1.1", "1.3.0"} << "1.3.0" << true;
        QTest::newRow("listed 1.3 does not match 1.3.0")
            << "2.0" << false << "" << QStringList {"1.3"} << "1.3.0" << false;
        QTest::newRow("older but nothing forces")
            << "2.0" << false << "" << QStringList() << "1.0" << false;
    }
    void needsForceUpgrade()
    {
        QFETCH(QString, latest);
        QFETCH(bool, force);
        QFETCH(QString, below);
        QFETCH(QStringList, versions);
        QFETCH(QString, running);
        QFETCH(bool, expected);
        AppConfig config;
        config.latestVersion = latest;
        config.forceUpgrade = force;
        config.forceBelowVersion = below;
        config.forceVersions = versions;
        QCOMPARE(config.needsForceUpgrade(running), expected);
        // The overload without arguments is expected to read the running version from
        // Global::appVersion and give the same result.
        Global::appVersion = running;
        QCOMPARE(config.needsForceUpgrade(), expected);
    }

    // --- reading the configuration ---

    void readsThisPlatformsKeys()
    {
        // The test expects only the macos_ keys to fill the fields, so the windows 9.9.9 never
        // appears. The escaped slash in the JSON text decodes to a plain slash.
        const AppConfig c = AppConfig::fromJson(parsed(R"({
            "macos_latest_version": "1.5.0", "macos_download_url": "https:\/\/example.com/dl",
            "macos_force_upgrade": true, "macos_force_below_version": "1.2",
            "macos_force_versions": ["1.0", "1.1"],
            "windows_latest_version": "9.9.9", "windows_force_upgrade": false,
            "ios_force_versions": null, "android_play_download_url": "x"})"));
        QCOMPARE(c.latestVersion, QStringLiteral("1.5.0"));
        QCOMPARE(c.downloadUrl, QStringLiteral("https://example.com/dl"));
        QVERIFY(c.forceUpgrade);
        QCOMPARE(c.forceBelowVersion, QStringLiteral("1.2"));
        QCOMPARE(c.forceVersions, (QStringList {"1.0", "1.1"}));

        // A null value counts as absent, so the result equals a default AppConfig.
        QCOMPARE(AppConfig::fromJson(parsed(R"({"macos_latest_version": null})")), AppConfig());
    }
    void wrongTypeUnderAnyPrefixFailsTheWhole_data()
    {
        // Every platform prefix is type-checked, not only the one read. A wrong type under any
        // windows_, ios_ or android_ key makes fromJson throw RecordError, as does a document that
        // is not an object.
        QTest::addColumn<QString>("json");
        QTest::newRow("windows flag as text") << R"({"windows_force_upgrade": "true"})";
        QTest::newRow("ios version as number") << R"({"ios_latest_version": 3})";
        QTest::newRow("android play list as text") << R"({"android_play_force_versions": "1.0"})";
        QTest::newRow("android site url as bool") << R"({"android_site_download_url": false})";
        QTest::newRow("macos list of numbers") << R"({"macos_force_versions": [1]})";
        QTest::newRow("macos threshold as list") << R"({"macos_force_below_version": ["1"]})";
        QTest::newRow("not an object") << R"(["macos_latest_version"])";
    }
    void wrongTypeUnderAnyPrefixFailsTheWhole()
    {
        QFETCH(QString, json);
        const Json data = Json::parse(json.toStdString());
        QVERIFY_THROWS_EXCEPTION(RecordError, AppConfig::fromJson(data));
        // The fetch then yields nothing, and no upgrade is forced.
        if (data.is_object()) {
            Json bad = answerWith(0, data);
            bad["data"]["macos_latest_version"] = "99.0";
            bad["data"]["macos_force_upgrade"] = true;
            QCOMPARE(AppConfigService::configFromAnswer(bad), std::nullopt);
            QVERIFY(
                !AppConfigService::decide(AppConfigService::configFromAnswer(bad), "1.0").required);
        }
    }
    void answerEnvelopes_data()
    {
        // Data is used whenever it is an object, whatever the code, so code 5 still yields a
        // config. Missing, null or non-object data, a non-integer code or a non-object answer
        // yield nothing. The time-out envelope, code 100000 with null data, falls under null data.
        QTest::addColumn<QString>("answer");
        QTest::addColumn<bool>("hasConfig");
        QTest::newRow("error code with data still counts")
            << R"({"code": 5, "message": "x", "data": {"macos_latest_version": "1"}})" << true;
        QTest::newRow("success") << R"({"code": 0, "data": {}})" << true;
        QTest::newRow("no data") << R"({"code": 0})" << false;
        QTest::newRow("null data") << R"({"code": 0, "data": null})" << false;
        QTest::newRow("time-out answer")
            << R"({"code": 100000, "message": "Service timeout", "data": null})" << false;
        QTest::newRow("data not an object") << R"({"code": 0, "data": "cfg"})" << false;
        QTest::newRow("code not an integer") << R"({"code": "0", "data": {}})" << false;
        QTest::newRow("answer not an object") << R"([])" << false;
    }
    void answerEnvelopes()
    {
        QFETCH(QString, answer);
        QFETCH(bool, hasConfig);
        QCOMPARE(AppConfigService::configFromAnswer(Json::parse(answer.toStdString())).has_value(),
            hasConfig);
    }

    void checkForceUpgradeAsksTheCore()
    {
        // Version 1.0.0 is below the 1.1 threshold, so an upgrade is required and the https
        // address enables the update button. Once the app runs 1.4.0, equal to latest, nothing is
        // required.
        Global::appVersion = QStringLiteral("1.0.0");
        fake.onAsyncAnswer = [](const QString &method, const QString &) -> std::optional<Json> {
            if (method != QLatin1String(M::System::appConfig.name))
                return std::nullopt;
            return answerWith(0, parsed(R"({"macos_latest_version": "1.4.0",
                "macos_download_url": "https:\/\/example.com/quillmere.tar.gz",
                "macos_force_below_version": "1.1"})"));
        };
        const ForceUpgradeDecision d = QCoro::waitFor(AppConfigService::checkForceUpgrade());
        QVERIFY(fake.calls.contains(recordedCall("async", M::System::appConfig, QString())));
        QVERIFY(d.required);
        QCOMPARE(d.latestVersion, QStringLiteral("1.4.0"));
        QCOMPARE(d.downloadUrl, QStringLiteral("https://example.com/quillmere.tar.gz"));
        QVERIFY(d.canUpdate());

        Global::appVersion = QStringLiteral("1.4.0");
        QVERIFY(!QCoro::waitFor(AppConfigService::checkForceUpgrade()).required);
    }
    void unansweredFetchYieldsNothing()
    {
        // Scale 0.001 shrinks the call's time limit, so the unanswered fetch times out almost at
        // once and yields nullopt. The decision built on it then requires nothing.
        HandlerAsync::setTimeoutScale(0.001);
        QCOMPARE(QCoro::waitFor(AppConfigService::fetchConfig()), std::nullopt);
        QVERIFY(!QCoro::waitFor(AppConfigService::checkForceUpgrade()).required);
    }
    void updateButtonOnlyForWebAddresses_data()
    {
        // The update button is offered only for web addresses. Empty, file and custom-scheme
        // addresses leave only Exit, and openDownloadUrl reaches the launcher exactly when
        // canUpdate is true.
        QTest::addColumn<QString>("url");
        QTest::addColumn<bool>("canUpdate");
        QTest::newRow("https") << "https://example.com/dl" << true;
        QTest::newRow("empty: Exit only") << "" << false;
        QTest::newRow("file") << "file:///etc/passwd" << false;
        QTest::newRow("custom scheme") << "quillmere://join?x=1" << false;
    }
    void updateButtonOnlyForWebAddresses()
    {
        QFETCH(QString, url);
        QFETCH(bool, canUpdate);
        AppConfig config;
        config.latestVersion = QStringLiteral("2.0");
        config.forceUpgrade = true;
        config.downloadUrl = url;
        const ForceUpgradeDecision d = AppConfigService::decide(config, QStringLiteral("1.0"));
        QVERIFY(d.required);
        QCOMPARE(d.canUpdate(), canUpdate);
        QStringList opened;
        // Captures the address handed to the launcher instead of launching it.
        UrlOpener::setLauncher([&](const QUrl &u) {
            opened << u.toString();
            return true;
        });
        QCOMPARE(AppConfigService::openDownloadUrl(url), canUpdate);
        QCOMPARE(opened.size(), canUpdate ? 1 : 0);
        UrlOpener::setLauncher(nullptr);
    }

    // --- opening addresses ---

    void urlOpener_data()
    {
        // Only http and https are accepted, with the scheme matched regardless of case, and they
        // need a host without spaces. Every other scheme, a missing scheme, an empty host and the
        // empty string are refused.
        QTest::addColumn<QString>("address");
        QTest::addColumn<bool>("allowed");
        QTest::newRow("https") << "https://example.com/a?b=c#d" << true;
        QTest::newRow("http") << "http://example.com" << true;
        QTest::newRow("scheme in capitals") << "HTTPS://EXAMPLE.COM/" << true;
        QTest::newRow("file") << "file:///home/user/.ssh/id_ed25519" << false;
        QTest::newRow("javascript") << "javascript:alert(1)" << false;
        QTest::newRow("ftp") << "ftp://example.com/x" << false;
        QTest::newRow("mailto") << "mailto:someone@example.com" << false;
        QTest::newRow("application link") << "quillMere://join?code=1" << false;
        QTest::newRow("no scheme") << "example.com/download" << false;
        QTest::newRow("no host") << "https://" << false;
        QTest::newRow("space in host") << "https://exa mple.com" << false;
        QTest::newRow("empty") << "" << false;
    }
    void urlOpener()
    {
        QFETCH(QString, address);
        QFETCH(bool, allowed);
        QCOMPARE(UrlOpener::canOpen(address), allowed);
        int launched = 0;
        // The launcher reports failure, so open returns false even for allowed addresses. The
        // counter shows whether the launcher was reached, which must happen only for allowed ones.
        UrlOpener::setLauncher([&](const QUrl &) {
            ++launched;
            return false; // the platform refusing is reported too
        });
        QVERIFY(!UrlOpener::open(address));
        QCOMPARE(launched, allowed ? 1 : 0);
        UrlOpener::setLauncher(nullptr);
    }

    // --- announcements ---

    void topNewsAnswers_data()
    {
        // Items keep their list order, and data is read even under a non-zero code. A single bad
        // item, such as closeDays as text or an item that is not an object, empties the whole
        // result rather than being skipped.
        QTest::addColumn<QString>("answer");
        QTest::addColumn<QStringList>("keys");
        const char *two = R"([{"key": "a", "messages": {"en": "A"}, "closeDays": 1},
                              {"key": "b", "messages": {"en": "B"}}])";
        QTest::newRow("list in order")
            << QStringLiteral(R"({"code": 0, "data": %1})").arg(two) << QStringList {"a", "b"};
        QTest::newRow("error code with a readable list")
            << QStringLiteral(R"({"code": 7, "message": "x", "data": %1})").arg(two)
            << QStringList {"a", "b"};
        QTest::newRow("empty list") << R"({"code": 0, "data": []})" << QStringList();
        QTest::newRow("no data") << R"({"code": 0})" << QStringList();
        QTest::newRow("time-out answer")
            << R"({"code": 100000, "message": "Service timeout", "data": null})" << QStringList();
        QTest::newRow("data not a list") << R"({"code": 0, "data": {"key": "a"}})" << QStringList();
        QTest::newRow("one bad item empties all")
            << R"({"code": 0, "data": [{"key": "a"}, {"key": "b", "closeDays": "3"}, {"key": "c"}]})"
            << QStringList();
        QTest::newRow("item not an object")
            << R"({"code": 0, "data": [{"key": "a"}, "b"]})" << QStringList();
        QTest::newRow("answer not an object") << R"("data")" << QStringList();
    }
    void topNewsAnswers()
    {
        QFETCH(QString, answer);
        QFETCH(QStringList, keys);
        const QList<TopNews> news
            = TopNewsService::topNewsFromAnswer(Json::parse(answer.toStdString()));
        QStringList got;
        for (const TopNews &n : news)
            got << n.key;
        QCOMPARE(got, keys);
    }
    void topNewsFetch()
    {
        // Only topNews is answered. The item has no closeDays, and the test expects the value 3.
        fake.onAsyncAnswer = [](const QString &method, const QString &) -> std::optional<Json> {
            if (method != QLatin1String(M::System::topNews.name))
                return std::nullopt;
            return answerWith(0, parsed(R"([{"key": "k1", "messages": {"en": "Hello"}}])"));
        };
        const QList<TopNews> news = QCoro::waitFor(TopNewsService::fetchTopNews());
        QVERIFY(fake.calls.contains(recordedCall("async", M::System::topNews, QString())));
        QCOMPARE(news.size(), 1);
        QCOMPARE(news.first().key, QStringLiteral("k1"));
        QCOMPARE(news.first().closeDays, 3);
    }
    void lateTopNewsAnswerIsTooLate()
    {
        // Time scaled by 1/20: the 10 s limit is 500 ms; the core answers at "12.5 s"
        // (625 ms), before the 15 s that other "http." methods would wait.
        HandlerAsync::setTimeoutScale(0.05);
        FakeKvHandler *f = &fake;
        // Returning nullopt leaves the call open. The reply is posted 625 ms later under the id
        // formed from the fake's counter, after the scaled 500 ms limit has passed.
        fake.onAsyncAnswer = [f](const QString &, const QString &) -> std::optional<Json> {
            const QString id = QStringLiteral("req-%1").arg(f->asyncCounter);
            QTimer::singleShot(625, [id] {
                FakeKvHandler::answerLater(id, answerWith(0, parsed(R"([{"key": "k"}])")));
            });
            return std::nullopt;
        };
        const QList<TopNews> news = QCoro::waitFor(TopNewsService::fetchTopNews());
        QVERIFY(news.isEmpty());
        QTest::qWait(250); // the late answer finds no waiting call and changes nothing
        // No call is left waiting: the timed-out call is gone, and the late reply added nothing.
        QCOMPARE(HandlerAsync::pendingCount(), 0);
    }
};

QUILLMERE_TEST(TestAppConfig)
#include "tst_appconfig.moc"
