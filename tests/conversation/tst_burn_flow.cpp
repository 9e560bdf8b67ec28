// A burn-after-reading message from start to end, with the private
// conversation's state against the local core and quillmere-peer as the
// sender: covered, revealed, counted down, burned on both sides, and still
// burned when the conversation is opened again.

#include "ConversationCore.h"
#include "conversation/BurnState.h"
#include "conversation/ChatHistoryModel.h"
#include "conversation/PrivateChatPageState.h"

#include <QSignalSpy>
#include <QtTest>

#include <memory>

#include "TestRegistry.h"

namespace {

// Reads a string member, or gives an empty QString when the key is missing or holds a non-string;
// on a null Json, as peerCopy returns when nothing matches, find gives end, so the result is empty
// too.
QString stdText(const Json &j, const char *key)
{
    const auto it = j.find(key);
    return it != j.end() && it->is_string() ? QString::fromStdString(it->get<std::string>())
                                            : QString();
}

} // namespace

class BurnFlow : public QObject
{
    Q_OBJECT
    ConversationCore env;
    // The peer that sends the burn message; initTestCase makes it a friend of the local core
    // through startWithFriend.
    PeerProcess ren;

    // A key the model lacks gives an empty map, so value("cover") reads as empty instead of
    // failing on a bad index.
    static QVariantMap burnOf(const ChatHistoryModel &model, const QString &key)
    {
        const int row = model.indexOf(key);
        return row < 0 ? QVariantMap()
                       : model.data(model.index(row), ChatHistoryModel::BurnRole).toMap();
    }
    static QString statusOf(const ChatHistoryModel &model, const QString &key)
    {
        const Message *m = model.find(key);
        return m ? m->status : QStringLiteral("<none>");
    }
    // Scans up to 50 messages of the peer's history with the local user for this
    // client_message_id; the empty Json returned when none matches lets the QTRY checks keep
    // polling.
    Json peerCopy(const QString &clientMessageId)
    {
        for (const Json &m : ren.call(M::History::page,
                 Json {{"chat_id", env.me.toStdString()}, {"limit", 50}}))
            if (stdText(m, "client_message_id") == clientMessageId)
                return m;
        return Json();
    }

private slots:
    void initTestCase()
    {
        const QString failed = env.startWithFriend(this, ren);
        QVERIFY2(failed.isEmpty(), qPrintable(failed));
    }
    void cleanupTestCase()
    {
        ren.stop();
        env.stop();
    }

    void coveredRevealedCountedDownAndGone()
    {
        // Sets the peer's burn time for its chat with the local user to 2 s, so the message sent
        // next carries a 2 s time-to-live.
        ren.call(M::Kv::set, Json {{"key", "chatBurnTtl:" + env.me.toStdString()}, {"value", 2}});
        const Json sent = ren.run(QStringLiteral("send %1 for your eyes only").arg(env.me));
        QCOMPARE(sent.value("code", -1), 0);
        const QString cmid = stdText(sent["data"], "client_message_id");
        const QString key = ChatHistoryModel::keyOf(ren.userId(), cmid);

        auto state = env.openPrivate(ren);
        QVERIFY(state);
        const ChatHistoryModel &model = state->history();
        QTRY_VERIFY_WITH_TIMEOUT(model.indexOf(key) >= 0, ConversationCore::eventWait);
        QCOMPARE(burnOf(model, key).value("cover").toString(), QStringLiteral("row"));
        QCOMPARE(burnOf(model, key).value("coverText").toString(),
            QStringLiteral("Tap to view · Burn After Read 2s"));

        // The tap: uncovered at once, then the core's expiry counts down.
        QSignalSpy reported(&BurnState::instance(), &BurnState::reportFinished);
        state->actions()->startBurn(key);
        QCOMPARE(burnOf(model, key).value("cover").toString(), QString());
        QVERIFY(reported.wait(ConversationCore::eventWait));
        QCOMPARE(reported.at(0).at(1).toBool(), true);
        // Waits until the message carries an expiry before the countdown label is read.
        QTRY_VERIFY_WITH_TIMEOUT(BurnState::expireAt(*model.find(key)).has_value(),
            ConversationCore::eventWait);
        const QString label = burnOf(model, key).value("countdown").toString();
        // With a 2 s time-to-live, the time between the expiry's arrival and this read may already
        // have moved the label from 2s to 1s.
        QVERIFY2(label == QLatin1String("2s") || label == QLatin1String("1s"), qPrintable(label));
        QVERIFY(state->actions()->burnTickerActive());

        // Gone on this side, and on the sender's.
        QTRY_COMPARE_WITH_TIMEOUT(statusOf(model, key), QStringLiteral("burned"), 6000);
        QCOMPARE(model.data(model.index(model.indexOf(key)), ChatHistoryModel::TextRole).toString(),
            QStringLiteral("This message has been burned"));
        QCOMPARE(burnOf(model, key).value("countdown").toString(), QString());
        QTRY_VERIFY(!state->actions()->burnTickerActive());
        // The sender's own copy must also turn burned, and its content must no longer hold the
        // text that was sent.
        QTRY_COMPARE_WITH_TIMEOUT(stdText(peerCopy(cmid), "status"), QStringLiteral("burned"), 6000);
        QVERIFY(!stdText(peerCopy(cmid), "content").contains(QStringLiteral("eyes")));

        // Opened again, the message is burned still and nothing covers it.
        state.reset();
        BurnState::instance().resetForTests();
        auto again = env.openPrivate(ren);
        QVERIFY(again);
        QTRY_VERIFY_WITH_TIMEOUT(again->history().indexOf(key) >= 0, ConversationCore::eventWait);
        QCOMPARE(statusOf(again->history(), key), QStringLiteral("burned"));
        QCOMPARE(burnOf(again->history(), key).value("cover").toString(), QString());
        for (const Json &m : env.storedMessages(ren.userId()))
            QVERIFY(!stdText(m, "content").contains(QStringLiteral("eyes")));
        // Puts the peer's burn time back to 0, so later sends in this chat are not burn messages.
        ren.call(M::Kv::set, Json {{"key", "chatBurnTtl:" + env.me.toStdString()}, {"value", 0}});
    }
};

QUILLMERE_TEST(BurnFlow)
#include "tst_burn_flow.moc"
