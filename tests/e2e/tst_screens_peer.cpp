// The states of the conversation-list and contacts screens against the local core, loaded as
// the application loads it, with quillmere-peer processes as the other users.

#include "Befriend.h"
#include "ConversationCore.h"
#include "PeerProcess.h"
#include "QuickItems.h"

#include "models/Global.h"
#include "common/GlobalEvent.h"
#include "gen_l10n/L10n.h"
#include "libso/HandlerAsync.h"
#include "libso/KVStore.h"
#include "libso/NativeHandler.h"
#include "libso/UnixSocketListener.h"
#include "models/Message.h"
#include "models/SystemMessagePayload.h"
#include "models/User.h"
#include "contacts/BlockedUsersPageState.h"
#include "contacts/ContactsPageState.h"
#include "chatlist/ConversationListModel.h"
#include "contacts/CreateChatPageState.h"
#include "chatlist/ForwardMessageState.h"
#include "contacts/FriendRequestsPageState.h"
#include "chatlist/MessageListPageState.h"
#include "chatlist/MessageSearchPageState.h"
#include "contacts/SendContactCardPageState.h"
#include "contacts/UserDetailPageState.h"
#include "groups/ChatService.h"
#include "theme/Theme.h"
#include "widgets/ContactSelectorState.h"
#include "ui/Navigation.h"

#include <QQmlApplicationEngine>
#include <QQuickItem>
#include <QQuickStyle>
#include <QQuickWindow>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtTest>

#include <qcoro/qcorotask.h>

#include <memory>
#include "LocalCoreClient.h"
#include "TestRegistry.h"
#include "ui/PageRegistry.h"

namespace {

// Timeout in milliseconds for anything that has to cross to a peer process and back. It is also
// handed to the peers' own "wait" commands, whose run call is given 2000 ms more (12000 ms), so
// the peer reports its timeout before the call itself gives up.
constexpr int kEventWait = 10000;

// Reads the value at key only when it is present and is a JSON string; a missing key, a number or
// a null all give an empty QString. For example, text({"code":0}, "code") is "". This lets callers
// compare fields without type checks.
QString text(const Json &j, const char *key)
{
    const auto it = j.find(key);
    return it != j.end() && it->is_string() ? QString::fromStdString(it->get<std::string>())
                                            : QString();
}

// Depth-first, pre-order search: the item itself is tested before its children, and the first
// visible match wins. An item with the right name that is not visible is skipped, but its subtree
// is still searched.
QQuickItem *findShown(QQuickItem *item, const QString &name)
{
    if (item->objectName() == name && item->isVisible())
        return item;
    for (QQuickItem *child : item->childItems()) {
        if (QQuickItem *found = findShown(child, name))
            return found;
    }
    return nullptr;
}

// Same walk as findShown, but it collects every visible match in pre-order, so an item comes
// before its own descendants and siblings keep their child order.
QList<QQuickItem *> allShown(QQuickItem *item, const QString &name)
{
    QList<QQuickItem *> out;
    if (item->objectName() == name && item->isVisible())
        out << item;
    for (QQuickItem *child : item->childItems())
        out << allShown(child, name);
    return out;
}

// The conversation page of the window's stack, once one is open.
QQuickItem *openChat(QQuickWindow *window)
{
    // A private conversation page is preferred when both kinds are shown; the result is nullptr
    // while neither is visible yet, which the callers' QTRY loops poll on.
    if (QQuickItem *chat = findShown(window->contentItem(), QStringLiteral("privateChatPage")))
        return chat;
    return findShown(window->contentItem(), QStringLiteral("groupChatPage"));
}

} // namespace

// One fixture for all slots. QtTest runs the private slots in declaration order, and later slots
// build on what earlier ones left in the core: Mika befriended by the first test, the marmalade
// message from the search test, and the "Weekend hike" group from the group test. Running a slot
// alone can therefore fail.
class TestScreensPeer : public QObject
{
    Q_OBJECT
    QTemporaryDir root;
    // Owns the loaded core; released only in cleanupTestCase, after the handler has been set to
    // null.
    std::unique_ptr<NativeHandler> core;
    // Filled in by signInLocalCore and passed back to initLib whenever a test reopens the account.
    QString identity;
    // This side's user id, taken from Global after sign-in. The peers use it as the chat id of
    // their private conversation with this side.
    QString me;
    PeerProcess mika; // befriended through the friend-request screen
    PeerProcess ren; // a friend from the start
    // Started lazily by the first row of screensShowTheCoreData; its empty userId is how that slot
    // tells it has not started yet.
    PeerProcess sora; // blocked, for the pictures
    // Parented to the test object but deleted explicitly in cleanup. Each loadData adds a root
    // object, so tests take the last one as the window they just loaded.
    QQmlApplicationEngine *engine = nullptr;

    // Path of a named directory under the temporary root; the "network" directory is passed to
    // every peer so that they share it.
    QString dir(const char *name) const { return root.filePath(QString::fromLatin1(name)); }

    // Sends the method with its params serialized as JSON text, or an empty string when params is
    // null. A code other than 0, or a missing code (read as -1), only logs a warning. The "data"
    // field is returned either way, as a null Json when it is absent.
    Json coreCall(const char *method, const Json &params = nullptr)
    {
        const Json answer = handler().callFunc(QString::fromLatin1(method),
            params.is_null() ? QString() : QString::fromStdString(params.dump()));
        if (answer.value("code", -1) != 0)
            qWarning("%s failed: %s", method, answer.dump().c_str());
        return answer.value("data", Json());
    }

    Json relationshipWith(const PeerProcess &peer)
    {
        // The identifier goes as it stands, not as JSON.
        return handler()
            .callFunc(nameOf(M::Contacts::relationshipStatus), peer.userId())
            .value("data", Json());
    }

    // The messages the peer holds of a chat, newest first.
    Json peerMessages(PeerProcess &peer, const QString &chatId)
    {
        // Asks the peer for one page of at most 50 messages, so older messages of a long chat are
        // not seen by peerHas or peerMessage.
        return peer.call(M::History::page,
            Json {{"chat_id", chatId.toStdString()}, {"limit", 50}});
    }
    // Whether the peer holds a message of that chat whose content contains the piece.
    bool peerHas(PeerProcess &peer, const QString &chatId, const QString &piece)
    {
        // Substring match on each message's content; it returns true at the first match, so
        // duplicates do not matter.
        for (const Json &m : peerMessages(peer, chatId)) {
            if (text(m, "content").contains(piece))
                return true;
        }
        return false;
    }
    Json peerMessage(PeerProcess &peer, const QString &chatId, const QString &contentType)
    {
        // Exact match on content_type. Because the page is newest first, the newest message of
        // that type is returned; a null Json means none, which callers test with is_null.
        for (const Json &m : peerMessages(peer, chatId)) {
            if (text(m, "content_type") == contentType)
                return m;
        }
        return Json();
    }

    // Linear scan for the row of a chat id, or -1 when it is absent. Rows move as messages arrive,
    // so callers look a row up again rather than keeping an index.
    int rowOf(const ConversationListModel &model, const QString &chatId)
    {
        for (int i = 0; i < model.count(); ++i) {
            if (model.rows().at(i).conversation.chatId == chatId)
                return i;
        }
        return -1;
    }

