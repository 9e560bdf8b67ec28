// Multi-select over a scripted core: the selection and its cap, the order the
// forward screen gets, and a delete that waits for the core and keeps the rows
// when the core refuses.

#include "ScreenFake.h"
#include "TestJson.h"
#include "models/Global.h"
#include "conversation/ChatHistoryModel.h"
#include "conversation/MessageSelection.h"
#include "conversation/PrivateChatPageState.h"
#include "gen_l10n/L10n.h"

#include <QSignalSpy>
#include <QtTest>

#include <memory>

#include "TestRegistry.h"

namespace {

// Newest first, as the core answers a page.
Json page(int n)
{
    Json out = Json::array();
    for (int i = n; i >= 1; --i)
        out.push_back(Json {{"id", i}, {"chat_id", "u2"}, {"chat_type", "P"},
            {"sender_id", i % 2 ? "u2" : "me"}, {"client_message_id", "c" + std::to_string(i)},
            {"content", Json {{"text", "m" + std::to_string(i)}}.dump()},
            {"content_type", "text"}, {"timestamp", 1000 + i}, {"status", "sent"}});
    return out;
}

QString key(int i)
{
    return ChatHistoryModel::keyOf(i % 2 ? QStringLiteral("u2") : QStringLiteral("me"),
        QStringLiteral("c%1").arg(i));
}

} // namespace

class TestMultiSelect : public QObject
{
    Q_OBJECT
    std::unique_ptr<ScreenFake> fake;
    Json deleteAnswer;
    QStringList deleteCalls;

    std::unique_ptr<PrivateChatPageState> open()
    {
        auto state = std::make_unique<PrivateChatPageState>();
        state->setChatId(QStringLiteral("u2"));
        state->start();
        if (!QTest::qWaitFor([&] { return state->history().count() == 6; }, 2000))
            qWarning("the history did not load");
        return state;
    }
    QStringList rowKeys(const PrivateChatPageState &state) const
    {
        QStringList out;
        for (int r = 0; r < state.history().count(); ++r)
            out << ChatHistoryModel::keyOf(state.history().at(r));
        return out;
    }

private slots:
    void initTestCase() { L10n::instance().setLocaleCode(QStringLiteral("en")); }
    void init()
    {
        fake = std::make_unique<ScreenFake>();
        setHandler(fake.get());
        Global::currentUserId = QStringLiteral("me");
        deleteAnswer = ScreenFake::ok(Json {{"deleted", 2}});
        deleteCalls.clear();
        fake->sync.insert(nameOf(M::History::page),
            [](const QString &) { return ScreenFake::ok(page(6)); });
        fake->sync.insert(nameOf(M::Contacts::relationshipStatus),
            [](const QString &) { return ScreenFake::ok(1); });
        fake->async.insert(nameOf(M::Contacts::simpleInfoFetched),
            [](const QString &) { return ScreenFake::ok(Json {{"user_id", "u2"}, {"nickname", "Ren"}}); });
        fake->async.insert(nameOf(M::History::deleteLocal), [this](const QString &params) {
            deleteCalls << params;
            return deleteAnswer;
        });
    }
    void cleanup()
    {
        setHandler(nullptr);
        fake.reset();
    }

    // The menu offers multi-select; entering selects that message.
    void enterFromTheMenu()
    {
        auto state = open();
        const QList<MessageActions::Action> actions = state->actions()->offeredFor(key(3));
        QVERIFY(actions.contains(MessageActions::MultiSelect));
        QCOMPARE(actions.indexOf(MessageActions::MultiSelect), actions.indexOf(MessageActions::Forward) + 1);
        MessageSelection &s = *state->selection();
        QVERIFY(!s.active());
        s.enter(key(3));
        QVERIFY(s.active());
        QCOMPARE(s.count(), 1);
        QCOMPARE(s.title(), QStringLiteral("1 Selected"));
        const ChatHistoryModel &model = state->history();
        QVERIFY(model.data(model.index(model.indexOf(key(3))), ChatHistoryModel::SelectedRole).toBool());
        // Deselecting the last keeps multi-select on, at 0.
        s.toggle(key(3));
        QVERIFY(s.active());
        QCOMPARE(s.count(), 0);
        QCOMPARE(s.title(), QStringLiteral("0 Selected"));
        s.exit();
        QVERIFY(!s.active());
        QVERIFY(!model.data(model.index(model.indexOf(key(3))), ChatHistoryModel::SelectedRole).toBool());
    }

