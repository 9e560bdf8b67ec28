// The private conversation's state against the local core, with
// quillmere-peer as the other user: paging, opening at a message, pushed
// messages, drafts, sending with replies and quotes, and the actions.

#include "common/Clock.h"
#include "ArenaCheck.h"
#include "ConversationCore.h"
#include "TestJson.h"
#include "conversation/ChatHistoryModel.h"
#include "conversation/PrivateChatPageState.h"
#include "libso/KVStore.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QSignalSpy>
#include <QtTest>

#include <memory>

#include <sqlite3.h>

#include "TestRegistry.h"

namespace {

QString textOf(const ChatHistoryModel &model, int row)
{
    return model.data(model.index(row), ChatHistoryModel::TextRole).toString();
}

QString keyAt(const ChatHistoryModel &model, int row)
{
    return model.data(model.index(row), ChatHistoryModel::MessageKeyRole).toString();
}

QString utf8Text(const Json &j, const char *key)
{
    const auto it = j.find(key);
    return it != j.end() && it->is_string() ? QString::fromStdString(it->get<std::string>())
                                            : QString();
}

ChatHistoryPager::Timings quick()
{
    ChatHistoryPager::Timings t;
    t.scrollAfterLoad = 1;
    t.scrollAfterMerge = 1;
    t.openHighlight = 1000;
    t.jumpHighlight = 1000;
    t.newerPagesAfter = 400;
    return t;
}

} // namespace

class TestConversationController : public QObject
{
    Q_OBJECT
    ConversationCore env;
    PeerProcess ren; // a friend with 100 messages sent before the tests
    PeerProcess kai; // a friend, for conversations that start empty
    QList<Json> history; // Ren's first 100 messages in the store's order, oldest first

    std::unique_ptr<PrivateChatPageState> open(PeerProcess &peer, const QString &targetSender = {},
        const QString &targetId = {})
    {
        auto state = std::make_unique<PrivateChatPageState>();
        state->pager()->setTimings(quick());
        state->setPage(env.page());
        state->setChatId(peer.userId());
        state->setTitle(peer.nickname());
        state->setTargetSenderId(targetSender);
        state->setTargetClientMessageId(targetId);
        QSignalSpy entered(state.get(), &ConversationController::enterFinished);
        state->start();
        if (!entered.wait(ConversationCore::eventWait))
            qWarning("the entry did not finish");
        // Sends wait for the peer's details; a user sees the composer ready only then.
        if (!QTest::qWaitFor([&] { return state->ready(); }, ConversationCore::eventWait))
            qWarning("the peer's details did not load");
        return state;
    }

    // The peer sends; the text is in the own store once this returns.
    bool peerSends(PeerProcess &peer, const QString &text)
    {
        if (peer.run(QStringLiteral("send %1 %2").arg(env.me, text)).value("code", -1) != 0)
            return false;
        return QTest::qWaitFor(
            [&] {
                for (const Json &m : env.storedMessages(peer.userId(), 5)) {
                    if (utf8Text(m, "content").contains(text))
                        return true;
                }
                return false;
            },
            ConversationCore::eventWait);
    }

    // The peer's stored copy of a message whose text contains piece.
    Json peerCopy(PeerProcess &peer, const QString &piece)
    {
        for (const Json &m : peer.call(M::History::page,
                 Json {{"chat_id", env.me.toStdString()}, {"limit", 100}})) {
            if (utf8Text(m, "content").contains(piece))
                return m;
        }
        return Json();
    }

    QString keyOfHistory(int i) const
    {
        return ChatHistoryModel::keyOf(
            utf8Text(history.at(i), "sender_id"), utf8Text(history.at(i), "client_message_id"));
    }

