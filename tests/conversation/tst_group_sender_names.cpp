// The names of a group's senders over a scripted core: where a name comes from, the members read
// by their ids in parts and once each, the reads again after a change of the members, and what
// the user's standing in the group allows.

#include "FakeHandler.h"
#include "FakeKvHandler.h"
#include "MembersByIds.h"
#include "conversation/GroupSenderNames.h"
#include "models/Global.h"

#include <QSignalSpy>
#include <QtTest>

#include "TestRegistry.h"

namespace {

Json namesOk(Json data)
{
    return Json {{"code", 0}, {"message", ""}, {"data", std::move(data)}};
}

Json namesFailed()
{
    return Json {{"code", 500}, {"message", "offline"}, {"data", nullptr}};
}

Json memberRecord(const std::string &id, const std::string &nickname, const std::string &groupNickname = {})
{
    return Json {{"user_id", id}, {"nickname", nickname}, {"group_nickname", groupNickname},
        {"avatar_url", "https://a.example/" + id + ".png"}};
}

Message sentBy(const QString &senderId)
{
    Message m;
    m.chatId = QStringLiteral("g1");
    m.chatType = QStringLiteral("G");
    m.senderId = senderId;
    return m;
}

// A core that answers the member reads from a member map, the remarks and the kept user
// records from tables; asynchronous answers come after the caller's step.
struct SendersCore
{
    FakeHandler fake;
    Json members = Json::object();
    QHash<QString, QString> remarks;
    QHash<QString, Json> keptUsers;
    bool readsFail = false;

    SendersCore()
    {
        fake.onCall = [this](const QString &method, const QString &params) { return answer(method, params); };
        fake.onAsync = [this](const QString &method, const QString &params) {
            // Ids of their own in the process: an answer still on its way when its test ends
            // finds no call of the next test to complete.
            static int requests = 0;
            const QString id = QStringLiteral("names-%1").arg(++requests);
            FakeKvHandler::answerLater(id, method, answer(method, params));
            return id;
        };
        setHandler(&fake);
    }
    ~SendersCore() { setHandler(nullptr); }

    Json answer(const QString &method, const QString &params) const
    {
        if (method == QLatin1String(M::Groups::membersByIds.name))
            return readsFail ? namesFailed() : namesOk(membersOfIds(members, params));
        if (method == QLatin1String(M::Contacts::remark.name))
            return namesOk(remarks.value(params).toStdString());
        if (method == QLatin1String(M::Contacts::simpleInfo.name))
            return keptUsers.contains(params) ? namesOk(keptUsers.value(params)) : namesFailed();
        return namesOk(nullptr);
    }

    // The user ids each member read asked for, in their order.
    QList<QStringList> reads() const
    {
        QList<QStringList> out;
        for (const QString &params : fake.callsOf(M::Groups::membersByIds)) {
            QStringList ids;
            const Json asked = Json::parse(params.toStdString());
            for (const Json &id : asked["user_ids"])
                ids << QString::fromStdString(id.get<std::string>());
            out << ids;
        }
        return out;
    }
};

} // namespace

class TestGroupSenderNames : public QObject
{
    Q_OBJECT

private slots:
    void init() { Global::currentUserId = QStringLiteral("me"); }

    // The remark first, then the name in the group, then the nickname; one no member read
    // holds, from the core's record of the user; the request's name never takes the remark.
    void namesFollowTheirSource_data()
    {
        QTest::addColumn<QString>("sender");
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("requestName");
        QTest::addColumn<QString>("avatar");
        QTest::newRow("a member with a remark") << "u1" << "Ren from the gym" << "Ren" << "https://a.example/u1.png";
        QTest::newRow("the name in the group") << "u2" << "Sora in group" << "Sora in group" << "https://a.example/u2.png";
        QTest::newRow("the nickname") << "u3" << "Mika" << "Mika" << "https://a.example/u3.png";
        QTest::newRow("no remark of one's own") << "me" << "Me" << "Me" << "https://a.example/me.png";
        QTest::newRow("the core's record of one who left") << "u4" << "Old friend" << "u4" << "https://a.example/kept.png";
        QTest::newRow("nobody knows them") << "u5" << "" << "u5" << "";
    }
    void namesFollowTheirSource()
    {
        QFETCH(QString, sender);
        QFETCH(QString, name);
        QFETCH(QString, requestName);
        QFETCH(QString, avatar);
        SendersCore core;
        core.members = Json {{"u1", memberRecord("u1", "Ren")}, {"u2", memberRecord("u2", "Sora", "Sora in group")},
            {"u3", memberRecord("u3", "Mika")}, {"me", memberRecord("me", "Me")}};
        core.remarks = {{"u1", "  Ren from the gym "}, {"me", "Myself"}};
        core.keptUsers.insert("u4", Json {{"user_id", "u4"}, {"nickname", "Kai"}, {"remark", "Old friend"},
                                            {"avatar_url", "https://a.example/kept.png"}});
        GroupSenderNames names([] { return QStringLiteral("g1"); });
        QCOMPARE(names.senderName(sender), name);
        QCOMPARE(names.replyNameForRequest(sender), requestName);
        QCOMPARE(names.avatarUrl(sender), avatar);
    }

