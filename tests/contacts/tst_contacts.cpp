/*
 * Tests the contacts page state and ContactsPage against a fake core. Friend-list loads are held
 * in pending along with their parsed parameters, and release() answers one of them by index. Tests
 * can therefore order answers, leave loads open while events arrive, and see which answers are
 * dropped. The state pages by offset with limit 500 and searches with limit 10000. On
 * friendContactsUpdate it refreshes the held rows in place and drops answers that belong to an
 * older list. The QML tests check that the list keeps its place, shows peer names isolated, and
 * that the badge dots follow their answers.
 */
#include "PageTestSupport.h"
#include "ScreenFake.h"
#include "gen_l10n/L10n.h"
#include "contacts/ContactsPageState.h"
#include "theme/Theme.h"

#include <QQmlApplicationEngine>
#include <QQuickItem>
#include <QQuickStyle>
#include <QQuickWindow>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QtTest>
#include "TestRegistry.h"

namespace {

// Entries u<from> onward, each with nickname "User <i>"; friendPage(500, 2) gives u500 and u501.
Json friendPage(int from, int n)
{
    Json list = Json::array();
    for (int i = from; i < from + n; ++i) {
        Json u = Json::object();
        u["user_id"] = "u" + std::to_string(i);
        u["nickname"] = "User " + std::to_string(i);
        list.push_back(u);
    }
    return list;
}

QStringList idsOf(const UserListModel &m)
{
    QStringList out;
    for (const UserSimpleInfo &u : m.users())
        out << u.userId;
    return out;
}

QStringList idsOf(const Json &list)
{
    QStringList out;
    for (const Json &u : list)
        out << QString::fromStdString(u["user_id"].get<std::string>());
    return out;
}

QQuickItem *findItem(QQuickItem *item, const QString &name)
{
    if (item->objectName() == name)
        return item;
    for (QQuickItem *child : item->childItems()) {
        if (QQuickItem *found = findItem(child, name))
            return found;
    }
    return nullptr;
}

// The check stops at an invisible item, so text under a hidden item counts as not shown.
bool showsText(QQuickItem *item, const QString &text)
{
    if (!item->isVisible())
        return false;
    if (item->property("text").toString() == text)
        return true;
    for (QQuickItem *child : item->childItems()) {
        if (showsText(child, text))
            return true;
    }
    return false;
}

// The user of the row at the top of the list view.
QString topUser(QQuickItem *list, const UserListModel &model)
{
    // indexAt is asked for a point 10 pixels in and one pixel below the top of the visible area,
    // in content coordinates. A result of -1 means no row is there, which yields an empty string.
    int row = -1;
    QMetaObject::invokeMethod(list, "indexAt", Q_RETURN_ARG(int, row), Q_ARG(qreal, 10),
        Q_ARG(qreal, list->property("contentY").toReal() + 1));
    return row >= 0 ? model.users().at(row).userId : QString();
}

} // namespace

class TestContacts : public QObject
{
    Q_OBJECT
    ScreenFake fake;
    // Answers of "storage.http.getFriendsPaged", held back until released.
    struct Pending
    {
        QString id;
        Json params;
    };
    // Open loads, in the order they were made. release() removes the one it answers, so later
    // indexes shift down by one after each release.
    std::vector<Pending> pending;

    void release(int i, Json answer)
    {
        // The entry is copied before the erase, because the erase would invalidate a reference
        // into the vector.
        const Pending p = pending.at(size_t(i));
        pending.erase(pending.begin() + i);
        Json payload = Json::object();
        payload["request_id"] = p.id.toStdString();
        payload["result"] = std::move(answer);
        HandlerAsync::handleApiResponse(payload);
        // A few turns of the event loop let the state handle the answer before the test checks it.
        for (int turn = 0; turn < 3; ++turn)
            QCoreApplication::processEvents();
    }

private slots:
    void initTestCase()
    {
        setHandler(&fake);
        // Wraps the earlier async hook. Friend-list loads get a counted id and are parked in
        // pending with their parameters, while other methods fall through to the earlier hook.
        fake.onAsync = [this, base = fake.onAsync](const QString &method, const QString &params) {
            if (method != QLatin1String(M::Contacts::friendsPaged.name))
                return base(method, params);
            const QString id = QStringLiteral("friends-%1").arg(++fake.asyncCounter);
            pending.push_back({id, Json::parse(params.toStdString())});
            return id;
        };
    }
    void cleanupTestCase() { setHandler(nullptr); }
    void init()
    {
        fake.calls.clear();
        // Clearing sync and async also drops any badge or applications answers an earlier test
        // installed.
        fake.sync.clear();
        fake.async.clear();
        pending.clear();
    }

