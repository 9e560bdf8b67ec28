/*
 * Tests KVStore and KVStorePublic against a FakeKvHandler that init installs as the handler for
 * each test function and cleanup removes. Each typed getter is described by a Getter entry, so one
 * data-driven test runs every getter through the absent, stored, wrong-kind, null, error-code and
 * failing-bridge cases and checks both the answer and the get and delete calls that the fake
 * records. Further tests cover the app lock's reads, which report a state instead of a default and
 * are never deleted, and the exact parameters of asynchronous writes. They also cover batch reads
 * and their hand-built request text, the key builders, and debug logs that must carry no stored
 * values.
 */
#include "FakeKvHandler.h"
#include "TestJson.h"

#include "libso/KVStore.h"

#include <QCoreApplication>
#include <QLoggingCategory>
// moc would expand the test macros and misread the raw JSON literals in them.
#ifndef Q_MOC_RUN
#include <QTest>
#endif

#include <functional>
#include "TestRegistry.h"

namespace {

// One typed getter: its key, what it answers, and its default.
struct Getter
{
    // The full store key, with any prefix and id already joined, as the get request must carry it.
    QString key;
    // Selects the fake's public store and the PublicKv methods instead of the account store and
    // the Kv methods.
    bool isPublic = false;
    std::function<Json()> read; // the answer as JSON; null for "nothing"
    // Expected for every scenario except "stored": absent, null, wrong kind, error code and bridge
    // failure.
    Json defaultAnswer;
    Json stored; // a value of the right kind
    Json answered; // what the getter answers for it
    // A value of another JSON kind; the getters test expects the getter to answer the default for
    // it and send one delete.
    Json wrongKind;
};

// Maps an empty optional to JSON null, so getters of optional text compare against a null
// defaultAnswer.
Json opt(const std::optional<QString> &v)
{
    return v ? Json(v->toStdString()) : Json(nullptr);
}

QHash<QString, Getter> allGetters()
{
    // For a boolean getter, both the stored and the answered value are the negated default, so a
    // stored value can be told apart from the fallback. For example, a default of true stores
    // false and expects false back. The integer 1 is the wrong kind.
    auto boolean = [](const char *key, bool (*fn)(), bool def) {
        return Getter {key, false, [fn] { return Json(fn()); }, def, !def, !def, 1};
    };
    QHash<QString, Getter> g;
    g["notificationsEnabled"]
        = boolean("notificationsEnabled", &KVStore::getNotificationsEnabled, true);
    g["privateNotifications"]
        = boolean("privateNotifications", &KVStore::getPrivateNotifications, true);
    g["groupNotifications"] = boolean("groupNotifications", &KVStore::getGroupNotifications, true);
    g["notificationSound"] = boolean("notificationSound", &KVStore::getNotificationSound, true);
    g["notificationVibration"]
        = boolean("notificationVibration", &KVStore::getNotificationVibration, true);
    g["notificationPreview"]
        = boolean("notificationPreview", &KVStore::getNotificationPreview, true);
    g["callRingtone"] = boolean("callRingtone", &KVStore::getCallRingtone, true);
    g["callVibration"] = boolean("callVibration", &KVStore::getCallVibration, true);
    g["muted"] = {"muted_conv:c1", false, [] { return Json(KVStore::isConversationMuted("c1")); },
        false, true, true, "yes"};
    g["topNews"] = {"topNews:n1", false, [] { return Json(KVStore::isTopNewsClosed("n1")); }, false,
        true, true, 1};
    g["chatDraft"] = {"chatDraft:c1", false,
        [] { return Json(KVStore::getChatDraft("c1").toStdString()); }, "", "draft", "draft", 5};
    // The wrong kind is the float 30.0: an integral value held as a float still counts as the
    // wrong kind for this getter.
    g["chatBurnTtl"] = {"chatBurnTtl:c1", false, [] { return Json(KVStore::getChatBurnTtl("c1")); },
        0, 30, 30, 30.0};
    // The wrong kind is the same digits as text, so a numeric string is rejected rather than
    // converted.
    g["slowMode"]
        = {"SlowModeLastSent:g1", false, [] { return Json(KVStore::getSlowModeLastSent("g1")); }, 0,
            1700000000, 1700000000, "1700000000"};
    g["voiceEffect"] = {"voiceRecorderEffect", false,
        [] { return opt(KVStore::getVoiceRecorderEffect()); }, nullptr, "robot", "robot", true};
    g["friendMessage"] = {"defaultFriendMessage", false,
        [] { return opt(KVStore::getDefaultFriendMessage()); }, nullptr, "hi", "hi", Json::array()};
    g["transcoded"] = {"transcodeVideo:/v.mp4", false,
        [] { return opt(KVStore::getTranscodedVideo("/v.mp4")); }, nullptr, "/o.mp4", "/o.mp4", 3};
    // The stored 0 answers false while the default is true, so this flag is read from an integer;
    // a stored bool is the wrong kind.
    g["linkPreview"] = {"setting:link_preview_enabled", false,
        [] { return Json(KVStore::isLinkPreviewEnabled()); }, true, 0, false, true};
    // The getter returns an enum, which is cast to int so it can be compared as JSON; the text "1"
    // is the wrong kind.
    g["themeMode"] = {
        "themeMode", true, [] { return Json(int(KVStorePublic::getThemeMode())); }, 0, 1, 1, "1"};
    g["language"] = {
        "language", true, [] { return opt(KVStorePublic::getLanguage()); }, nullptr, "ja", "ja", 5};
    g["threeColumn"] = {"desktopThreeColumnLayout", true,
        [] {
            // Handled here rather than through opt, because opt only wraps optional text and this
            // getter yields an optional bool.
            const auto v = KVStorePublic::getDesktopThreeColumnLayout();
            return v ? Json(*v) : Json(nullptr);
        },
        nullptr, false, false, "false"};
    g["avatarPath"] = {"userAvatarPath:https://a/p.png", true,
        [] { return opt(KVStorePublic::getUserAvatarPath("https://a/p.png")); }, nullptr,
        "/cache/p.png", "/cache/p.png", 1};
    g["previewPath"] = {"previewImagePath:https://a/i.png", true,
        [] { return opt(KVStorePublic::getPreviewImagePath("https://a/i.png")); }, nullptr,
        "/cache/i.png", "/cache/i.png", false};
    return g;
}

template<typename T> T await(QCoro::Task<T> task)
{
    // Waits for the task to finish and returns its result, so tests can check a write's answer
    // synchronously.
    return QCoro::waitFor(std::move(task));
}

// Lets fire-and-forget tasks run.
void drainEvents()
{
    // A fixed five passes. Deletes that a getter queues are expected to land within them, and the
    // checks on del calls rely on that.
    for (int i = 0; i < 5; ++i)
        QCoreApplication::processEvents();
}

// A file-level list, because the message handler is a plain function with no context to write
// into.
QStringList capturedLogs;
void captureLog(QtMsgType, const QMessageLogContext &, const QString &msg)
{
    capturedLogs << msg;
}

} // namespace