    // This side's group conversation of that name; "" when there is none.
    QString groupNamed(const QString &name)
    {
        // Lists this side's conversations on each call and returns the first group-type ("G")
        // entry whose display name matches exactly.
        for (const Json &c : coreCall(M::Conversations::list.name)) {
            if (text(c, "conversation_type") == QLatin1String("G") && text(c, "display_name") == name)
                return text(c, "chat_id");
        }
        return {};
    }

    // Runs the shared befriend routine, routing its core calls through this side's handler with
    // the params already serialized. On failure the routine's message, written into failure, is
    // reported by QVERIFY2.
    void befriend(PeerProcess &peer)
    {
        std::string failure;
        QVERIFY2(::befriend(peer, me,
                     [this](const char *m, const std::string &p) {
                         return handler().callFunc(QString::fromLatin1(m), QString::fromStdString(p));
                     },
                     kEventWait, &failure),
            failure.c_str());
    }

private slots:
    // Signs in with all three peer names known up front, then starts Mika and Ren on the shared
    // network directory. Only Ren is befriended here; Mika is befriended by the first test through
    // the screens, and Sora only when the picture rows start.
    void initTestCase()
    {
        const QString failed = signInLocalCore(core, root,
            QStringLiteral("Aiko"), {"mika", "ren", "sora"}, &identity);
        QVERIFY2(failed.isEmpty(), qPrintable(failed));
        // Read only after sign-in has succeeded, because the id is set by it.
        me = Global::currentUserId;

        QVERIFY2(mika.start(dir("mika"), dir("network"), QStringLiteral("Mika")),
            qPrintable(mika.error()));
        QVERIFY2(
            ren.start(dir("ren"), dir("network"), QStringLiteral("Ren")), qPrintable(ren.error()));
        befriend(ren);

        // The application's style, as main() sets it.
        QQuickStyle::setStyle(QStringLiteral("Material"));
        // Created after the style is set, since a Qt Quick Controls style must be chosen before
        // any QML that imports the controls is loaded.
        engine = new QQmlApplicationEngine(this);
        // Lets "import Quillmere" in the inline QML documents resolve from the resources; warnings
        // from those files are the ones that screensShowTheCoreData fails on.
        engine->addImportPath(QStringLiteral("qrc:/"));
    }

    // Peers stop first and the engine with any windows still open goes next. The handler is
    // cleared before the core it was using is released.
    void cleanupTestCase()
    {
        mika.stop();
        ren.stop();
        sora.stop();
        delete engine;
        engine = nullptr;
        // The core stays loaded until the process ends; only the bridge is let go.
        setHandler(nullptr);
        core.reset();
    }

    // The request arrives while the screens are open, is named from the sender's profile, and
    // its acceptance reaches the peer and makes a friend of it.
    void friendRequestFromThePeerAppearsAndIsAccepted()
    {
        // The page loads on construction; the spy is created before that load finishes, so the
        // initial answer is counted among the friendsAnswered signals checked at the end.
        ContactsPageState contacts;
        QSignalSpy friendsAnswered(&contacts, &ContactsPageState::friendsAnswered);
        QTRY_VERIFY(!contacts.loading());
        QVERIFY(!contacts.unreadRequests());
        // Only Ren, befriended in initTestCase; Mika is not a friend yet.
        QCOMPARE(contacts.model()->count(), 1); // Ren

        // The contacts screen marks the new request while it is shown.
        QVERIFY(mika.run(QStringLiteral("add %1 Hello from Mika").arg(me)).value("code", -1) == 0);
        QTRY_VERIFY_WITH_TIMEOUT(contacts.unreadRequests(), kEventWait);

        // Opened, the requests screen lists it (beside Ren's accepted one) under Mika's name.
        FriendRequestsPageState requests;
        FriendRequestListModel *model = requests.model();
        // A row counts only once its chat id is Mika's id and Mika's profile is among the loaded
        // senders, so the name check below does not race the profile lookup. The result is -1
        // until then.
        auto mikaRow = [&] {
            for (int i = 0; i < model->count(); ++i) {
                if (model->requests().at(i).chatId == mika.userId()
                    && model->senders().contains(mika.userId()))
                    return i;
            }
            return -1;
        };
        QTRY_VERIFY_WITH_TIMEOUT(mikaRow() >= 0, kEventWait);
        // Two rows: Ren's request, accepted during initTestCase, plus Mika's new one.
        QCOMPARE(model->count(), 2);
        QModelIndex row = model->index(mikaRow());
        QCOMPARE(model->data(row, FriendRequestListModel::ActionsRole).toString(),
            QStringLiteral("incomingPending"));
        QCOMPARE(model->data(row, FriendRequestListModel::MessageRole).toString(),
            QStringLiteral("Hello from Mika"));
        QCOMPARE(model->data(row, FriendRequestListModel::DisplayNameRole).toString(),
            QStringLiteral("Mika"));
        QVERIFY(!model->data(row, FriendRequestListModel::OutgoingRole).toBool());

        // A request sent again while the screen is open replaces the shown one in place.
        QVERIFY(mika.run(QStringLiteral("add %1 It is Mika from the climbing club").arg(me))
                    .value("code", -1)
            == 0);
        // The index is recomputed on each poll because the replaced request may land in a
        // different row.
        QTRY_COMPARE_WITH_TIMEOUT(
            model->data(model->index(mikaRow()), FriendRequestListModel::MessageRole).toString(),
            QStringLiteral("It is Mika from the climbing club"), kEventWait);
        QCOMPARE(model->count(), 2);

        // The peer's queued events are drained before accepting, so the acceptance event awaited
        // below is one that follows this accept.
        QVERIFY(mika.run(QStringLiteral("drain")).value("drained", false));
        // Connected before accept() so that a quick answer is not missed.
        QSignalSpy answered(&requests, &FriendRequestsPageState::actionAnswered);
        requests.accept(mika.userId());
        QVERIFY(answered.wait(kEventWait));
        // The peer waits up to kEventWait for the event and answers with a "timeout" key when none
        // came; the run call itself allows 2000 ms more.
        const Json seen = mika.run(
            QStringLiteral("wait friendRequestAccept %1").arg(kEventWait), kEventWait + 2000);
        QVERIFY2(!seen.contains("timeout"), seen.dump().c_str());
        // What Mika's screens show as it is: a sentence naming the accepter.
        QCOMPARE(text(seen, "payload"), QStringLiteral("Aiko accepted your friend request"));

        // Reloaded: the request is no longer pending, and Mika is among the friends.
        QTRY_COMPARE_WITH_TIMEOUT(mikaRow() >= 0
                ? model->data(model->index(mikaRow()), FriendRequestListModel::StatusRole)
                      .toString()
                : QString(),
            QStringLiteral("accepted"), kEventWait);
        // No actions remain once the request is accepted.
        QCOMPARE(
            model->data(model->index(mikaRow()), FriendRequestListModel::ActionsRole).toString(),
            QString());
        // Mika joins Ren, so the contacts reload to two friends.
        QTRY_COMPARE_WITH_TIMEOUT(contacts.model()->count(), 2, kEventWait);
        QStringList names;
        for (const UserSimpleInfo &u : contacts.model()->users())
            names << u.nickname;
        // Sorted because the model's order is not what is being checked.
        names.sort();
        QCOMPARE(names, QStringList({QStringLiteral("Mika"), QStringLiteral("Ren")}));
        // At least the initial load and the reload after the acceptance.
        QVERIFY(friendsAnswered.count() >= 2);
        // The unread-requests mark clears once the request is no longer pending.
        QTRY_VERIFY_WITH_TIMEOUT(!contacts.unreadRequests(), kEventWait);
    }

