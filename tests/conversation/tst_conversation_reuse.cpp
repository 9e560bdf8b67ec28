// Opening one conversation after another from the conversation list: in the
// desktop layout the page in the right-hand panel shows the new conversation
// in place, and nothing of the old one stays (draft, reply bar, selection,
// rows, popups, answers still on their way); on a narrow window the page
// covers the list. The first read fills the view only, the rest of the first
// page follows the first frame.

#include "PageTestSupport.h"
#include "QuickItems.h"
#include "ScreenFake.h"
#include "common/Global.h"
#include "common/GlobalEvent.h"
#include "conversation/GroupChatPageState.h"
#include "conversation/PrivateChatPageState.h"
#include "models/User.h"
#include "ui/Navigation.h"

#include <QQmlApplicationEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QtTest>

#include "TestRegistry.h"

namespace {

struct Chat
{
    const char *id;
    const char *name;
    bool group;
};

const Chat chats[] = {
    {"peer-000a", "Mika", false},
    {"peer-000b", "Sora", false},
    {"group-000c", "Hikers", true},
    {"group-000d", "Chess club", true},
};

const Chat *chatOf(const std::string &id)
{
    for (const Chat &c : chats) {
        if (id == c.id)
            return &c;
    }
    return nullptr;
}

// Message i of a conversation (0 the newest): its text names the conversation.
Json reuseMessage(const Chat &c, int i)
{
    const qint64 ts = 1700000000000 - qint64(i) * 1000;
    Json m = Json::object();
    m["id"] = i + 1;
    m["chat_id"] = c.id;
    m["chat_type"] = c.group ? "G" : "P";
    m["sender_id"] = i % 2 ? "me-0001" : (c.group ? "member-0001" : c.id);
    m["client_message_id"] = std::string("cm-") + c.id + "-" + std::to_string(100000 + i);
    m["content"] = Json {{"text", std::string("from ") + c.name + " " + std::to_string(i)}}.dump();
    m["content_type"] = "text";
    m["timestamp"] = ts;
    m["server_timestamp"] = ts;
    m["server_message_id"] = "srv-" + std::to_string(i);
    m["reply_to_message_id"] = 0;
    m["metadata"] = "";
    m["status"] = "sent";
    m["asset_file_id"] = "";
    m["asset_status"] = "";
    return m;
}

constexpr int storedPerChat = 200;

// "storage.getMessages": newest first, older than the cursor when one is given.
Json historyPage(const QString &params)
{
    const Json p = Json::parse(params.toStdString(), nullptr, false);
    const Chat *c = p.is_object() ? chatOf(p.value("chat_id", std::string())) : nullptr;
    if (!c)
        return ScreenFake::fail(100, "unknown chat");
    const int limit = p.value("limit", 50);
    int from = 0;
    if (p.contains("less_than_ts"))
        from = int((1700000000000 - p["less_than_ts"].get<qint64>()) / 1000) + 1;
    Json out = Json::array();
    for (int i = from; i < storedPerChat && int(out.size()) < limit; ++i)
        out.push_back(reuseMessage(*c, i));
    return ScreenFake::ok(out);
}


// The texts of the bubbles on screen.
QStringList shownTexts(QQuickItem *root)
{
    QStringList out;
    for (QQuickItem *b : shownAll(root, QStringLiteral("messageBubble"))) {
        if (QQuickItem *label = findVisible(b, QStringLiteral("bubbleTextLabel")))
            out << label->property("text").toString();
    }
    return out;
}

void typeInto(QQuickWindow *window, const QString &text)
{
    for (QChar c : text)
        QTest::keyClick(window, c.toLatin1());
}

} // namespace

class ConversationReuse : public QObject
{
    Q_OBJECT
    ScreenFake fake;
    QQmlApplicationEngine *engine = nullptr;
    QQuickWindow *window = nullptr;
    // Group page information held back (request id, group) until the test lets it through.
    QList<std::pair<QString, QString>> heldEntries;
    bool holdEntries = false;

    // The home screen with its conversation list, at that width.
    bool loadHome(int width)
    {
        engine->loadData(
            pageWindowQml(QStringLiteral("Navigation.pageUrl(\"HomePage\")"), width, 760));
        window = qobject_cast<QQuickWindow *>(engine->rootObjects().last());
        if (!window || !QTest::qWaitForWindowExposed(window))
            return false;
        Navigation::setRootStack(findVisible(window->contentItem(), QStringLiteral("rootStack")));
        return true;
    }