// Each test function gets a fresh fake through init and cleanup, so stores, call logs and fault
// settings never carry over between rows.
class TestKVStore : public QObject
{
    Q_OBJECT

    FakeKvHandler *core = nullptr;
    QHash<QString, QHash<QString, Json> *> stores;

    // Returns a reference to the fake's map, so inserts made by a test are what the getter then
    // reads.
    QHash<QString, Json> &storeOf(const Getter &g)
    {
        return g.isPublic ? core->publicStore : core->account;
    }
    // The get and del specs are chosen by the same flag as storeOf, so the recorded calls are
    // looked up under the store the getter uses.
    const quillmere::MethodSpec &getOf(const Getter &g) { return g.isPublic ? M::PublicKv::get : M::Kv::get; }
    const quillmere::MethodSpec &delOf(const Getter &g) { return g.isPublic ? M::PublicKv::del : M::Kv::del; }

private slots:
    // The timeout scale is reset to 1.0 here because writeAnswers lowers it.
    void init()
    {
        core = new FakeKvHandler;
        setHandler(core);
        HandlerAsync::setTimeoutScale(1.0);
    }
    // Events are drained while the fake is still installed, so pending tasks finish against it.
    // The handler is then cleared before the fake is deleted, so nothing is left holding the freed
    // object.
    void cleanup()
    {
        drainEvents();
        setHandler(nullptr);
        delete core;
        core = nullptr;
    }

    // --- typed getters ---