    // New messages reorder the list in place: the conversation goes to the top with its count.
    void peerMessageMovesItsConversationToTheTop()
    {
        MessageListPageState list;
        // A zero delay makes the list reload as soon as a change is reported, so the polls below
        // do not wait on a timer.
        list.setReloadDelay(0);
        ConversationListModel &model = *list.model();
        QTRY_VERIFY(!list.loading());
        // Both friendships left a conversation; make Ren's the newest.
        QVERIFY(ren.run(QStringLiteral("send %1 are you coming tonight?").arg(me)).value("code", -1)
            == 0);
        // Waits for both conditions: Ren's conversation in row 0 and the new text as its preview.
        QTRY_VERIFY_WITH_TIMEOUT(rowOf(model, ren.userId()) == 0
                && model.rows().at(0).conversation.lastMessageOrEmpty()
                    == QLatin1String("are you coming tonight?"),
            kEventWait);
        // Mika's conversation exists from the first test's friendship and now sits below Ren's.
        const int mikaRowBefore = rowOf(model, mika.userId());
        QVERIFY(mikaRowBefore > 0);
        // The unread count is taken as a baseline because earlier tests may have left unread
        // messages; the checks below are relative to it.
        const qint64 mikaUnreadBefore = model.rows().at(mikaRowBefore).conversation.unreadCount;

        // Both spies are made only after the list has settled, so they count only what Mika's two
        // messages cause. Zero resets shows the row was moved in place.
        QSignalSpy moved(&model, &QAbstractItemModel::rowsMoved);
        QSignalSpy reset(&model, &QAbstractItemModel::modelReset);
        // Two messages raise the unread count by 2; for example, a baseline of 3 must read 5 in
        // the row and "5" in the badge text, with "second" as the preview.
        for (const char *t : {"first", "second"})
            QVERIFY(
                mika.run(QStringLiteral("send %1 %2").arg(me, QLatin1String(t))).value("code", -1)
                == 0);
        QTRY_VERIFY_WITH_TIMEOUT(rowOf(model, mika.userId()) == 0
                && model.rows().at(0).conversation.unreadCount == mikaUnreadBefore + 2,
            kEventWait);
        const QModelIndex top = model.index(0);
        QCOMPARE(model.data(top, ConversationListModel::LastMessageRole).toString(),
            QStringLiteral("second"));
        QCOMPARE(
            model.data(top, ConversationListModel::NameRole).toString(), QStringLiteral("Mika"));
        QCOMPARE(model.data(top, ConversationListModel::BadgeKindRole).toInt(), 2);
        QCOMPARE(model.data(top, ConversationListModel::BadgeTextRole).toString(),
            QString::number(mikaUnreadBefore + 2));
        // Ren's conversation is pushed down exactly one row, below Mika's.
        QCOMPARE(rowOf(model, ren.userId()), 1);
        QVERIFY(moved.count() >= 1);
        QCOMPARE(reset.count(), 0);
    }

    // Pins and mutes are kept by the core's store: after the account is opened again a fresh
    // list shows them, the pinned conversation first although it is not the newest.
    void pinsAndMutesSurviveReopeningTheAccount()
    {
        {
            MessageListPageState list;
            QTRY_VERIFY(!list.loading());
            // Mika is newest after the previous test's messages.
            QCOMPARE(rowOf(*list.model(), mika.userId()), 0);
            // One spy serves both writes; each wait() returns on the next emission after the call.
            QSignalSpy written(&list, &MessageListPageState::flagWriteFinished);
            list.togglePin(ren.userId(), true);
            QVERIFY(written.wait(kEventWait));
            list.toggleMute(mika.userId());
            QVERIFY(written.wait(kEventWait));
            // Pinned, Ren's conversation goes to the top even though Mika's is newer.
            QCOMPARE(rowOf(*list.model(), ren.userId()), 0);
        }
        // Reopens the account with the stored identity; the lists made after this read what the
        // core kept.
        QVERIFY(handler().initLib(identity));

        MessageListPageState list;
        QTRY_VERIFY(!list.loading());
        const ConversationListModel &model = *list.model();
        QCOMPARE(rowOf(model, ren.userId()), 0);
        QVERIFY(list.isPinned(ren.userId()));
        QVERIFY(!list.isMuted(ren.userId()));
        QVERIFY(list.isMuted(mika.userId()));
        QVERIFY(!list.isPinned(mika.userId()));
        QVERIFY(model.data(model.index(0), ConversationListModel::PinnedRole).toBool());
        const QModelIndex mikaRow = model.index(rowOf(model, mika.userId()));
        QVERIFY(model.data(mikaRow, ConversationListModel::MutedRole).toBool());

        // Undone the same way, and the order follows the times again.
        QSignalSpy written(&list, &MessageListPageState::flagWriteFinished);
        list.togglePin(ren.userId(), false);
        QVERIFY(written.wait(kEventWait));
        list.toggleMute(mika.userId());
        QVERIFY(written.wait(kEventWait));
        // Unpinned, the order is by time again, and Mika's message is the newest.
        QCOMPARE(rowOf(model, mika.userId()), 0);
        // Reopened once more so the cleared flags are checked as stored, not only as held by this
        // list.
        QVERIFY(handler().initLib(identity));
        MessageListPageState again;
        QTRY_VERIFY(!again.loading());
        QVERIFY(!again.isPinned(ren.userId()));
        QVERIFY(!again.isMuted(mika.userId()));
    }

    // A found message opens its conversation at that message.
    void searchOpensAtTheFoundMessage()
    {
        const Json sent = mika.run(QStringLiteral("send %1 bring the marmalade jar").arg(me));
        QVERIFY2(sent.value("code", -1) == 0, sent.dump().c_str());
        // The client message id from the send result is what the opened conversation must target.
        const QString clientMessageId = text(sent["data"], "client_message_id");
        QVERIFY(!clientMessageId.isEmpty());

        QQuickWindow *window = ConversationCore::openHostWindow(*engine);
        QVERIFY(window);
        MessageSearchPageState search;
        // The page is set so that opening a result navigates inside this host window.
        search.setPage(ConversationCore::hostPageOf(window));
        MessageSearchResultModel &results = *search.results();
        // The message reaches this side's store asynchronously: search until it is found.
        auto found = [&] {
            search.search(QStringLiteral("MARMALADE"));
            return results.count() == 1;
        };
        QTRY_VERIFY_WITH_TIMEOUT(found(), kEventWait);
        QCOMPARE(results.data(results.index(0), MessageSearchResultModel::ShownNameRole).toString(),
            QStringLiteral("Mika"));
        QCOMPARE(results.data(results.index(0), MessageSearchResultModel::TextRole).toString(),
            QStringLiteral("bring the marmalade jar"));

        search.openResult(0);
        QQuickItem *chat = nullptr;
        // The double parentheses make the assignment the tested condition and keep the found page
        // for the checks below.
        QTRY_VERIFY((chat = openChat(window)));
        QCOMPARE(chat->property("chatId").toString(), mika.userId());
        QCOMPARE(chat->property("title").toString(), QStringLiteral("Mika"));
        // The sender id and client message id tell the conversation which message to open at.
        QCOMPARE(chat->property("targetSenderId").toString(), mika.userId());
        QCOMPARE(chat->property("targetClientMessageId").toString(), clientMessageId);
        delete window;
    }