    void pagesByOffsetUntilAShortPage()
    {
        ContactsPageState s;
        // Constructing the state starts the first load at offset 0, limit 500, with an empty
        // query.
        QCOMPARE(int(pending.size()), 1);
        QCOMPARE(pending[0].params.dump(), std::string(R"({"offset":0,"limit":500,"query":""})"));
        QVERIFY(s.loading());
        release(0, ScreenFake::ok(friendPage(0, 500)));
        QCOMPARE(s.model()->count(), 500);
        QVERIFY(s.hasMore());
        s.onNearEnd();
        s.onNearEnd(); // a second scroll event while the page loads asks nothing
        QCOMPARE(int(pending.size()), 1);
        QCOMPARE(pending[0].params.dump(), std::string(R"({"offset":500,"limit":500,"query":""})"));
        // An empty second page clears hasMore, and a later near-end call asks for nothing.
        release(0, ScreenFake::ok(Json::array()));
        QVERIFY(!s.hasMore());
        QCOMPARE(s.model()->count(), 500);
        s.onNearEnd();
        QCOMPARE(int(pending.size()), 0);
    }

    void failedNextPageKeepsRowsAndTriesAgain()
    {
        ContactsPageState s;
        release(0, ScreenFake::ok(friendPage(0, 500)));
        s.onNearEnd();
        // A failed next page keeps the 500 rows and hasMore, so the next scroll asks again from
        // offset 500.
        release(0, ScreenFake::fail(7, "Service timeout"));
        QCOMPARE(s.model()->count(), 500);
        QVERIFY(s.hasMore());
        QVERIFY(!s.loadingMore());
        s.onNearEnd();
        QCOMPARE(int(pending.size()), 1);
        QCOMPARE(pending[0].params["offset"], Json(500));
    }

    void searchAsksForEveryMatchAsTyped()
    {
        ContactsPageState s;
        release(0, ScreenFake::ok(friendPage(0, 3)));
        // Search text is sent untrimmed, at offset 0 with limit 10000. The 600 rows fall under
        // that limit, so hasMore is false and near-end asks for nothing.
        s.onSearchChanged(QStringLiteral("a "));
        QCOMPARE(
            pending[0].params.dump(), std::string(R"({"offset":0,"limit":10000,"query":"a "})"));
        release(0, ScreenFake::ok(friendPage(0, 600)));
        QCOMPARE(s.model()->count(), 600);
        QVERIFY(!s.hasMore());
        s.onNearEnd();
        QCOMPARE(int(pending.size()), 0);
        // Clearing the search returns to paging with limit 500.
        s.onSearchChanged(QString());
        QCOMPARE(pending[0].params.dump(), std::string(R"({"offset":0,"limit":500,"query":""})"));
    }

    void textTypedDuringALoadIsSearchedWhenItEnds()
    {
        ContactsPageState s;
        s.onSearchChanged(QStringLiteral("b")); // guarded: the first load runs
        s.onSearchChanged(QStringLiteral("bo"));
        QCOMPARE(int(pending.size()), 1);
        // When the first load ends, only the latest text "bo" is searched; "b" is never sent.
        release(0, ScreenFake::ok(friendPage(0, 10)));
        QCOMPARE(int(pending.size()), 1);
        QCOMPARE(pending[0].params["query"], Json("bo"));
        release(0, ScreenFake::ok(friendPage(0, 1)));
        QCOMPARE(s.model()->count(), 1);
    }

    void nextPageOfAnOlderListIsDropped()
    {
        ContactsPageState s;
        release(0, ScreenFake::ok(friendPage(0, 500)));
        s.onNearEnd();
        // The update starts a reload while the next page is still open, so two loads are pending:
        // pending[0] is the next page and pending[1] the reload.
        emitGlobalEvent(GlobalEventType::friendContactsUpdate);
        QTRY_COMPARE(int(pending.size()), 2);
        // The reload answers first, then the stale next page.
        release(1, ScreenFake::ok(friendPage(0, 2)));
        release(0, ScreenFake::ok(friendPage(500, 500)));
        // The stale 500-row page is dropped, leaving the reload's two rows and loadingMore false.
        QCOMPARE(s.model()->count(), 2);
        QVERIFY(!s.loadingMore());
    }