    void getters_data()
    {
        // One row for each getter and scenario: the 22 getters times the six scenarios give 132
        // rows. Each row name includes the getter name, so rows stay unique whatever order the
        // hash keys come in.
        QTest::addColumn<QString>("getter");
        QTest::addColumn<QString>("scenario");
        const QStringList scenarios
            = {"absent", "stored", "wrongKind", "errorCode", "bridgeFails", "null"};
        for (const QString &name : allGetters().keys()) {
            for (const QString &s : scenarios)
                QTest::addRow("%s %s", qPrintable(name), qPrintable(s)) << name << s;
        }
    }
    void getters()
    {
        QFETCH(QString, getter);
        QFETCH(QString, scenario);
        // allGetters is rebuilt for each row; the lookup by name returns a copy of the entry.
        const Getter g = allGetters().value(getter);
        // In the errorCode and bridgeFails cases, a good value is also stored, so a failed read
        // cannot be mistaken for an absent key. The comma operator does both steps in a single
        // branch.
        if (scenario == "stored")
            storeOf(g).insert(g.key, g.stored);
        else if (scenario == "wrongKind")
            storeOf(g).insert(g.key, g.wrongKind);
        else if (scenario == "null")
            storeOf(g).insert(g.key, nullptr);
        else if (scenario == "errorCode")
            core->unreadable.insert(g.key), storeOf(g).insert(g.key, g.stored);
        else if (scenario == "bridgeFails")
            core->throwingKeys.insert(g.key), storeOf(g).insert(g.key, g.stored);

        const Json answer = g.read();
        // Only the stored scenario yields the answered value; null, wrong kind and both kinds of
        // failed read all fall back to the default.
        QCOMPARE(answer, scenario == "stored" ? g.answered : g.defaultAnswer);

        // Exactly one get call is expected, with only the key in its parameters, compared as the
        // dumped text.
        Json expectedParams = Json::object();
        expectedParams["key"] = g.key.toStdString();
        QCOMPARE(core->callsOf(getOf(g)),
            QStringList {QString::fromStdString(expectedParams.dump())});

        // Drained before counting deletes, because the wrong-kind delete is sent without the
        // getter waiting for it.
        drainEvents();
        const bool deleted = scenario == "wrongKind";
        QCOMPARE(core->callsOf(delOf(g)).size(), deleted ? 1 : 0);
        // The key remains in every scenario except absent and wrongKind, so null values and failed
        // reads are left untouched in the store.
        QCOMPARE(storeOf(g).contains(g.key), scenario != "absent" && !deleted);
        if (deleted) // every later read finds the key absent
            QCOMPARE(g.read(), g.defaultAnswer);
    }

    void themeAndLanguageValues_data()
    {
        QTest::addColumn<QString>("key");
        QTest::addColumn<Json>("stored");
        QTest::addColumn<Json>("answer");
        // Theme values 0 and 2 are kept, while 3 and -1 fall back to 0. The language's empty
        // string reads as null, meaning the system choice.
        QTest::newRow("theme 0 follows the system") << "themeMode" << Json(0) << Json(0);
        QTest::newRow("theme 2 is light") << "themeMode" << Json(2) << Json(2);
        QTest::newRow("theme 3 follows the system") << "themeMode" << Json(3) << Json(0);
        QTest::newRow("theme -1 follows the system") << "themeMode" << Json(-1) << Json(0);
        QTest::newRow("language empty follows the system")
            << "language" << Json("") << Json(nullptr);
        QTest::newRow("language zh_TW") << "language" << Json("zh_TW") << Json("zh_TW");
    }
    // Out-of-range theme values still have the right kind, so they are mapped to a fallback
    // without being deleted.
    void themeAndLanguageValues()
    {
        QFETCH(QString, key);
        QFETCH(Json, stored);
        core->publicStore.insert(key, stored);
        const Getter g = allGetters().value(key);
        QTEST(g.read(), "answer");
        drainEvents();
        QVERIFY(core->callsOf(M::PublicKv::del).isEmpty());
    }

    void linkPreviewValues_data()
    {
        QTest::addColumn<Json>("stored");
        QTest::addColumn<bool>("on");
        QTest::addColumn<bool>("deleted");
        // Any non-zero integer is on and 0 is off. A float or a bool is the wrong kind: it answers
        // the default, on, and is deleted.
        QTest::newRow("1 is on") << Json(1) << true << false;
        QTest::newRow("7 is on") << Json(7) << true << false;
        QTest::newRow("0 is off") << Json(0) << false << false;
        QTest::newRow("0.0 is a float: deleted, on") << Json(0.0) << true << true;
        QTest::newRow("true: deleted, on") << Json(true) << true << true;
    }
    void linkPreviewValues()
    {
        QFETCH(Json, stored);
        core->account.insert("setting:link_preview_enabled", stored);
        QTEST(KVStore::isLinkPreviewEnabled(), "on");
        drainEvents();
        QTEST(!core->account.contains("setting:link_preview_enabled"), "deleted");
    }

    // --- the app lock's keys ---

