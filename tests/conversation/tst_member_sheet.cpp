// The member sheet over a scripted core with 1,050 members: paging to the end,
// one page at a time, the search with its pause, a late page of an old search
// dropped, a failed page keeping what is shown, and what a tile shows.

#include "ScreenFake.h"
#include "common/GlobalEvent.h"
#include "TestJson.h"
#include "conversation/MemberListSheetState.h"

#include <QSet>
#include <QSignalSpy>
#include <QtTest>

#include <memory>

#include "TestRegistry.h"

namespace {

constexpr int kMembers = 1050;

Json member(int i)
{
    const std::string id = "user" + std::to_string(100000 + i) + "abcdefghijkl";
    Json m {{"user_id", id}, {"nickname", (i % 10 == 0 ? "Ren " : "Kai ") + std::to_string(i)},
        {"avatar_url", ""}, {"group_nickname", ""}, {"role", i == 0 ? "owner" : i == 1 ? "admin" : "member"}};
    return m;
}

} // namespace

class TestMemberSheet : public QObject
{
    Q_OBJECT
    std::unique_ptr<ScreenFake> fake;
    QList<Json> asked; // the parameters of each page asked for
    bool failing = false;
    QSet<int> removed; // members no longer in the group
    // Held answers (request id, params) when holding is on.
    bool holding = false;
    QList<QPair<QString, Json>> held;

    Json answerFor(const Json &p)
    {
        if (failing)
            return ScreenFake::fail(500, "offline");
        const std::string query = p.value("query", "");
        Json all = Json::array();
        for (int i = 0; i < kMembers; ++i) {
            if (removed.contains(i))
                continue;
            const Json m = member(i);
            if (query.empty() || m["nickname"].get<std::string>().find(query) != std::string::npos)
                all.push_back(m);
        }
        const int offset = p.value("offset", 0);
        const int limit = p.value("limit", 0);
        Json page = Json::array();
        for (int i = offset; i < std::min<int>(int(all.size()), offset + limit); ++i)
            page.push_back(all[i]);
        return ScreenFake::ok(page);
    }

    void releaseHeld()
    {
        const auto pending = std::exchange(held, {});
        for (const auto &[id, params] : pending)
            FakeKvHandler::answerLater(id, answerFor(params));
    }

private slots:
    void init()
    {
        fake = std::make_unique<ScreenFake>();
        setHandler(fake.get());
        asked.clear();
        removed.clear();
        failing = false;
        holding = false;
        held.clear();
        fake->onAsync = [this](const QString &method, const QString &params) {
            if (method != QLatin1String(M::Groups::membersPaged.name))
                return fake->answerAsync(method, params);
            const Json p = Json::parse(params.toStdString());
            asked << p;
            const QString id = QStringLiteral("req-%1").arg(++fake->asyncCounter);
            if (holding)
                held << qMakePair(id, p);
            else
                FakeKvHandler::answerLater(id, answerFor(p));
            return id;
        };
    }
    void cleanup()
    {
        setHandler(nullptr);
        fake.reset();
    }