    // A friendContactsUpdate reads the rows held again and changes them in
    // place: no spinner, no cleared list, no reset.
    void contactsUpdateChangesTheRowsInPlace_data()
    {
        QTest::addColumn<QString>("query");
        QTest::addColumn<int>("pages"); // pages of 500 loaded by scrolling
        QTest::addColumn<int>("firstPage"); // rows of the first answer
        // limit is the size the refresh is expected to ask for. It is the rows held rounded up to
        // whole pages of 500, with at least one page, or 10000 for a search; 3 rows give 500 and
        // 1000 rows give 1000.
        QTest::addColumn<int>("limit");
        QTest::newRow("one full page") << QString() << 1 << 500 << 500;
        QTest::newRow("two full pages") << QString() << 2 << 500 << 1000;
        QTest::newRow("a short first page") << QString() << 1 << 3 << 500;
        QTest::newRow("search results") << QStringLiteral("User ") << 1 << 7 << 10000;
    }
    void contactsUpdateChangesTheRowsInPlace()
    {
        QFETCH(QString, query);
        QFETCH(int, pages);
        QFETCH(int, firstPage);
        QFETCH(int, limit);
        ContactsPageState s;
        // For the search row, the first load is answered with one row before the search starts, so
        // the search's load is pending[0] when answered below.
        if (!query.isEmpty()) {
            release(0, ScreenFake::ok(friendPage(0, 1)));
            s.onSearchChanged(query);
        }
        release(0, ScreenFake::ok(friendPage(0, firstPage)));
        for (int p = 1; p < pages; ++p) {
            s.onNearEnd();
            release(0, ScreenFake::ok(friendPage(p * 500, 500)));
        }
        const int held = s.model()->count();
        // Each page after the first adds 500 rows, so two pages hold 1000.
        QCOMPARE(held, pages == 1 ? firstPage : pages * 500);

        QSignalSpy reset(s.model(), &QAbstractItemModel::modelReset);
        QSignalSpy removed(s.model(), &QAbstractItemModel::rowsRemoved);
        QSignalSpy inserted(s.model(), &QAbstractItemModel::rowsInserted);
        QSignalSpy changed(s.model(), &QAbstractItemModel::dataChanged);
        emitGlobalEvent(GlobalEventType::friendContactsUpdate);
        QTRY_COMPARE(int(pending.size()), 1);
        // The refresh starts at offset 0 and keeps the current query.
        QCOMPARE(pending[0].params["offset"], Json(0));
        QCOMPARE(pending[0].params["limit"], Json(limit));
        QCOMPARE(pending[0].params["query"], Json(query.toStdString()));
        // While it runs, the rows stay and no spinner shows.
        QVERIFY(!s.loading());
        QCOMPARE(s.model()->count(), held);

        // The first friend is gone, the second renamed, a new one last.
        Json now = friendPage(0, held);
        now.erase(now.begin());
        now[0]["remark"] = "Best friend";
        now.push_back(friendPage(90000, 1)[0]);
        release(0, ScreenFake::ok(now));
        QCOMPARE(idsOf(*s.model()), idsOf(now));
        QCOMPARE(s.model()->users().at(0).displayName(), QStringLiteral("Best friend"));
        // One removal, one insertion and one change, with no reset, show that the rows were
        // changed in place rather than replaced.
        QCOMPARE(reset.size(), 0);
        QCOMPARE(removed.size(), 1);
        QCOMPARE(inserted.size(), 1);
        QCOMPARE(changed.size(), 1);
        // More remains only when not searching and the rows held reached the limit asked. The
        // short first page (3 below 500) and the search leave none.
        QCOMPARE(s.hasMore(), query.isEmpty() && held >= limit);
    }

    void contactsUpdateDuringAFullLoadRunsAfterIt()
    {
        ContactsPageState s;
        // The update arrives while the first full load is open. It waits, and only after that load
        // is answered is a second load with limit 500 made.
        emitGlobalEvent(GlobalEventType::friendContactsUpdate);
        QCoreApplication::processEvents();
        QCOMPARE(int(pending.size()), 1); // the first load only
        release(0, ScreenFake::ok(friendPage(0, 4)));
        QCOMPARE(int(pending.size()), 1);
        QCOMPARE(pending[0].params["limit"], Json(500));
        // The later answer, which lacks u0, is applied, so u1 comes first and no third load
        // follows.
        release(0, ScreenFake::ok(friendPage(1, 4)));
        QCOMPARE(s.model()->users().first().userId, QStringLiteral("u1"));
        QCOMPARE(int(pending.size()), 0);
    }

