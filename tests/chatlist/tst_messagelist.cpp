/*
 * Tests the home-screen conversation list: MessageListPageState loading conversations from a fake
 * handler, hiding deleted entries, putting pinned chats first, and reading pin and mute flags from
 * the key-value store in batches. It also covers how updates reach ConversationListModel in place,
 * flag writes, removing chats, dismissable announcements, and the QML page built on all of this.
 * The fake's list handler returns the list field, or a failure while listCode is non-zero. A test
 * therefore changes the core's data by replacing list before a load or a global update event. init
 * clears recorded calls, stored keys, failure switches and served data before each test, and one
 * engine serves every view test, each loading its own window.
 */
#include "QuickItems.h"
#include "ScreenFake.h"
#include "gen_l10n/L10n.h"
#include "chatlist/ConversationListModel.h"
#include "chatlist/MessageListPageState.h"
#include "common/Clock.h"
#include "libso/KVStore.h"
#include "theme/Theme.h"

#include <QAbstractItemModelTester>
#include <QQmlApplicationEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QSignalSpy>
#include <QRegularExpression>
#include <QtTest>

#include <qcoro/qcorotask.h>
#include "TestRegistry.h"

namespace {

// Builds one conversation entry as the list call returns it. The update time doubles as the last
// message time, and the default name is "Name " plus the id, which view tests compare against.
Json conv(const char *id, qint64 update, const char *type = "P", qint64 unread = 0,
    qint64 deleted = 0, const char *name = nullptr)
{
    Json c = Json::object();
    c["chat_id"] = id;
    c["conversation_type"] = type;
    c["display_name"] = name ? name : (std::string("Name ") + id);
    c["display_avatar"] = "";
    c["last_message"] = std::string("last of ") + id;
    c["unread_count"] = unread;
    c["is_deleted"] = deleted;
    c["update_time"] = update;
    c["last_message_time"] = update;
    return c;
}

// Chat ids in the order the model shows its rows, the usual way these tests check filtering and
// ordering.
QStringList shownIds(const ConversationListModel &m)
{
    QStringList ids;
    for (const auto &r : m.rows())
        ids << r.conversation.chatId;
    return ids;
}

// Depth-first walk from the root itself that collects each visible item with the given name; an
// item that fails the check is skipped, but its children are still walked.
void collect(QQuickItem *item, const QString &name, QList<QQuickItem *> &out)
{
    if (item->objectName() == name && item->isVisible())
        out << item;
    for (QQuickItem *child : item->childItems())
        collect(child, name, out);
}

QList<QQuickItem *> visibleItems(QQuickItem *root, const char *name)
{
    QList<QQuickItem *> out;
    collect(root, QString::fromLatin1(name), out);
    return out;
}

// The first match in tree order, or null when none is visible; tests that need order by position
// sort the full list instead.
QQuickItem *visibleItem(QQuickItem *root, const char *name)
{
    const auto all = visibleItems(root, name);
    return all.isEmpty() ? nullptr : all.first();
}

// One announcement as the top-news call returns it, with English and Japanese texts and a link
// only when url is given; closeDays becomes the expiry stored on dismissal, as announcementsOnShow
// checks.
Json news(const char *key, qint64 closeDays, const char *url = nullptr)
{
    Json n = Json::object();
    n["key"] = key;
    n["closeDays"] = closeDays;
    n["messages"] = Json::object({{"en", std::string("news ") + key}, {"ja", "お知らせ"}});
    if (url)
        n["urls"] = Json::object({{"en", url}});
    return n;
}

// Pictures of the window in the light and dark theme and in Japanese, when
// QUILLMERE_SCREENSHOT_DIR names a folder (for people; nothing compares them).
void screenshots(QQuickWindow *window, const char *name)
{
    const QString dir = qEnvironmentVariable("QUILLMERE_SCREENSHOT_DIR");
    if (dir.isEmpty())
        return;
    // Each save waits for frames first, so the picture shows the theme and language just set
    // rather than the previous ones.
    const auto save = [&](const char *suffix) {
        waitForFrames(window); // the theme and language just set are drawn
        window->grabWindow().save(
            QStringLiteral("%1/%2-%3.png").arg(dir, QLatin1String(name), QLatin1String(suffix)));
    };
    Theme::instance().setThemeMode(KVStorePublic::ThemeMode::light);
    save("light");
    Theme::instance().setThemeMode(KVStorePublic::ThemeMode::dark);
    save("dark");
    L10n::instance().setLocaleCode(QStringLiteral("ja"));
    save("dark-ja");
    Theme::instance().setThemeMode(KVStorePublic::ThemeMode::light);
    save("light-ja");
    // English and the system theme are put back, so later tests see the state initTestCase set up.
    L10n::instance().setLocaleCode(QStringLiteral("en"));
    Theme::instance().setThemeMode(KVStorePublic::ThemeMode::system);
}

} // namespace

// The conversation list as the home screen shows it, on a stack.
constexpr const char *listWindow = R"(
    import QtQuick
    import QtQuick.Controls
    import Quillmere
    ApplicationWindow {
        visible: true; width: 420; height: 640
        StackView { objectName: "rootStack"; anchors.fill: parent; initialItem: MessageListPage {} }
    })";

// Owns the fake and the data it serves; list, topNews and listCode are read by the fake's handlers
// at each call, so a change takes effect at the next load or event.
class TestMessageList : public QObject
{
    Q_OBJECT
    ScreenFake fake;
    // Entries the list call returns; tests replace it between loads to play the core's changing
    // data.
    Json list = Json::array();
    Json topNews = Json::array();
    // Zero serves list; any other value makes the list call fail with that code.
    int listCode = 0;
    // Created in initTestCase with the test object as parent and deleted in cleanupTestCase; view
    // tests all load into it, so root objects pile up and loadWindow takes the last one.
    QQmlApplicationEngine *engine = nullptr;

    // Loads QML into the shared engine and returns its newest root window once exposed, or null
    // when the root is not a window or never shows.
    QQuickWindow *loadWindow(const char *qml)
    {
        engine->loadData(qml);
        auto *window = qobject_cast<QQuickWindow *>(engine->rootObjects().last());
        if (window && !QTest::qWaitForWindowExposed(window))
            return nullptr;
        return window;
    }

    // Installed once; the lambda reads listCode and list at call time, so tests switch between
    // success and failure without reinstalling it.
    void answerList()
    {
        fake.sync.insert(nameOf(M::Conversations::list), [this](const QString &) {
            return listCode == 0 ? ScreenFake::ok(list) : ScreenFake::fail(listCode, "db locked");
        });
    }

private slots:
    void initTestCase()
    {
        setHandler(&fake);
        answerList();
        fake.async.insert(nameOf(M::System::topNews),
            [this](const QString &) { return ScreenFake::ok(topNews); });
        L10n::instance().setLocaleCode(QStringLiteral("en"));
        // One engine for the whole class keeps the import path and module loading shared by every
        // view test.
        engine = new QQmlApplicationEngine(this);
        engine->addImportPath(QStringLiteral("qrc:/"));
    }
    void cleanupTestCase()
    {
        delete engine;
        setHandler(nullptr);
    }
    void init()
    {
        fake.calls.clear();
        // Clears stored flags and the write and batch failure switches, so pinned or muted keys
        // from one test never show in the next.
        fake.kv.clear();
        fake.kvWriteCode = 0;
        fake.batchThrows = false;
        listCode = 0;
        list = Json::array();
        topNews = Json::array();
    }

    void listIsFilteredAndSortedPinnedFirst()
    {
        // "gone" is newest but deleted, so it is hidden. a and d are pinned and come first, a
        // (100) before d (50). Unpinned b (300) then c (200) follow.
        list = Json::array({conv("a", 100), conv("b", 300), conv("gone", 900, "P", 0, 1),
            conv("c", 200, "G"), conv("d", 50)});
        fake.kv.insert(QStringLiteral("pinned_conv:d"), true);
        fake.kv.insert(QStringLiteral("pinned_conv:a"), true);
        // Stored as a JSON string, not a boolean, so b counts as unpinned.
        fake.kv.insert(QStringLiteral("pinned_conv:b"), QStringLiteral("true").toStdString());
        MessageListPageState s;
        QCOMPARE(shownIds(*s.model()), QStringList({"a", "d", "b", "c"}));
        // Deleted rows stay in the state.
        QCOMPARE(s.conversations().size(), 5);
        QVERIFY(!s.isPinned(QStringLiteral("b"))); // a text "true" is not true
    }