    // The conversation through its view: the peer's text arrives in the open screen, and a
    // reply typed into the composer and sent with Return reaches the peer with its quote.
    void conversationScreenSendsAndReceives()
    {
        // A minimal window with the private conversation with Mika as the stack's first page; the
        // peer's id is filled in with arg().
        const QString qml = QStringLiteral(R"(
            import QtQuick
            import QtQuick.Controls
            import Quillmere
            ApplicationWindow {
                visible: true; width: 480; height: 760
                StackView {
                    objectName: "rootStack"; anchors.fill: parent
                    initialItem: PrivateChatPage { chatId: "%1"; title: "Mika" }
                }
            })").arg(mika.userId());
        // loadData appends a new root object, so last() is this window even though earlier windows
        // were loaded on the same engine.
        engine->loadData(qml.toUtf8());
        auto *window = qobject_cast<QQuickWindow *>(engine->rootObjects().last());
        QVERIFY(window && QTest::qWaitForWindowExposed(window));
        QQuickItem *content = window->contentItem();
        // Finds the visible bubble label whose text contains the piece, or nullptr; it is re-run
        // by each poll as the list fills.
        auto bubbleWith = [content](const QString &piece) -> QQuickItem * {
            for (QQuickItem *label : allShown(content, QStringLiteral("bubbleTextLabel"))) {
                if (label->property("text").toString().contains(piece))
                    return label;
            }
            return nullptr;
        };
        // The composer showing means the page has finished building.
        QTRY_VERIFY_WITH_TIMEOUT(findShown(content, QStringLiteral("composerInput")), kEventWait);

        const Json sent = mika.run(QStringLiteral("send %1 the ferry leaves at noon").arg(me));
        QVERIFY2(sent.value("code", -1) == 0, sent.dump().c_str());
        QQuickItem *arrived = nullptr;
        QTRY_VERIFY_WITH_TIMEOUT((arrived = bubbleWith(QStringLiteral("the ferry leaves at noon"))),
            kEventWait);

        // Reply from the bubble's menu, then type and press Return.
        QQuickItem *bubble = arrived;
        // Climbs from the text label to its enclosing bubble, which holds the pointer item to
        // click.
        while (bubble && bubble->objectName() != QLatin1String("messageBubble"))
            bubble = bubble->parentItem();
        QVERIFY(bubble);
        QQuickItem *pointer = findShown(bubble, QStringLiteral("bubblePointer"));
        QVERIFY(pointer);
        // The list may still be moving to the new message: click once the bubble stands still.
        qreal lastY = -1;
        // The lambda compares the pointer's scene y with the value seen on the previous poll, so
        // it is true only after two polls see the same position. The first poll compares against
        // -1.
        QTRY_VERIFY([&] {
            const qreal y = pointer->mapToScene(QPointF()).y();
            const bool still = y == lastY;
            lastY = y;
            return still;
        }());
        // The click goes to the centre of the pointer item, in window coordinates.
        const QPoint at = pointer->mapToScene(QPointF(pointer->width() / 2, pointer->height() / 2)).toPoint();
        QTest::mouseClick(window, Qt::RightButton, Qt::NoModifier, at);
        QQuickItem *reply = nullptr; // in the overlay, under the window's root item
        QTRY_VERIFY((reply = findShown(content, QStringLiteral("menuEntry_reply"))));
        // Clicked once the menu has finished opening, not while it still grows.
        QObject *menu = window->findChild<QObject *>(QStringLiteral("messageActionsMenu"));
        QVERIFY(menu);
        QTRY_VERIFY(menu->property("opened").toBool());
        click(window, reply);
        QTRY_VERIFY(findShown(content, QStringLiteral("replyBar")));
        QQuickItem *replying = findShown(content, QStringLiteral("replyBarText"));
        QVERIFY(replying);
        QCOMPARE(replying->property("text").toString(), QStringLiteral("the ferry leaves at noon"));
        QQuickItem *input = findShown(content, QStringLiteral("composerInput"));
        QVERIFY(input);
        input->forceActiveFocus();
        // Each character is sent as a Latin-1 key, which suffices for this plain ASCII text.
        for (QChar c : QStringLiteral("see you there"))
            QTest::keyClick(window, c.toLatin1());
        QTest::keyClick(window, Qt::Key_Return);
        // The sent reply is confirmed on the peer's side first; the cleared composer and the local
        // bubble are checked after.
        QTRY_VERIFY_WITH_TIMEOUT(peerHas(mika, me, QStringLiteral("see you there")), kEventWait);
        QTRY_VERIFY(input->property("text").toString().isEmpty());
        QTRY_VERIFY(bubbleWith(QStringLiteral("see you there")));
        Json copy;
        // The loop keeps overwriting copy, so with the newest-first page it ends on the oldest
        // matching message.
        for (const Json &m : peerMessages(mika, me)) {
            if (text(m, "content").contains(QLatin1String("see you there")))
                copy = m;
        }
        // Parsed without exceptions: malformed metadata gives a discarded value, and the field
        // reads then fall back to "" and fail the comparisons.
        const Json meta = Json::parse(text(copy, "metadata").toStdString(), nullptr, false);
        QCOMPARE(QString::fromStdString(meta["reply_metadata"].value("reply_to_content_snippet", "")),
            QStringLiteral("the ferry leaves at noon"));
        QCOMPARE(QString::fromStdString(meta["reply_metadata"].value("reply_to_sender_id", "")),
            mika.userId());
        delete window;
    }