    void securityGetters_data()
    {
        QTest::addColumn<QString>("key");
        QTest::addColumn<QString>("scenario");
        QTest::addColumn<int>("state"); // KVRead State
        for (const char *key : {"pinHash", "duressPin", "biometricEnabled",
                 "autoLockDurationMinutes", "manuallyLocked", "lastUnlockTimeMs"}) {
            // Null is treated like absence (0). Wrong kind, error code and a failing bridge all
            // give 2, the state that isUnreadable reports in securityDefaultsAreTheCallersChoice.
            QTest::addRow("%s absent", key) << key << "absent" << 0;
            QTest::addRow("%s stored", key) << key << "stored" << 1;
            QTest::addRow("%s null", key) << key << "null" << 0;
            QTest::addRow("%s wrong kind", key) << key << "wrongKind" << 2;
            QTest::addRow("%s error code", key) << key << "errorCode" << 2;
            QTest::addRow("%s bridge fails", key) << key << "bridgeFails" << 2;
        }
    }
    void securityGetters()
    {
        QFETCH(QString, key);
        QFETCH(QString, scenario);
        QFETCH(int, state);
        const bool isText = key == "pinHash" || key == "duressPin";
        const bool isBool = key == "biometricEnabled" || key == "manuallyLocked";
        // Good and wrong values for each kind: text against an integer, a bool against the text
        // "true", and an integer against the float 4.5.
        const Json good = isText ? Json("hash") : isBool ? Json(true) : Json(42);
        const Json wrong = isText ? Json(12) : isBool ? Json("true") : Json(4.5);
        if (scenario == "stored" || scenario == "errorCode" || scenario == "bridgeFails")
            core->account.insert(key, good);
        if (scenario == "wrongKind")
            core->account.insert(key, wrong);
        if (scenario == "null")
            core->account.insert(key, nullptr);
        if (scenario == "errorCode")
            core->unreadable.insert(key);
        if (scenario == "bridgeFails")
            core->throwingKeys.insert(key);

        // Starts at -1, so a branch that never sets it fails the state comparison.
        int got = -1;
        Json value;
        if (key == "pinHash" || key == "duressPin") {
            const KVRead<QString> r
                = key == "pinHash" ? KVStore::getPinHash() : KVStore::getDuressPin();
            got = int(r.state());
            // The value is taken only when the read reports one, so value stays null for every
            // state other than 1.
            if (r.hasValue())
                value = r.value().toStdString();
        } else if (isBool) {
            const KVRead<bool> r = key == "biometricEnabled" ? KVStore::getBiometricEnabled()
                                                             : KVStore::getManuallyLocked();
            got = int(r.state());
            if (r.hasValue())
                value = r.value();
        } else {
            const KVRead<qint64> r = key == "autoLockDurationMinutes"
                ? KVStore::getAutoLockDurationMinutes()
                : KVStore::getLastUnlockTimeMs();
            got = int(r.state());
            if (r.hasValue())
                value = r.value();
        }
        QCOMPARE(got, state);
        if (state == 1)
            QCOMPARE(value, good);

        // Even a plain get with the wrong conversion never deletes them.
        QVERIFY(!KVStore::get<bool>(key, [](const Json &) -> bool { throw RecordError("wrong"); }));
        // Drained so that any delete sent in the background would be recorded before the check.
        drainEvents();
        QVERIFY(core->callsOf(M::Kv::del).isEmpty());
        // Even null and wrong-kind entries stay stored, unlike the typed getters' wrong-kind case.
        QCOMPARE(core->account.contains(key), scenario != "absent");
    }

    // The read carries no default of its own. When the key is absent, the caller's valueOr with
    // defaultAutoLockDurationMinutes gives 5. Text stored under the key is unreadable rather than
    // absent, and valueOr still gives the fallback.
    void securityDefaultsAreTheCallersChoice()
    {
        QCOMPARE(
            KVStore::getAutoLockDurationMinutes().valueOr(KVStore::defaultAutoLockDurationMinutes),
            5);
        core->account.insert("autoLockDurationMinutes", "never");
        const auto r = KVStore::getAutoLockDurationMinutes();
        QVERIFY(r.isUnreadable());
        QVERIFY(!r.isAbsent());
        QCOMPARE(r.valueOr(5), 5);
    }

    // --- writes ---