    QQuickItem *row(const char *chatId) const
    {
        for (QQuickItem *r : shownAll(window->contentItem(), QStringLiteral("conversationRow"))) {
            if (r->property("chatId").toString() == QLatin1String(chatId))
                return r;
        }
        return nullptr;
    }

    // A click on the conversation's row; answers the page that shows it with its title.
    QQuickItem *openFromList(const Chat &c)
    {
        QQuickItem *r = nullptr;
        if (!QTest::qWaitFor([&] { return (r = row(c.id)); }))
            return nullptr;
        click(window, r);
        const QString pageName = c.group ? QStringLiteral("groupChatPage") : QStringLiteral("privateChatPage");
        QQuickItem *page = nullptr;
        const bool shown = QTest::qWaitFor([&] {
            page = findVisible(window->contentItem(), pageName);
            if (!page || page->property("chatId").toString() != QLatin1String(c.id))
                return false;
            QQuickItem *title = findVisible(page, QStringLiteral("chatTitle"));
            return title && title->property("text").toString() == QLatin1String(c.name)
                && !Navigation::nearestStack(page)->property("busy").toBool();
        });
        return shown ? page : nullptr;
    }

    template<typename State> static State *stateOf(QQuickItem *page)
    {
        return page ? page->findChild<State *>() : nullptr;
    }

private slots:
    void initTestCase()
    {
        PageTest::prepareQml();
        setHandler(&fake);
        User me;
        me.userId = QStringLiteral("me-0001");
        me.nickname = QStringLiteral("Aiko");
        Global::setCurrentUser(me);
        fake.sync.insert(QStringLiteral("storage.getMessages"), historyPage);
        fake.sync.insert(QStringLiteral("storage.getRelationshipStatus"),
            [](const QString &) { return ScreenFake::ok(1); });
        fake.async.insert(QStringLiteral("storage.http.getUserSimpleInfo"), [](const QString &id) {
            const Chat *c = chatOf(id.toStdString());
            return ScreenFake::ok(Json {{"user_id", id.toStdString()}, {"nickname", c ? c->name : "?"}});
        });
        fake.async.insert(
            QStringLiteral("http.checkUserUpdated"), [](const QString &) { return ScreenFake::ok(); });
        fake.async.insert(QStringLiteral("storage.getGroupPageInfo"), [](const QString &id) {
            const Chat *c = chatOf(id.toStdString());
            return ScreenFake::ok(Json {{"group_info",
                                            {{"local_group_id", id.toStdString()},
                                                {"name", c ? c->name : "?"}, {"avatar", ""},
                                                {"status", "active"}, {"slow_mode_interval", 0}}},
                {"my_member_info", {{"status", "joined"}, {"role", "member"}}},
                {"pending_request_count", 0}});
        });
        fake.async.insert(QStringLiteral("storage.http.getGroupJoinedMemberMap"), [](const QString &) {
            return ScreenFake::ok(Json {{"member-0001", {{"user_id", "member-0001"}, {"nickname", "Ren"}}},
                {"me-0001", {{"user_id", "me-0001"}, {"nickname", "Aiko"}}}});
        });
        fake.async.insert(QStringLiteral("chat.enterGroup"), [](const QString &) { return ScreenFake::ok(); });
        fake.async.insert(QStringLiteral("ws.unsubscribeGroup"), [](const QString &) { return ScreenFake::ok(); });
        fake.sync.insert(QStringLiteral("storage.getConversations"), [](const QString &) {
            Json list = Json::array();
            int n = 0;
            for (const Chat &c : chats) {
                Json row = Json::object();
                row["chat_id"] = c.id;
                row["conversation_type"] = c.group ? "G" : "P";
                row["display_name"] = c.name;
                row["display_avatar"] = "";
                row["last_message"] = std::string("from ") + c.name;
                row["unread_count"] = 0;
                row["is_deleted"] = 0;
                row["update_time"] = 100 - n;
                row["last_message_time"] = 100 - n;
                ++n;
                list.push_back(row);
            }
            return ScreenFake::ok(list);
        });
        // Group entries may be held to switch while one is on its way.
        fake.onAsync = [this](const QString &method, const QString &params) {
            if (holdEntries && method == QLatin1String("storage.getGroupPageInfo")) {
                const QString id = QStringLiteral("held-%1").arg(heldEntries.size());
                heldEntries << std::pair {id, params};
                return id;
            }
            return fake.answerAsync(method, params);
        };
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
        fake.kv.clear();
        holdEntries = false;
        heldEntries.clear();
    }
    void cleanup()
    {
        Navigation::setRootStack(nullptr);
        delete window;
        window = nullptr;
    }