    QString keyOfStored(PeerProcess &peer, const QString &piece)
    {
        for (const Json &m : env.storedMessages(peer.userId(), 200)) {
            if (utf8Text(m, "content").contains(piece))
                return ChatHistoryModel::keyOf(
                    utf8Text(m, "sender_id"), utf8Text(m, "client_message_id"));
        }
        return QString();
    }

private slots:
    void initTestCase()
    {
        QVERIFY(env.start(this));
        QVERIFY2(ren.start(env.dir("peer1"), env.dir("network"), QStringLiteral("Ren")),
            qPrintable(ren.error()));
        QVERIFY2(kai.start(env.dir("peer2"), env.dir("network"), QStringLiteral("Kai")),
            qPrintable(kai.error()));
        QVERIFY(env.befriend(ren));
        QVERIFY(env.befriend(kai));
        for (int i = 1; i <= 100; ++i) {
            const QString text = QStringLiteral("m%1").arg(i, 3, 10, QLatin1Char('0'));
            QVERIFY(ren.run(QStringLiteral("send %1 %2").arg(env.me, text)).value("code", -1) == 0);
        }
        // The conversation is the hundred texts alone: the line the accepted friend request
        // left in it goes.
        Json lines = Json::array();
        for (const Json &m : env.storedMessages(ren.userId()))
            if (utf8Text(m, "content_type") == QLatin1String("system"))
                lines.push_back(Json {{"sender_id", m["sender_id"]},
                    {"client_message_id", m["client_message_id"]}});
        QCOMPARE(lines.size(), size_t(1));
        QCOMPARE(env.call(M::History::deleteLocal.name, Json {{"messages", lines}}).value("code", -1), 0);
        QTRY_COMPARE_WITH_TIMEOUT(env.storedMessages(ren.userId()).size(), size_t(100),
            ConversationCore::eventWait);
        const Json stored = env.storedMessages(ren.userId());
        for (auto it = stored.rbegin(); it != stored.rend(); ++it)
            history << *it;
    }

    void cleanupTestCase()
    {
        ren.stop();
        kai.stop();
        env.stop();
    }

    // Older pages as the top nears, the end label only once none remains.
    void pagingOlder()
    {
        auto state = open(ren);
        const ChatHistoryModel &model = state->history();
        QCOMPARE(model.count(), 50);
        QCOMPARE(keyAt(model, 0), keyOfHistory(99));
        QVERIFY(state->pager()->hasMore());
        QCOMPARE(state->pager()->endText(), QString());
        QVERIFY(state->composerDisabledText().isEmpty());
        QCOMPARE(state->peerDisplayName(), QStringLiteral("Ren"));

        state->pager()->visibleRangeChanged(30, 45); // not near the top yet
        QCOMPARE(model.count(), 50);
        state->pager()->visibleRangeChanged(35, 47);
        QCOMPARE(model.count(), 80);
        QCOMPARE(keyAt(model, 79), keyOfHistory(20));
        // The pages read are made into messages in the rows' arena (but for the few blocks
        // of glibc's per-thread cache, at most 7 of a size).
        if (glibcAllocator()) {
            int inArena = 0;
            for (int row = 50; row < 80; ++row)
                inArena += inThreadArena(model.at(row).clientMessageId);
            QVERIFY2(inArena >= 30 - 7, qPrintable(QStringLiteral("%1 of 30 message ids").arg(inArena)));
        }
        QVERIFY(state->pager()->hasMore());
        QCOMPARE(state->pager()->endText(), QString()); // older messages remain
        state->pager()->visibleRangeChanged(70, 79);
        QCOMPARE(model.count(), 100);
        QVERIFY(!state->pager()->hasMore());
        QCOMPARE(state->pager()->endText(), QStringLiteral("No more messages"));
        state->pager()->visibleRangeChanged(90, 99); // nothing left: no further read
        QCOMPARE(model.count(), 100);
    }

    // A reply quote whose message is not loaded opens the window around it;
    // newer pages follow as the bottom nears, and a short one returns to the latest.
    void pagingNewerFromAJump()
    {
        auto state = open(ren);
        const ChatHistoryModel &model = state->history();
        QSignalSpy positions(state.get()->pager(), &ChatHistoryPager::positionRequested);
        state->pager()->jumpToMessage(keyOfHistory(9)); // the tenth message
        QVERIFY(state->pager()->inHistoricalView());
        QCOMPARE(model.count(), 35); // 9 older, the message, 25 newer
        QCOMPARE(keyAt(model, 0), keyOfHistory(34));
        QTRY_VERIFY(!positions.isEmpty());
        QCOMPARE(positions.last().at(0).toInt(), model.indexOf(keyOfHistory(9)));
        QCOMPARE(positions.last().at(1).toReal(), 0.3);
        QVERIFY(model.data(model.index(model.indexOf(keyOfHistory(9))),
            ChatHistoryModel::HighlightedRole).toBool());

        state->pager()->visibleRangeChanged(0, 8); // too early: newer pages are not on yet
        QCOMPARE(model.count(), 35);
        QTRY_VERIFY(state->pager()->hasNewer());
        state->pager()->visibleRangeChanged(0, 8);
        QCOMPARE(model.count(), 65);
        QCOMPARE(keyAt(model, 0), keyOfHistory(64));
        QCOMPARE(keyAt(model, 29), keyOfHistory(35));
        state->pager()->visibleRangeChanged(1, 8);
        QCOMPARE(model.count(), 95);
        state->pager()->visibleRangeChanged(2, 8); // the last five: short, back to the latest page
        QVERIFY(!state->pager()->inHistoricalView());
        QCOMPARE(model.count(), 50);
        QCOMPARE(keyAt(model, 0), keyOfHistory(99));
    }