    // At most 500 keys: the 501st is ignored.
    void capAt500()
    {
        auto state = open();
        MessageSelection &s = *state->selection();
        s.enter(QStringLiteral("x:0"));
        for (int i = 1; i < 500; ++i)
            s.toggle(QStringLiteral("x:%1").arg(i));
        QCOMPARE(s.count(), 500);
        s.toggle(key(2));
        QCOMPARE(s.count(), 500);
        const ChatHistoryModel &model = state->history();
        QVERIFY(!model.data(model.index(model.indexOf(key(2))), ChatHistoryModel::SelectedRole).toBool());
        // Removing one makes room again.
        s.toggle(QStringLiteral("x:7"));
        s.toggle(key(2));
        QCOMPARE(s.count(), 500);
        QVERIFY(model.data(model.index(model.indexOf(key(2))), ChatHistoryModel::SelectedRole).toBool());
    }

    // The forward screen gets the messages as they stand in the conversation,
    // oldest first, whatever order they were ticked in; keys of messages no
    // longer loaded are left out.
    void selectedInConversationOrder()
    {
        auto state = open();
        MessageSelection &s = *state->selection();
        s.enter(key(5));
        s.toggle(key(1));
        s.toggle(QStringLiteral("gone:c99"));
        s.toggle(key(4));
        QStringList ids;
        for (const Message &m : s.selectedMessages())
            ids << m.clientMessageId;
        QCOMPARE(ids, (QStringList {"c1", "c4", "c5"}));
    }

    // A delete waits for the core: on success the rows go and multi-select ends.
    void deleteRemovesTheRows()
    {
        auto state = open();
        MessageSelection &s = *state->selection();
        s.enter(key(4));
        s.toggle(key(2));
        QSignalSpy done(&s, &MessageSelection::deleteFinished);
        s.deleteSelected();
        QVERIFY(s.deleting());
        QCOMPARE(state->history().count(), 6); // nothing goes before the core answers
        QVERIFY(done.wait());
        QCOMPARE(done.first().first().toBool(), true);
        QCOMPARE(deleteCalls.size(), 1);
        QCOMPARE(Json::parse(deleteCalls.first().toStdString()),
            Json::parse(R"({"messages":[{"sender_id":"me","client_message_id":"c2"},)"
                        R"({"sender_id":"me","client_message_id":"c4"}]})"));
        QCOMPARE(rowKeys(*state), (QStringList {key(6), key(5), key(3), key(1)}));
        QVERIFY(!s.active());
        QCOMPARE(s.count(), 0);
    }

    // A refused delete keeps the rows and the selection.
    void refusedDeleteKeepsTheRows_data()
    {
        QTest::addColumn<int>("code");
        QTest::newRow("core refuses") << 400;
        QTest::newRow("bridge time-out") << 100000;
    }
    void refusedDeleteKeepsTheRows()
    {
        QFETCH(int, code);
        deleteAnswer = ScreenFake::fail(code, "cannot delete now");
        auto state = open();
        MessageSelection &s = *state->selection();
        s.enter(key(4));
        QSignalSpy done(&s, &MessageSelection::deleteFinished);
        s.deleteSelected();
        QVERIFY(done.wait());
        QCOMPARE(done.first().first().toBool(), false);
        QCOMPARE(state->history().count(), 6);
        QVERIFY(s.active());
        QCOMPARE(s.count(), 1);
        QVERIFY(!s.deleting());
    }

    // Nothing selected is loaded: no call, multi-select stays on.
    void deleteWithNothingLoaded()
    {
        auto state = open();
        MessageSelection &s = *state->selection();
        s.enter(QStringLiteral("gone:c99"));
        s.deleteSelected();
        QTest::qWait(20); // nothing is deleted afterwards either
        QVERIFY(deleteCalls.isEmpty());
        QVERIFY(s.active());
    }
};

QUILLMERE_TEST(TestMultiSelect)
#include "tst_multi_select.moc"