    // Mika with a draft, a reply bar, a selection and an open menu, then Sora
    // from the list: the same page shows Sora and nothing of Mika; back to
    // Mika, her draft is in the field again.
    void switchLeavesNothingOfTheOldConversation()
    {
        QVERIFY(loadHome(1180));
        QQuickItem *page = openFromList(chats[0]);
        QVERIFY(page);
        auto *state = stateOf<PrivateChatPageState>(page);
        QVERIFY(state);
        QTRY_VERIFY(shownTexts(page).contains(QStringLiteral("from Mika 0")));

        QQuickItem *input = findVisible(page, QStringLiteral("composerInput"));
        QVERIFY(input);
        input->forceActiveFocus();
        typeInto(window, QStringLiteral("see you at noon"));
        QTRY_COMPARE(state->composer()->text(), QStringLiteral("see you at noon"));
        state->replyTo(QStringLiteral("peer-000a:cm-peer-000a-100000"));
        QTRY_VERIFY(findVisible(page, QStringLiteral("replyBar")));
        // The menu of a bubble stays open while another conversation opens
        // (as from a notification, through the list's navigation).
        QObject *menu = page->findChild<QObject *>(QStringLiteral("messageActionsMenu"));
        QVERIFY(menu);
        QMetaObject::invokeMethod(menu, "openFor",
            Q_ARG(QVariant, QStringLiteral("peer-000a:cm-peer-000a-100000")),
            Q_ARG(QVariant, QStringLiteral("text")), Q_ARG(QVariant, 40), Q_ARG(QVariant, 40));
        QTRY_VERIFY(menu->property("opened").toBool());
        state->selection()->enter(QStringLiteral("peer-000a:cm-peer-000a-100002"));
        QTRY_VERIFY(findVisible(page, QStringLiteral("selectBox")));

        QQuickItem *panel = Navigation::nearestStack(page);
        QCOMPARE(panel->objectName(), QStringLiteral("rightPanelStack"));
        Navigation::pushPage(row(chats[1].id),
            PageSpec {QStringLiteral("PrivateChatPage"),
                {{QStringLiteral("chatId"), QString::fromLatin1(chats[1].id)},
                    {QStringLiteral("title"), QString::fromLatin1(chats[1].name)}}});
        QQuickItem *again = nullptr;
        QTRY_VERIFY((again = findVisible(window->contentItem(), QStringLiteral("privateChatPage")))
            && again->property("chatId").toString() == QLatin1String(chats[1].id));
        QCOMPARE(again, page);
        QCOMPARE(Navigation::depth(panel), 2);
        QTRY_VERIFY(shownTexts(page).contains(QStringLiteral("from Sora 0")));
        for (const QString &t : shownTexts(page))
            QVERIFY2(!t.contains(QLatin1String("Mika")), qPrintable(t));
        QCOMPARE(input->property("text").toString(), QString());
        QVERIFY(!findVisible(page, QStringLiteral("replyBar")));
        QVERIFY(!findVisible(page, QStringLiteral("selectBox")));
        QVERIFY(!state->selection()->active());
        QTRY_VERIFY(!menu->property("visible").toBool());
        QVERIFY(!state->composer()->hasReply());
        QVERIFY(!state->inHistoricalView());
        // Mika's draft went to the core when she was left.
        QVERIFY(fake.calls.filter(QStringLiteral("storage.updateDraft")).join(' ').contains(
            QStringLiteral("see you at noon")));

        QCOMPARE(openFromList(chats[0]), page);
        QTRY_COMPARE(input->property("text").toString(), QStringLiteral("see you at noon"));
        QTRY_VERIFY(shownTexts(page).contains(QStringLiteral("from Mika 0")));
        QVERIFY(!findVisible(page, QStringLiteral("replyBar")));
    }