    void jumpToAMissingMessage()
    {
        auto state = open(ren);
        state->pager()->jumpToMessage(ChatHistoryModel::keyOf(ren.userId(), QStringLiteral("no-such-id")));
        QCOMPARE(ConversationCore::toast(), QStringLiteral("Message not found"));
        QVERIFY(!state->pager()->inHistoricalView());
        QCOMPARE(state->history().count(), 50);
    }

    // Opened at a search result: outside the first page the window shows, and
    // the entry's reload does not undo it; inside, no jump to the latest follows.
    void openAtTarget_data()
    {
        QTest::addColumn<int>("target");
        QTest::addColumn<bool>("historical");
        QTest::newRow("outside the first page") << 9 << true;
        QTest::newRow("inside the first page") << 90 << false;
    }
    void openAtTarget()
    {
        QFETCH(int, target);
        QFETCH(bool, historical);
        const QString sender = utf8Text(history.at(target), "sender_id");
        const QString id = utf8Text(history.at(target), "client_message_id");
        auto state = std::make_unique<PrivateChatPageState>();
        state->pager()->setTimings(quick());
        state->setPage(env.page());
        state->setChatId(ren.userId());
        state->setTitle(QStringLiteral("Ren"));
        state->setTargetSenderId(sender);
        state->setTargetClientMessageId(id);
        QSignalSpy positions(state.get()->pager(), &ChatHistoryPager::positionRequested);
        QSignalSpy entered(state.get(), &ConversationController::enterFinished);
        state->start();
        QVERIFY(entered.wait(ConversationCore::eventWait));
        QTest::qWait(50); // no scheduled scroll goes to the latest message meanwhile
        const ChatHistoryModel &model = state->history();
        const int row = model.indexOf(sender, id);
        QVERIFY(row >= 0);
        QCOMPARE(state->pager()->inHistoricalView(), historical);
        QVERIFY(!positions.isEmpty());
        for (const QList<QVariant> &p : positions)
            QCOMPARE(p.at(0).toInt(), row); // never to the latest message
        QCOMPARE(positions.last().at(1).toReal(), 0.4);
        QVERIFY(model.data(model.index(row), ChatHistoryModel::HighlightedRole).toBool());
        QTRY_VERIFY(!model.data(model.index(row), ChatHistoryModel::HighlightedRole).toBool());

        // A reconnect enters again; the window stays.
        QSignalSpy again(state.get(), &ConversationController::enterFinished);
        emitGlobalEvent(GlobalEventType::wsConnectStatus, QStringLiteral("{\"status\":2}"));
        QVERIFY(again.wait(ConversationCore::eventWait));
        QCOMPARE(state->pager()->inHistoricalView(), historical);
        QCOMPARE(model.indexOf(sender, id) >= 0, true);
        if (historical)
            QVERIFY(keyAt(model, 0) != keyOfHistory(99));
    }