    void updatesDuringARefreshMakeOneMore()
    {
        ContactsPageState s;
        release(0, ScreenFake::ok(friendPage(0, 4)));
        // Three updates in a row give one refresh plus one follow-up load after it, not three
        // loads.
        for (int i = 0; i < 3; ++i)
            emitGlobalEvent(GlobalEventType::friendContactsUpdate);
        QTRY_COMPARE(int(pending.size()), 1);
        release(0, ScreenFake::ok(friendPage(0, 5)));
        QCOMPARE(int(pending.size()), 1);
        release(0, ScreenFake::ok(friendPage(0, 6)));
        QCOMPARE(int(pending.size()), 0);
        QCOMPARE(s.model()->count(), 6);
    }

    void noNextPageWhileARefreshRuns()
    {
        ContactsPageState s;
        release(0, ScreenFake::ok(friendPage(0, 500)));
        emitGlobalEvent(GlobalEventType::friendContactsUpdate);
        QTRY_COMPARE(int(pending.size()), 1);
        // Scrolling near the end while the refresh is open makes no call.
        s.onNearEnd();
        QCOMPARE(int(pending.size()), 1);
        s.onNearEnd();
        // Asked for once the refresh is in, from the new count.
        release(0, ScreenFake::ok(friendPage(0, 500)));
        QCOMPARE(int(pending.size()), 1);
        QCOMPARE(pending[0].params["offset"], Json(500));
        QCOMPARE(pending[0].params["limit"], Json(500));
    }

    // A next page still out when a refresh starts is dropped and asked for
    // again after it.
    void nextPageOutDuringARefreshIsAskedAgain()
    {
        ContactsPageState s;
        release(0, ScreenFake::ok(friendPage(0, 500)));
        s.onNearEnd();
        emitGlobalEvent(GlobalEventType::friendContactsUpdate);
        QTRY_COMPARE(int(pending.size()), 2);
        release(0, ScreenFake::ok(friendPage(500, 500))); // the next page: dropped
        QCOMPARE(s.model()->count(), 500);
        QVERIFY(!s.loadingMore());
        Json now = friendPage(0, 499);
        now.insert(now.begin(), friendPage(7000, 1)[0]); // a new friend first
        release(0, ScreenFake::ok(now));
        QCOMPARE(s.model()->count(), 500); // one page of the new list
        QCOMPARE(int(pending.size()), 1);
        QCOMPARE(pending[0].params["offset"], Json(500));
        // The next page starts at u499, which the new friend pushed out of the first page. It
        // brings the list to 1001 rows with the new friend at index 0.
        release(0, ScreenFake::ok(friendPage(499, 501)));
        QCOMPARE(s.model()->count(), 1001);
        QCOMPARE(s.model()->indexOf("u7000"), 0);
    }

    void searchDuringARefreshDropsItsAnswer()
    {
        ContactsPageState s;
        release(0, ScreenFake::ok(friendPage(0, 5)));
        emitGlobalEvent(GlobalEventType::friendContactsUpdate);
        QTRY_COMPARE(int(pending.size()), 1);
        // A search started while the refresh is open clears the rows and shows loading. The
        // refresh's answer is then dropped, and only the search's u3 shows.
        s.onSearchChanged(QStringLiteral("User 3"));
        QCOMPARE(int(pending.size()), 2);
        QVERIFY(s.loading());
        release(0, ScreenFake::ok(friendPage(0, 9))); // the refresh: dropped
        QCOMPARE(s.model()->count(), 0);
        QVERIFY(s.loading());
        release(0, ScreenFake::ok(friendPage(3, 1)));
        QCOMPARE(idsOf(*s.model()), QStringList {"u3"});
        QCOMPARE(int(pending.size()), 0);
    }