    // Pushed messages reach the conversation shown after switches; the one
    // left gets none. A group switched away from is unsubscribed once, and an
    // entry still on its way for it enters nothing.
    void subscriptionFollowsTheConversationShown()
    {
        QVERIFY(loadHome(1180));
        QQuickItem *page = openFromList(chats[2]);
        QVERIFY(page);
        auto *state = stateOf<GroupChatPageState>(page);
        QVERIFY(state);
        QTRY_COMPARE(fake.count(QStringLiteral("async chat.enterGroup group-000c")), 1);
        QTRY_VERIFY(!state->entering());

        // The next group's entry waits on its page information; switch back
        // and forth while it does.
        holdEntries = true;
        QCOMPARE(openFromList(chats[3]), page);
        QTRY_VERIFY(!heldEntries.isEmpty());
        QCOMPARE(fake.count(QStringLiteral("async ws.unsubscribeGroup group-000c")), 1);
        QCOMPARE(openFromList(chats[2]), page);
        QCOMPARE(fake.count(QStringLiteral("async ws.unsubscribeGroup group-000d")), 1);
        holdEntries = false;
        // The old group's page information arrives late: it is not entered.
        for (const auto &[id, params] : std::as_const(heldEntries))
            FakeKvHandler::answerLater(id, QStringLiteral("storage.getGroupPageInfo"),
                fake.async.value(QStringLiteral("storage.getGroupPageInfo"))(params));
        heldEntries.clear();
        QTRY_COMPARE(fake.count(QStringLiteral("async chat.enterGroup group-000c")), 2);
        QTest::qWait(50);
        QCOMPARE(fake.count(QStringLiteral("async chat.enterGroup group-000d")), 0);
        QTRY_COMPARE(state->groupName(), QStringLiteral("Hikers"));

        const auto pushed = [](const Chat &c, int i) {
            Json m = reuseMessage(c, 0);
            m["client_message_id"] = "pushed-" + std::to_string(i);
            m["content"] = Json {{"text", std::string("pushed to ") + c.name}}.dump();
            m["timestamp"] = 1700000000000 + 5000 + i;
            return Message::fromJson(m);
        };
        emitGlobalEvent(GlobalEventType::chatMessageNew,
            QVariant::fromValue(QList<Message> {pushed(chats[2], 1), pushed(chats[3], 2)}));
        QTRY_VERIFY(state->model()->indexOf(QStringLiteral("member-0001:pushed-1")) >= 0
            || state->model()->indexOf(QStringLiteral("me-0001:pushed-1")) >= 0);
        QCOMPARE(state->model()->indexOf(QStringLiteral("member-0001:pushed-2")), -1);
        QCOMPARE(state->model()->indexOf(QStringLiteral("me-0001:pushed-2")), -1);
    }

    // From the list in both layouts the right page shows with its title: in
    // the panel a page of the other kind is made anew, over the list every
    // open makes its page.
    void openingFromTheListShowsTheRightPage_data()
    {
        QTest::addColumn<int>("width");
        QTest::addColumn<QString>("stackName");
        QTest::newRow("desktop: right-hand panel") << 1180 << "rightPanelStack";
        QTest::newRow("narrow: covers the list") << 420 << "rootStack";
    }
    void openingFromTheListShowsTheRightPage()
    {
        QFETCH(int, width);
        QFETCH(QString, stackName);
        QVERIFY(loadHome(width));
        const bool narrow = stackName == QLatin1String("rootStack");
        QPointer<QQuickItem> previous;
        for (const int i : {0, 1, 2, 3, 0}) {
            QQuickItem *page = openFromList(chats[i]);
            QVERIFY2(page, chats[i].name);
            QCOMPARE(Navigation::nearestStack(page)->objectName(), stackName);
            QCOMPARE(Navigation::depth(Navigation::nearestStack(page)), 2);
            QTRY_VERIFY(shownTexts(page).contains(QStringLiteral("from %1 0").arg(QLatin1String(chats[i].name))));
            // Reused in the panel only between two conversations of one kind.
            const bool sameKind = i == 1 || i == 3;
            if (!narrow && previous)
                QCOMPARE(page == previous.data(), sameKind);
            previous = page;
            if (narrow) {
                QQuickItem *back = findVisible(page, QStringLiteral("backButton"));
                QVERIFY(back);
                click(window, back);
                QTRY_VERIFY(!previous);
            }
        }
    }