    // What the core pushes reaches the open list in place, without a reset.
    void pushedMessagesMerge()
    {
        auto state = open(ren);
        ChatHistoryModel &model = *state->model();
        QSignalSpy reset(&model, &QAbstractItemModel::modelReset);
        QSignalSpy inserted(&model, &QAbstractItemModel::rowsInserted);
        ren.run(QStringLiteral("send %1 live one").arg(env.me));
        QTRY_VERIFY_WITH_TIMEOUT(textOf(model, 0) == QStringLiteral("live one"), 3000);
        QCOMPARE(model.count(), 51);
        QCOMPARE(inserted.count(), 1);

        // A change of a loaded message replaces it where it is.
        Message changed = model.at(3);
        changed.content = QStringLiteral("{\"text\":\"changed in place\"}");
        changed.status = QStringLiteral("edited");
        emitGlobalEvent(GlobalEventType::chatMessageNew, QVariant::fromValue(QList<Message> {changed}));
        QTRY_COMPARE(textOf(model, 3), QStringLiteral("changed in place"));
        QVERIFY(model.data(model.index(3), ChatHistoryModel::IsEditedRole).toBool());

        // A recalled copy stays recalled whatever comes after it.
        Message recalled = model.at(4);
        recalled.status = QStringLiteral("recalled");
        Message late = model.at(4);
        late.status = QString();
        emitGlobalEvent(GlobalEventType::chatMessageNew, QVariant::fromValue(QList<Message> {recalled}));
        emitGlobalEvent(GlobalEventType::chatMessageNew, QVariant::fromValue(QList<Message> {late}));
        QTRY_COMPARE(model.data(model.index(4), ChatHistoryModel::KindRole).toInt(),
            int(MessageKind::Recalled));
        QTest::qWait(20); // the late copy does not undo the recall afterwards
        QCOMPARE(model.data(model.index(4), ChatHistoryModel::KindRole).toInt(),
            int(MessageKind::Recalled));

        // Another conversation's message changes nothing; two new ones pushed
        // newest first end with the newer at the bottom.
        Message other = model.at(0);
        other.chatId = QStringLiteral("someone-else");
        other.clientMessageId = QStringLiteral("elsewhere");
        Message a = model.at(0);
        a.clientMessageId = QStringLiteral("pushed-a");
        a.timestamp += 1000;
        Message b = a;
        b.clientMessageId = QStringLiteral("pushed-b");
        b.timestamp += 1000;
        emitGlobalEvent(GlobalEventType::chatMessageNew, QVariant::fromValue(QList<Message> {other, b, a}));
        QTRY_COMPARE(model.count(), 53);
        QCOMPARE(model.at(0).clientMessageId, QStringLiteral("pushed-b"));
        QCOMPARE(model.at(1).clientMessageId, QStringLiteral("pushed-a"));
        QCOMPARE(reset.count(), 0);
    }

    // Messages of one millisecond keep the order they were stored in, whatever their random
    // client ids: on the first page, the older pages and the window around one of them.
    void sameMillisecondMessagesKeepTheStoreOrder()
    {
        const QString chat = QStringLiteral("u-one-millisecond");
        const qint64 ts = 1700000002096;
        QStringList keys; // oldest first, as stored
        std::string sql;
        for (int i = 0; i < 90; ++i) {
            // Ids whose own order is not the order they were stored in.
            const QString id = QStringLiteral("c%1-%2").arg((i * 37) % 90 + 10).arg(i);
            keys << ChatHistoryModel::keyOf(chat, id);
            char *q = sqlite3_mprintf(
                "INSERT INTO messages (chat_id, chat_type, sender_id, client_message_id, content,"
                " content_type, timestamp, status) VALUES (%Q, 'P', %Q, %Q, %Q, 'text', %lld,"
                " 'sent');",
                chat.toUtf8().constData(), chat.toUtf8().constData(), id.toUtf8().constData(),
                Json {{"text", "same ms " + std::to_string(i)}}.dump().c_str(),
                static_cast<long long>(ts));
            sql += q;
            sqlite3_free(q);
        }
        sqlite3 *db = nullptr;
        const QString path = env.dir("support") + "/prod/users/" + env.me + "/account.db";
        QCOMPARE(sqlite3_open(path.toUtf8().constData(), &db), SQLITE_OK);
        sqlite3_busy_timeout(db, 5000);
        const int rc = sqlite3_exec(db, sql.c_str(), nullptr, nullptr, nullptr);
        sqlite3_close(db);
        QCOMPARE(rc, SQLITE_OK);
        // The keys of the model from its top (the newest) down.
        const auto shown = [](const ChatHistoryModel &model) {
            QStringList out;
            for (int row = model.count() - 1; row >= 0; --row)
                out << keyAt(model, row);
            return out;
        };

        const auto openAt = [&](const QString &targetId) {
            auto opened = std::make_unique<PrivateChatPageState>();
            opened->pager()->setTimings(quick());
            opened->setPage(env.page());
            opened->setChatId(chat);
            opened->setTitle(QStringLiteral("One millisecond"));
            if (!targetId.isEmpty()) {
                opened->setTargetSenderId(chat);
                opened->setTargetClientMessageId(targetId);
            }
            opened->start();
            return opened;
        };
        {
            auto state = openAt(QString());
            const ChatHistoryModel &model = state->history();
            QTRY_COMPARE_WITH_TIMEOUT(model.count(), 50, ConversationCore::eventWait);
            QCOMPARE(shown(model), keys.mid(40));
            state->pager()->visibleRangeChanged(35, 47);
            QCOMPARE(model.count(), 80);
            state->pager()->visibleRangeChanged(70, 79);
            QCOMPARE(model.count(), 90);
            QCOMPARE(shown(model), keys);
        }

        // Opened at the 21st: 20 older, itself and 25 newer.
        auto state = openAt(keys.at(20).section(QLatin1Char(':'), 1));
        const ChatHistoryModel &model = state->history();
        QTRY_COMPARE_WITH_TIMEOUT(model.count(), 46, ConversationCore::eventWait);
        QVERIFY(state->pager()->inHistoricalView());
        QCOMPARE(shown(model), keys.mid(0, 46));
    }