    // Blocked from the user's details, the peer's messages stop; the blocked list shows it and
    // unblocks it, after which its messages arrive again.
    void blockingStopsThePeersMessages()
    {
        // The id and name are set before start(), which loads the profile and signals
        // loadFinished.
        UserDetailPageState detail;
        detail.setUserId(mika.userId());
        detail.setName(QStringLiteral("Mika"));
        QSignalSpy loaded(&detail, &UserDetailPageState::loadFinished);
        detail.start();
        QVERIFY(loaded.wait(kEventWait));
        QVERIFY(detail.hasProfile());
        QCOMPARE(detail.nickname(), QStringLiteral("Mika"));
        QCOMPARE(detail.relationshipStatus(), 1);
        QVERIFY(detail.canBlock());

        // actionFinished reports the end of the relationship change; the status is read only after
        // it.
        QSignalSpy changed(&detail, &UserDetailPageState::actionFinished);
        detail.changeRelationship(2);
        QVERIFY(changed.wait(kEventWait));
        QCOMPARE(detail.relationshipStatus(), 2);
        QVERIFY(detail.canUnblock());
        // The core's own answer agrees with the page after the change.
        QCOMPARE(relationshipWith(mika), Json(2));

        MessageListPageState list;
        list.setReloadDelay(0);
        QTRY_VERIFY(!list.loading());
        const int row = rowOf(*list.model(), mika.userId());
        QVERIFY(row >= 0);
        // Baseline to show the message sent while blocked is not counted.
        const qint64 unread = list.model()->rows().at(row).conversation.unreadCount;
        // Refused at once once the peer knows the friendship ended; either way it never arrives.
        mika.run(QStringLiteral("send %1 while-blocked-note").arg(me));
        // The mailbox is read in the order it was written: once Ren's later message is here,
        // Mika's has been handled.
        QVERIFY(ren.run(QStringLiteral("send %1 ping-after-block").arg(me)).value("code", -1) == 0);
        // Ren's message arriving marks the point after which Mika's earlier one must have been
        // handled.
        QTRY_VERIFY_WITH_TIMEOUT(rowOf(*list.model(), ren.userId()) >= 0
                && list.model()
                        ->rows()
                        .at(rowOf(*list.model(), ren.userId()))
                        .conversation.lastMessageOrEmpty()
                    == QLatin1String("ping-after-block"),
            kEventWait);
        // Mika's unread count is unchanged, so the blocked message was not counted.
        QCOMPARE(
            list.model()->rows().at(rowOf(*list.model(), mika.userId())).conversation.unreadCount,
            unread);
        // Nothing from the blocked message is searchable either.
        QCOMPARE(
            coreCall(M::Conversations::search.name, Json {{"keyword", "while-blocked"}, {"limit", 10}})
                .size(),
            std::size_t(0));

        BlockedUsersPageState blocked;
        // Made before the page's load completes; the answers it caught so far are cleared before
        // the unblock.
        QSignalSpy blockedAnswered(&blocked, &BlockedUsersPageState::answered);
        // Only Mika is blocked at this point; Sora is blocked later, in the picture rows.
        QTRY_COMPARE_WITH_TIMEOUT(blocked.model()->count(), 1, kEventWait);
        QCOMPARE(blocked.model()->users().at(0).userId, mika.userId());
        QCOMPARE(blocked.model()->users().at(0).nickname, QStringLiteral("Mika"));
        blockedAnswered.clear();
        blocked.unblockOne(mika.userId());
        QVERIFY(blockedAnswered.wait(kEventWait));
        QCOMPARE(blocked.model()->count(), 0);
        // After unblocking, the core reports the same value as for someone who is not a friend, as
        // the next comment says.
        QCOMPARE(relationshipWith(mika), Json(0));

        // Unblocking leaves no friendship: messages flow again once the two are friends.
        QVERIFY(mika.run(QStringLiteral("add %1 again").arg(me)).value("code", -1) == 0);
        // The request is found by searching the serialized list for its message text "again".
        QTRY_VERIFY_WITH_TIMEOUT(
            coreCall(M::Contacts::friendRequests.name).dump().find("again") != std::string::npos,
            kEventWait);
        // Like relationshipStatus, acceptFriend takes the bare user id rather than JSON.
        QCOMPARE(handler()
                     .callFunc(nameOf(M::Contacts::acceptFriend), mika.userId())
                     .value("code", -1),
            0);
        const Json friendsAgain = mika.run(
            QStringLiteral("wait friendRequestAccept %1").arg(kEventWait), kEventWait + 2000);
        QVERIFY2(!friendsAgain.contains("timeout"), friendsAgain.dump().c_str());

        // A later message arrives; the one sent while blocked never does.
        mika.run(QStringLiteral("send %1 after-unblock-note").arg(me));
        QTRY_VERIFY_WITH_TIMEOUT(rowOf(*list.model(), mika.userId()) >= 0
                && list.model()
                        ->rows()
                        .at(rowOf(*list.model(), mika.userId()))
                        .conversation.lastMessageOrEmpty()
                    == QLatin1String("after-unblock-note"),
            kEventWait);
        const Json found = coreCall(
            M::Conversations::search.name, Json {{"keyword", "while-blocked"}, {"limit", 10}});
        QCOMPARE(found.size(), std::size_t(0));
        const ConversationListModel::Row &r
            = list.model()->rows().at(rowOf(*list.model(), mika.userId()));
        // Only the message sent after unblocking is counted: the baseline plus one.
        QCOMPARE(r.conversation.unreadCount, unread + 1);

    }

    // A group made on the create screen from the selector reaches the member; a group the peer
    // makes reaches the list and the selector here.
    void groupCreatedWithThePeerAppearsOnBothSides()
    {
        // A host window provides the stack into which the create screen puts the new conversation.
        QQuickWindow *window = ConversationCore::openHostWindow(*engine);
        QVERIFY(window);
        ContactSelectorState selector;
        // Friends only: exactly Mika and Ren.
        selector.setIncludeGroups(false);
        selector.start();
        QTRY_VERIFY(!selector.loading());
        QCOMPARE(selector.friends()->count(), 2);
        CreateChatPageState create;
        // Passes the selector's user selection to the create state, as the screens would; the
        // second list, of groups, is ignored here.
        connect(&selector, &ContactSelectorState::selectionReported, &create,
            [&create](
                const QStringList &users, const QStringList &) { create.setSelection(users); });
        // The selection is reported before toggleUser returns, since it is compared immediately
        // without waiting.
        selector.toggleUser(mika.userId());
        QCOMPARE(create.selectedUserIds(), QStringList {mika.userId()});

        // Mika's queued events are drained before the group is made.
        QVERIFY(mika.run(QStringLiteral("drain")).value("drained", false));
        // The create screen is the page of the stack, so that it can be replaced.
        QQuickItem *stack = findShown(window->contentItem(), QStringLiteral("rootStack"));
        create.setPage(ConversationCore::hostPageOf(window));
        QSignalSpy finished(&create, &CreateChatPageState::finished);
        // Both strings carry surrounding spaces; the title compared below has none, so the name is
        // trimmed on the way.
        create.createChat(QStringLiteral("  Weekend hike  "), QStringLiteral(" Saturday 8:00 "));
        QVERIFY(finished.wait(kEventWait));
        // The first argument of finished reports success.
        QCOMPARE(finished.at(0).at(0).toBool(), true);
        QQuickItem *chat = nullptr;
        QTRY_VERIFY((chat = openChat(window)));
        QCOMPARE(Navigation::depth(stack), 1); // replaced, not pushed
        QCOMPARE(chat->property("title").toString(), QStringLiteral("Weekend hike"));
        const QString groupId = chat->property("chatId").toString();
        QVERIFY(!groupId.isEmpty());
        delete window;

        // The member's side: a group conversation of that name.
        auto peerGroupNamed = [this](PeerProcess &peer, const QString &name) {
            for (const Json &c : peer.call(M::Conversations::list)) {
                if (text(c, "conversation_type") == QLatin1String("G")
                    && text(c, "display_name") == name)
                    return text(c, "chat_id");
            }
            return QString();
        };
        QTRY_VERIFY_WITH_TIMEOUT(
            !peerGroupNamed(mika, QStringLiteral("Weekend hike")).isEmpty(), kEventWait);

        // Inviting through the chat service: a friend may be invited, a made-up user not.
        QVERIFY(QCoro::waitFor(ChatService::inviteMember(groupId, ren.userId())));
        QTRY_VERIFY_WITH_TIMEOUT(
            !peerGroupNamed(ren, QStringLiteral("Weekend hike")).isEmpty(), kEventWait);
        // Both a made-up user and a made-up group give false.
        QVERIFY(!QCoro::waitFor(ChatService::inviteMember(groupId, QStringLiteral("nobody"))));
        QVERIFY(
            !QCoro::waitFor(ChatService::inviteMember(QStringLiteral("no-group"), ren.userId())));

        // The peer's own group shows up here, in the list and in the selector with groups.
        MessageListPageState list;
        list.setReloadDelay(0);
        QTRY_VERIFY(!list.loading());
        // The peer makes a group named "Book-club" with this side as a member.
        const Json made = mika.run(QStringLiteral("create-group Book-club %1").arg(me));
        QVERIFY2(made.value("code", -1) == 0, made.dump().c_str());
        // Polls the rows for a group named "Book-club"; the immediately invoked lambda keeps the
        // loop inside the QTRY condition.
        QTRY_VERIFY_WITH_TIMEOUT(
            [&] {
                for (const auto &r : list.model()->rows()) {
                    if (r.conversation.isGroup()
                        && r.conversation.displayName == QLatin1String("Book-club"))
                        return true;
                }
                return false;
            }(),
            kEventWait);
        ContactSelectorState withGroups;
        withGroups.setIncludeGroups(true);
        withGroups.start();
        QTRY_VERIFY(!withGroups.loading());
        QStringList groupNames;
        // Sorted, the groups are exactly the two made in this test.
        for (const auto &g : withGroups.groups()->rows())
            groupNames << g.name;
        groupNames.sort();
        QCOMPARE(
            groupNames, QStringList({QStringLiteral("Book-club"), QStringLiteral("Weekend hike")}));
    }