    void writeParameters_data()
    {
        QTest::addColumn<QString>("action");
        QTest::addColumn<QString>("method");
        QTest::addColumn<QString>("params");
        QTest::newRow("plain set") << "set"
                                   << M::Kv::set.name
                                   << R"({"key":"k","value":true,"ttl_seconds":0})";
        // The TTL is truncated to whole seconds: 1500 ms sends 1, and 999 ms sends 0, the same
        // value a plain set without a TTL sends.
        QTest::newRow("ttl fractions dropped") << "setTtl1500"
                                               << M::Kv::set.name
                                               << R"({"key":"k","value":"v","ttl_seconds":1})";
        QTest::newRow("ttl below a second is 0") << "setTtl999"
                                                 << M::Kv::set.name
                                                 << R"({"key":"k","value":"v","ttl_seconds":0})";
        // Thirty days is 30 × 86400 = 2592000 seconds.
        QTest::newRow("draft lives 30 days")
            << "draft"
            << M::Kv::set.name
            << R"({"key":"chatDraft:c1","value":"hello","ttl_seconds":2592000})";
        // Three days is 3 × 86400 = 259200 seconds; zero days sends ttl_seconds 0.
        QTest::newRow("announcement closed for 3 days")
            << "topNews3"
            << M::Kv::set.name
            << R"({"key":"topNews:n","value":true,"ttl_seconds":259200})";
        QTest::newRow("announcement closed for good")
            << "topNews0"
            << M::Kv::set.name
            << R"({"key":"topNews:n","value":true,"ttl_seconds":0})";
        QTest::newRow("mute writes true")
            << "mute"
            << M::Kv::set.name
            << R"({"key":"muted_conv:c1","value":true,"ttl_seconds":0})";
        // Unmuting deletes the key rather than writing false, and unpinning does the same.
        QTest::newRow("unmute deletes") << "unmute"
                                        << M::Kv::del.name
                                        << R"({"key":"muted_conv:c1"})";
        QTest::newRow("pin writes true")
            << "pin"
            << M::Kv::set.name
            << R"({"key":"pinned_conv:c1","value":true,"ttl_seconds":0})";
        QTest::newRow("unpin deletes") << "unpin"
                                       << M::Kv::del.name
                                       << R"({"key":"pinned_conv:c1"})";
        // The flag is written as the integer 0, the same kind the getter reads back.
        QTest::newRow("link preview off writes 0")
            << "linkOff"
            << M::Kv::set.name
            << R"({"key":"setting:link_preview_enabled","value":0,"ttl_seconds":0})";
        QTest::newRow("burn ttl") << "burn"
                                  << M::Kv::set.name
                                  << R"({"key":"chatBurnTtl:c1","value":30,"ttl_seconds":0})";
        QTest::newRow("auto-lock minutes")
            << "autoLock"
            << M::Kv::set.name
            << R"({"key":"autoLockDurationMinutes","value":-1,"ttl_seconds":0})";
        // The public set still sends ttl_seconds, here as 0.
        QTest::newRow("public set has no ttl")
            << "theme"
            << M::PublicKv::set.name
            << R"({"key":"themeMode","value":1,"ttl_seconds":0})";
        // A language of nullopt writes an empty string, which the language getter reads back as
        // null.
        QTest::newRow("language nothing writes empty")
            << "languageNone"
            << M::PublicKv::set.name
            << R"({"key":"language","value":"","ttl_seconds":0})";
        QTest::newRow("three columns")
            << "threeColumn"
            << M::PublicKv::set.name
            << R"({"key":"desktopThreeColumnLayout","value":false,"ttl_seconds":0})";
        // Compact takes no parameters, so the expected call text ends with the method name and a
        // trailing space.
        QTest::newRow("account compact") << "compact"
                                         << M::Kv::compact.name
                                         << "";
        QTest::newRow("public compact") << "publicCompact"
                                        << M::PublicKv::compact.name
                                        << "";
        QTest::newRow("public delete") << "publicDel"
                                       << M::PublicKv::del.name
                                       << R"({"key":"language"})";
    }
    void writeParameters()
    {
        QFETCH(QString, action);
        using namespace std::chrono;
        // Only the lambda for the chosen action is called, so exactly one write reaches the fake.
        const QHash<QString, std::function<QCoro::Task<KVResult>()>> actions = {
            {"set", [] { return KVStore::set("k", true); }},
            {"setTtl1500", [] { return KVStore::set("k", "v", milliseconds(1500)); }},
            {"setTtl999", [] { return KVStore::set("k", "v", milliseconds(999)); }},
            {"draft", [] { return KVStore::setChatDraft("c1", "hello"); }},
            {"topNews3", [] { return KVStore::closeTopNews("n", 3); }},
            {"topNews0", [] { return KVStore::closeTopNews("n", 0); }},
            {"mute", [] { return KVStore::setConversationMuted("c1", true); }},
            {"unmute", [] { return KVStore::setConversationMuted("c1", false); }},
            {"pin", [] { return KVStore::setConversationPinned("c1", true); }},
            {"unpin", [] { return KVStore::setConversationPinned("c1", false); }},
            {"linkOff", [] { return KVStore::setLinkPreviewEnabled(false); }},
            {"burn", [] { return KVStore::setChatBurnTtl("c1", 30); }},
            {"autoLock", [] { return KVStore::setAutoLockDurationMinutes(-1); }},
            {"theme", [] { return KVStorePublic::setThemeMode(KVStorePublic::ThemeMode::dark); }},
            {"languageNone", [] { return KVStorePublic::setLanguage(std::nullopt); }},
            {"threeColumn", [] { return KVStorePublic::setDesktopThreeColumnLayout(false); }},
            {"compact", [] { return KVStore::compact(); }},
            {"publicCompact", [] { return KVStorePublic::compact(); }},
            {"publicDel", [] { return KVStorePublic::del("language"); }},
        };
        const KVResult r = await(actions.value(action)());
        QCOMPARE(r.code, 0);
        QVERIFY(!r.data); // the answer's data is dropped
        // Exactly one call is recorded, so no write reads the store first.
        QCOMPARE(core->calls.size(), 1);
        QFETCH(QString, method);
        QFETCH(QString, params);
        // The fake records asynchronous calls as "async", the method name, then the parameter
        // text.
        QCOMPARE(core->calls.first(), QStringLiteral("async ") + method + u' ' + params);
    }