    // Two pushed together in one millisecond, the later-stored one first: the store's order.
    void pushedMessagesOfOneMillisecondKeepTheStoreOrder()
    {
        auto state = open(ren);
        const ChatHistoryModel &model = state->history();
        QVERIFY(model.count() > 0);
        Message later = model.at(0);
        later.clientMessageId = QStringLiteral("a-pushed-later");
        later.timestamp += 5000;
        later.id = model.at(0).id + 1000;
        Message earlier = later;
        earlier.clientMessageId = QStringLiteral("z-pushed-earlier");
        earlier.id = later.id - 1;
        emitGlobalEvent(
            GlobalEventType::chatMessageNew, QVariant::fromValue(QList<Message> {later, earlier}));
        QTRY_COMPARE(model.at(0).clientMessageId, QStringLiteral("a-pushed-later"));
        QCOMPARE(model.at(1).clientMessageId, QStringLiteral("z-pushed-earlier"));
    }

    // In the historical view new messages are counted for the pill only.
    void pushedMessagesInTheHistoricalView()
    {
        auto state = open(ren);
        state->pager()->jumpToMessage(keyOfHistory(9));
        QVERIFY(state->pager()->inHistoricalView());
        QSignalSpy positions(state.get()->pager(), &ChatHistoryPager::positionRequested);
        QTest::qWait(30); // the jump's scheduled scrolls run out: none is left to count below
        positions.clear();
        const int before = state->history().count();
        ren.run(QStringLiteral("send %1 while away").arg(env.me));
        QTRY_COMPARE_WITH_TIMEOUT(state->pager()->newMessageCount(), 1, 3000);
        QCOMPARE(state->pager()->pillText(), QStringLiteral("1 new messages"));
        QCOMPARE(state->history().count(), before);
        QTest::qWait(30); // no scroll is asked for afterwards
        QVERIFY(positions.isEmpty()); // the reader stays where they are
        // A reload request for this chat is dropped in the window.
        emitGlobalEvent(GlobalEventType::chatLoadFromDB, ren.userId());
        QTest::qWait(20); // the dropped reload changes nothing afterwards
        QVERIFY(state->pager()->inHistoricalView());
        state->pager()->backToLatest();
        QVERIFY(!state->pager()->inHistoricalView());
        QCOMPARE(state->pager()->newMessageCount(), 0);
        QCOMPARE(textOf(state->history(), 0), QStringLiteral("while away"));
    }

    // The draft is kept as typed, given to the core trimmed on closing, and
    // back in the field at the next opening.
    void draftSavedAndRestored()
    {
        {
            auto state = open(ren);
            QVERIFY(state->composer()->text().isEmpty());
            state->composer()->setText(QStringLiteral("half a thought  "));
            QTRY_COMPARE(KVStore::getChatDraft(ren.userId()), QStringLiteral("half a thought  "));
        }
        const Json conversations = env.call(M::Conversations::list.name, Json(std::string()))
                                       .value("data", Json::array());
        QString draft;
        for (const Json &c : conversations) {
            if (utf8Text(c, "chat_id") == ren.userId())
                draft = utf8Text(c, "draft");
        }
        QCOMPARE(draft, QStringLiteral("half a thought"));
        auto again = open(ren);
        QCOMPARE(again->composer()->text(), QStringLiteral("half a thought  "));
        again->composer()->setText(QString());
    }