    void flagsAreReadInTwoBatchesAndNotForAnEmptyList()
    {
        // Two chats give one getBatch for mute keys, then one for pin keys, each naming every
        // chat's key.
        list = Json::array({conv("x", 1), conv("y", 2)});
        {
            MessageListPageState s;
            const QStringList batches = fake.calls.filter(recordedCall("sync", M::Kv::getBatch));
            QCOMPARE(batches.size(), 2);
            QVERIFY(batches[0].contains(QStringLiteral("[\"muted_conv:x\",\"muted_conv:y\"]")));
            QVERIFY(batches[1].contains(QStringLiteral("[\"pinned_conv:x\",\"pinned_conv:y\"]")));
        }
        fake.calls.clear();
        list = Json::array();
        MessageListPageState empty;
        // An empty list sends no batch read at all and shows the empty view.
        QCOMPARE(fake.count(nameOf(M::Kv::getBatch)), 0);
        QVERIFY(empty.showEmptyView());
    }

    // The flags of a chat are read with the first load that lists it; later loads read
    // only the chats they bring anew, and none when there is none.
    void flagsAreReadOnceAChatAndKept()
    {
        list = Json::array({conv("x", 1), conv("y", 2)});
        fake.kv.insert(QStringLiteral("pinned_conv:y"), true);
        MessageListPageState s;
        // Both chats count as known after the first load, including x with no stored flag.
        QCOMPARE(s.flagsKnownCount(), 2);
        fake.calls.clear();
        // Only z is new, so the second load reads z's keys alone; y keeps its pin without a second
        // read and comes first, then x (3) before z (1).
        list = Json::array({conv("x", 3), conv("y", 2), conv("z", 1)});
        fake.kv.insert(QStringLiteral("muted_conv:z"), true);
        s.loadConversations();
        QStringList batches = fake.calls.filter(recordedCall("sync", M::Kv::getBatch));
        QCOMPARE(batches.size(), 2);
        QVERIFY(batches[0].contains(QStringLiteral("[\"muted_conv:z\"]")));
        QVERIFY(batches[1].contains(QStringLiteral("[\"pinned_conv:z\"]")));
        QVERIFY(s.isPinned(QStringLiteral("y")));
        QVERIFY(s.isMuted(QStringLiteral("z")));
        QCOMPARE(shownIds(*s.model()), QStringList({"y", "x", "z"}));
        fake.calls.clear();
        // y has left and z is already known, so no batch is read and z keeps its mute.
        list = Json::array({conv("x", 4), conv("z", 1)});
        s.loadConversations();
        QCOMPARE(fake.count(nameOf(M::Kv::getBatch)), 0);
        QCOMPARE(shownIds(*s.model()), QStringList({"x", "z"}));
        QVERIFY(s.isMuted(QStringLiteral("z")));
    }

    // A failed batch read shows the chats unflagged and leaves them to be read again.
    void aFailedFlagReadIsReadAgainWithTheNextLoad()
    {
        list = Json::array({conv("a", 300), conv("b", 200)});
        fake.kv.insert(QStringLiteral("pinned_conv:b"), true);
        // Every batch read throws, so both chats show unflagged and neither counts as known.
        fake.batchThrows = true;
        MessageListPageState s;
        QVERIFY(!s.isPinned(QStringLiteral("b")));
        QCOMPARE(s.flagsKnownCount(), 0);
        fake.batchThrows = false;
        fake.calls.clear();
        // Both chats are still unknown, so this load reads both batches again and b, now pinned,
        // comes above a.
        s.loadConversations();
        QCOMPARE(fake.count(nameOf(M::Kv::getBatch)), 2);
        QVERIFY(s.isPinned(QStringLiteral("b")));
        QCOMPARE(shownIds(*s.model()), QStringList({"b", "a"}));
        QCOMPARE(s.flagsKnownCount(), 2);
    }

    // A flag stored elsewhere in the app (a conversation's own settings) shows in the list at
    // once and without a read; a write the store refused changes nothing.
    void aFlagStoredElsewhereShowsWithoutARead_data()
    {
        QTest::addColumn<bool>("pin");
        QTest::addColumn<int>("writeCode");
        QTest::newRow("pin") << true << 0;
        QTest::newRow("mute") << false << 0;
        QTest::newRow("refused pin") << true << 3;
        QTest::newRow("refused mute") << false << 3;
    }
    void aFlagStoredElsewhereShowsWithoutARead()
    {
        QFETCH(bool, pin);
        QFETCH(int, writeCode);
        list = Json::array({conv("a", 300), conv("b", 200)});
        MessageListPageState s;
        fake.calls.clear();
        fake.kvWriteCode = writeCode;
        const QString b = QStringLiteral("b");
        // The write goes through KVStore directly, not through the state, yet the state picks it
        // up; waitFor runs the coroutine until the store answers.
        const KVResult r = QCoro::waitFor(
            pin ? KVStore::setConversationPinned(b, true) : KVStore::setConversationMuted(b, true));
        QCOMPARE(r.code, writeCode);
        const bool stored = writeCode == 0;
        QCOMPARE(pin ? s.isPinned(b) : s.isMuted(b), stored);
        // A stored pin lifts b (200) above a (300) into row 0; a mute or a refused write leaves b
        // in row 1.
        QCOMPARE(s.model()->rows()[pin && stored ? 0 : 1].conversation.chatId, b);
        QCOMPARE(s.model()->rows()[pin && stored ? 0 : 1].pinned, pin && stored);
        QCOMPARE(s.model()->rows()[pin && stored ? 0 : 1].muted, !pin && stored);
        // The flag came from the write itself; no batch read was needed.
        QCOMPARE(fake.count(nameOf(M::Kv::getBatch)), 0);
        if (!stored)
            return;
        // And back, as the other screen turns it off.
        QVERIFY(QCoro::waitFor(pin ? KVStore::setConversationPinned(b, false)
                                   : KVStore::setConversationMuted(b, false))
                    .code
            == 0);
        // Turning the flag off puts b back below a by time.
        QVERIFY(!s.isPinned(b) && !s.isMuted(b));
        QCOMPARE(shownIds(*s.model()), QStringList({"a", "b"}));
        // A reload keeps what was stored, not what the first load read.
        s.loadConversations();
        QVERIFY(!s.isPinned(b) && !s.isMuted(b));
    }

    void muteCountsOnlyForAStoredTrue_data()
    {
        QTest::addColumn<QString>("stored");
        QTest::addColumn<bool>("muted");
        QTest::newRow("true") << QStringLiteral("true") << true;
        // Only a JSON boolean true mutes: the string "true", the number 1 and false all leave the
        // chat unmuted in both the state and its row.
        QTest::newRow("text true") << QStringLiteral("\"true\"") << false;
        QTest::newRow("one") << QStringLiteral("1") << false;
        QTest::newRow("false") << QStringLiteral("false") << false;
    }
    void muteCountsOnlyForAStoredTrue()
    {
        QFETCH(QString, stored);
        QFETCH(bool, muted);
        list = Json::array({conv("m", 1)});
        fake.kv.insert(QStringLiteral("muted_conv:m"), Json::parse(stored.toStdString()));
        MessageListPageState s;
        QCOMPARE(s.isMuted(QStringLiteral("m")), muted);
        QCOMPARE(s.model()->rows().first().muted, muted);
    }