    void unmuteLeavesNothingBehind()
    {
        // Goes through the real set and del, so the mute flag appears and then disappears through
        // the fake's own store.
        await(KVStore::setConversationMuted("c1", true));
        QVERIFY(KVStore::isConversationMuted("c1"));
        await(KVStore::setConversationMuted("c1", false));
        QVERIFY(!KVStore::isConversationMuted("c1"));
        // Both batch views must miss the key, which shows that unmuting removed it rather than
        // storing false.
        QVERIFY(KVStore::getBatch({KVKeys::mutedConvKey("c1")}).isEmpty());
        QVERIFY(KVStore::getMutedFlags({"c1"}).isEmpty());
    }

    void writeAnswers()
    {
        // A non-zero write code is passed through with the fake's message, and the answer's data
        // is still dropped.
        core->kvWriteCode = 7;
        KVResult r = await(KVStore::setPinHash("h"));
        QCOMPARE(r.code, 7);
        QCOMPARE(r.message, QStringLiteral("store refused"));
        QVERIFY(!r.data);

        // With writes left unanswered and the timeout scale at 0.001, the wait ends quickly and
        // yields code 100000 with the message "Service timeout".
        core->kvWritesAnswer = false;
        HandlerAsync::setTimeoutScale(0.001);
        r = await(KVStore::del("k"));
        QCOMPARE(r.code, 100000);
        QCOMPARE(r.message, QStringLiteral("Service timeout"));
    }

    // --- batch reads ---

    void batch()
    {
        // An empty key list returns an empty result without any core call.
        QVERIFY(KVStore::getBatch({}).isEmpty());
        QVERIFY(KVStore::getPinnedFlags({}).isEmpty());
        QVERIFY(core->calls.isEmpty()); // no core call for an empty list

        // "b" holds 1, not a bool, and comes back false. "c" is absent and is left out, and "z"
        // was never requested, so it is not returned either.
        core->account.insert("pinned_conv:a", true);
        core->account.insert("pinned_conv:b", 1);
        core->account.insert("pinned_conv:z", true);
        const QHash<QString, bool> flags = KVStore::getPinnedFlags({"a", "b", "c"});
        QCOMPARE(flags.size(), 2);
        QCOMPARE(flags.value("pinned_conv:a"), true);
        QCOMPARE(flags.value("pinned_conv:b"), false);
        QVERIFY(!flags.contains("pinned_conv:c"));
        // The request lists the prefixed keys in the order given, including keys that turn out
        // absent.
        QCOMPARE(core->callsOf(M::Kv::getBatch).last(),
            QStringLiteral(R"({"keys":["pinned_conv:a","pinned_conv:b","pinned_conv:c"]})"));

        // No key is stored, so any entries present would have to be false; the loop passes on an
        // empty result too.
        const auto none = KVStore::getPinnedFlags({"x", "y"});
        for (bool v : none)
            QVERIFY(!v);
    }