    void failedRefreshKeepsTheRows()
    {
        ContactsPageState s;
        release(0, ScreenFake::ok(friendPage(0, 500)));
        emitGlobalEvent(GlobalEventType::friendContactsUpdate);
        QTRY_COMPARE(int(pending.size()), 1);
        // A failed refresh keeps the 500 rows and hasMore, so scrolling still asks from offset
        // 500.
        release(0, ScreenFake::fail(7, "Service timeout"));
        QCOMPARE(s.model()->count(), 500);
        QVERIFY(s.hasMore());
        s.onNearEnd();
        QCOMPARE(pending[0].params["offset"], Json(500));
    }

    // A refreshed entry reads as UserSimpleInfo::fromJson reads it; an
    // unchanged one keeps the texts already held.
    void refreshReadsEveryEntryAsTheRecordReader_data()
    {
        QTest::addColumn<Json>("entry");
        QTest::addColumn<bool>("kept");
        // Each row replaces the second of three friends. kept says whether its nickname stays the
        // very same shared string. Per the rows, that holds when the entry parses equal to what is
        // held, and an empty or null remark parses like no remark.
        const Json same = friendPage(1, 1)[0];
        const auto with = [&same](const char *key, Json value) {
            Json e = same;
            e[key] = std::move(value);
            return e;
        };
        QTest::newRow("unchanged") << same << true;
        QTest::newRow("empty remark given") << with("remark", "") << true;
        QTest::newRow("null remark") << with("remark", nullptr) << true;
        QTest::newRow("renamed") << with("nickname", "Neu") << false;
        QTest::newRow("longer name") << with("nickname", "User 10") << false;
        QTest::newRow("non-ASCII name") << with("nickname", "Usér 1") << false;
        QTest::newRow("number as name") << with("nickname", 1) << false;
        QTest::newRow("null name") << with("nickname", nullptr) << false;
        QTest::newRow("name absent") << Json {{"user_id", "u1"}} << false;
        QTest::newRow("byte order mark") << with("nickname", "\xEF\xBB\xBFUser 1") << false;
        QTest::newRow("remark added") << with("remark", "R") << false;
        QTest::newRow("avatar added") << with("avatar_url", "https://a") << false;
    }
    void refreshReadsEveryEntryAsTheRecordReader()
    {
        QFETCH(Json, entry);
        QFETCH(bool, kept);
        ContactsPageState s;
        release(0, ScreenFake::ok(friendPage(0, 3)));
        const QList<UserSimpleInfo> before = s.model()->users();
        emitGlobalEvent(GlobalEventType::friendContactsUpdate);
        QTRY_COMPARE(int(pending.size()), 1);
        Json now = friendPage(0, 3);
        now[1] = entry;
        release(0, ScreenFake::ok(now));
        QCOMPARE(s.model()->count(), 3);
        const UserSimpleInfo &row = s.model()->users().at(1);
        // The row must equal a fresh fromJson of the entry, so the refresh reads each field
        // exactly as the record reader does.
        QCOMPARE(row, UserSimpleInfo::fromJson(entry));
        // isSharedWith compares the strings' storage rather than their text, so it tells a kept
        // string from an equal copy.
        QCOMPARE(row.nickname.isSharedWith(before.at(1).nickname), kept);
        // The untouched rows keep theirs in every case.
        QVERIFY(s.model()->users().at(2).userId.isSharedWith(before.at(2).userId));
    }