    void failedOrMalformedLoadKeepsThePreviousList_data()
    {
        QTest::addColumn<int>("code");
        QTest::addColumn<bool>("malformed");
        QTest::newRow("error code") << 5 << false;
        // An unread count of 1.5 is not an integer, so the whole answer is rejected as malformed,
        // the same as an error code.
        QTest::newRow("unread count 1.5") << 0 << true;
    }
    void failedOrMalformedLoadKeepsThePreviousList()
    {
        QFETCH(int, code);
        QFETCH(bool, malformed);
        list = Json::array({conv("keep", 10)});
        fake.kv.insert(QStringLiteral("pinned_conv:keep"), true);
        MessageListPageState s;
        QCOMPARE(shownIds(*s.model()), QStringList {"keep"});
        // From here the fake fails or serves the malformed list; the old row, its pin and a
        // cleared loading flag must all remain.
        listCode = code;
        list = Json::array({conv("new", 20)});
        if (malformed)
            list[0]["unread_count"] = 1.5;
        s.loadConversations();
        QCOMPARE(shownIds(*s.model()), QStringList {"keep"});
        QVERIFY(s.isPinned(QStringLiteral("keep")));
        QVERIFY(!s.loading());
    }

    void timeLabels_data()
    {
        QTest::addColumn<qint64>("agoMinutes");
        QTest::addColumn<QString>("label");
        // Now: Wednesday 2025-03-12 10:30 UTC.
        QTest::newRow("now") << qint64(0) << QStringLiteral("10:30");
        // 23 hours back crosses midnight yet still shows the clock time: 10:30 less 23 h reads
        // 11:30, so the label goes by elapsed hours, not by calendar day.
        QTest::newRow("23 h, yesterday by the calendar")
            << qint64(23 * 60) << QStringLiteral("11:30");
        // Past 24 hours the label is Yesterday; from 2 to 6 days it is the weekday name; at 7 days
        // it becomes month/day.
        QTest::newRow("25 h") << qint64(25 * 60) << QStringLiteral("Yesterday");
        QTest::newRow("3 days") << qint64(3 * 1440) << QStringLiteral("Sun");
        QTest::newRow("6 days") << qint64(6 * 1440) << QStringLiteral("Thu");
        QTest::newRow("7 days") << qint64(7 * 1440) << QStringLiteral("3/5");
        // A time two days ahead of now gets a weekday name too, not a clock time.
        QTest::newRow("2 days ahead") << qint64(-2 * 1440) << QStringLiteral("Fri");
    }
    void timeLabels()
    {
        QFETCH(qint64, agoMinutes);
        QFETCH(QString, label);
        const QDateTime now(QDate(2025, 3, 12), QTime(10, 30), Qt::UTC);
        // Minutes times 60000 give milliseconds before now; a negative value points into the
        // future.
        QCOMPARE(conversationTimeLabel(now.toMSecsSinceEpoch() - agoMinutes * 60000, now), label);
    }

    void timeLabelsFollowTheLanguage()
    {
        const QDateTime now(QDate(2025, 3, 12), QTime(10, 30), Qt::UTC);
        L10n::instance().setLocaleCode(QStringLiteral("ja"));
        const QString yesterday
            = conversationTimeLabel(now.toMSecsSinceEpoch() - 25 * 3600000LL, now);
        const QString weekday
            = conversationTimeLabel(now.toMSecsSinceEpoch() - 3 * 86400000LL, now);
        const QString expectedYesterday = L10n::instance().tr().yesterday();
        const QString expectedSun = L10n::instance().tr().sun();
        // English is restored before comparing, so a failing comparison does not leave later tests
        // in Japanese.
        L10n::instance().setLocaleCode(QStringLiteral("en"));
        QCOMPARE(yesterday, expectedYesterday);
        QCOMPARE(weekday, expectedSun);
        // Guards against the lookups themselves giving the English word.
        QVERIFY(yesterday != QStringLiteral("Yesterday"));
    }

    void unreadBadge_data()
    {
        QTest::addColumn<qint64>("unread");
        QTest::addColumn<int>("kind");
        QTest::addColumn<QString>("text");
        // Kind 1 is the dot, 0 no badge, 2 a number. Only -1 gives the dot; other negatives give
        // nothing, and counts above 99 read "99+".
        QTest::newRow("-1 dot") << qint64(-1) << 1 << QString();
        QTest::newRow("0 nothing") << qint64(0) << 0 << QString();
        QTest::newRow("-5 nothing") << qint64(-5) << 0 << QString();
        QTest::newRow("1") << qint64(1) << 2 << QStringLiteral("1");
        QTest::newRow("99") << qint64(99) << 2 << QStringLiteral("99");
        QTest::newRow("100") << qint64(100) << 2 << QStringLiteral("99+");
        QTest::newRow("1000") << qint64(1000) << 2 << QStringLiteral("99+");
    }
    void unreadBadge()
    {
        QFETCH(qint64, unread);
        QFETCH(int, kind);
        QFETCH(QString, text);
        QCOMPARE(ConversationListModel::badgeKind(unread), kind);
        QCOMPARE(ConversationListModel::badgeText(unread), text);
    }

    void updatesAreAppliedInPlace()
    {
        list = Json::array({conv("a", 300), conv("b", 200), conv("c", 100)});
        MessageListPageState s;
        // With a zero delay, the reload timer fires on the next event loop turn, so QTRY sees the
        // result.
        s.setReloadDelay(0);
        // Checks the model's signals and indexes for consistency throughout, failing the test
        // through QtTest on any break.
        QAbstractItemModelTester tester(
            s.model(), QAbstractItemModelTester::FailureReportingMode::QtTest);
        QSignalSpy reset(s.model(), &QAbstractItemModel::modelReset);
        QSignalSpy moved(s.model(), &QAbstractItemModel::rowsMoved);
        QSignalSpy changed(s.model(), &QAbstractItemModel::dataChanged);
        QSignalSpy inserted(s.model(), &QAbstractItemModel::rowsInserted);
        QSignalSpy removed(s.model(), &QAbstractItemModel::rowsRemoved);

        // A new message in c moves it to the top with its badge.
        list = Json::array({conv("a", 300), conv("b", 200), conv("c", 400, "P", 3)});
        emitGlobalEvent(GlobalEventType::conversationUpdate);
        // Two events in a burst coalesce into one reload. The list call count below is 2: the
        // state's first load plus this one.
        emitGlobalEvent(GlobalEventType::conversationUpdate); // a burst: one reload
        QTRY_COMPARE(shownIds(*s.model()), QStringList({"c", "a", "b"}));
        QCOMPARE(
            s.model()->data(s.model()->index(0), ConversationListModel::BadgeTextRole).toString(),
            QStringLiteral("3"));
        // c moves from row 2 to row 0 with one move and one dataChanged for its new badge, never a
        // reset.
        QCOMPARE(reset.size(), 0);
        QCOMPARE(moved.size(), 1);
        QCOMPARE(changed.size(), 1);
        QTest::qWait(20); // no further reload follows
        QCOMPARE(fake.count(recordedCall("sync", M::Conversations::list)), 2);

        // A new conversation and one removed elsewhere.
        list = Json::array({conv("d", 500), conv("a", 300), conv("c", 400, "P", 3)});
        s.loadConversations();
        QCOMPARE(shownIds(*s.model()), QStringList({"d", "c", "a"}));
        QCOMPARE(inserted.size(), 1);
        QCOMPARE(removed.size(), 1);
        QCOMPARE(reset.size(), 0);
    }