    // The request text is written directly; it must be what Json::dump gives
    // for the same keys, whatever they hold.
    void batchRequestText_data()
    {
        QTest::addColumn<QString>("prefix");
        QTest::addColumn<QStringList>("ids");
        // Building a key from an empty id gives the bare prefix, which the rows then join with
        // each id.
        const QString pinned = KVKeys::pinnedConvKey(QString());
        QTest::newRow("plain") << pinned << QStringList {"user-1", "user-2"};
        QTest::newRow("no prefix") << QString() << QStringList {"muted_conv:a", "x"};
        QTest::newRow("empty id") << pinned << QStringList {""};
        QTest::newRow("empty key") << QString() << QStringList {""};
        QTest::newRow("one key") << pinned << QStringList {"a"};
        QTest::newRow("quotes") << pinned << QStringList {"\"", "a\"b\"", "\"\"\""};
        QTest::newRow("backslashes") << pinned << QStringList {"\\", "a\\\\b", "\\\"", "\\u0041"};
        QTest::newRow("slash and delete") << pinned << QStringList {"a/b", QString(QChar(0x7f))};
        QStringList controls;
        // Each control character appears on both sides of an "x", so its escaping is checked at
        // the start and end of a string.
        for (char16_t c = 0; c < 0x20; ++c)
            controls << QString(QChar(c)) + u'x' + QChar(c);
        QTest::newRow("every control character") << pinned << controls;
        QTest::newRow("non-ASCII") << pinned
                                   << QStringList {"日本語", "Grüße", "ÿ", "\u00a0", "\u2028\u2029",
                                          "\ufeffbom", "\uffff"};
        QTest::newRow("surrogate pairs")
            << pinned << QStringList {"😀", "a😀b", QString::fromUcs4(U"\U0010FFFF")};
        // A lone surrogate has no UTF-8 form, so these keys show how the replace handler's
        // substitution must be matched.
        QTest::newRow("lone surrogates")
            << pinned
            << QStringList {QString(QChar(0xD800)), QString(QChar(0xDC00)) + "a",
                   "a" + QString(QChar(0xDBFF)), QString(QChar(0xDC00)) + QChar(0xD800), "ok"};
        // The high surrogate is in the prefix and the low one in the id, so they form a valid pair
        // only after being joined.
        QTest::newRow("pair split over prefix and id")
            << QString(QChar(0xD83D)) << QStringList {QString(QChar(0xDE00)), "b"};
        QTest::newRow("escaped prefix") << QStringLiteral("p\"\n:") << QStringList {"a", "\t"};
        QStringList many;
        // 300 ids, where every seventeenth one (0, 17, 34, …) ends with a quote, backslash and
        // newline, and the others end with é.
        for (int i = 0; i < 300; ++i)
            many << QStringLiteral("id-%1%2").arg(i).arg(i % 17 == 0 ? "\"\\\n" : "é");
        QTest::newRow("many mixed") << pinned << many;
    }
    void batchRequestText()
    {
        QFETCH(QString, prefix);
        QFETCH(QStringList, ids);
        Json keys = Json::array();
        for (const QString &id : ids)
            keys.push_back((prefix + id).toStdString());
        Json params = Json::object();
        params["keys"] = keys;
        // Dumped with error_handler_t::replace, so invalid UTF-8 is substituted rather than thrown
        // on, and batchParams must match this text exactly.
        const QString expected
            = QString::fromStdString(params.dump(-1, ' ', false, Json::error_handler_t::replace));
        QCOMPARE(KVDetail::batchParams(prefix, ids), expected);

        // The core reads back the keys as they were (those without a UTF-8
        // form replaced), and its answer is read under them.
        const Json sent = Json::parse(expected.toStdString())["keys"];
        QCOMPARE(sent, Json::parse(keys.dump(-1, ' ', false, Json::error_handler_t::replace)));
        // The last key as the core would hold it, after any replacement, is stored so that the
        // answer comes back under that text.
        const QString stored = QString::fromStdString(sent.back().get<std::string>());
        core->account.insert(stored, true);
        // With a prefix, only the joined last key is requested; without one, all the ids are
        // requested as full keys.
        const QHash<QString, Json> got
            = KVStore::getBatch(prefix.isEmpty() ? ids : QStringList {prefix + ids.last()});
        QCOMPARE(got, (QHash<QString, Json> {{stored, true}}));
        // With no prefix, getBatch's own request must be exactly the batchParams text.
        if (prefix.isEmpty())
            QCOMPARE(core->callsOf(M::Kv::getBatch).value(0), expected);
    }

    // The flags of the two prefixes read through the same path.
    void flagsByChatId()
    {
        // Keys hold a quote and a non-ASCII letter, and one flag is stored as false, to check
        // escaping and that false entries are kept.
        core->account.insert("muted_conv:a\"b", true);
        core->account.insert("muted_conv:é", false);
        core->account.insert("pinned_conv:a\"b", true);
        const QHash<QString, bool> muted = KVStore::getMutedFlags({"a\"b", "é", "none"});
        QCOMPARE(
            muted, (QHash<QString, bool> {{"muted_conv:a\"b", true}, {"muted_conv:é", false}}));
        QCOMPARE(core->callsOf(M::Kv::getBatch).last(),
            QStringLiteral(
                "{\"keys\":[\"muted_conv:a\\\"b\",\"muted_conv:é\",\"muted_conv:none\"]}"));
        // A plain batch read can mix prefixes and returns the raw JSON values.
        const QHash<QString, Json> values = KVStore::getBatch({"muted_conv:é", "pinned_conv:a\"b"});
        QCOMPARE(values.value("muted_conv:é"), Json(false));
        QCOMPARE(values.value("pinned_conv:a\"b"), Json(true));
    }