    // Forwarded messages and contact cards, from both card modes, arrive at the peers.
    void forwardsAndContactCardsArriveAtThePeer()
    {
        // A message Mika sent, forwarded to Ren and into the group.
        Json mine = coreCall(
            M::History::page.name, Json {{"chat_id", mika.userId().toStdString()}, {"limit", 50}});
        Message original;
        // The last match in the page is kept; there is one such message unless other tests add
        // more.
        for (const Json &m : mine) {
            if (text(m, "content").contains(QLatin1String("marmalade")))
                original = Message::fromJson(m);
        }
        QVERIFY(!original.clientMessageId.isEmpty());
        QString groupId;
        // The group made in the previous test, found by display name on this side.
        for (const Json &c : coreCall(M::Conversations::list.name)) {
            if (text(c, "display_name") == QLatin1String("Weekend hike"))
                groupId = text(c, "chat_id");
        }
        QVERIFY(!groupId.isEmpty());

        ForwardMessageState forward;
        forward.setMessages({original});
        // One user and one group, so two targets.
        forward.setSelection({ren.userId()}, {groupId});
        QCOMPARE(forward.targetCount(), 2);
        QSignalSpy forwarded(&forward, &ForwardMessageState::finished);
        forward.doForward();
        QVERIFY(forwarded.wait(kEventWait));
        QVERIFY(forwarded.at(0).at(0).toBool());
        QTRY_VERIFY_WITH_TIMEOUT(peerHas(ren, me, QStringLiteral("marmalade")), kEventWait);
        QString renGroupId;
        // The group's chat id is looked up on Ren's side rather than reusing this side's groupId.
        for (const Json &c : ren.call(M::Conversations::list)) {
            if (text(c, "display_name") == QLatin1String("Weekend hike"))
                renGroupId = text(c, "chat_id");
        }
        QVERIFY(!renGroupId.isEmpty());
        QTRY_VERIFY_WITH_TIMEOUT(peerHas(ren, renGroupId, QStringLiteral("marmalade")), kEventWait);

        // Contact mode: Ren's card goes to Mika.
        SendContactCardPageState card;
        // Set through setProperty, the same way QML sets these values.
        card.setProperty("contactUserId", ren.userId());
        card.setProperty("contactNickname", QStringLiteral("Ren"));
        card.setProperty("contactAvatarUrl", QString());
        // With a contact user set, the page is in contact mode.
        QVERIFY(card.contactMode());
        card.setSelection({mika.userId()});
        QSignalSpy sent(&card, &SendContactCardPageState::finished);
        card.doSend();
        QVERIFY(sent.wait(kEventWait));
        QVERIFY(sent.at(0).at(0).toBool());
        Json arrived;
        // Polled until a message of type "contact" appears on Mika's side; it is kept for the
        // checks below.
        QTRY_VERIFY_WITH_TIMEOUT(
            !(arrived = peerMessage(mika, me, QStringLiteral("contact"))).is_null(), kEventWait);
        // The card content is JSON text; a parse failure gives a non-object, which fails the next
        // check.
        Json body = Json::parse(text(arrived, "content").toStdString(), nullptr, false);
        QVERIFY2(body.is_object(), arrived.dump().c_str());
        QCOMPARE(text(body["contact"], "user_id"), ren.userId());
        QCOMPARE(text(body["contact"], "nickname"), QStringLiteral("Ren"));
        // The avatar key is present even though an empty URL was given.
        QVERIFY(body["contact"].contains("avatar_url"));

        // Chat mode: Mika's card into the conversation with Ren, with Mika's stored profile.
        SendContactCardPageState intoChat;
        // With a chat id and conversation type instead of a contact, the page is not in contact
        // mode, and the card is of the user selected.
        intoChat.setProperty("chatId", ren.userId());
        intoChat.setProperty("convType", QStringLiteral("P"));
        QVERIFY(!intoChat.contactMode());
        intoChat.setSelection({mika.userId()});
        QSignalSpy sentIntoChat(&intoChat, &SendContactCardPageState::finished);
        intoChat.doSend();
        QVERIFY(sentIntoChat.wait(kEventWait));
        QVERIFY(sentIntoChat.at(0).at(0).toBool());
        QTRY_VERIFY_WITH_TIMEOUT(
            !(arrived = peerMessage(ren, me, QStringLiteral("contact"))).is_null(), kEventWait);
        body = Json::parse(text(arrived, "content").toStdString(), nullptr, false);
        QVERIFY2(body.is_object(), arrived.dump().c_str());
        QCOMPARE(text(body["contact"], "user_id"), mika.userId());
        QCOMPARE(text(body["contact"], "nickname"), QStringLiteral("Mika"));
        // The card's text field carries a readable line naming the contact.
        QCOMPARE(text(body, "text"), QStringLiteral("Contact Card: Mika"));
    }