    // After a switch in the panel the window narrows: the conversation that
    // comes over the list is the one shown last.
    void narrowingAfterASwitchKeepsTheShownConversation()
    {
        QVERIFY(loadHome(1180));
        QQuickItem *page = openFromList(chats[0]);
        QVERIFY(page);
        QCOMPARE(openFromList(chats[1]), page);
        window->setWidth(420);
        QQuickItem *shown = nullptr;
        QTRY_VERIFY((shown = findVisible(window->contentItem(), QStringLiteral("privateChatPage")))
            && Navigation::nearestStack(shown)->objectName() == QLatin1String("rootStack"));
        QCOMPARE(shown->property("chatId").toString(), QLatin1String(chats[1].id));
        QTRY_VERIFY(shownTexts(shown).contains(QStringLiteral("from Sora 0")));
    }

    // The first read asks for the rows that fill the view; once they are on
    // screen the rest of the first page follows and the list fills its cache.
    void firstReadFillsTheViewThenTheFirstPageFollows()
    {
        QVERIFY(loadHome(1180));
        QQuickItem *page = openFromList(chats[0]);
        QVERIFY(page);
        auto *state = stateOf<PrivateChatPageState>(page);
        QTRY_COMPARE(state->model()->count(), int(ConversationController::firstPageSize));
        QVERIFY(!state->firstScreen());
        const QStringList reads = fake.calls.filter(QStringLiteral("storage.getMessages"));
        QVERIFY(!reads.isEmpty());
        const int first = ConversationController::firstScreenRows(page->height());
        QVERIFY(first < ConversationController::firstPageSize);
        QVERIFY2(reads.first().contains(QStringLiteral("\"limit\":%1").arg(first)), qPrintable(reads.first()));
        // The rest, below the oldest row read first.
        QVERIFY(reads.filter(QStringLiteral("\"limit\":%1").arg(ConversationController::firstPageSize - first))
                    .join(' ')
                    .contains(QStringLiteral("less_than_ts")));
        QQuickItem *list = findVisible(page, QStringLiteral("messageList"));
        QVERIFY(list);
        QVERIFY(list->property("cacheBuffer").toInt() > 0);
        // No older page was read beyond the first one, and the newest row is at the bottom.
        QCOMPARE(state->model()->at(0).clientMessageId, QStringLiteral("cm-peer-000a-100000"));
        QTRY_VERIFY(shownTexts(page).contains(QStringLiteral("from Mika 0")));
    }

    void firstScreenRows_data()
    {
        QTest::addColumn<qreal>("height");
        QTest::addColumn<int>("rows");
        QTest::newRow("unknown height: the whole first page") << 0.0 << 50;
        QTest::newRow("small view: at least 8") << 100.0 << 8;
        QTest::newRow("760 px") << 760.0 << 20;
        QTest::newRow("very tall: at most the first page") << 4000.0 << 50;
    }
    void firstScreenRows()
    {
        QFETCH(qreal, height);
        QFETCH(int, rows);
        QCOMPARE(ConversationController::firstScreenRows(height), rows);
    }

    // Bad input: no conversation to switch to changes nothing.
    void switchWithoutAChatIdChangesNothing()
    {
        QVERIFY(loadHome(1180));
        QQuickItem *page = openFromList(chats[0]);
        QVERIFY(page);
        auto *state = stateOf<PrivateChatPageState>(page);
        QTRY_VERIFY(state->model()->count() > 0);
        const int rows = state->model()->count();
        fake.calls.clear();
        QVariant done;
        const QVariantMap noChat {{QStringLiteral("chatId"), QString()}};
        QVERIFY(QMetaObject::invokeMethod(
            page, "reopen", Q_RETURN_ARG(QVariant, done), Q_ARG(QVariant, QVariant(noChat))));
        QCOMPARE(done.toBool(), false);
        QCOMPARE(state->chatId(), QStringLiteral("peer-000a"));
        QCOMPARE(state->model()->count(), rows);
        QVERIFY(fake.calls.filter(QStringLiteral("storage.updateDraft")).isEmpty());
    }
};

QUILLMERE_TEST(ConversationReuse)
#include "tst_conversation_reuse.moc"