    // An update that names its chat reads that chat's row alone. One that names none, a chat
    // the list does not hold (a person whose name previews may show), a person's new name or
    // picture, or a failed read re-reads the whole list.
    void anUpdateOfOneChatReadsItsRow_data()
    {
        QTest::addColumn<QString>("chat");
        QTest::addColumn<QString>("answer"); // "list": the entry of the new list; "fail"
        QTest::addColumn<QStringList>("after");
        QTest::addColumn<QStringList>("shown");
        QTest::addColumn<bool>("wholeList");

        // Specs are id:time; a trailing d marks the entry deleted, and a third part gives a
        // display name.
        const QStringList abc {"a:300", "b:200", "c:100"};
        QTest::newRow("a new message") << "c" << "list" << QStringList {"a:300", "b:200", "c:400"}
                                       << QStringList {"c", "a", "b"} << false;
        QTest::newRow("a conversation removed") << "b" << "list" << QStringList {"a:300", "c:100"}
                                                << QStringList {"a", "c"} << false;
        QTest::newRow("a new conversation")
            << "n" << "list" << QStringList {"a:300", "n:250", "b:200", "c:100"}
            << QStringList {"a", "n", "b", "c"} << false;
        QTest::newRow("deleted by the core")
            << "b" << "list" << QStringList {"a:300", "b:200d", "c:100"} << QStringList {"a", "c"}
            << false;
        QTest::newRow("no chat named") << "" << "list" << QStringList {"a:300", "b:200", "c:400"}
                                       << QStringList {"c", "a", "b"} << true;
        QTest::newRow("a person without a conversation")
            << "x" << "list" << abc << QStringList {"a", "b", "c"} << true;
        QTest::newRow("a person's new name")
            << "b" << "list" << QStringList {"a:300", "b:200:Bea", "c:100"}
            << QStringList {"a", "b", "c"} << true;
        QTest::newRow("a failed read") << "c" << "fail" << QStringList {"a:300", "b:200", "c:400"}
                                       << QStringList {"c", "a", "b"} << true;
    }
    void anUpdateOfOneChatReadsItsRow()
    {
        QFETCH(QString, chat);
        QFETCH(QString, answer);
        QFETCH(QStringList, after);
        QFETCH(QStringList, shown);
        QFETCH(bool, wholeList);

        // Turns specs into entries: "b:200d" is b at time 200 marked deleted, and "b:200:Bea" is b
        // renamed to Bea.
        const auto listOf = [](const QStringList &specs) {
            Json out = Json::array();
            for (const QString &spec : specs) {
                const QStringList parts = spec.split(QLatin1Char(':'));
                const QByteArray id = parts.at(0).toUtf8();
                QString time = parts.at(1);
                const bool deleted = time.endsWith(QLatin1Char('d'));
                time.remove(QLatin1Char('d'));
                const QByteArray name = parts.value(2).toUtf8();
                out.push_back(conv(id.constData(), time.toLongLong(), "P", 0, deleted ? 1 : 0,
                    name.isEmpty() ? nullptr : name.constData()));
            }
            return out;
        };
        list = listOf({"a:300", "b:200", "c:100"});
        MessageListPageState s;
        s.setReloadDelay(0);
        QAbstractItemModelTester tester(
            s.model(), QAbstractItemModelTester::FailureReportingMode::QtTest);
        QSignalSpy reset(s.model(), &QAbstractItemModel::modelReset);
        QSignalSpy applied(&s, &MessageListPageState::conversationsApplied);
        QCOMPARE(shownIds(*s.model()), QStringList({"a", "b", "c"}));
        fake.calls.clear();

        list = listOf(after);
        // Keeps the fake's single-chat handler so the guard restores it even when a comparison
        // fails; the fail row swaps in one that returns code 500.
        const auto one = fake.sync.value(nameOf(M::Conversations::one));
        const auto restore
            = qScopeGuard([&] { fake.sync.insert(nameOf(M::Conversations::one), one); });
        if (answer == QLatin1String("fail"))
            fake.sync.insert(nameOf(M::Conversations::one),
                [](const QString &) { return ScreenFake::fail(500, "db locked"); });
        // The event names its chat in the argument; an empty string names none.
        emitGlobalEvent(GlobalEventType::conversationUpdate, chat);
        QTRY_COMPARE(shownIds(*s.model()), shown);
        // Waits for the state to report that the answer was applied, not only for the rows to
        // match.
        QTRY_VERIFY(!applied.isEmpty());
        // A short wait lets any fallback list read arrive before the counts below are taken.
        QTest::qWait(20); // what follows, if anything, has come
        // A list read happens once, and only in rows marked wholeList; a named chat is read alone
        // exactly once, even when its read then falls back to the whole list.
        QCOMPARE(fake.count(recordedCall("sync", M::Conversations::list)), wholeList ? 1 : 0);
        QCOMPARE(fake.count(recordedCall("sync", M::Conversations::one)), chat.isEmpty() ? 0 : 1);
        QCOMPARE(reset.size(), 0);
    }

    // A burst over a few chats reads their rows, each once; over more chats than that, the
    // whole list once.
    void aBurstReadsEachRowOnceOrTheListOnce_data()
    {
        QTest::addColumn<int>("chats");
        QTest::addColumn<bool>("wholeList");
        QTest::newRow("three chats") << 3 << false;
        // rowsReadAtMost is the largest burst still read chat by chat; one more chat switches to a
        // single list read.
        QTest::newRow("as many as rows are read alone")
            << MessageListPageState::rowsReadAtMost << false;
        QTest::newRow("one more") << MessageListPageState::rowsReadAtMost + 1 << true;
    }
    void aBurstReadsEachRowOnceOrTheListOnce()
    {
        QFETCH(int, chats);
        QFETCH(bool, wholeList);
        std::vector<std::string> ids;
        for (int i = 0; i < chats; ++i)
            ids.push_back("chat-" + std::to_string(i));
        list = Json::array();
        for (int i = 0; i < chats; ++i)
            list.push_back(conv(ids[size_t(i)].c_str(), 100 + i));
        MessageListPageState s;
        s.setReloadDelay(0);
        QCOMPARE(s.model()->count(), chats);
        fake.calls.clear();
        // Each gets a new message, the first one last.
        for (int i = 0; i < chats; ++i)
            list[size_t(i)]["update_time"] = 1000 - i;
        for (int i = 0; i < chats; ++i) {
            // Each chat is named twice in a row; the counts below require one read per chat.
            emitGlobalEvent(GlobalEventType::conversationUpdate, QString::fromStdString(ids[size_t(i)]));
            emitGlobalEvent(GlobalEventType::conversationUpdate, QString::fromStdString(ids[size_t(i)]));
        }
        QTRY_COMPARE(s.model()->rows().first().conversation.chatId, QString::fromStdString(ids[0]));
        QTest::qWait(20);
        QCOMPARE(fake.count(recordedCall("sync", M::Conversations::list)), wholeList ? 1 : 0);
        QCOMPARE(fake.count(recordedCall("sync", M::Conversations::one)), wholeList ? 0 : chats);
        QCOMPARE(s.model()->rows().last().conversation.updateTime, 1000 - chats + 1);
    }

    // Loads run to their end at once, so the newest answer is what shows: a pin
    // write that finishes after a newer load keeps that load's rows, and a
    // burst of updates gives one load of the list as it is then.
    void newestAnswerWins()
    {
        list = Json::array({conv("a", 300), conv("b", 200)});
        MessageListPageState s;
        s.setReloadDelay(0);
        QSignalSpy done(&s, &MessageListPageState::flagWriteFinished);
        // The pin write is started; its answer waits in the event loop.
        s.togglePin(QStringLiteral("b"), true);
        list = Json::array({conv("a", 300), conv("b", 200, "P", 4), conv("c", 500)});
        // The store has taken the write already; its answer comes later.
        s.loadConversations();
        // b is pinned first, then c (500) before a (300). After the write answers, the rows and
        // b's unread count of 4 from this newer load must remain.
        QCOMPARE(shownIds(*s.model()), QStringList({"b", "c", "a"}));
        QVERIFY(done.wait());
        QCOMPARE(shownIds(*s.model()), QStringList({"b", "c", "a"}));
        QCOMPARE(s.model()->rows().first().conversation.unreadCount, 4);
        QVERIFY(s.model()->rows().first().pinned);

        list = Json::array({conv("a", 300), conv("b", 200, "P", 4), conv("c", 100)});
        // Two events in a burst give one load, which reads the second list, so a at 600 comes
        // above c.
        emitGlobalEvent(GlobalEventType::conversationUpdate);
        list = Json::array({conv("a", 600), conv("b", 200, "P", 4), conv("c", 100)});
        emitGlobalEvent(GlobalEventType::conversationUpdate);
        QTRY_COMPARE(shownIds(*s.model()), QStringList({"b", "a", "c"}));
        QTest::qWait(20); // no further reload follows
        // Three list reads in all: the first load, the direct load, and the one for the burst.
        QCOMPARE(fake.count(recordedCall("sync", M::Conversations::list)), 3);
        QCOMPARE(s.model()->rows().at(1).conversation.updateTime, 600);
    }

