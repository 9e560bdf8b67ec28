// A group of 5,000 members on the member management screen: the list loaded from the core's
// answer with what a view asks of its first page of rows, and a search within it. The fake
// core's answer is made before the timed part, so only the client's work is timed.
#include "FakeHandler.h"
#include "groups/GroupAdminManagePageState.h"
#include "groups/GroupBannedMembersPageState.h"
#include "groups/GroupMemberManagePageState.h"
#include "libso/HandlerAsync.h"

#include "BenchSupport.h"

#include <QtTest>

namespace {

// The size of the group: it bounds each page `deliver` serves, is the `total` it reports, and is
// the expected count when every member is listed.
constexpr int members = 5000;
constexpr int firstPageRows = 20;

// Makes member `i`'s record. Every fourth member has an avatar URL, every ninth a group nickname,
// member 0 is the owner and members 1 to 5 are admins. The nickname is "Member number " plus
// 100000 + i, so member 1042 is "Member number 101042".
Json memberOf(int i)
{
    Json m = Json::object();
    // Two 16-digit hex fields make 32 characters, plus the terminating zero.
    char id[33];
    std::snprintf(id, sizeof id, "%016llx%016llx", 0x9e3779b97f4a7c15ULL * unsigned(i + 1),
        0xc2b2ae3d27d4eb4fULL * unsigned(i + 7));
    m["user_id"] = id;
    m["nickname"] = "Member number " + std::to_string(100000 + i);
    m["avatar_url"] = i % 4 == 0 ? "https://cdn.example/a/" + std::to_string(i) + ".png" : "";
    m["group_nickname"] = i % 9 == 0 ? "Nick " + std::to_string(i) : "";
    m["role"] = i == 0 ? "owner" : i < 6 ? "admin" : "member";
    return m;
}

} // namespace

class GroupMembersBench : public QObject
{
    Q_OBJECT
    FakeHandler fake;
    // The whole list, built once before any timed run; `deliver` copies pages out of it.
    Json list;
    // The id of the last asynchronous request not yet answered; it is empty when none waits.
    QString pending;
    QString pendingParams;

    // The member list as the core serves it: a page for each request, until the last.
    void deliver()
    {
        // Answering a page can make the state ask for the next page, which sets `pending` again
        // through `onAsync`. That is why `pending` is cleared before the answer is handled, and
        // why the loop runs until a page ends without a new request.
        while (!pending.isEmpty()) {
            const QString id = pending;
            const Json p = Json::parse(pendingParams.toStdString(), nullptr, false);
            pending.clear();
            // Parameters that are not a JSON object, or that lack the keys, mean offset 0 and
            // limit `members`: the whole list in one page.
            const int offset = p.is_object() ? p.value("offset", 0) : 0;
            const int limit = p.is_object() ? p.value("limit", members) : members;
            Json page = Json::array();
            for (int i = offset; i < members && i < offset + limit; ++i)
                page.push_back(list[std::size_t(i)]);
            Json data {{"members", std::move(page)}, {"total", members}};
            // `next_offset` appears only while members remain. For example, offset 4500 with limit
            // 500 reaches 5000, so the last page has none.
            if (offset + limit < members)
                data["next_offset"] = offset + limit;
            Json payload = Json::object();
            payload["request_id"] = id.toStdString();
            payload["result"] = Json {{"code", 0}, {"message", ""}, {"data", std::move(data)}};
            HandlerAsync::handleApiResponse(payload);
            // Lets work queued by the answer run, so a follow-up request is seen before the loop
            // checks `pending`.
            for (int turn = 0; turn < 3; ++turn)
                QCoreApplication::processEvents();
        }
    }

    // What a view asks of each of the first rows.
    static void readFirstPage(MemberRowModel &model)
    {
        // Every role is read for each of the first min(20, count) rows, so a shorter list reads
        // only the rows it has.
        const QList<int> roles = model.roleNames().keys();
        for (int row = 0; row < std::min(firstPageRows, model.count()); ++row)
            for (int role : roles)
                (void)model.data(model.index(row), role);
    }

private slots:
    void initTestCase()
    {
        // Each asynchronous call gets a new id, "req-1", "req-2" and so on, which is remembered
        // for `deliver` to answer.
        fake.onAsync = [this](const QString &, const QString &params) {
            pending = QStringLiteral("req-%1").arg(++fake.asyncCounter);
            pendingParams = params;
            return pending;
        };
        setHandler(&fake);
        list = Json::array();
        for (int i = 0; i < members; ++i)
            list.push_back(memberOf(i));
    }
    void cleanupTestCase() { setHandler(nullptr); }

    void listAndFirstPage()
    {
        measure(
            "5,000 members: loaded and first page drawn", [](int) {},
            [&](int) {
                // A fresh state for each run, so every run times the full load from `start`.
                GroupMemberManagePageState s;
                s.setProperty("localGroupId", QStringLiteral("g"));
                s.setProperty("canManage", true);
                s.start();
                deliver();
                // Checks that all pages arrived before the first page is read.
                QCOMPARE(s.model()->count(), members);
                readFirstPage(*s.model());
            });
    }

    void searchWithinTheList()
    {
        // Loaded once, untimed; only the search and the reading of the first page are timed.
        GroupMemberManagePageState s;
        s.setProperty("localGroupId", QStringLiteral("g"));
        s.setProperty("canManage", true);
        s.start();
        deliver();
        QCOMPARE(s.model()->count(), members);
        const QString queries[] = {QStringLiteral("number 101042"), QStringLiteral("NICK"), QString()};
        // "number 101042" matches member 1042 alone. "NICK" is expected to give the 556 members
        // with a group nickname (0, 9, …, 4995). The empty query gives back the whole list.
        const int expected[] = {1, (members + 8) / 9, members};
        for (int q = 0; q < 3; ++q) {
            std::vector<double> ms;
            for (int i = 0; i < runs; ++i) {
                QElapsedTimer t;
                t.start();
                s.search(queries[q]);
                readFirstPage(*s.model());
                ms.push_back(double(t.nsecsElapsed()) / 1e6);
            }
            // Checked once, after all the runs of the query.
            QCOMPARE(s.model()->count(), expected[q]);
            report(qPrintable(QStringLiteral("search \"%1\"").arg(queries[q])), ms);
        }
    }
};

QTEST_MAIN(GroupMembersBench)
#include "group_members_bench.moc"