    // A member removed while the sheet is open leaves it, in place, and paging goes on from there;
    // another group's change reads nothing.
    void removedMemberLeavesTheOpenSheet()
    {
        MemberListSheetState sheet;
        sheet.setLocalGroupId(QStringLiteral("g1"));
        sheet.setMemberCount(kMembers);
        QSignalSpy pages(&sheet, &MemberListSheetState::pageLoaded);
        sheet.loadMembers();
        QVERIFY(pages.wait());
        QCOMPARE(sheet.rowCount(), MemberListSheetState::pageSize);
        QSignalSpy reset(&sheet, &QAbstractItemModel::modelReset);
        QSignalSpy gone(&sheet, &QAbstractItemModel::rowsRemoved);
        const int before = int(asked.size());
        emitGlobalEvent(GlobalEventType::groupMemberLoadFromDB, QStringLiteral("g2"));
        QTest::qWait(20); // another group's change asks nothing
        QCOMPARE(int(asked.size()), before);

        removed.insert(5);
        emitGlobalEvent(GlobalEventType::groupMemberLoadFromDB, QStringLiteral("g1"));
        QTRY_COMPARE(sheet.rowCount(), MemberListSheetState::pageSize - 1);
        QCOMPARE(reset.size(), 0);
        QCOMPARE(gone.size(), 1);
        QCOMPARE(gone.first().at(1).toInt(), 5);
        QStringList ids;
        for (const GroupMemberSimpleInfo &m : sheet.members())
            ids << m.userId;
        QVERIFY(!ids.contains(QString::fromStdString(member(5)["user_id"].get<std::string>())));
        // The next page follows what is shown, leaving nobody out and nobody twice.
        const qreal extent = sheet.rowCount() * 64.0;
        sheet.scrolled(extent - 100, extent);
        QTRY_COMPARE(sheet.rowCount(), 2 * MemberListSheetState::pageSize - 1);
        QCOMPARE(QSet<QString>(ids.begin(), ids.end()).size(), ids.size());
        QCOMPARE(sheet.members().at(MemberListSheetState::pageSize - 1).userId,
            QString::fromStdString(member(MemberListSheetState::pageSize)["user_id"].get<std::string>()));
    }

    // A member who joins after the first page shows at their place while the sheet is open;
    // the row pushed past the page comes with the next one, nobody twice.
    void newcomerJoinsTheOpenSheet()
    {
        removed.insert(5); // not in the group yet
        MemberListSheetState sheet;
        sheet.setLocalGroupId(QStringLiteral("g1"));
        QSignalSpy pages(&sheet, &MemberListSheetState::pageLoaded);
        sheet.loadMembers();
        QVERIFY(pages.wait());
        QCOMPARE(sheet.rowCount(), MemberListSheetState::pageSize);
        QSignalSpy reset(&sheet, &QAbstractItemModel::modelReset);
        QSignalSpy added(&sheet, &QAbstractItemModel::rowsInserted);
        const QString newcomer = QString::fromStdString(member(5)["user_id"].get<std::string>());

        removed.clear();
        emitGlobalEvent(GlobalEventType::groupMemberLoadFromDB, QStringLiteral("g1"));
        QTRY_COMPARE(added.size(), 1);
        QCOMPARE(added.first().at(1).toInt(), 5);
        QCOMPARE(reset.size(), 0);
        QCOMPARE(sheet.members().at(5).userId, newcomer);
        const qreal extent = sheet.rowCount() * 64.0;
        sheet.scrolled(extent - 100, extent);
        QTRY_COMPARE(sheet.rowCount(), 2 * MemberListSheetState::pageSize);
        QStringList ids;
        for (const GroupMemberSimpleInfo &m : sheet.members())
            ids << m.userId;
        QCOMPARE(QSet<QString>(ids.begin(), ids.end()).size(), ids.size());
        for (int i = 0; i < ids.size(); ++i)
            QCOMPARE(ids[i], QString::fromStdString(member(i)["user_id"].get<std::string>()));
    }