    // A reload keeps the records of unchanged entries, texts shared.
    void unchangedEntriesKeepTheirRecords()
    {
        list = Json::array({conv("a", 300), conv("b", 200)});
        MessageListPageState s;
        const QList<Conversation> before = s.conversations();
        list = Json::array({conv("b", 200), conv("a", 300, "P", 1)});
        s.loadConversations();
        QCOMPARE(s.conversations().size(), 2);
        // b is unchanged, so its record and its name's string data are kept; a changed its unread
        // count, so its record is rebuilt.
        QVERIFY(s.conversations()[0].displayName.isSharedWith(before[1].displayName));
        QVERIFY(!s.conversations()[1].displayName.isSharedWith(before[0].displayName));
        QCOMPARE(s.conversations()[1].unreadCount, 1);
    }

    void pinAndMuteChangeTheRowsAndTheStore()
    {
        list = Json::array({conv("a", 300), conv("b", 200)});
        MessageListPageState s;
        QSignalSpy done(&s, &MessageListPageState::flagWriteFinished);
        s.togglePin(QStringLiteral("b"), true);
        QVERIFY(done.wait());
        QCOMPARE(shownIds(*s.model()), QStringList({"b", "a"}));
        QCOMPARE(fake.kv.value(QStringLiteral("pinned_conv:b")), Json(true));
        // toggleMute takes no value and flips the chat's current mute flag.
        s.toggleMute(QStringLiteral("a"));
        QVERIFY(done.wait());
        QVERIFY(s.isMuted(QStringLiteral("a")));
        QCOMPARE(fake.kv.value(QStringLiteral("muted_conv:a")), Json(true));
        s.toggleMute(QStringLiteral("a"));
        QVERIFY(done.wait());
        QVERIFY(!s.isMuted(QStringLiteral("a")));
        // Unmuting deletes the key rather than storing false.
        QVERIFY(!fake.kv.contains(QStringLiteral("muted_conv:a")));
        s.togglePin(QStringLiteral("b"), false);
        QVERIFY(done.wait());
        QCOMPARE(shownIds(*s.model()), QStringList({"a", "b"}));
    }

    void refusedPinOrMuteKeepsTheShownFlag()
    {
        list = Json::array({conv("a", 300), conv("b", 200)});
        MessageListPageState s;
        QSignalSpy done(&s, &MessageListPageState::flagWriteFinished);
        // Code 3 refuses every store write; after each answer the shown flag is back to its old
        // value.
        fake.kvWriteCode = 3;
        s.togglePin(QStringLiteral("b"), true);
        QVERIFY(done.wait());
        QVERIFY(!s.isPinned(QStringLiteral("b")));
        QCOMPARE(shownIds(*s.model()), QStringList({"a", "b"}));
        s.toggleMute(QStringLiteral("a"));
        QVERIFY(done.wait());
        QVERIFY(!s.isMuted(QStringLiteral("a")));
    }

    // Taps faster than the store answers: the flag shows the last tap at once,
    // one write is under way at a time, and the last tap is what is stored.
    void fastPinTapsWriteInTurnAndTheLastWins()
    {
        list = Json::array({conv("a", 300), conv("b", 200)});
        MessageListPageState s;
        QSignalSpy done(&s, &MessageListPageState::flagWriteFinished);
        s.togglePin(QStringLiteral("b"), true);
        s.togglePin(QStringLiteral("b"), false);
        s.togglePin(QStringLiteral("b"), true);
        // The shown flag and the order follow the last tap at once, before any write has answered.
        QVERIFY(s.isPinned(QStringLiteral("b")));
        QCOMPARE(shownIds(*s.model()), QStringList({"b", "a"}));
        const auto pinWrites = [this] {
            return fake.calls.filter(QStringLiteral("async kv.")).filter(QStringLiteral("pinned_conv:b")).size();
        };
        // Only the first write is sent so far; the middle tap is replaced by the last while the
        // first is in flight.
        QCOMPARE(pinWrites(), 1);
        QVERIFY(done.wait());
        // One finish has come when the wait returns, and by then the last tap's write has been
        // sent as the second.
        QCOMPARE(done.size(), 1);
        // The first tap, then the last; the one between was overtaken.
        QCOMPARE(pinWrites(), 2);
        QCOMPARE(fake.kv.value(QStringLiteral("pinned_conv:b")), Json(true));
        QVERIFY(s.isPinned(QStringLiteral("b")));
    }

    void answerAfterCloseIsDropped()
    {
        list = Json::array({conv("a", 300)});
        auto *s = new MessageListPageState;
        s->togglePin(QStringLiteral("a"), true);
        // The state is deleted before its write answers; the wait drains the fake's pending calls,
        // and the value is still stored.
        delete s;
        QTRY_COMPARE(HandlerAsync::pendingCount(), 0);
        QCOMPARE(fake.kv.value(QStringLiteral("pinned_conv:a")), Json(true));
    }

    void removeAsksFirstAndDropsEveryRowOfThatChat()
    {
        // Chat a appears twice, once with an empty name, and removal must drop both rows.
        list = Json::array({conv("a", 300, "P", 0, 0, ""), conv("b", 200), conv("a", 100)});
        MessageListPageState s;
        QSignalSpy asked(&s, &MessageListPageState::removeConfirmationRequested);
        s.removeConversation(QStringLiteral("a"));
        QCOMPARE(asked.size(), 1);
        // An empty display name: the chat id in the question.
        QVERIFY(s.removeConfirmationText().contains(QStringLiteral("\"a\"")));
        // Declining the question sends no remove call.
        s.answerRemoveConfirmation(false);
        QCOMPARE(fake.count(nameOf(M::Conversations::remove)), 0);

        s.removeConversation(QStringLiteral("a"));
        s.answerRemoveConfirmation(true);
        QCOMPARE(fake.calls.filter(nameOf(M::Conversations::remove)),
            QStringList {recordedCall("sync", M::Conversations::remove, QStringLiteral("a"))});
        QCOMPARE(shownIds(*s.model()), QStringList {"b"});
        // Rows are dropped locally; the only list call is the first load.
        QCOMPARE(fake.count(nameOf(M::Conversations::list)), 1); // no reload
        // A second answer without a question sends nothing.
        s.answerRemoveConfirmation(true);
        QCOMPARE(fake.count(nameOf(M::Conversations::remove)), 1);
    }

    void failedRemoveKeepsTheRow()
    {
        list = Json::array({conv("a", 300)});
        // Code 9 from the remove call keeps the row; the handler is taken out at the end so later
        // tests get the default answer.
        fake.sync.insert(nameOf(M::Conversations::remove),
            [](const QString &) { return ScreenFake::fail(9, "busy"); });
        MessageListPageState s;
        s.removeConversation(QStringLiteral("a"));
        s.answerRemoveConfirmation(true);
        QCOMPARE(shownIds(*s.model()), QStringList {"a"});
        fake.sync.remove(nameOf(M::Conversations::remove));
    }