    void batchFailures_data()
    {
        QTest::addColumn<Json>("answer");
        // Missing data, null data, an array as data and an answer that is not an object all give
        // an empty result.
        QTest::newRow("no data") << Json {{"code", 0}};
        QTest::newRow("null data") << Json {{"code", 0}, {"data", nullptr}};
        QTest::newRow("list data") << Json {{"code", 0}, {"data", Json::array({1})}};
        QTest::newRow("not an object") << Json("nope");
    }
    void batchFailures()
    {
        QFETCH(Json, answer);
        core->batchAnswer = answer;
        QVERIFY(KVStore::getBatch({"a"}).isEmpty());
    }

    void batchIgnoresTheCode()
    {
        // A non-zero code is ignored as long as the data object is present.
        core->batchAnswer = Json {{"code", 3}, {"data", {{"pinned_conv:a", true}}}};
        QCOMPARE(KVStore::getPinnedFlags({"a"}).value("pinned_conv:a"), true);
        core->batchAnswer = nullptr;
        // When the fake throws, the batch read gives an empty result.
        core->batchThrows = true;
        QVERIFY(KVStore::getBatch({"a"}).isEmpty());
    }

    // --- builders ---

    void keyBuilders()
    {
        // Each builder joins its prefix, a colon and the argument unchanged; an empty argument
        // leaves just the prefix and colon.
        QCOMPARE(KVKeys::mutedConvKey("c"), QStringLiteral("muted_conv:c"));
        QCOMPARE(KVKeys::pinnedConvKey("c"), QStringLiteral("pinned_conv:c"));
        QCOMPARE(KVKeys::chatDraftKey("c"), QStringLiteral("chatDraft:c"));
        QCOMPARE(KVKeys::chatBurnTtlKey("c"), QStringLiteral("chatBurnTtl:c"));
        QCOMPARE(KVKeys::slowModeLastSentKey("g"), QStringLiteral("SlowModeLastSent:g"));
        QCOMPARE(KVKeys::topNewsKey("k"), QStringLiteral("topNews:k"));
        QCOMPARE(
            KVKeys::userAvatarPathKey("https://a"), QStringLiteral("userAvatarPath:https://a"));
        QCOMPARE(KVKeys::previewImagePathKey("u"), QStringLiteral("previewImagePath:u"));
        QCOMPARE(KVKeys::transcodeVideoKey("/p"), QStringLiteral("transcodeVideo:/p"));
        QCOMPARE(KVKeys::thumbnailOfVideoKey("/p"), QStringLiteral("thumbnailOfVideo:/p"));
        QCOMPARE(KVKeys::chatDraftKey(""), QStringLiteral("chatDraft:"));
    }

    // --- diagnostics ---

    void diagnosticsNeverCarryValues()
    {
        // Turns on debug output for the quillmere categories, so that any value slipping into a
        // log line would be caught.
        QLoggingCategory::setFilterRules(QStringLiteral("quillmere.*.debug=true"));
        capturedLogs.clear();
        // Saves the previous handler so it can be restored before the assertions, letting failures
        // print through the usual handler.
        const auto previous = qInstallMessageHandler(captureLog);
        core->account.insert("pinHash", "SECRET-PIN-HASH");
        core->account.insert("chatDraft:c1", "my private draft");
        // An integer where a text is expected sends this read down the wrong-kind path, which must
        // not log the value either.
        core->account.insert("duressPin", 31337);
        (void)KVStore::getPinHash();
        (void)KVStore::getChatDraft("c1");
        (void)KVStore::getDuressPin();
        // The writes are checked too, so neither set requests nor their answers may include the
        // new values.
        await(KVStore::setPinHash("SECRET-NEW-HASH"));
        await(KVStore::setChatDraft("c1", "another private draft"));
        qInstallMessageHandler(previous);
        QLoggingCategory::setFilterRules(QString());

        QVERIFY(!capturedLogs.isEmpty()); // the category was on
        // Every captured line is checked against all three stored values, and a failure prints the
        // offending line.
        for (const QString &line : capturedLogs) {
            QVERIFY2(!line.contains("SECRET") && !line.contains("private draft")
                    && !line.contains("31337"),
                qPrintable(line));
        }
    }
};

QUILLMERE_TEST(TestKVStore)
#include "tst_kvstore.moc"