    // A list read to its end takes in a newcomer at its end, and a sheet opened again reads
    // its rows again.
    void newcomerAtTheEndAndOnReopening()
    {
        removed.insert(kMembers - 1);
        for (int i = 40; i < kMembers - 1; ++i)
            removed.insert(i); // 40 members, the last one joins later
        MemberListSheetState sheet;
        sheet.setLocalGroupId(QStringLiteral("g1"));
        QSignalSpy pages(&sheet, &MemberListSheetState::pageLoaded);
        sheet.opened();
        QVERIFY(pages.wait());
        const qreal extent = sheet.rowCount() * 64.0;
        sheet.scrolled(extent - 100, extent);
        QTRY_VERIFY(!sheet.hasMore() && !sheet.loading());
        QCOMPARE(sheet.rowCount(), 40);

        removed.remove(kMembers - 1);
        // A change of the group's details reads no member; a change of its members does.
        const qsizetype before = asked.size();
        emitGlobalEvent(GlobalEventType::groupLoadFromDB, QStringLiteral("g1"));
        QTest::qWait(20); // shows that nothing is asked
        QCOMPARE(asked.size(), before);
        emitGlobalEvent(GlobalEventType::groupMemberLoadFromDB, QStringLiteral("g1"));
        QTRY_COMPARE(sheet.rowCount(), 41);
        QCOMPARE(sheet.members().last().userId,
            QString::fromStdString(member(kMembers - 1)["user_id"].get<std::string>()));

        // Closed meanwhile, the change told to nobody: opening the sheet again reads it.
        removed.insert(0);
        const qsizetype asks = asked.size();
        sheet.opened();
        QTRY_COMPARE(sheet.rowCount(), 40);
        QCOMPARE(asked.size(), asks + 1);
        QCOMPARE(asked.last()["offset"], Json(0));
    }

    // Scrolling to the end again and again reads every member once, 30 at a time.
    void pagesThroughAThousandMembers()
    {
        MemberListSheetState sheet;
        sheet.setLocalGroupId(QStringLiteral("g1"));
        sheet.setMemberCount(kMembers);
        QCOMPARE(sheet.title(), QStringLiteral("群成员 (1050)"));
        QSignalSpy pages(&sheet, &MemberListSheetState::pageLoaded);
        sheet.loadMembers();
        while (sheet.hasMore()) {
            QVERIFY(pages.wait());
            // The view near its end: 64 px per row, the view 600 px high.
            const qreal extent = sheet.rowCount() * 64.0;
            sheet.scrolled(extent - 100, extent);
        }
        QCOMPARE(sheet.rowCount(), kMembers);
        QSet<QString> ids;
        for (const GroupMemberSimpleInfo &m : sheet.members())
            ids.insert(m.userId);
        QCOMPARE(ids.size(), kMembers);
        QCOMPARE(asked.size(), kMembers / 30 + 1); // the last, short page ends the paging
        for (int i = 0; i < asked.size(); ++i) {
            QCOMPARE(asked[i]["offset"], Json(i * 30));
            QCOMPARE(asked[i]["limit"], Json(30));
            QCOMPARE(asked[i]["local_group_id"], Json("g1"));
        }
        // Further from the end than 120 px: nothing more is asked (and none remains).
        sheet.scrolled(0, 64.0 * kMembers);
        QTest::qWait(10); // nothing more is asked
        QCOMPARE(asked.size(), kMembers / 30 + 1);
    }

    // A page on its way keeps a second one out; far from the end nothing is asked.
    void onePageAtATime()
    {
        holding = true;
        MemberListSheetState sheet;
        sheet.setLocalGroupId(QStringLiteral("g1"));
        sheet.loadMembers();
        sheet.loadMembers();
        sheet.scrolled(1000, 1000);
        QCOMPARE(asked.size(), 1);
        QVERIFY(sheet.loading());
        holding = false;
        releaseHeld();
        QTRY_COMPARE(sheet.rowCount(), 30);
        sheet.scrolled(100, 30 * 64.0);
        QTest::qWait(10); // nothing more is asked
        QCOMPARE(asked.size(), 1);
    }