    void announcementsOnShow()
    {
        // The entry with an empty key is dropped and "closed" is already dismissed in the store,
        // leaving k1 and k2 in that order.
        topNews = Json::array({news("", 3), news("k1", 3, "https://news.example/1"), news("k2", 0),
            news("closed", 3)});
        fake.kv.insert(QStringLiteral("topNews:closed"), true);
        MessageListPageState s;
        QSignalSpy loaded(&s, &MessageListPageState::topNewsLoaded);
        QVERIFY(loaded.wait());
        QCOMPARE(s.topNews().size(), 2);
        QCOMPARE(s.topNews()[0].key, QStringLiteral("k1"));
        const QVariantMap first = s.topNewsEntries().first().toMap();
        QCOMPARE(first.value("text").toString(), QStringLiteral("news k1"));
        QCOMPARE(first.value("url").toString(), QStringLiteral("https://news.example/1"));
        // k2 has no link, so its entry carries an empty url.
        QCOMPARE(s.topNewsEntries()[1].toMap().value("url").toString(), QString());
        // Announcements alone: no empty view.
        QVERIFY(!s.showEmptyView());

        QSignalSpy changed(&s, &MessageListPageState::topNewsChanged);
        s.dismissTopNews(QStringLiteral("k1"));
        QVERIFY(changed.wait());
        QCOMPARE(s.topNews().size(), 1);
        const QString set = fake.calls.filter(recordedCall("async", M::Kv::set)).last();
        // closeDays 3 becomes a ttl of 3 × 86400 = 259200 seconds.
        QVERIFY2(set.contains(QStringLiteral(
                     "{\"key\":\"topNews:k1\",\"value\":true,\"ttl_seconds\":259200}")),
            qPrintable(set));
        s.dismissTopNews(QStringLiteral("k2"));
        QVERIFY(changed.wait());
        // closeDays 0: no expiry.
        const QString forGood = fake.calls.filter(recordedCall("async", M::Kv::set)).last();
        QVERIFY2(!forGood.contains(QStringLiteral("ttl_seconds"))
                || forGood.contains(QStringLiteral("\"ttl_seconds\":0}")),
            qPrintable(forGood));
        // With both announcements closed and no conversations, the empty view shows.
        QVERIFY(s.showEmptyView());
    }

    void refusedDismissKeepsTheAnnouncement()
    {
        topNews = Json::array({news("k1", 3)});
        MessageListPageState s;
        QSignalSpy loaded(&s, &MessageListPageState::topNewsLoaded);
        QVERIFY(loaded.wait());
        // Code 4 refuses the dismissal write, so the announcement stays after the write answers.
        fake.kvWriteCode = 4;
        s.dismissTopNews(QStringLiteral("k1"));
        QTRY_COMPARE(HandlerAsync::pendingCount(), 0);
        QTest::qWait(10); // the refused write changes nothing afterwards either
        QCOMPARE(s.topNews().size(), 1);
    }

    // The announcements above the list as a user meets them: shown across the list, closed
    // with their button; the last one closed leaves no gap.
    void viewShowsAndClosesAnnouncements()
    {
        list = Json::array({conv("p1", 300, "P", 0, 0, "Hi")});
        topNews = Json::array({news("k1", 3, "https://news.example/1"), news("k2", 3)});
        QQuickWindow *window = loadWindow(listWindow);
        QVERIFY(window);
        QQuickItem *root = window->contentItem();
        QList<QQuickItem *> cards;
        // cards is assigned on each try, so it holds the two cards once both show.
        QTRY_COMPARE((cards = visibleItems(root, "topNewsCard")).size(), 2);
        QQuickItem *head = visibleItem(root, "topNewsHeader");
        QVERIFY(head);
        // The header spans the list's full width.
        QCOMPARE(head->width(), visibleItem(root, "conversationList")->width());
        // Cards are sorted by scene position, since visibleItems returns them in tree order.
        std::sort(cards.begin(), cards.end(),
            [](QQuickItem *a, QQuickItem *b) { return a->mapToScene({0, 0}).y() < b->mapToScene({0, 0}).y(); });
        QCOMPARE(visibleItem(cards[0], "topNewsText")->property("text").toString(),
            QStringLiteral("news k1"));
        // The close button's clicked signal is invoked directly instead of a mouse click.
        QMetaObject::invokeMethod(visibleItem(cards[0], "topNewsClose"), "clicked");
        QTRY_COMPARE(visibleItems(root, "topNewsCard").size(), 1);
        QVERIFY(fake.calls.filter(recordedCall("async", M::Kv::set))
                    .last()
                    .contains(QStringLiteral("\"key\":\"topNews:k1\"")));
        QMetaObject::invokeMethod(visibleItem(root, "topNewsClose"), "clicked");
        QTRY_VERIFY(!visibleItem(root, "topNewsHeader"));
        QTRY_VERIFY(visibleItem(root, "conversationRow"));
        delete window;
        topNews = Json::array();
    }

    // The search button's tip, made at the first hover: it shows while the pointer rests on the
    // button, and goes when the pointer leaves.
    void searchButtonTipShowsAtTheHover()
    {
        list = Json::array({conv("p1", 300, "P", 0)});
        QQuickWindow *window = loadWindow(listWindow);
        QVERIFY(window);
        QQuickItem *root = window->contentItem();
        QQuickItem *button = nullptr;
        QTRY_VERIFY((button = visibleItem(root, "searchButton")));
        QTRY_VERIFY(visibleItem(root, "conversationRow"));
        // A point over the first row, away from the button, serves as the place the pointer moves
        // to.
        const QPoint away = visibleItem(root, "conversationRow")->mapToScene(QPointF(40, 30)).toPoint();
        checkTipAtTheHover(window, button, window, "searchButtonToolTip",
            L10n::instance().tr().searchMessages(), away);
        delete window;
    }

    void viewShowsRowsAndBadgesAsPlainText()
    {
        // p1's name is markup that must show as literal text; g1 is a muted group with -1 unread,
        // which shows the dot.
        list = Json::array({conv("p1", 300, "P", 5, 0, "<b>Bold</b>"), conv("g1", 200, "G", -1)});
        fake.kv.insert(QStringLiteral("muted_conv:g1"), true);
        QQuickWindow *window = loadWindow(listWindow);
        QVERIFY(window);
        QQuickItem *root = window->contentItem();
        QList<QQuickItem *> rows;
        QTRY_COMPARE((rows = visibleItems(root, "conversationRow")).size(), 2);
        std::sort(
            rows.begin(), rows.end(), [](QQuickItem *a, QQuickItem *b) { return a->y() < b->y(); });
        auto *name = visibleItem(rows[0], "conversationName");
        QVERIFY(name);
        QCOMPARE(name->property("text").toString(), QStringLiteral("<b>Bold</b>"));
        QCOMPARE(name->property("textFormat").toInt(), int(Qt::PlainText));
        QCOMPARE(
            visibleItem(rows[0], "badgeText")->property("text").toString(), QStringLiteral("5"));
        QVERIFY(!visibleItem(rows[0], "mutedIcon"));
        auto *dot = visibleItem(rows[1], "unreadBadge");
        QVERIFY(dot);
        // The dot is 8 pixels wide and carries no count text.
        QCOMPARE(dot->width(), 8.0);
        QVERIFY(!visibleItem(rows[1], "badgeText"));
        QVERIFY(visibleItem(rows[1], "mutedIcon"));
        QVERIFY(visibleItem(rows[1], "groupBadge"));
        QVERIFY(!visibleItem(root, "emptyView"));
        screenshots(window, "messagelist");

        // Removing both conversations through the dialog leaves the empty view.
        auto *state = window->findChild<MessageListPageState *>("messageListState");
        QVERIFY(state);
        fake.sync.insert(nameOf(M::Conversations::remove),
            [](const QString &) { return ScreenFake::ok(); });
        for (const char *id : {"p1", "g1"}) {
            state->removeConversation(QString::fromLatin1(id));
            QObject *dialog = window->findChild<QObject *>("removeDialog");
            QVERIFY(dialog);
            QTRY_VERIFY(dialog->property("opened").toBool());
            QQuickItem *confirm = nullptr;
            // Dialog contents can sit above the content item, so the search starts from its parent
            // when it has one.
            QTRY_VERIFY((confirm = visibleItem(window->contentItem()->parentItem()
                                 ? window->contentItem()->parentItem()
                                 : root,
                             "removeConfirm")));
            QMetaObject::invokeMethod(confirm, "clicked");
            QTRY_VERIFY(!dialog->property("visible").toBool());
        }
        QCOMPARE(fake.count(nameOf(M::Conversations::remove)), 2);
        QTRY_VERIFY(visibleItem(root, "emptyView"));
        QVERIFY(visibleItem(root, "newChatButton"));
        // The new-chat sheet, made at this first tap.
        QMetaObject::invokeMethod(visibleItem(root, "newChatButton"), "clicked");
        // The sheet can also sit above the content item, so the search starts from its parent.
        QQuickItem *all = root->parentItem() ? root->parentItem() : root;
        QTRY_VERIFY(visibleItem(all, "startPrivateChatEntry"));
        QVERIFY(visibleItem(all, "createGroupEntry"));
        fake.sync.remove(nameOf(M::Conversations::remove));
        window->close();
    }