    // The senders of a page are read in parts of idsPerRead, each once, whether a member or not.
    void sendersAreReadInPartsAndOnce()
    {
        SendersCore core;
        const int senders = 2 * GroupSenderNames::idsPerRead + 5;
        QList<Message> page;
        for (int i = 0; i < senders; ++i) {
            const std::string id = "u" + std::to_string(i);
            if (i % 2 == 0)
                core.members[id] = memberRecord(id, "Member " + std::to_string(i));
            page << sentBy(QString::fromStdString(id)) << sentBy(QString::fromStdString(id));
        }
        page << sentBy(QString());
        GroupSenderNames names([] { return QStringLiteral("g1"); });
        names.prepare(page);
        const QList<QStringList> reads = core.reads();
        QCOMPARE(reads.size(), 3);
        QCOMPARE(reads.at(0).size(), GroupSenderNames::idsPerRead);
        QCOMPARE(reads.at(2).size(), 5);
        QCOMPARE(names.members().size(), (senders + 1) / 2);
        QCOMPARE(names.senderName(QStringLiteral("u2")), QStringLiteral("Member 2"));
        // Asked before: neither members nor others are asked again.
        names.prepare(page);
        names.senderName(QStringLiteral("u1"));
        QCOMPARE(core.reads().size(), 3);
        names.senderName(QStringLiteral("u9999"));
        QCOMPARE(core.reads().size(), 4);
    }

    // A read again asks for the members read so far and the others asked; those gone keep
    // their names, the count is the core's.
    void reloadKeepsTheNamesOfThoseGone()
    {
        SendersCore core;
        core.members = Json {{"u1", memberRecord("u1", "Ren")}, {"u2", memberRecord("u2", "Sora")}};
        GroupSenderNames names([] { return QStringLiteral("g1"); });
        names.prepare({sentBy("u1"), sentBy("u2"), sentBy("u3")});
        QSignalSpy read(&names, &GroupSenderNames::membersRead);
        QSignalSpy renamed(&names, &GroupSenderNames::namesChanged);
        core.members.erase("u2");
        core.members["u6"] = memberRecord("u6", "Kai");
        names.reload();
        QVERIFY(read.wait());
        QCOMPARE(renamed.count(), 1);
        QStringList asked = core.reads().last();
        asked.sort();
        QCOMPARE(asked, (QStringList {"u1", "u2", "u3"}));
        QCOMPARE(names.total(), 2);
        QVERIFY(!names.members().contains(QStringLiteral("u2")));
        QCOMPARE(names.senderName(QStringLiteral("u2")), QStringLiteral("Sora"));
        QCOMPARE(names.avatarUrl(QStringLiteral("u2")), QStringLiteral("https://a.example/u2.png"));
        // Back in the group: a member again.
        core.members["u2"] = memberRecord("u2", "Sora again");
        names.reload();
        QVERIFY(read.wait());
        QCOMPARE(names.senderName(QStringLiteral("u2")), QStringLiteral("Sora again"));
    }