    // A burn-after-reading message shows in the conversation list of both sides as its
    // placeholder while it waits to be read, never by what it says, and search finds nothing of
    // it. The list screen below then shows it too.
    void burnMessageShowsItsPlaceholderInBothLists()
    {
        // A unique word, so finding it anywhere in a listing or search result shows the content
        // leaked.
        const std::string secret = "zebra-crossing";
        // Set on Ren's side for the conversation with this side before sending, and set back to 0
        // right after, so only this one message carries the setting.
        const Json ttl {{"key", "chatBurnTtl:" + me.toStdString()}, {"value", 30}};
        QVERIFY(!ren.call(M::Kv::set, ttl).contains("error"));
        const Json sent = ren.run(QStringLiteral("send %1 meet at the %2 at six")
                                      .arg(me, QString::fromStdString(secret)));
        QVERIFY2(sent.value("code", -1) == 0, sent.dump().c_str());
        QVERIFY(!ren.call(M::Kv::set, Json {{"key", ttl["key"]}, {"value", 0}})
                     .contains("error"));

        // Ren's own list.
        const Json renList = ren.call(M::Conversations::list);
        QVERIFY2(renList.is_array(), renList.dump().c_str());
        // The word must not appear anywhere in Ren's serialized list.
        QVERIFY(renList.dump().find(secret) == std::string::npos);
        bool renShows = false;
        // Ren's entry for the conversation with this side shows the placeholder instead of the
        // text.
        for (const Json &c : renList)
            renShows = renShows
                || (text(c, "chat_id") == me
                    && text(c, "last_message") == QLatin1String("[Burn After Read]"));
        QVERIFY2(renShows, renList.dump().c_str());

        // This side's list, as the user sees it.
        const QString qml = QStringLiteral(R"(
            import QtQuick
            import QtQuick.Controls
            import Quillmere
            ApplicationWindow {
                visible: true; width: 420; height: 760
                StackView { objectName: "rootStack"; anchors.fill: parent; initialItem: MessageListPage {} }
            })");
        engine->loadData(qml.toUtf8());
        std::unique_ptr<QQuickWindow> window(
            qobject_cast<QQuickWindow *>(engine->rootObjects().last()));
        QVERIFY(window && QTest::qWaitForWindowExposed(window.get()));
        // Finds the visible row whose chatId matches, then its lastMessage label, and returns that
        // label's text, or an empty string when either is missing.
        auto previewOf = [&](const QString &chatId) -> QString {
            for (QQuickItem *row : allShown(window->contentItem(), QStringLiteral("conversationRow")))
                if (row->property("chatId").toString() == chatId)
                    if (QQuickItem *label = findShown(row, QStringLiteral("lastMessage")))
                        return label->property("text").toString();
            return {};
        };
        QTRY_COMPARE_WITH_TIMEOUT(previewOf(ren.userId()), QStringLiteral("[Burn After Read]"), kEventWait);
        // No preview on the screen contains the word, not only Ren's.
        for (QQuickItem *label : allShown(window->contentItem(), QStringLiteral("lastMessage")))
            QVERIFY(!label->property("text").toString().contains(QString::fromStdString(secret)));
        const Json found
            = coreCall(M::Conversations::search.name, Json {{"keyword", secret}, {"limit", 10}});
        // Search must return exactly an empty array.
        QVERIFY2(found == Json::array(), found.dump().c_str());
    }