    // What the user sees when a message arrives in a chat far down the list: its row comes to
    // the top with the new text and badge, read alone.
    void aNamedUpdateMovesItsRowOnScreen()
    {
        list = Json::array();
        // Thirty chats with falling times; chat-25 starts well below the visible rows.
        for (int i = 0; i < 30; ++i) {
            const std::string id = "chat-" + std::to_string(i);
            list.push_back(conv(id.c_str(), 1000 - i));
        }
        QQuickWindow *window = loadWindow(listWindow);
        QVERIFY(window);
        QQuickItem *root = window->contentItem();
        const auto topRow = [&]() -> QQuickItem * {
            QList<QQuickItem *> rows = visibleItems(root, "conversationRow");
            QQuickItem *top = nullptr;
            for (QQuickItem *r : rows) {
                if (!top || r->mapToScene({0, 0}).y() < top->mapToScene({0, 0}).y())
                    top = r;
            }
            return top;
        };
        QTRY_VERIFY(topRow());
        QCOMPARE(visibleItem(topRow(), "conversationName")->property("text").toString(),
            QStringLiteral("Name chat-0"));
        fake.calls.clear();
        // Only chat-25 changes: the newest time, a new last message and 2 unread.
        list[25]["update_time"] = 2000;
        list[25]["last_message_time"] = 2000;
        list[25]["last_message"] = "Are you coming tonight?";
        list[25]["unread_count"] = 2;
        emitGlobalEvent(GlobalEventType::conversationUpdate, QStringLiteral("chat-25"));
        QTRY_COMPARE(visibleItem(topRow(), "conversationName")->property("text").toString(),
            QStringLiteral("Name chat-25"));
        QTRY_VERIFY(visibleItem(topRow(), "badgeText"));
        QCOMPARE(visibleItem(topRow(), "badgeText")->property("text").toString(), QStringLiteral("2"));
        QVERIFY(visibleItem(topRow(), "lastMessage"));
        QCOMPARE(visibleItem(topRow(), "lastMessage")->property("text").toString(),
            QStringLiteral("Are you coming tonight?"));
        // The row came through the single-chat read, with no list read.
        QCOMPARE(fake.count(recordedCall("sync", M::Conversations::list)), 0);
        screenshots(window, "messagelist-moved");
        window->close();
    }

    // The row's right-click menu and long-press sheet are made at their first use: each shows
    // when asked for and acts on its row.
    void rowMenuAndSheetsShowWhenAskedFor()
    {
        list = Json::array({conv("a", 300), conv("b", 200)});
        QQuickWindow *window = loadWindow(listWindow);
        QVERIFY(window);
        QQuickItem *root = window->contentItem();
        QQuickItem *all = root->parentItem() ? root->parentItem() : root;
        auto *state = window->findChild<MessageListPageState *>("messageListState");
        QVERIFY(state);
        QList<QQuickItem *> rows;
        QTRY_COMPARE((rows = visibleItems(root, "conversationRow")).size(), 2);
        const auto rowOf = [&](const char *id) -> QQuickItem * {
            for (QQuickItem *r : visibleItems(root, "conversationRow")) {
                if (r->property("chatId").toString() == QLatin1String(id))
                    return r;
            }
            return nullptr;
        };
        // None of the popups exists before its first use.
        for (const char *popup : {"contextMenu", "actionSheet", "newChatSheet", "removeDialog"})
            QVERIFY2(!window->findChild<QObject *>(popup), popup);

        QSignalSpy done(state, &MessageListPageState::flagWriteFinished);
        QQuickItem *b = rowOf("b");
        QVERIFY(b);
        // A right-click at the row's centre opens the context menu.
        QTest::mouseClick(window, Qt::RightButton, {},
            b->mapToScene(QPointF(b->width() / 2, b->height() / 2)).toPoint());
        QQuickItem *pin = nullptr;
        QTRY_VERIFY((pin = visibleItem(all, "menuPin")));
        QMetaObject::invokeMethod(pin, "clicked");
        QVERIFY(done.wait());
        QVERIFY(state->isPinned(QStringLiteral("b")));
        QTRY_VERIFY(!visibleItem(all, "menuPin"));

        QQuickItem *a = rowOf("a");
        QVERIFY(a);
        // The row's pressAndHold signal is invoked directly to open the action sheet.
        QMetaObject::invokeMethod(a, "pressAndHold");
        QQuickItem *mute = nullptr;
        QTRY_VERIFY((mute = visibleItem(all, "sheetMuteEntry")));
        QMetaObject::invokeMethod(mute, "clicked");
        QVERIFY(done.wait());
        QVERIFY(state->isMuted(QStringLiteral("a")));
        // The sheet made once is the one shown again.
        QObject *sheet = window->findChild<QObject *>("actionSheet");
        QVERIFY(sheet);
        QTRY_VERIFY(!sheet->property("visible").toBool());
        QMetaObject::invokeMethod(rowOf("a"), "pressAndHold");
        QTRY_VERIFY(sheet->property("opened").toBool());
        QCOMPARE(window->findChildren<QObject *>("actionSheet").size(), 1);
        // a is now muted, so the entry offers Unmute.
        QCOMPARE(visibleItem(all, "sheetMuteEntry")->property("label").toString(), QStringLiteral("Unmute"));
        window->close();
    }

    // The previews are the core's words in the language of the moment: a change of language
    // shows them again in the new one.
    void previewsFollowTheLanguage()
    {
        Json photo = conv("p1", 300);
        photo["last_message"] = "[Photo]";
        list = Json::array({photo});
        QQuickWindow *window = loadWindow(listWindow);
        QVERIFY(window);
        QQuickItem *row = nullptr;
        QTRY_VERIFY((row = visibleItem(window->contentItem(), "conversationRow")));
        QTRY_COMPARE(visibleItem(row, "lastMessage")->property("text").toString(), QStringLiteral("[Photo]"));
        // The language stored, the core words the preview anew.
        list[0]["last_message"] = "[写真]";
        // The language event makes the list be read again, picking up the new preview text.
        emitGlobalEvent(GlobalEventType::uiLanguageUpdate);
        QTRY_COMPARE(visibleItem(visibleItem(window->contentItem(), "conversationRow"), "lastMessage")
                         ->property("text").toString(),
            QStringLiteral("[写真]"));
        delete window;
    }

    // A row's day label is worded by the client: an open list shows a new language at once.
    void dayLabelFollowsTheLanguage()
    {
        Json yesterday = conv("d1", 300);
        // 25 hours before now, which the label shows as Yesterday.
        yesterday["last_message_time"] = Clock::now().toMSecsSinceEpoch() - 25 * 3600000LL;
        list = Json::array({yesterday});
        QQuickWindow *window = loadWindow(listWindow);
        QVERIFY(window);
        // Owns the window so it is deleted on every early return from a failing check.
        const std::unique_ptr<QQuickWindow> owned(window);
        QQuickItem *row = nullptr;
        QTRY_VERIFY((row = visibleItem(window->contentItem(), "conversationRow")));
        const auto label = [&] {
            QQuickItem *r = visibleItem(window->contentItem(), "conversationRow");
            QQuickItem *time = r ? visibleItem(r, "timeLabel") : nullptr;
            return time ? time->property("text").toString() : QString();
        };
        QTRY_COMPARE(label(), QStringLiteral("Yesterday"));
        // Restores English even when a comparison fails.
        const auto english = qScopeGuard([] { L10n::instance().setLocaleCode(QStringLiteral("en")); });
        for (const char *code : {"ja", "zh_TW"}) {
            QVERIFY(L10n::instance().setLocaleCode(QString::fromLatin1(code)));
            const QString expected
                = lookupAppLocalizations(*localeFromCode(QString::fromLatin1(code))).yesterday();
            QVERIFY(expected != QLatin1String("Yesterday"));
            QTRY_COMPARE(label(), expected);
        }
    }