    // One send at a time; the peer gets the text with its reply metadata;
    // the draft goes after success; text typed meanwhile stays.
    void sendReplyAndQuote()
    {
        auto state = open(ren);
        ChatComposer &composer = *state->composer();
        const QString target = keyOfStored(ren, QStringLiteral("m099"));
        state->replyTo(target);
        QVERIFY(composer.hasReply());
        QCOMPARE(composer.replySenderName(), QStringLiteral("Ren"));
        QCOMPARE(composer.replyText(), QStringLiteral("m099"));
        composer.setText(QStringLiteral("  the answer  "));
        QSignalSpy finished(state.get(), &ConversationController::sendFinished);
        state->send();
        state->send(); // Return again while the first is under way
        QVERIFY(composer.sending());
        QVERIFY(finished.wait(ConversationCore::eventWait));
        QTest::qWait(50); // the second Return sends nothing afterwards
        QCOMPARE(finished.count(), 1);
        QVERIFY(composer.text().isEmpty());
        QVERIFY(!composer.hasReply());
        QTRY_COMPARE(KVStore::getChatDraft(ren.userId()), QString());
        QTRY_VERIFY_WITH_TIMEOUT(!peerCopy(ren, QStringLiteral("the answer")).is_null(), 5000);
        int copies = 0;
        for (const Json &m : ren.call(M::History::page,
                 Json {{"chat_id", env.me.toStdString()}, {"limit", 100}}))
            copies += utf8Text(m, "content").contains("the answer") ? 1 : 0;
        QCOMPARE(copies, 1);
        const Json reply = peerCopy(ren, QStringLiteral("the answer"));
        QCOMPARE(reply.value("reply_to_message_id", 0), -1);
        const Json meta = Json::parse(utf8Text(reply, "metadata").toStdString(), nullptr, false);
        const Json rm = meta.value("reply_metadata", Json::object());
        QCOMPARE(QString::fromStdString(rm.value("reply_to_client_message_id", "")),
            target.section(':', 1));
        QCOMPARE(QString::fromStdString(rm.value("reply_to_sender_id", "")), ren.userId());
        QCOMPARE(QString::fromStdString(rm.value("reply_to_sender_name", "")), QStringLiteral("Ren"));
        QCOMPARE(QString::fromStdString(rm.value("reply_to_content_snippet", "")), QStringLiteral("m099"));
        QCOMPARE(QString::fromStdString(rm.value("reply_quote_text", "x")), QString());
        QCOMPARE(Json::parse(utf8Text(reply, "content").toStdString()).value("text", ""),
            std::string("the answer"));

        // A quote carries the chosen part; text typed during the send stays.
        state->quote(keyOfStored(ren, QStringLiteral("m098")), QStringLiteral("m09"));
        QCOMPARE(composer.replyText(), QStringLiteral("\"m09\""));
        composer.setText(QStringLiteral("quoted"));
        finished.clear();
        state->send();
        composer.setText(QStringLiteral("quoted, and more"));
        QVERIFY(finished.wait(ConversationCore::eventWait));
        QCOMPARE(finished.first().at(0).toBool(), true);
        QCOMPARE(composer.text(), QStringLiteral("quoted, and more"));
        QTRY_COMPARE(KVStore::getChatDraft(ren.userId()), QStringLiteral("quoted, and more"));
        QTRY_VERIFY_WITH_TIMEOUT(!peerCopy(ren, QStringLiteral("quoted")).is_null(), 5000);
        const Json q = Json::parse(utf8Text(peerCopy(ren, QStringLiteral("quoted")), "metadata").toStdString(),
            nullptr, false);
        QCOMPARE(q["reply_metadata"].value("reply_quote_text", ""), std::string("m09"));
        QCOMPARE(q["reply_metadata"].value("reply_to_content_snippet", ""), std::string("m098"));
        // The sent message comes back through the event, once.
        QTRY_COMPARE(textOf(state->history(), 0), QStringLiteral("quoted"));
        composer.setText(QString());
    }