    // The screen with two pages of friends scrolled down: an update keeps the
    // list, its place and the rows on screen, and shows the changed name.
    void viewKeepsItsPlaceOnAnUpdate_data()
    {
        QTest::addColumn<bool>("dark");
        QTest::addColumn<QString>("language");
        // Four rows: light and dark, each in English and in Japanese.
        for (const char *language : {"en", "ja"}) {
            for (bool dark : {false, true})
                QTest::addRow("%s-%s", dark ? "dark" : "light", language)
                    << dark << QString::fromLatin1(language);
        }
    }
    void viewKeepsItsPlaceOnAnUpdate()
    {
        QFETCH(bool, dark);
        QFETCH(QString, language);
        // One engine is made on first use and parented to the test object, so every data row loads
        // its window into the same engine; that is why the window is taken with
        // rootObjects().last().
        static QQmlApplicationEngine *engine = [this] {
            QQuickStyle::setStyle(QStringLiteral("Material"));
            auto *e = new QQmlApplicationEngine(this);
            e->addImportPath(QStringLiteral("qrc:/"));
            return e;
        }();
        Theme::instance().setSystemDark(dark);
        QVERIFY(L10n::instance().setLocaleCode(language));
        // Any warning from the app's own QML files fails the row.
        QTest::failOnWarning(QRegularExpression(QStringLiteral(".*qrc:/Quillmere/.*")));
        engine->loadData(R"(
            import QtQuick
            import QtQuick.Controls
            import QtQuick.Controls.Material
            import Quillmere
            ApplicationWindow {
                visible: true; width: 420; height: 760
                Material.theme: Theme.materialTheme
                Material.background: Theme.pageBackground
                Material.foreground: Theme.onSurface
                color: Theme.pageBackground
                StackView { anchors.fill: parent; initialItem: ContactsPage {} }
            })");
        std::unique_ptr<QQuickWindow> window(
            qobject_cast<QQuickWindow *>(engine->rootObjects().last()));
        QVERIFY(window);
        QVERIFY(QTest::qWaitForWindowExposed(window.get()));
        QQuickItem *content = window->contentItem();
        QQuickItem *page = findItem(content, QStringLiteral("contactsPage"));
        QVERIFY(page);
        auto *state = page->findChild<ContactsPageState *>();
        QVERIFY(state);
        QTRY_COMPARE(int(pending.size()), 1);
        Json held = friendPage(0, 500);
        // A Japanese nickname and an over-long remark give rows that must lay out in both themes
        // and both languages.
        held[3]["nickname"] = "高橋 空";
        held[5]["remark"] = "A friend with a rather long remark that does not fit in one row";
        release(0, ScreenFake::ok(held));
        QQuickItem *list = findItem(content, QStringLiteral("friendList"));
        QVERIFY(list);
        QTRY_VERIFY(list->isVisible());
        // The list must hold more than four screen heights of rows before the scrolling steps.
        QTRY_VERIFY(list->property("contentHeight").toReal() > list->height() * 4);
        // A full page: more is coming, and the list's foot shows it across the list.
        QQuickItem *foot = nullptr;
        QTRY_VERIFY((foot = qvariant_cast<QQuickItem *>(list->property("footerItem"))));
        QCOMPARE(foot->objectName(), QStringLiteral("loadMoreFooter"));
        QTRY_VERIFY(foot->isVisible());
        QCOMPARE(foot->width(), list->width());

        const auto picture = [&](const char *name) {
            // A picture is saved only when QUILLMERE_SCREENSHOT_DIR is set, named
            // contacts-<name>-<theme>-<language>.png.
            if (!qEnvironmentVariableIsSet("QUILLMERE_SCREENSHOT_DIR"))
                return;
            waitForFrames(window.get()); // the theme and language just set are drawn
            window->grabWindow().save(qEnvironmentVariable("QUILLMERE_SCREENSHOT_DIR")
                + QStringLiteral("/contacts-%1-%2-%3.png")
                      .arg(QLatin1String(name), dark ? "dark" : "light", language));
        };
        picture("friends");

        // Scrolled to near the end: the next page loads.
        list->setProperty(
            "contentY", list->property("contentHeight").toReal() - list->height() - 100);
        QTRY_COMPARE(int(pending.size()), 1);
        QCOMPARE(pending[0].params["offset"], Json(500));
        // held grows to the thousand rows now loaded, so the update's answer can be built from it.
        for (const Json &u : friendPage(500, 500))
            held.push_back(u);
        release(0, ScreenFake::ok(friendPage(500, 500)));
        QTRY_COMPARE(state->model()->count(), 1000);
        // The list is placed at three screen heights, and forceLayout makes the view lay out its
        // rows at once so indexAt can find the top row.
        const qreal at = list->height() * 3;
        list->setProperty("contentY", at);
        QMetaObject::invokeMethod(list, "forceLayout");
        QTRY_VERIFY(!topUser(list, *state->model()).isEmpty());
        const QString top = topUser(list, *state->model());
        // The top row's index decides which entry the update renames.
        const int topRow = state->model()->indexOf(top);

        QSignalSpy reset(state->model(), &QAbstractItemModel::modelReset);
        emitGlobalEvent(GlobalEventType::friendContactsUpdate);
        QTRY_COMPARE(int(pending.size()), 1);
        // With 1000 rows held, the refresh asks for all 1000 in one load.
        QCOMPARE(pending[0].params["limit"], Json(1000));
        QVERIFY(list->isVisible()); // no spinner in its place
        // A friend far below goes; the top row is renamed.
        Json now = held;
        // Erasing index 900 brings the count to 999. contentY and the top row must stay where they
        // were set, with no reset.
        now.erase(now.begin() + 900);
        now[size_t(topRow)]["nickname"] = "Renamed on screen";
        release(0, ScreenFake::ok(now));
        QCOMPARE(state->model()->count(), 999);
        QCOMPARE(reset.size(), 0);
        QVERIFY(list->isVisible());
        QCOMPARE(list->property("contentY").toReal(), at);
        QCOMPARE(topUser(list, *state->model()), top);
        QTRY_VERIFY(showsText(list, QStringLiteral("Renamed on screen")));
        picture("updated");
        window->close();
        // Theme and language are set back so later rows and tests start from light and English.
        Theme::instance().setSystemDark(false);
        L10n::instance().setLocaleCode(QStringLiteral("en"));
    }