    // Every screen over the data the tests above left in the core, in both looks and in
    // English and Japanese: it loads without a warning from the module's files and shows its
    // rows. With QUILLMERE_SCREENSHOT_DIR set, a picture of each is saved there.
    void screensShowTheCoreData_data()
    {
        // Columns for the screen's key, the dark flag and the language code.
        QTest::addColumn<QString>("screen");
        QTest::addColumn<bool>("dark");
        QTest::addColumn<QString>("language");
        // 15 screens, each in 2 languages and 2 looks, give 60 rows, named like
        // "contacts-dark-ja".
        const char *screens[] = {"conversations", "search", "contacts", "addfriend", "requests",
            "userdetail", "blocked", "creategroup", "forward", "sendcard", "avatar", "selector",
            "systemmessage", "privatechat", "groupchat"};
        for (const char *screen : screens) {
            for (const char *language : {"en", "ja"}) {
                for (bool dark : {false, true})
                    QTest::addRow("%s-%s-%s", screen, dark ? "dark" : "light", language)
                        << QString::fromLatin1(screen) << dark << QString::fromLatin1(language);
            }
        }
    }
    void screensShowTheCoreData()
    {
        QFETCH(QString, screen);
        QFETCH(bool, dark);
        QFETCH(QString, language);
        // Only the first row starts and blocks Sora; afterwards its user id is set and this block
        // is skipped.
        if (sora.userId().isEmpty()) {
            // A blocked user for the blocked list.
            QVERIFY2(sora.start(dir("sora"), dir("network"), QStringLiteral("Sora Takahashi")),
                qPrintable(sora.error()));
            befriend(sora);
            // Sora is befriended first and then given status 2 directly through the core, with the
            // params as JSON text, so the blocked list has a row.
            QCOMPARE(handler()
                         .callFunc(nameOf(M::Contacts::changeRelationshipStatus),
                             QString::fromStdString(Json {{"user_id", sora.userId().toStdString()},
                                 {"status", 2}}.dump()))
                         .value("code", -1),
                0);
        }
        // Theme and locale are set before loading, so the window is built in the row's look and
        // language.
        Theme::instance().setThemeMode(
            dark ? KVStorePublic::ThemeMode::dark : KVStorePublic::ThemeMode::light);
        QVERIFY(L10n::instance().setLocaleCode(language));
        // Any warning mentioning the module's resource files fails the row.
        QTest::failOnWarning(QRegularExpression(QStringLiteral(".*qrc:/Quillmere/.*")));

        // The QML of the page to show, and the object name whose appearance means its data has
        // loaded.
        struct Shown
        {
            QString item; // QML of the shown item
            const char *marker; // an item that shows once the data is there
        };
        const QString mikaId = mika.userId();
        const QString renId = ren.userId();
        // The screen key selects both the page and its marker. The group page looks up the group's
        // id on this side when the table is built, for each row.
        const QHash<QString, Shown> screens = {
            {QStringLiteral("conversations"),
                {QStringLiteral("MessageListPage {}"), "conversationRow"}},
            {QStringLiteral("search"), {QStringLiteral("MessageSearchPage {}"), "resultRow"}},
            {QStringLiteral("contacts"), {QStringLiteral("ContactsPage {}"), "friendRow"}},
            {QStringLiteral("addfriend"), {QStringLiteral("AddFriendPage {}"), "resultList"}},
            {QStringLiteral("requests"), {QStringLiteral("FriendRequestsPage {}"), "requestRow"}},
            {QStringLiteral("userdetail"),
                {QStringLiteral("UserDetailPage { userId: \"%1\"; name: \"Mika\" }").arg(mikaId),
                    "detailBody"}},
            {QStringLiteral("blocked"), {QStringLiteral("BlockedUsersPage {}"), "blockedRow"}},
            {QStringLiteral("creategroup"),
                {QStringLiteral("CreateChatPage {}"), "selectorFriendRow"}},
            {QStringLiteral("forward"),
                {QStringLiteral("ForwardMessage {}"), "selectorGroupRow"}},
            {QStringLiteral("sendcard"),
                {QStringLiteral("SendContactCardPage { contactUserId: \"%1\"; "
                                "contactNickname: \"Ren\" }")
                        .arg(renId),
                    "selectorFriendRow"}},
            {QStringLiteral("avatar"),
                {QStringLiteral(R"(Page {
                    Flow {
                        anchors.fill: parent; anchors.margins: 24; spacing: 20
                        GeneralAvatar { identifier: "%1"; name: "Mika" }
                        GeneralAvatar { identifier: "%2"; name: "Ren"; radius: 28; fontSize: 24 }
                        GeneralAvatar { identifier: "g-1"; name: "Weekend hike"; isGroup: true; radius: 28; fontSize: 24 }
                        GeneralAvatar { identifier: "u-3"; name: "高橋 空"; radius: 40; fontSize: 48 }
                        GeneralAvatar { identifier: "u-4"; name: "ísak"; radius: 22; fontSize: 16 }
                        GeneralAvatar { identifier: "u-5"; name: "" }
                        GeneralAvatar { identifier: "u-6"; name: "👩‍🚀 Astro"; radius: 28; fontSize: 24 }
                    }
                })")
                        .arg(mikaId, renId),
                    "avatarInitial"}},
            {QStringLiteral("selector"),
                {QStringLiteral("Page { ContactSelectorWidget { anchors.fill: parent; "
                                "includeGroups: true; initialUserIds: [\"%1\", \"%2\"] } }")
                        .arg(mikaId, renId),
                    "selectorChip"}},
            {QStringLiteral("privatechat"),
                {QStringLiteral("PrivateChatPage { chatId: \"%1\"; title: \"Mika\" }").arg(mikaId),
                    "bubbleTextLabel"}},
            {QStringLiteral("groupchat"),
                {QStringLiteral("GroupChatPage { chatId: \"%1\"; title: \"Weekend hike\" }")
                        .arg(groupNamed(QStringLiteral("Weekend hike"))),
                    "messageBubble"}},
            {QStringLiteral("systemmessage"),
                {QStringLiteral(R"(Page {
                    Column {
                        anchors.fill: parent; anchors.margins: 24; spacing: 16
                        Repeater { model: 6; SystemMessageView { width: parent.width } }
                    }
                })"),
                    "systemMessageText"}},
        };
        // An unknown screen key gives a default Shown with empty QML, which fails here.
        const Shown shown = screens.value(screen);
        QVERIFY(!shown.item.isEmpty());
        // The page goes in as the stack's first item, inside a window whose Material colours
        // follow Theme, as the application's window does.
        const QString qml = QStringLiteral(R"(
            import QtQuick
            import QtQuick.Controls
            import QtQuick.Controls.Material
            import Quillmere
            ApplicationWindow {
                visible: true; width: 420; height: 760
                Material.theme: Theme.materialTheme
                Material.primary: Theme.primary
                Material.accent: Theme.primary
                Material.background: Theme.pageBackground
                Material.foreground: Theme.onSurface
                color: Theme.pageBackground
                StackView { objectName: "rootStack"; anchors.fill: parent; initialItem: %1 }
            })")
                                .arg(shown.item);
        engine->loadData(qml.toUtf8());
        auto *window = qobject_cast<QQuickWindow *>(engine->rootObjects().last());
        QVERIFY(window);
        QVERIFY(QTest::qWaitForWindowExposed(window));
        QQuickItem *content = window->contentItem();

        // Screens that show nothing before input get it here: a search term, a user id and a
        // search click, or a group name in the row's language.
        if (screen == QLatin1String("search")) {
            QQuickItem *field = findShown(content, QStringLiteral("messageSearchField"));
            QVERIFY(field);
            field->setProperty("text", QStringLiteral("marmalade"));
        } else if (screen == QLatin1String("addfriend")) {
            QQuickItem *field = findShown(content, QStringLiteral("queryField"));
            QVERIFY(field);
            field->setProperty("text", mikaId);
            QTRY_VERIFY(findShown(content, QStringLiteral("searchButton")));
            QMetaObject::invokeMethod(
                findShown(content, QStringLiteral("searchButton")), "clicked");
        } else if (screen == QLatin1String("creategroup")) {
            QQuickItem *field = findShown(content, QStringLiteral("groupNameField"));
            QVERIFY(field);
            field->setProperty("text",
                language == QLatin1String("ja") ? QStringLiteral("週末ハイキング")
                                                : QStringLiteral("Weekend hike"));
        } else if (screen == QLatin1String("systemmessage")) {
            // One payload for each of the six views made by the Repeater; the counts must agree.
            const char *payloads[] = {
                R"({"l10n_key":"msgGroupCreated","args":[{"type":"user","text":"Mika","meta":{"user_id":"u1"}}]})",
                R"({"l10n_key":"msgGroupNameChanged","args":[{"type":"user","text":"Mika","meta":{"user_id":"u1"}},{"text":"Weekend hike"}]})",
                R"({"l10n_key":"msgMemberInvited","args":[{"type":"user","text":"Aiko","meta":{"user_id":"u2"}},{"type":"user","text":"Ren","meta":{"user_id":"u3"}}]})",
                R"({"l10n_key":"msgMembersRemoved","args":[{"type":"user","text":"Aiko","meta":{"user_id":"u2"}},{"type":"toast","text":"2","meta":{"toast":{"title_l10n_key":"msgToastRemovedMembersTitle","content_text":"Sora, Kenji"}}}]})",
                R"({"l10n_key":"msgCallEnded","args":[{"text":"03:25"}]})",
                R"({"l10n_key":"msgCallBusy"})"};
            // Waits until all six views exist before assigning the payloads by index.
            QList<QQuickItem *> views;
            QTRY_VERIFY(
                (views = allShown(content, QStringLiteral("systemMessageView"))).size() == 6);
            for (int i = 0; i < 6; ++i)
                views[i]->setProperty("payload",
                    QVariant::fromValue(SystemMessagePayload::fromJson(Json::parse(payloads[i]))));
        }
        QTRY_VERIFY_WITH_TIMEOUT(findShown(content, QString::fromLatin1(shown.marker)), kEventWait);
        // The forward and card pages start with nothing picked; clicking the first friend row adds
        // the chip pictured.
        if (screen == QLatin1String("forward") || screen == QLatin1String("sendcard")) {
            // One friend picked, so that the selection bar shows a chip.
            QQuickItem *row = findShown(content, QStringLiteral("selectorFriendRow"));
            QMetaObject::invokeMethod(row, "clicked");
            QTRY_VERIFY(findShown(content, QStringLiteral("selectorChip")));
        }
        // Pictures are saved only when the variable names a directory, for example
        // "<dir>/contacts-dark-ja.png".
        const QString shots = qEnvironmentVariable("QUILLMERE_SCREENSHOT_DIR");
        if (!shots.isEmpty()) {
            QVERIFY(waitForFrames(window)); // nothing moves in the tests: the screen as laid out is drawn
            QVERIFY(window->grabWindow().save(
                QStringLiteral("%1/%2-%3-%4.png")
                    .arg(shots, screen, dark ? QStringLiteral("dark") : QStringLiteral("light"),
                        language)));
        }
        // The window is closed and deleted so the next row starts with only its own window.
        window->close();
        delete window;
        // The locale goes back to English after each row.
        L10n::instance().setLocaleCode(QStringLiteral("en"));
    }
};

QUILLMERE_TEST(TestScreensPeer)
#include "tst_screens_peer.moc"