    // The user's standing: a disbanded group counts nobody and reads no more; a user no longer
    // a member has the members read again, and a failed read then forgets them, while a member's
    // failed read keeps them.
    void standingDecidesTheReads_data()
    {
        QTest::addColumn<bool>("joined");
        QTest::addColumn<bool>("disbanded");
        QTest::addColumn<bool>("readsFail");
        QTest::addColumn<int>("total");
        QTest::addColumn<int>("readsAfter"); // member reads after the standing is told
        QTest::newRow("a member, failed read") << true << false << true << 2 << 1;
        QTest::newRow("disbanded") << true << true << false << 0 << 0;
        QTest::newRow("left, failed read") << false << false << true << 0 << 1;
        QTest::newRow("left, the core still answers") << false << false << false << 2 << 1;
    }
    void standingDecidesTheReads()
    {
        QFETCH(bool, joined);
        QFETCH(bool, disbanded);
        QFETCH(bool, readsFail);
        QFETCH(int, total);
        QFETCH(int, readsAfter);
        SendersCore core;
        core.members = Json {{"u1", memberRecord("u1", "Ren")}, {"u2", memberRecord("u2", "Sora")}};
        GroupSenderNames names([] { return QStringLiteral("g1"); });
        names.prepare({sentBy("u1"), sentBy("u2")});
        QSignalSpy changed(&names, &GroupSenderNames::membersChanged);
        names.reload();
        QTRY_COMPARE(names.total(), 2);
        const qsizetype before = core.reads().size();
        core.readsFail = readsFail;
        names.setStanding(joined, disbanded);
        if (joined && !disbanded)
            names.reload();
        QTRY_COMPARE(core.reads().size(), before + readsAfter);
        QTRY_COMPARE(names.total(), total);
        QTRY_COMPARE(names.members().isEmpty(), total == 0);
        QCOMPARE(names.senderName(QStringLiteral("u1")), QStringLiteral("Ren"));
        QVERIFY(changed.count() >= 1);
        // Once the members are not the user's to read, a new sender is asked nowhere.
        names.senderName(QStringLiteral("u7"));
        QCOMPARE(core.reads().size() > before + readsAfter, joined && !disbanded);
    }

    // A remark changed (the core's update of the person): read again and said; others unheard.
    void userChangedReadsTheRemarkAgain()
    {
        SendersCore core;
        core.members = Json {{"u1", memberRecord("u1", "Ren")}};
        core.remarks.insert("u1", "Ren from the gym");
        GroupSenderNames names([] { return QStringLiteral("g1"); });
        QCOMPARE(names.senderName(QStringLiteral("u1")), QStringLiteral("Ren from the gym"));
        QCOMPARE(names.senderName(QStringLiteral("u1")), QStringLiteral("Ren from the gym"));
        QCOMPARE(core.fake.callsOf(M::Contacts::remark).size(), 1);
        QSignalSpy renamed(&names, &GroupSenderNames::namesChanged);
        names.userChanged(QStringLiteral("u8"));
        QCOMPARE(renamed.count(), 0);
        core.remarks.insert("u1", "Ren Tanaka");
        names.userChanged(QStringLiteral("u1"));
        QCOMPARE(renamed.count(), 1);
        QCOMPARE(names.senderName(QStringLiteral("u1")), QStringLiteral("Ren Tanaka"));
    }

    // Another group next: what was read goes, and an answer still on its way is dropped; with no
    // group nothing is read.
    void resetDropsTheAnswersOnTheirWay()
    {
        SendersCore core;
        core.members = Json {{"u1", memberRecord("u1", "Ren")}};
        QString group = QStringLiteral("g1");
        GroupSenderNames names([&group] { return group; });
        names.prepare({sentBy("u1")});
        QSignalSpy read(&names, &GroupSenderNames::membersRead);
        names.reload();
        names.reset();
        QVERIFY(names.members().isEmpty());
        // Queued after the answer: once it runs, the answer has come and gone.
        bool past = false;
        QTimer::singleShot(0, [&past] { past = true; });
        QTRY_VERIFY(past);
        QCOMPARE(read.count(), 0);
        QVERIFY(names.members().isEmpty());
        QCOMPARE(names.total(), 0);
        // A read begun since is taken.
        core.members = Json {{"u9", memberRecord("u9", "Kai")}};
        names.reload();
        QVERIFY(read.wait());
        QCOMPARE(read.count(), 1);
        QVERIFY(names.members().isEmpty());
        QCOMPARE(names.total(), 1);
        group.clear();
        const qsizetype before = core.reads().size();
        QCOMPARE(names.senderName(QStringLiteral("u1")), QString());
        QCOMPARE(core.reads().size(), before);
    }
};

QUILLMERE_TEST(TestGroupSenderNames)
#include "tst_group_sender_names.moc"