    // The core announces a changed remark as an update of the person's
    // conversation: the list shows the new name at once; other conversations
    // (a group's) read nothing.
    void changedRemarkShowsInTheListAtOnce()
    {
        QQuickStyle::setStyle(QStringLiteral("Material"));
        QQmlApplicationEngine engine;
        engine.addImportPath(QStringLiteral("qrc:/"));
        engine.loadData(R"(
            import QtQuick
            import QtQuick.Controls
            import Quillmere
            ApplicationWindow {
                visible: true; width: 420; height: 760
                StackView { anchors.fill: parent; initialItem: ContactsPage {} }
            })");
        std::unique_ptr<QQuickWindow> window(
            qobject_cast<QQuickWindow *>(engine.rootObjects().value(0)));
        QVERIFY(window);
        QVERIFY(QTest::qWaitForWindowExposed(window.get()));
        QTRY_COMPARE(int(pending.size()), 1);
        Json held = friendPage(0, 5);
        release(0, ScreenFake::ok(held));
        QQuickItem *list = findItem(window->contentItem(), QStringLiteral("friendList"));
        QVERIFY(list);
        QTRY_VERIFY(showsText(list, QStringLiteral("User 2")));

        emitGlobalEvent(GlobalEventType::conversationUpdate, QStringLiteral("group-7"));
        // A few event loop turns give any load time to start; none does for group-7.
        for (int turn = 0; turn < 3; ++turn)
            QCoreApplication::processEvents();
        QCOMPARE(int(pending.size()), 0);

        emitGlobalEvent(GlobalEventType::conversationUpdate, QStringLiteral("u2"));
        QTRY_COMPARE(int(pending.size()), 1);
        // The reload's answer gives u2 a remark, which then shows in place of "User 2".
        held[2]["remark"] = "Climbing partner";
        release(0, ScreenFake::ok(held));
        QTRY_VERIFY(showsText(list, QStringLiteral("Climbing partner")));
        QVERIFY(!showsText(list, QStringLiteral("User 2")));
        window->close();
    }