    // Closed while the send is under way: the draft the closing saved goes once the text is out.
    void noStaleDraftAfterClosingDuringASend()
    {
        auto state = open(kai);
        QSignalSpy sent(state.get(), &ConversationController::sendFinished);
        state->composer()->setText(QStringLiteral("hello Kai")); // the conversation exists
        state->send();
        QVERIFY(sent.wait(ConversationCore::eventWait));
        state->composer()->setText(QStringLiteral("sent on the way out"));
        QTRY_COMPARE(KVStore::getChatDraft(kai.userId()), QStringLiteral("sent on the way out"));
        state->send();
        state.reset();
        QTRY_VERIFY_WITH_TIMEOUT(!peerCopy(kai, QStringLiteral("sent on the way out")).is_null(), 5000);
        QTRY_COMPARE(KVStore::getChatDraft(kai.userId()), QString());
        QString draft = QStringLiteral("unread");
        QTRY_VERIFY([&] {
            for (const Json &c : env.call(M::Conversations::list.name, Json(std::string()))
                     .value("data", Json::array())) {
                if (utf8Text(c, "chat_id") == kai.userId())
                    draft = utf8Text(c, "draft");
            }
            return draft.isEmpty();
        }());
        auto again = open(kai);
        QVERIFY(again->composer()->text().isEmpty());
    }

    // A menu entry runs its action in the state: each one reaches what it acts on.
    void menuEntriesRunTheirAction()
    {
        auto state = open(kai);
        QSignalSpy sent(state.get(), &ConversationController::sendFinished);
        state->composer()->setText(QStringLiteral("mine to act on"));
        state->send();
        QVERIFY(sent.wait(ConversationCore::eventWait));
        QVERIFY(peerSends(kai, QStringLiteral("theirs to act on")));
        const QString mine = keyOfStored(kai, QStringLiteral("mine to act on"));
        const QString theirs = keyOfStored(kai, QStringLiteral("theirs to act on"));
        QTRY_VERIFY(state->history().find(mine) && state->history().find(theirs));
        MessageActions &actions = *state->actions();

        actions.run(MessageActions::Copy, theirs);
        QCOMPARE(QGuiApplication::clipboard()->text(), QStringLiteral("theirs to act on"));

        actions.run(MessageActions::Reply, theirs);
        QVERIFY(state->composer()->hasReply());
        QCOMPARE(state->composer()->replyKey(), theirs);
        state->cancelReply();

        QSignalSpy quote(state->sheets(), &MessageSheets::quoteSelectorShown);
        actions.run(MessageActions::Quote, theirs);
        QCOMPARE(quote.count(), 1);
        QCOMPARE(quote.first().at(1).toString(), QStringLiteral("theirs to act on"));
        // The selector's choice quotes in the composer.
        state->sheets()->quoteChosen(theirs, QStringLiteral("act"));
        QCOMPARE(state->composer()->quoteText(), QStringLiteral("act"));
        state->cancelReply();

        QSignalSpy detail(state->sheets(), &MessageSheets::detailShown);
        actions.run(MessageActions::Details, mine);
        QCOMPARE(detail.count(), 1);

        actions.run(MessageActions::MultiSelect, theirs);
        QVERIFY(state->selection()->active());
        QCOMPARE(state->selection()->count(), 1);
        state->selection()->exit();

        QSignalSpy dialog(state->actions(), &MessageActions::editRequested);
        actions.run(MessageActions::Edit, mine);
        QCOMPARE(dialog.count(), 1);
        QCOMPARE(dialog.first().at(0).toString(), mine);

        QSignalSpy done(state->actions(), &MessageActions::actionFinished);
        actions.run(MessageActions::Recall, mine);
        QVERIFY(done.wait());
        QCOMPARE(done.last().at(0).toString(), QStringLiteral("recall"));
        QVERIFY(done.last().at(1).toBool());
        QTRY_COMPARE(state->history().data(state->history().index(state->history().indexOf(mine)),
                         ChatHistoryModel::KindRole).toInt(),
            int(MessageKind::Recalled));
    }