    // Each part of a row takes its place: a long name elides before the bell and the time, which
    // stay whole; the pin and the bell take their room only when on; the last message stops
    // before the badge, whose width follows its count.
    void rowPartsTakeTheirPlaces()
    {
        // Any binding loop warning while the rows lay out fails the test.
        QTest::failOnWarning(QRegularExpression(QStringLiteral("[Bb]inding loop")));
        const char *longName = "とても長い名前の会話 🎉 a conversation whose name cannot fit in one row";
        struct Case
        {
            const char *id;
            bool pinned;
            bool muted;
            bool hasTime;
            qint64 unread;
        };
        // Each case's id is its description and is also the label of a failing check.
        const Case cases[] = {
            {"pinned, muted, a count", true, true, true, 5},
            {"pinned only, a long count", true, false, true, 150},
            {"muted only, a dot", false, true, true, -1},
            {"nothing on, no badge", false, false, true, 0},
            {"no time, a count", false, false, false, 12},
            {"muted, no time", false, true, false, 0},
        };
        list = Json::array();
        qint64 update = 900;
        for (const Case &c : cases) {
            Json e = conv(c.id, update--, "P", c.unread, 0, longName);
            e["last_message"] = std::string("最後のメッセージ 👍 and a last message much too long for the row");
            // A last message time of 0 leaves the row with no time label.
            if (!c.hasTime)
                e["last_message_time"] = 0;
            list.push_back(e);
            if (c.pinned)
                fake.kv.insert(QStringLiteral("pinned_conv:%1").arg(QLatin1String(c.id)), true);
            if (c.muted)
                fake.kv.insert(QStringLiteral("muted_conv:%1").arg(QLatin1String(c.id)), true);
        }
        QQuickWindow *window = loadWindow(listWindow);
        QVERIFY(window);
        QQuickItem *root = window->contentItem();
        QTRY_COMPARE(visibleItems(root, "conversationRow").size(), int(std::size(cases)));
        screenshots(window, "messagelist-rows");

        const auto rowOf = [&](const char *id) -> QQuickItem * {
            for (QQuickItem *r : visibleItems(root, "conversationRow")) {
                if (r->property("chatId").toString() == QLatin1String(id))
                    return r;
            }
            return nullptr;
        };
        // Edges in the row's own coordinates.
        const auto box = [](QQuickItem *row, QQuickItem *part) {
            return part->mapRectToItem(row, QRectF(0, 0, part->width(), part->height()));
        };
        // Where the texts begin, beside the avatar: the last message's left edge in any row.
        QQuickItem *anyRow = rowOf(cases[0].id);
        QVERIFY(anyRow);
        // Rows share one text column, so any row's last message gives the left edge the others are
        // checked against.
        const qreal textsLeft = box(anyRow, visibleItem(anyRow, "lastMessage")).left();
        QVERIFY(textsLeft >= 40);
        for (const Case &c : cases) {
            const QByteArray what(c.id);
            QQuickItem *row = rowOf(c.id);
            QVERIFY2(row, what);
            QCOMPARE(row->height(), 72.0);
            auto *content = row->property("contentItem").value<QQuickItem *>();
            QVERIFY2(content, what);
            // The right edge of the row's content item, where both the time and the badge must
            // end.
            const qreal right = box(row, content).right();
            QQuickItem *name = visibleItem(row, "conversationName");
            QQuickItem *last = visibleItem(row, "lastMessage");
            QQuickItem *time = visibleItem(row, "timeLabel");
            QQuickItem *bell = visibleItem(row, "mutedIcon");
            QQuickItem *badge = visibleItem(row, "unreadBadge");
            QVERIFY2(name && last, what);
            QCOMPARE(bool(time), c.hasTime);
            QCOMPARE(bool(bell), c.muted);
            QCOMPARE(bool(badge), c.unread != 0);
            QVERIFY2(name->property("truncated").toBool(), what);
            QVERIFY2(last->property("truncated").toBool(), what);

            // From the right: the time whole, the bell, then the name.
            qreal nameEnd = right;
            if (time) {
                QVERIFY2(time->width() >= time->property("implicitWidth").toReal(), what);
                QCOMPARE(box(row, time).right(), right);
                // Parts keep 4 pixels apart: the name ends 4 before the time, or 4 before the bell
                // when there is one.
                nameEnd = box(row, time).left() - 4;
            }
            if (bell) {
                QCOMPARE(bell->width(), 13.0);
                QCOMPARE(box(row, bell).right(), nameEnd);
                nameEnd = box(row, bell).left() - 4;
            }
            QVERIFY2(qFuzzyCompare(box(row, name).right(), nameEnd), what);
            // The pin takes its 12 pixels and the spacing after it, and nothing when off.
            QCOMPARE(box(row, name).left(), textsLeft + (c.pinned ? 16 : 0));
            // The time and the bell sit on the name's line.
            for (QQuickItem *onLine : {time, bell}) {
                if (onLine)
                    QVERIFY2(qAbs(box(row, onLine).center().y() - box(row, name).center().y()) <= 1, what);
            }
            QVERIFY2(box(row, name).bottom() <= box(row, last).top(), what);
            QVERIFY2(box(row, name).top() >= 0 && box(row, last).bottom() <= 72, what);

            // The last message up to the badge.
            qreal lastEnd = right;
            if (badge) {
                QQuickItem *count = visibleItem(badge, "badgeText");
                QCOMPARE(bool(count), c.unread > 0);
                // A count badge is its text width plus 12, at least 20; a dot is 8; the badge
                // rounds up. A text 22.3 wide gives ceil(34.3) = 35.
                const qreal width =
                    count ? qMax(20.0, count->property("implicitWidth").toReal() + 12) : 8.0;
                QCOMPARE(badge->width(), std::ceil(width));
                QCOMPARE(box(row, badge).right(), right);
                // The last message ends 8 pixels before the badge, or at the right edge without
                // one.
                lastEnd = box(row, badge).left() - 8;
            }
            QVERIFY2(qFuzzyCompare(box(row, last).right(), lastEnd), what);
            QCOMPARE(box(row, last).left(), textsLeft);
        }
        delete window;
    }

    // A count of 100 and more reads "99+" in a badge that holds it, and laying it out loops on
    // nothing.
    void largeUnreadBadgeHoldsItsText()
    {
        QTest::failOnWarning(QRegularExpression(QStringLiteral("[Bb]inding loop")));
        list = Json::array({conv("p1", 300, "P", 150)});
        QQuickWindow *window = loadWindow(listWindow);
        QVERIFY(window);
        QQuickItem *row = nullptr;
        QTRY_VERIFY((row = visibleItem(window->contentItem(), "conversationRow")));
        QQuickItem *badge = visibleItem(row, "unreadBadge");
        QQuickItem *text = visibleItem(row, "badgeText");
        QVERIFY(badge && text);
        QCOMPARE(text->property("text").toString(), QStringLiteral("99+"));
        // The badge is wide enough for "99+" plus its 12 pixels of padding.
        QVERIFY(badge->width() >= text->property("implicitWidth").toReal() + 12);
        delete window;
    }

    void dismissedConfirmationRemovesNothing()
    {
        list = Json::array({conv("p1", 300)});
        // The page loads on its own here, without the stack.
        QQuickWindow *window = loadWindow(R"(
            import QtQuick
            import QtQuick.Controls
            import Quillmere
            ApplicationWindow { visible: true; width: 420; height: 640; MessageListPage { anchors.fill: parent } })");
        QVERIFY(window);
        auto *state = window->findChild<MessageListPageState *>("messageListState");
        QVERIFY(state);
        state->removeConversation(QStringLiteral("p1"));
        QObject *dialog = window->findChild<QObject *>("removeDialog");
        QTRY_VERIFY(dialog->property("opened").toBool());
        // Escape closes the dialog, which must count as declining.
        QTest::keyClick(window, Qt::Key_Escape);
        QTRY_VERIFY(!dialog->property("visible").toBool());
        QCOMPARE(fake.count(nameOf(M::Conversations::remove)), 0);
        // The row is still there, and no remove call was made.
        QCOMPARE(state->model()->count(), 1);
        window->close();
    }
};

QUILLMERE_TEST(TestMessageList)
#include "tst_messagelist.moc"