    // The search waits for the pause, starts from the first page, and a page
    // of the earlier search answering late is dropped.
    void searchDropsTheOldPages()
    {
        MemberListSheetState sheet;
        sheet.setDebounceMs(20);
        sheet.setLocalGroupId(QStringLiteral("g1"));
        QSignalSpy pages(&sheet, &MemberListSheetState::pageLoaded);
        sheet.loadMembers();
        QVERIFY(pages.wait());
        holding = true;
        sheet.scrolled(30 * 64.0, 30 * 64.0); // the second page is on its way
        QCOMPARE(asked.size(), 2);
        sheet.searchTextChanged(QStringLiteral("R"));
        sheet.searchTextChanged(QStringLiteral("Re"));
        sheet.searchTextChanged(QStringLiteral("Ren"));
        QTRY_COMPARE(asked.size(), 3);
        QCOMPARE(asked[2]["query"], Json("Ren"));
        QCOMPARE(asked[2]["offset"], Json(0));
        QCOMPARE(sheet.rowCount(), 0);
        holding = false;
        releaseHeld();
        QTRY_COMPARE(sheet.rowCount(), 30);
        QTest::qWait(20); // no stale answer replaces the rows afterwards
        for (const GroupMemberSimpleInfo &m : sheet.members())
            QVERIFY2(m.nickname.startsWith(QLatin1String("Ren")), qPrintable(m.nickname));
        QCOMPARE(sheet.rowCount(), 30);
        // The same text again starts nothing.
        sheet.searchTextChanged(QStringLiteral("Ren"));
        QTest::qWait(40); // nothing more is asked
        QCOMPARE(asked.size(), 3);
    }

    // A failed page keeps the shown members and stops paging until the query changes.
    void failedPageKeepsWhatIsShown()
    {
        MemberListSheetState sheet;
        sheet.setDebounceMs(1);
        sheet.setLocalGroupId(QStringLiteral("g1"));
        QSignalSpy pages(&sheet, &MemberListSheetState::pageLoaded);
        sheet.loadMembers();
        QVERIFY(pages.wait());
        failing = true;
        sheet.scrolled(30 * 64.0, 30 * 64.0);
        QVERIFY(pages.wait());
        QCOMPARE(pages.last().first().toBool(), false);
        QCOMPARE(sheet.rowCount(), 30);
        QVERIFY(!sheet.hasMore());
        sheet.scrolled(30 * 64.0, 30 * 64.0);
        QTest::qWait(10); // nothing more is asked
        QCOMPARE(asked.size(), 2);
        failing = false;
        sheet.searchTextChanged(QStringLiteral("Kai"));
        QTRY_COMPARE(asked.size(), 3);
        QTRY_COMPARE(sheet.rowCount(), 30);
        QVERIFY(sheet.hasMore());
    }

    // End reads what is still to come in large pages, then says the list is read to its end;
    // pressed again at the end, it reads nothing more.
    void endReadsTheRest()
    {
        MemberListSheetState sheet;
        sheet.setLocalGroupId(QStringLiteral("g1"));
        QSignalSpy pages(&sheet, &MemberListSheetState::pageLoaded);
        QSignalSpy ends(&sheet, &MemberListSheetState::reachedEnd);
        sheet.opened();
        QVERIFY(pages.wait());
        QCOMPARE(sheet.rowCount(), MemberListSheetState::pageSize);
        sheet.loadToEnd();
        QTRY_COMPARE(ends.count(), 1);
        QCOMPARE(sheet.rowCount(), kMembers);
        QVERIFY(!sheet.hasMore());
        QCOMPARE(sheet.members().last().userId,
            QString::fromStdString(member(kMembers - 1)["user_id"].get<std::string>()));
        const int large = (kMembers - MemberListSheetState::pageSize
                              + MemberListSheetState::endPageSize - 1)
            / MemberListSheetState::endPageSize;
        QCOMPARE(int(asked.size()), 1 + large);
        for (qsizetype i = 1; i < asked.size(); ++i)
            QCOMPARE(asked.at(i)["limit"], Json(MemberListSheetState::endPageSize));
        sheet.loadToEnd();
        QCOMPARE(ends.count(), 2);
        QCOMPARE(int(asked.size()), 1 + large);
    }