    // Reactions toggle per user; recall and edit of one's own message; the
    // core's refusal of another's message shows as a toast.
    void reactRecallAndEdit()
    {
        auto state = open(kai);
        ChatHistoryModel &model = *state->model();
        QSignalSpy sent(state.get(), &ConversationController::sendFinished);
        for (const char *text : {"to react on", "to recall", "to edit"}) {
            state->composer()->setText(QString::fromLatin1(text));
            state->send();
            QVERIFY(sent.wait(ConversationCore::eventWait));
        }
        QVERIFY(peerSends(kai, QStringLiteral("from Kai")));
        QTRY_COMPARE(textOf(model, 0), QStringLiteral("from Kai"));
        const QString own = keyOfStored(kai, QStringLiteral("to react on"));
        const auto chips = [&](const QString &key) {
            return model.data(model.index(model.indexOf(key)), ChatHistoryModel::ReactionsRole).toList();
        };
        state->actions()->react(own, QStringLiteral("\u2764\uFE0F"));
        QTRY_COMPARE(chips(own).size(), 1);
        QCOMPARE(chips(own).first().toMap().value("emoji").toString(), QStringLiteral("\u2764\uFE0F"));
        QVERIFY(chips(own).first().toMap().value("mine").toBool());
        state->actions()->react(own, QStringLiteral("\u2764\uFE0F"));
        QTRY_COMPARE(chips(own).size(), 0);

        const QString mine = keyOfStored(kai, QStringLiteral("to recall"));
        QVERIFY(state->actions()->offeredFor(mine).contains(MessageActions::Recall));
        QSignalSpy done(state->actions(), &MessageActions::actionFinished);
        state->actions()->recall(mine);
        QVERIFY(done.wait());
        QVERIFY(done.last().at(1).toBool());
        QTRY_COMPARE(model.data(model.index(model.indexOf(mine)), ChatHistoryModel::KindRole).toInt(),
            int(MessageKind::Recalled));
        QCOMPARE(textOf(model, model.indexOf(mine)), QStringLiteral("you recalled a message"));

        const QString theirs = keyOfStored(kai, QStringLiteral("from Kai"));
        QVERIFY(!state->actions()->offeredFor(theirs).contains(MessageActions::Recall));
        done.clear();
        state->actions()->recall(theirs); // the core refuses: not the sender
        QVERIFY(done.wait());
        QVERIFY(!done.last().at(1).toBool());
        QVERIFY(!ConversationCore::toast().isEmpty());
        QCOMPARE(model.data(model.index(model.indexOf(theirs)), ChatHistoryModel::KindRole).toInt(),
            int(MessageKind::Text));

        const QString edited = keyOfStored(kai, QStringLiteral("to edit"));
        QSignalSpy dialog(state.get()->actions(), &MessageActions::editRequested);
        state->actions()->startEdit(edited);
        QCOMPARE(dialog.count(), 1);
        QCOMPARE(dialog.first().at(1).toString(), QStringLiteral("to edit"));
        done.clear();
        state->actions()->edit(edited, QStringLiteral("  to edit  ")); // unchanged once trimmed: no call
        QVERIFY(!done.wait(300));
        state->actions()->edit(edited, QStringLiteral("edited text"));
        QVERIFY(done.wait());
        QVERIFY(done.last().at(1).toBool());
        QTRY_COMPARE(textOf(model, model.indexOf(edited)), QStringLiteral("edited text"));
        QVERIFY(model.data(model.index(model.indexOf(edited)), ChatHistoryModel::IsEditedRole).toBool());
        QTRY_VERIFY_WITH_TIMEOUT(!peerCopy(kai, QStringLiteral("edited text")).is_null(), 5000);
        done.clear();
        state->actions()->edit(theirs, QStringLiteral("not mine to change"));
        QVERIFY(done.wait());
        QVERIFY(!done.last().at(1).toBool());
        QCOMPARE(textOf(model, model.indexOf(theirs)), QStringLiteral("from Kai"));

        // Past the windows the client refuses before asking the core.
        Clock::setSourceForTests([] { return QDateTime::currentMSecsSinceEpoch() + 6 * 60000; });
        const QList<MessageActions::Action> actions = state->actions()->offeredFor(edited);
        QVERIFY(!actions.contains(MessageActions::Recall));
        QVERIFY(!actions.contains(MessageActions::Edit));
        done.clear();
        state->actions()->recall(edited);
        QCOMPARE(ConversationCore::toast(), QStringLiteral("Can only recall within 2 minutes"));
        state->actions()->startEdit(edited);
        QCOMPARE(ConversationCore::toast(), QStringLiteral("Can only edit within 5 minutes"));
        QCOMPARE(dialog.count(), 1);
        Clock::resetForTests();
    }
};

QUILLMERE_TEST(TestConversationController)
#include "tst_conversation_controller.moc"