    // Names others chose read as written in the list, and a kept avatar shows as the picture.
    void peerNamesShowAsWrittenWithTheirAvatars()
    {
        QTemporaryDir dir;
        QImage face(64, 64, QImage::Format_RGB32);
        face.fill(QColor(0x2e, 0x7d, 0x32));
        const QString facePath = dir.filePath(QStringLiteral("face.png"));
        QVERIFY(face.save(facePath));
        const QString faceUrl = QStringLiteral("https://cdn.example/face.png");
        // The store entry, keyed by "userAvatarPath:" plus the URL, names the saved image for that
        // avatar URL.
        fake.publicStore.insert(
            QStringLiteral("userAvatarPath:") + faceUrl, Json(facePath.toStdString()));

        PageTest::prepareQml();
        QQmlApplicationEngine engine;
        engine.addImportPath(QStringLiteral("qrc:/"));
        engine.loadData(R"(
            import QtQuick
            import QtQuick.Controls
            import Quillmere
            ApplicationWindow {
                visible: true; width: 420; height: 560
                StackView { anchors.fill: parent; initialItem: ContactsPage {} }
            })");
        std::unique_ptr<QQuickWindow> window(
            qobject_cast<QQuickWindow *>(engine.rootObjects().value(0)));
        QVERIFY(window);
        QVERIFY(QTest::qWaitForWindowExposed(window.get()));
        QTRY_COMPARE(int(pending.size()), 1);
        Json friends = Json::array();
        friends.push_back({{"user_id", "u-ann"}, {"nickname", "Ann"}, {"avatar_url", faceUrl.toStdString()}});
        // A nickname containing a right-to-left override. The check below expects it shown without
        // the override and wrapped in first-strong and pop directional isolate characters.
        friends.push_back({{"user_id", "u-file"}, {"nickname", "invoice\u202Efdp.desktop"}});
        // A right-to-left name keeps its text and is only wrapped in the isolates, as the check
        // below expects.
        friends.push_back({{"user_id", "u-shalom"}, {"nickname", "\u05E9\u05DC\u05D5\u05DD 2"}});
        release(0, ScreenFake::ok(friends));
        QQuickItem *list = findItem(window->contentItem(), QStringLiteral("friendList"));
        QVERIFY(list);
        QTRY_VERIFY(showsText(list, QStringLiteral("Ann")));
        QVERIFY(showsText(list, QStringLiteral("\u2068invoicefdp.desktop\u2069")));
        QVERIFY(showsText(list, QStringLiteral("\u2068\u05E9\u05DC\u05D5\u05DD 2\u2069")));
        QQuickItem *picture = findItem(list, QStringLiteral("avatarPicture"));
        QVERIFY(picture);
        QTRY_COMPARE(picture->property("status").toInt(), 1); // Image.Ready
        PageTest::screenshotThemesAndJapanese(window.get(), QStringLiteral("contacts-peer-names"));
        window->close();
        // Clearing the store keeps the avatar entry out of later tests.
        fake.publicStore.clear();
    }

    void failedFirstLoadShowsTheEmptyList()
    {
        ContactsPageState s;
        // A failed first load ends loading and leaves the list empty.
        release(0, ScreenFake::fail(3, "no network"));
        QCOMPARE(s.model()->count(), 0);
        QVERIFY(!s.loading());
    }

    void badges_data()
    {
        QTest::addColumn<QString>("unreadAnswer");
        QTest::addColumn<bool>("dot");
        // The first answer (true) sets the dot. The friendRequest event asks again and the second
        // answer decides: null reads as false, and a failed answer leaves the dot as it was.
        QTest::newRow("true") << QStringLiteral(R"({"code":0,"data":true})") << true;
        QTest::newRow("null is false") << QStringLiteral(R"({"code":0,"data":null})") << false;
        QTest::newRow("failure keeps the dot")
            << QStringLiteral(R"({"code":2,"data":false})") << true;
    }
    void badges()
    {
        QFETCH(QString, unreadAnswer);
        QFETCH(bool, dot);
        fake.sync.insert(nameOf(M::Contacts::hasUnreadFriendRequests),
            [](const QString &) { return ScreenFake::ok(true); });
        ContactsPageState s;
        QVERIFY(s.unreadRequests());
        fake.sync.insert(nameOf(M::Contacts::hasUnreadFriendRequests),
            [unreadAnswer](const QString &) { return Json::parse(unreadAnswer.toStdString()); });
        emitGlobalEvent(GlobalEventType::friendRequest);
        // Two calls are expected: one at construction and one for the event.
        QTRY_COMPARE(fake.count(nameOf(M::Contacts::hasUnreadFriendRequests)), 2);
        QCOMPARE(s.unreadRequests(), dot);
    }

    void applicationsDotOnlyOnApplicationEvents()
    {
        // The lambda captures apps by reference, so the pending entry pushed later reaches the
        // second answer.
        Json apps = Json::array({Json::object({{"status", "approved"}})});
        fake.async.insert(nameOf(M::Groups::myApplications),
            [&apps](const QString &) { return ScreenFake::ok(apps); });
        ContactsPageState s;
        QSignalSpy answered(&s, &ContactsPageState::applicationsAnswered);
        QVERIFY(answered.wait());
        QVERIFY(!s.pendingApplications());
        apps.push_back(Json::object({{"status", "pending"}}));
        // groupJoinApproved reloads the applications, which now include a pending one, and sets
        // the dot without reloading the friend list.
        emitGlobalEvent(GlobalEventType::groupJoinApproved);
        QVERIFY(answered.wait());
        QVERIFY(s.pendingApplications());
        QCOMPARE(int(pending.size()), 1); // the friend list was not reloaded
    }
};

QUILLMERE_TEST(TestContacts)
#include "tst_contacts.moc"