    // End while a page is on its way goes on from that page.
    void endWhilePaging()
    {
        MemberListSheetState sheet;
        sheet.setLocalGroupId(QStringLiteral("g1"));
        QSignalSpy ends(&sheet, &MemberListSheetState::reachedEnd);
        holding = true;
        sheet.opened();
        QCOMPARE(asked.size(), 1);
        sheet.loadToEnd();
        QCOMPARE(asked.size(), 1); // nothing asked twice
        holding = false;
        releaseHeld();
        QTRY_COMPARE(ends.count(), 1);
        QCOMPARE(sheet.rowCount(), kMembers);
    }

    // No longer the user's group: the sheet lists nobody and asks for nothing, also when the
    // members change.
    void closedSheetListsNobody()
    {
        MemberListSheetState sheet;
        sheet.setLocalGroupId(QStringLiteral("g1"));
        QSignalSpy pages(&sheet, &MemberListSheetState::pageLoaded);
        sheet.opened();
        QVERIFY(pages.wait());
        QCOMPARE(sheet.rowCount(), MemberListSheetState::pageSize);
        sheet.setClosed(true);
        QCOMPARE(sheet.rowCount(), 0);
        QVERIFY(!sheet.hasMore());
        const qsizetype before = asked.size();
        sheet.loadMembers();
        sheet.loadToEnd();
        sheet.opened();
        emitGlobalEvent(GlobalEventType::groupMemberLoadFromDB, QStringLiteral("g1"));
        QTest::qWait(20); // shows that nothing is asked
        QCOMPARE(asked.size(), before);
        QCOMPARE(sheet.rowCount(), 0);
    }

    void tileTexts_data()
    {
        QTest::addColumn<QString>("nickname");
        QTest::addColumn<QString>("groupNickname");
        QTest::addColumn<QString>("role");
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("nicknameLine");
        QTest::addColumn<QString>("initial");
        QTest::addColumn<QString>("badge");
        QTest::newRow("plain member") << "kai" << "" << "member" << "kai" << "" << "K" << "";
        QTest::newRow("group nickname") << "kai" << "Captain" << "admin" << "Captain" << "kai" << "C" << "管理员";
        QTest::newRow("same group nickname") << "Ren" << "Ren" << "owner" << "Ren" << "" << "R" << "群主";
        QTest::newRow("no name") << "" << "" << "member" << "" << "" << "?" << "";
    }
    void tileTexts()
    {
        QFETCH(QString, nickname);
        QFETCH(QString, groupNickname);
        QFETCH(QString, role);
        QFETCH(QString, name);
        QFETCH(QString, nicknameLine);
        QFETCH(QString, initial);
        QFETCH(QString, badge);
        fake->onAsync = [&](const QString &, const QString &) {
            const QString id = QStringLiteral("req-%1").arg(++fake->asyncCounter);
            FakeKvHandler::answerLater(id,
                ScreenFake::ok(Json::array({Json {{"user_id", "0123456789abcdefghijklmnop"},
                    {"nickname", nickname.toStdString()}, {"group_nickname", groupNickname.toStdString()},
                    {"avatar_url", ""}, {"role", role.toStdString()}}})));
            return id;
        };
        MemberListSheetState sheet;
        sheet.setLocalGroupId(QStringLiteral("g1"));
        sheet.loadMembers();
        QTRY_COMPARE(sheet.rowCount(), 1);
        const QModelIndex i = sheet.index(0);
        QCOMPARE(sheet.data(i, MemberListSheetState::NameRole).toString(), name);
        QCOMPARE(sheet.data(i, MemberListSheetState::NicknameLineRole).toString(), nicknameLine);
        QCOMPARE(sheet.data(i, MemberListSheetState::InitialRole).toString(), initial);
        QCOMPARE(sheet.data(i, MemberListSheetState::RoleBadgeRole).toString(), badge);
        QCOMPARE(sheet.data(i, MemberListSheetState::ShortIdRole).toString(),
            QStringLiteral("01234567...ijklmnop"));
        QVERIFY(!sheet.hasMore()); // a short page
    }
};

QUILLMERE_TEST(TestMemberSheet)
#include "tst_member_sheet.moc"
