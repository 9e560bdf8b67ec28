// The conversation pages through their views, as a user works them: opened
// from the conversation list, the actions menu on a bubble, the reply bar and
// the composer, over a scripted core.

#include "../voice/FakePlayback.h"
#include "PageTestSupport.h"
#include "QuickItems.h"
#include "ScreenFake.h"
#include "models/Global.h"
#include "common/GlobalEvent.h"
#include "conversation/ChatComposer.h"
#include "conversation/ConversationController.h"
#include "conversation/attachments/ChatAttachments.h"
#include "gen_l10n/L10n.h"
#include "libso/KVStore.h"
#include "services/AssetService.h"
#include "media/voice/VoicePlayerService.h"
#include "theme/Theme.h"
#include "ui/Navigation.h"
#include "ui/Toast.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QClipboard>
#include <QGuiApplication>
#include <QImage>
#include <QMimeData>
#include <QQuickItem>
#include <QQuickWindow>
#include <QQmlProperty>
#include <QRegularExpression>
#include <QUrl>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QtTest>

#include "TestRegistry.h"

namespace {

// Returns the message with its content replaced: the content type is set to type, and content is
// serialized to a JSON string. Because m is taken by value, the caller's object stays unchanged.
// Every non-text entry below, such as file, contact, image and voice, is built this way on top of
// a plain text message.
Json withContent(Json m, const char *type, const Json &content)
{
    m["content_type"] = type;
    m["content"] = content.dump();
    return m;
}

// A conversation with a bit of everything, newest first.
Json busyHistory(qint64 now)
{
    // Newest entry, five seconds old, and first in the array. Its reply_metadata quotes the own
    // message m3 ("on my way"), so the bubble must show its replyQuote. Like content, the metadata
    // is a JSON string, not an object. The actions-menu test right-clicks this bubble and expects
    // the key "peer-0001:m9".
    Json reply = ScreenFake::mikaText("peer-0001", "m9", "Yes! Bring the map 🗺️", now - 5000);
    reply["reply_to_message_id"] = -1;
    reply["metadata"] = Json {{"reply_metadata",
                                  {{"reply_to_sender_id", "me-0001"},
                                      {"reply_to_client_message_id", "m3"},
                                      {"reply_to_sender_name", "Aiko"},
                                      {"reply_to_content_snippet", "on my way"},
                                      {"reply_quote_text", ""}}}}
                            .dump();
    // An own message whose reactions map each emoji to the senders who chose it: 👍 from both sides
    // and ❤️ from the peer. This gives the bubble a reactionChip. The tap test opens its menu and
    // expects the key "me-0001:m8".
    Json reacted = ScreenFake::mikaText("me-0001", "m8", "Lunch at the harbour? 🍜", now - 7000);
    reacted["metadata"]
        = Json {{"reactions", {{"👍", {{"peer-0001", 1}, {"me-0001", 1}}}, {"❤️", {{"peer-0001", 1}}}}}}
              .dump();
    reacted["delivered_at"] = now - 6000;
    // The status "edited" is what the list test expects to turn into an editedTag on this bubble.
    Json edited
        = ScreenFake::mikaText("me-0001", "m7", "Train leaves at 8:15 (not 8:05)", now - 8000);
    edited["status"] = "edited";
    // The status "recalled" should show a recalledPlaceholder instead of the text "oops".
    Json recalled = ScreenFake::mikaText("peer-0001", "m6", "oops", now - 9000);
    recalled["status"] = "recalled";
    // A file message with an empty text and a file block. Its asset_status is "none", so no local
    // copy is claimed. It gives the list its fileCard.
    Json file = withContent(ScreenFake::mikaText("peer-0001", "m5", "", now - 11000), "file",
        Json {{"text", ""},
            {"file",
                {{"file_name", "trip-plan.pdf"}, {"file_size", 245760}, {"file_ext", ".pdf"}}}});
    file["asset_status"] = "none";
    // A contact message. It is expected to render as a contactCard.
    Json card = withContent(ScreenFake::mikaText("peer-0001", "m4", "", now - 12000), "contact",
        Json {{"text", ""},
            {"contact", {{"user_id", "sora-4f9c2a81d7e6b3c5a0f1"}, {"nickname", "Sora"}}}});
    // An image with neither text nor asset fields. It gives the list its bubbleImage.
    Json photo = withContent(
        ScreenFake::mikaText("peer-0001", "m10", "", now - 13000), "image", Json {{"text", ""}});
    // A long Japanese text, fourteen seconds old, placed near the end of the list.
    Json cjk = ScreenFake::mikaText("peer-0001", "m11",
        "明日の朝は早いので、駅の改札の前で七時半に待ち合わせしましょう。お弁当は私が用意します。"
        "雨が降ったら美術館に行く予定に変えます。",
        now - 14000);
    // Mixes a web address with literal angle-bracket markup. The link test expects the address to
    // become an anchor and the markup to be escaped into entities. Its time is six seconds old,
    // but its array position (second) decides where it sits.
    Json link = ScreenFake::mikaText(
        "peer-0001", "m12", "Tickets: https://example.com/t?id=42 <b>not bold</b>", now - 6000);
    // Twelve entries in list order. That count is why the list test scrolls through rows 0 to 11
    // when it looks for each kind of view.
    return Json::array({reply, link, reacted, edited, recalled,
        ScreenFake::mikaText("me-0001", "m3", "on my way", now - 10000), file, card, photo, cjk,
        ScreenFake::mikaText("peer-0001", "m2", "where are you?", now - 20000),
        ScreenFake::mikaText("peer-0001", "m1", "hi", now - 30000)});
}


// Text.StyledText of Qt Quick (no Qt:: value of its own).
constexpr int styledText = 4;

// Keys typed into the focused item of a window, one by one.
void typeText(QQuickWindow *window, const QString &text)
{
    // Each character becomes one key click through its Latin-1 value, so the focused field
    // receives it as typed. All strings typed in this file are ASCII. Return and modified keys are
    // sent separately with QTest::keyClick.
    for (QChar c : text)
        QTest::keyClick(window, c.toLatin1());
}


} // namespace

// Tests for the conversation page, run as slots in declaration order. They share one page engine,
// one scripted core and the history list. Tests that change history or the fake's answers restore
// them with scope guards. Later tests rely on the fake answering with whatever history holds when
// a page loads.
class ConversationPageViews : public QObject
{
    Q_OBJECT
    ScreenFake fake;
    // Started once in initTestCase with the fake and finished in cleanupTestCase. Every window a
    // test loads comes from it.
    PageTest::PageEngine pages;
    // The messages the fake answers the conversation with. Tests swap it out, for example to an
    // empty array or to a single voice message, before loading a page.
    Json history = Json::array();

    // Loads a QML page snippet into a 480 by 720 window. The caller owns the result and deletes
    // it. It may return null, which each test checks with QVERIFY.
    QQuickWindow *load(const QString &page) { return pages.loadPage(page, 480, 720); }
    // Mika's conversation with its state and its field, once the field shows; nullptr if not.
    QQuickWindow *openMika(ConversationController *&state, QQuickItem *&input)
    {
        // Loads the peer's conversation, then finds its controller by object name. Both
        // out-parameters are written on every path.
        QQuickWindow *window = load(QStringLiteral(
            "PrivateChatPage { chatId: \"peer-0001\"; title: \"Mika\" }"));
        state = window ? window->findChild<ConversationController *>(QStringLiteral("privateChatState"))
                       : nullptr;
        input = nullptr;
        // qWaitFor processes events while it polls, so the page can finish loading. It returns
        // null if the composer field never shows within its timeout.
        if (!state || !QTest::qWaitFor([&] {
                return (input = findVisible(window->contentItem(), QStringLiteral("composerInput")));
            }))
            return nullptr;
        // Focus is needed so that the key clicks from typeText and the Control+V shortcuts reach
        // the composer field.
        input->forceActiveFocus();
        return window;
    }

    // The scene rectangles of the list, of its newest row (row 0) and of the item.
    struct NewestGeometry
    {
        // Scene rectangles. Each is an empty QRectF when its item was not found.
        QRectF list, newest, item;
    };
    // itemAtIndex is called through the meta-object because the list is a QML ListView. It returns
    // null when row 0 has no delegate, and then the newest rectangle stays empty.
    static NewestGeometry geometryOf(QQuickWindow *window, QQuickItem *item)
    {
        NewestGeometry g;
        QQuickItem *list = findVisible(window->contentItem(), QStringLiteral("messageList"));
        QQuickItem *newest = nullptr;
        if (list)
            QMetaObject::invokeMethod(list, "itemAtIndex", Q_RETURN_ARG(QQuickItem *, newest), Q_ARG(int, 0));
        // Maps an item's own bounds into window coordinates. A null item gives an empty rectangle.
        const auto scene = [](QQuickItem *i) {
            return i ? i->mapRectToScene(QRectF(0, 0, i->width(), i->height())) : QRectF();
        };
        g.list = scene(list);
        g.newest = scene(newest);
        g.item = scene(item);
        return g;
    }
    // The newest row is whole inside the list, and the list ends above the item.
    static bool newestStaysAbove(QQuickWindow *window, QQuickItem *item)
    {
        const NewestGeometry g = geometryOf(window, item);
        // The check fails outright when the newest row is missing. Half a pixel of slack absorbs
        // fractional layout. For example, a list ending at 600.3 above an item starting at 600
        // still passes.
        return !g.newest.isEmpty() && g.list.bottom() <= g.item.top() + 0.5
            && g.newest.bottom() <= g.list.bottom() + 0.5 && g.newest.top() >= g.list.top() - 0.5;
    }
    // Failure text for newestStaysAbove, for example "list [48..590], newest [520..588], item
    // [590..680]".
    static QString newestGeometry(QQuickWindow *window, QQuickItem *item)
    {
        const NewestGeometry g = geometryOf(window, item);
        const auto text = [](const QRectF &r) {
            return QStringLiteral("[%1..%2]").arg(r.top()).arg(r.bottom());
        };
        return QStringLiteral("list %1, newest %2, item %3").arg(text(g.list), text(g.newest), text(g.item));
    }

    // Pictures for people (QUILLMERE_SCREENSHOT_DIR): light and dark, English and Japanese, each
    // after again(), which brings the screen back in that language.
    template<typename Again> static void shotsAfter(QQuickWindow *window, const QString &name, Again again)
    {
        // Without this environment variable the helper returns at once: no shots are taken and the
        // locale and theme are not touched.
        if (qEnvironmentVariableIsEmpty("QUILLMERE_SCREENSHOT_DIR"))
            return;
        // Four shots per name, English and Japanese each in light and dark. A name like
        // "tour-paste-refused" yields files such as "tour-paste-refused-dark-ja".
        for (const char *lang : {"en", "ja"}) {
            L10n::instance().setLocaleCode(QString::fromLatin1(lang));
            for (const auto mode : {KVStorePublic::ThemeMode::light, KVStorePublic::ThemeMode::dark}) {
                Theme::instance().setThemeMode(mode);
                // Runs after the locale and theme have changed and before the shot is taken, so
                // the screen can be brought back in that language first.
                again();
                PageTest::screenshot(window, QStringLiteral("%1-%2-%3").arg(name,
                    mode == KVStorePublic::ThemeMode::light ? QStringLiteral("light") : QStringLiteral("dark"),
                    QString::fromLatin1(lang)));
            }
        }
        // Resets to English and the system theme, because later tests compare English strings.
        L10n::instance().setLocaleCode(QStringLiteral("en"));
        Theme::instance().setThemeMode(KVStorePublic::ThemeMode::system);
    }

    // A popup's box (its background) in the window.
    static QRectF popupBox(QObject *popup)
    {
        // The popup's background item is the drawn box. Without a background the result is an
        // empty rectangle.
        auto *background = qvariant_cast<QQuickItem *>(popup->property("background"));
        return background ? background->mapRectToScene(QRectF(0, 0, background->width(), background->height()))
                          : QRectF();
    }
    static QString describeRect(const QRectF &r)
    {
        // Failure text such as "180,150 540x400", meaning position then size.
        return QStringLiteral("%1,%2 %3x%4").arg(r.x()).arg(r.y()).arg(r.width()).arg(r.height());
    }
    // The box lies inside the window, centred on it.
    static bool centredInside(QQuickWindow *window, const QRectF &box)
    {
        // Within one pixel of the window's centre on both axes. In a 900 by 700 window, a 540 by
        // 400 box at 180,150 has its centre at 450,350 and passes.
        const QRectF shown(0, 0, window->width(), window->height());
        return shown.contains(box) && qAbs(box.center().x() - shown.center().x()) <= 1
            && qAbs(box.center().y() - shown.center().y()) <= 1;
    }

    // The shown bubble whose text label reads text.
    static QQuickItem *bubbleWithText(QQuickWindow *window, const QString &text)
    {
        // Compares the whole label text exactly and returns the first shown bubble that matches.
        // It returns null when none match, which lets tests poll it with QTRY_VERIFY until the
        // history has loaded.
        for (QQuickItem *b : shownAll(window->contentItem(), QStringLiteral("messageBubble"))) {
            QQuickItem *label = findVisible(b, QStringLiteral("bubbleTextLabel"));
            if (label && label->property("text").toString() == text)
                return b;
        }
        return nullptr;
    }

private slots:
    void initTestCase()
    {
        // Order matters here. The engine starts with the fake, a user is signed in, and only then
        // are the history and answers installed for the pages to read.
        pages.start(this, &fake);
        PageTest::signInTestUser();
        // Timestamps are relative to the time the suite starts, so the busy history always lies in
        // the last half minute.
        history = busyHistory(QDateTime::currentMSecsSinceEpoch());
        fake.answerChatWithMika(history);
        // Every sendText succeeds. The composer test waits for the field to empty after the send
        // goes through.
        fake.async.insert(nameOf(M::Chat::sendText),
            [](const QString &) { return ScreenFake::ok(); });
        // Gives the conversation list its entry for the peer, with "on my way" as the text shown
        // in the row.
        fake.answerListWithMika("on my way");
    }
    void cleanupTestCase() { pages.finish(); }

    // A click on a conversation of the list opens its screen: over the list on
    // a narrow window, in the right-hand panel of the desktop layout.
    void listEntryOpensTheChat_data()
    {
        // page is the QML snippet to load, width is the window width, and stackName is the
        // navigation stack that must hold the opened conversation.
        QTest::addColumn<QString>("page");
        QTest::addColumn<int>("width");
        QTest::addColumn<QString>("stackName");
        // At a width of 420 the conversation is pushed on the root stack over the list. At 1180
        // the home page puts it in the right-hand panel.
        QTest::newRow("narrow: covers the list") << "MessageListPage {}" << 420 << "rootStack";
        QTest::newRow("desktop: right-hand panel")
            << "Navigation.pageUrl(\"HomePage\")"
            << 1180 << "rightPanelStack";
    }
    void listEntryOpensTheChat()
    {
        QFETCH(QString, page);
        QFETCH(int, width);
        QFETCH(QString, stackName);
        QQuickItem *chat = nullptr;
        // Clicks the peer's row in the list and reports the conversation page it opened through
        // chat.
        QQuickWindow *window = PageTest::openChatFromList(pages, page, width, &chat);
        QVERIFY(window);
        QVERIFY2(chat, "the conversation did not open from its row");
        // The name of the enclosing stack is what tells the two layouts apart.
        QCOMPARE(Navigation::nearestStack(chat)->objectName(), stackName);
        QCOMPARE(chat->property("chatId").toString(), QStringLiteral("peer-0001"));
        // Polls until the history has loaded and the own message "on my way" shows as a bubble.
        QTRY_VERIFY(bubbleWithText(window, QStringLiteral("on my way")));
        QQuickItem *title = findVisible(chat, QStringLiteral("chatTitle"));
        QVERIFY(title);
        QTRY_COMPARE(title->property("text").toString(), QStringLiteral("Mika"));

        // Every kind of the conversation has its view.
        for (const char *name : {"replyQuote", "reactionChip", "editedTag", "recalledPlaceholder",
                 "fileCard", "contactCard", "bubbleImage"}) {
            // The list is fetched again for each kind because a missing list must fail the check
            // with QVERIFY.
            QQuickItem *list = findVisible(chat, QStringLiteral("messageList"));
            QVERIFY(list);
            bool seen = false;
            // A ListView only makes delegates near its visible area. So each of the twelve rows is
            // brought to the top (mode 0, ListView.Beginning) until a view with this object name
            // appears. processEvents lets the list lay out before the search.
            for (int i = 0; i < 12 && !seen; ++i) {
                QMetaObject::invokeMethod(list, "positionViewAtIndex", Q_ARG(int, i),
                    Q_ARG(int, 0));
                QCoreApplication::processEvents();
                seen = findVisible(list, QString::fromLatin1(name)) != nullptr;
            }
            QVERIFY2(seen, name);
        }
        QQuickItem *list = findVisible(chat, QStringLiteral("messageList"));
        // Back to the newest row before the screenshots.
        QMetaObject::invokeMethod(list, "positionViewAtIndex", Q_ARG(int, 0), Q_ARG(int, 0));
        // Widths under 900 are named "narrow". The desktop row is 1180 wide.
        PageTest::screenshotThemesAndJapanese(window, QStringLiteral("conversation-") + (width < 900 ? "narrow" : "desktop"));

        // Only the narrow layout has a back button to the list.
        if (stackName == QLatin1String("rootStack")) {
            QQuickItem *back = findVisible(chat, QStringLiteral("backButton"));
            QVERIFY(back);
            // Waits until the stack's transition has finished, so the click lands on the settled
            // button and the pop can run.
            QTRY_VERIFY(!Navigation::nearestStack(chat)->property("busy").toBool());
            click(window, back);
            // After the pop, no privateChatPage remains shown in the window.
            QTRY_VERIFY(!findVisible(window->contentItem(), QStringLiteral("privateChatPage")));
        }
        // Clears the stack that Navigation kept from this window before the window is deleted.
        Navigation::setRootStack(nullptr);
        delete window;
    }

    // A secondary click on a bubble opens the menu with what the state offers
    // for that message; Escape closes it; Reply shows the reply bar, which
    // Escape closes in turn.
    void actionsMenuOnSecondaryClick()
    {
        // Loads the peer's conversation directly, without going through the list.
        QQuickWindow *window = load(QStringLiteral(
            "PrivateChatPage { chatId: \"peer-0001\"; title: \"Mika\" }"));
        QVERIFY(window);
        QQuickItem *bubble = nullptr;
        // The newest message. The menu must fit even though the message sits at the bottom of the
        // page.
        QTRY_VERIFY((bubble = bubbleWithText(window, QStringLiteral("Yes! Bring the map 🗺️"))));
        auto *state = window->findChild<ConversationController *>(QStringLiteral("privateChatState"));
        QVERIFY(state);
        const QString key = bubble->property("messageKey").toString();
        // The key joins the sender id and the client message id.
        QCOMPARE(key, QStringLiteral("peer-0001:m9"));

        QQuickItem *box = findVisible(bubble, QStringLiteral("bubbleBox"));
        QVERIFY(box);
        // Right-clicks two pixels above the bottom of the bubble's box, as low on the page as a
        // bubble can be.
        QTest::mouseClick(window, Qt::RightButton, {},
            box->mapToScene(QPointF(box->width() / 2, box->height() - 2)).toPoint());
        QObject *menu = window->findChild<QObject *>(QStringLiteral("messageActionsMenu"));
        QVERIFY(menu);
        QTRY_VERIFY(menu->property("opened").toBool());
        // Opened on the newest message, at the bottom: the whole menu stays inside the page.
        auto *menuParent = qvariant_cast<QQuickItem *>(menu->property("parent"));
        QVERIFY(menuParent);
        QVERIFY(menu->property("y").toReal() >= 0);
        QVERIFY2(menu->property("y").toReal() + menu->property("height").toReal()
                <= menuParent->height(),
            qPrintable(QStringLiteral("menu %1+%2 in %3")
                           .arg(menu->property("y").toReal())
                           .arg(menu->property("height").toReal())
                           .arg(menuParent->height())));

        // The expected entries come from what the controller offers for this key. React is left
        // out because it appears as the reaction strip rather than as a menu entry. Each other
        // action is looked for as "menuEntry_" followed by its name.
        QStringList expected;
        bool reacts = false;
        for (const MessageActions::Action a : state->actions()->offeredFor(key)) {
            if (a == MessageActions::React)
                reacts = true;
            else
                expected << QStringLiteral("menuEntry_") + MessageActions::nameOf(a);
        }
        QVERIFY(!expected.isEmpty());
        // Reply must be among the offered actions; the second half of the test depends on it.
        QVERIFY(expected.contains(QStringLiteral("menuEntry_reply")));
        for (const QString &name : expected)
            QVERIFY2(anywhere(window, name.toLatin1().constData()), qPrintable(name));
        QVERIFY(anywhere(window, "menuEntry_cancel"));
        QVERIFY(!anywhere(window, "menuEntry_edit")); // not one's own message
        // The strip shows exactly when React is offered.
        QCOMPARE(bool(anywhere(window, "reactionStrip")), reacts);
        if (reacts) {
            QQuickItem *strip = anywhere(window, "reactionStrip");
            const QList<QQuickItem *> emoji = shownAll(strip, QStringLiteral("reactionEmoji"));
            // One shown emoji for each entry of MessageActions::reactionEmoji.
            QCOMPARE(emoji.size(), MessageActions::reactionEmoji().size());
            // The whole row shows, none cut off at the menu's edge.
            for (QQuickItem *e : emoji) {
                // Each emoji is mapped into the strip's coordinates and must lie within its width,
                // with half a pixel of slack.
                const QRectF r = e->mapRectToItem(strip, QRectF(0, 0, e->width(), e->height()));
                QVERIFY2(r.left() >= -0.5 && r.right() <= strip->width() + 0.5,
                    qPrintable(QStringLiteral("emoji at %1..%2 of %3")
                                   .arg(r.left()).arg(r.right()).arg(strip->width())));
            }
        }

        // Escape closes the menu. The same menu object is reused by the second click.
        QTest::keyClick(window, Qt::Key_Escape);
        QTRY_VERIFY(!menu->property("visible").toBool());

        // The second right-click, this time at the box's centre, opens the menu again.
        QTest::mouseClick(window, Qt::RightButton, {},
            box->mapToScene(QPointF(box->width() / 2, box->height() / 2)).toPoint());
        QTRY_VERIFY(menu->property("opened").toBool());
        QQuickItem *reply = anywhere(window, "menuEntry_reply");
        QVERIFY(reply);
        // Choosing Reply closes the menu and opens the reply bar for this message.
        click(window, reply);
        QTRY_VERIFY(!menu->property("visible").toBool());
        QQuickItem *bar = nullptr;
        QTRY_VERIFY((bar = findVisible(window->contentItem(), QStringLiteral("replyBar"))));
        // The bar's name label and quoted text are compared exactly with these strings.
        QCOMPARE(findVisible(bar, QStringLiteral("replyBarName"))->property("text").toString(),
            QStringLiteral("回复 Mika"));
        QCOMPARE(findVisible(bar, QStringLiteral("replyBarText"))->property("text").toString(),
            QStringLiteral("Yes! Bring the map 🗺️"));

        // Escape, with the bar open and no menu, closes the bar.
        QTest::keyClick(window, Qt::Key_Escape);
        QTRY_VERIFY(!findVisible(window->contentItem(), QStringLiteral("replyBar")));
        delete window;
    }

    // A plain tap on a text opens the same menu; a tap elsewhere closes it.
    void tapOnTextOpensTheMenu()
    {
        // Loads a fresh page, so the menu starts closed.
        QQuickWindow *window = load(QStringLiteral(
            "PrivateChatPage { chatId: \"peer-0001\"; title: \"Mika\" }"));
        QVERIFY(window);
        QQuickItem *bubble = nullptr;
        QTRY_VERIFY((bubble = bubbleWithText(window, QStringLiteral("Lunch at the harbour? 🍜"))));
        QQuickItem *box = findVisible(bubble, QStringLiteral("bubbleBox"));
        // A left click six pixels below the top of the own message's box. A plain tap on a text
        // opens the same actions menu.
        QTest::mouseClick(window, Qt::LeftButton, {},
            box->mapToScene(QPointF(box->width() / 2, 6)).toPoint());
        QObject *menu = window->findChild<QObject *>(QStringLiteral("messageActionsMenu"));
        QTRY_VERIFY(menu->property("opened").toBool());
        // The menu's key names the own message m8, not the newest bubble.
        QCOMPARE(menu->property("key").toString(), QStringLiteral("me-0001:m8"));
        // A click near the window's left edge, away from the menu, closes it.
        QTest::mouseClick(window, Qt::LeftButton, {}, QPoint(5, 100));
        QTRY_VERIFY(!menu->property("visible").toBool());
        delete window;
    }

    // A web address in a received text is a link; the rest stays the characters
    // the sender typed, markup included.
    void receivedLinksAreLinksAndMarkupIsText()
    {
        QQuickWindow *window = load(QStringLiteral(
            "PrivateChatPage { chatId: \"peer-0001\"; title: \"Mika\" }"));
        QVERIFY(window);
        QQuickItem *label = nullptr;
        // The lambda is called again on each poll. It keeps the last shown label whose text holds
        // the address, so it succeeds once the link message is laid out.
        QTRY_VERIFY([&] {
            for (QQuickItem *l : shownAll(window->contentItem(), QStringLiteral("bubbleTextLabel"))) {
                if (l->property("text").toString().contains(QStringLiteral("example.com")))
                    label = l;
            }
            return label != nullptr;
        }());
        // Styled text is what lets the anchor be clickable.
        QCOMPARE(label->property("textFormat").toInt(), styledText);
        const QString shown = label->property("text").toString();
        // The address is wrapped in an anchor whose href is the exact typed address.
        QVERIFY2(shown.contains(QStringLiteral("<a href=\"https://example.com/t?id=42\">")),
            qPrintable(shown));
        // The sender's tags appear as escaped entities, so they show as characters rather than as
        // bold.
        QVERIFY2(shown.contains(QStringLiteral("&lt;b&gt;not bold&lt;/b&gt;")), qPrintable(shown));
        // Plain texts stay plain.
        QTRY_VERIFY(bubbleWithText(window, QStringLiteral("Lunch at the harbour? 🍜")));
        // A message without an address keeps Qt::PlainText, so its text is shown as is.
        QCOMPARE(findVisible(bubbleWithText(window, QStringLiteral("Lunch at the harbour? 🍜")),
                     QStringLiteral("bubbleTextLabel"))
                     ->property("textFormat")
                     .toInt(),
            int(Qt::PlainText));
        delete window;
    }

    // Typing reaches the composer; Enter sends and the field empties when the
    // send went through; Shift+Enter breaks the line instead.
    void composerTypesAndSends()
    {
        // A fresh page, so the composer starts empty.
        QQuickWindow *window = load(QStringLiteral(
            "PrivateChatPage { chatId: \"peer-0001\"; title: \"Mika\" }"));
        QVERIFY(window);
        QQuickItem *input = nullptr;
        QTRY_VERIFY((input = findVisible(window->contentItem(), QStringLiteral("composerInput"))));
        QQuickItem *send = findVisible(window->contentItem(), QStringLiteral("sendButton"));
        QVERIFY(send);
        // Without text the button is the microphone (it opens the voice recorder).
        QVERIFY(QQmlProperty(send, QStringLiteral("icon.source")).read().toUrl().toString().endsWith(
            QStringLiteral("mic.svg")));
        input->forceActiveFocus();
        typeText(window, QStringLiteral("see you"));
        auto *state = window->findChild<ConversationController *>(QStringLiteral("privateChatState"));
        // The controller's composer text follows what is typed into the field.
        QTRY_COMPARE(state->composer()->text(), QStringLiteral("see you"));
        QVERIFY(send->property("enabled").toBool());
        QVERIFY(QQmlProperty(send, QStringLiteral("icon.source")).read().toUrl().toString().endsWith(
            QStringLiteral("send.svg")));
        // Shift+Return adds a line break to the text instead of sending.
        QTest::keyClick(window, Qt::Key_Return, Qt::ShiftModifier);
        typeText(window, QStringLiteral("soon"));
        QCOMPARE(state->composer()->text(), QStringLiteral("see you\nsoon"));
        // Nothing has been sent yet; the call count is read from the fake's record.
        QCOMPARE(fake.count(recordedCall("async", M::Chat::sendText)), 0);

        // A plain Return sends the text.
        QTest::keyClick(window, Qt::Key_Return);
        QTRY_COMPARE(fake.count(recordedCall("async", M::Chat::sendText)), 1);
        // The recorded call arguments hold the text in JSON form, where the line break appears as
        // a backslash followed by n.
        QVERIFY(fake.callsOf(M::Chat::sendText).first().contains("see you\\nsoon"));
        // The field empties once the fake answers ok, and the button turns back into the
        // microphone.
        QTRY_COMPARE(input->property("text").toString(), QString());
        QVERIFY(QQmlProperty(send, QStringLiteral("icon.source")).read().toUrl().toString().endsWith(
            QStringLiteral("mic.svg")));
        delete window;
    }

    // At the narrowest window, in English and Japanese, empty and with lines: the composer lays
    // itself out without a loop.
    void narrowComposerHasNoLoop_data()
    {
        // Each row loads the page in one language. English and Japanese give the composer labels
        // of different widths.
        QTest::addColumn<QString>("code");
        QTest::newRow("en") << QStringLiteral("en");
        QTest::newRow("ja") << QStringLiteral("ja");
    }
    void narrowComposerHasNoLoop()
    {
        QFETCH(QString, code);
        // Any warning matching "Binding loop" during the test fails it.
        QTest::failOnWarning(QRegularExpression(QStringLiteral("Binding loop")));
        // The guard restores English even when a QVERIFY returns early.
        const auto english = qScopeGuard([] { L10n::instance().setLocaleCode(QStringLiteral("en")); });
        L10n::instance().setLocaleCode(code);
        // Owned by unique_ptr, so the window is deleted on every exit path. The 360 by 640 window
        // is the narrowest start of the test.
        std::unique_ptr<QQuickWindow> window(pages.loadPage(
            QStringLiteral("PrivateChatPage { chatId: \"peer-0001\"; title: \"Mika\" }"), 360, 640));
        QVERIFY(window);
        QQuickItem *input = nullptr;
        QTRY_VERIFY((input = findVisible(window->contentItem(), QStringLiteral("composerInput"))));
        QVERIFY(waitForFrames(window.get()));
        // Narrows to 300 and 240, then widens back to 360. Frames are waited for after each change
        // so that every layout pass runs and could warn.
        for (int width : {300, 240, 360}) {
            window->setWidth(width);
            QVERIFY(waitForFrames(window.get()));
        }
        input->forceActiveFocus();
        // Long enough to wrap at these widths. With the Shift+Return line that follows, the field
        // grows to several lines.
        typeText(window.get(), QStringLiteral("a long line that wraps at this width for sure"));
        QTest::keyClick(window.get(), Qt::Key_Return, Qt::ShiftModifier);
        typeText(window.get(), QStringLiteral("two"));
        QVERIFY(waitForFrames(window.get()));
        auto *state = window->findChild<ConversationController *>(QStringLiteral("privateChatState"));
        // Emptying the text through the controller makes the field shrink back, which is one more
        // layout pass to check.
        state->composer()->setText(QString());
        QVERIFY(waitForFrames(window.get()));
    }

    // An empty conversation says so, with the encryption notice, whose Learn More opens the
    // explanation; the list is not shown.
    void emptyConversationSaysSoAndExplains()
    {
        // The busy history is kept and restored by the guard, because later tests load pages
        // expecting it.
        const Json kept = history;
        const auto restore = qScopeGuard([&] { history = kept; });
        history = Json::array();
        QQuickWindow *window = load(QStringLiteral(
            "PrivateChatPage { chatId: \"peer-0001\"; title: \"Mika\" }"));
        QVERIFY(window);
        QQuickItem *empty = nullptr;
        QTRY_VERIFY((empty = findVisible(window->contentItem(), QStringLiteral("emptyView"))));
        // With no messages, the empty view shows in place of the list.
        QVERIFY(!findVisible(window->contentItem(), QStringLiteral("messageList")));
        QQuickItem *learnMore = nullptr;
        QTRY_VERIFY((learnMore = findVisible(empty, QStringLiteral("learnMoreLink"))));
        click(window, learnMore);
        QObject *dialog = nullptr;
        // The dialog is looked up by name on each poll until it exists and reports that it is
        // opened.
        QTRY_VERIFY((dialog = window->findChild<QObject *>(QStringLiteral("learnMoreDialog")))
            && dialog->property("opened").toBool());
        delete window;
    }

    // Opened at a message (from a search), the conversation shows the pill over the list;
    // a tap on it goes back to the latest messages and the pill goes.
    void historyPillGoesBackToTheLatest()
    {
        // The found message is older than the latest page: the page around it is read.
        const qint64 now = QDateTime::currentMSecsSinceEpoch();
        // Opening at a message reads the page around it from this synchronous answer: two old
        // messages, of which old1 is the target and old2 the newer one.
        fake.sync.insert(nameOf(M::History::context), [now](const QString &) {
            return ScreenFake::ok(
                Json::array({ScreenFake::mikaText("peer-0001", "old2", "and then?", now - 900000),
                    ScreenFake::mikaText("peer-0001", "old1", "long ago", now - 1000000)}));
        });
        // Removes the answer so later pages load only the latest messages.
        const auto restore = qScopeGuard([&] { fake.sync.remove(nameOf(M::History::context)); });
        QQuickWindow *window = load(QStringLiteral(
            "PrivateChatPage { chatId: \"peer-0001\"; title: \"Mika\"; "
            "targetSenderId: \"peer-0001\"; targetClientMessageId: \"old1\" }"));
        QVERIFY(window);
        auto *state = window->findChild<ConversationController *>(QStringLiteral("privateChatState"));
        QVERIFY(state);
        // Opened at old1, the pager holds a historical view, not the latest page.
        QTRY_VERIFY(state->pager()->inHistoricalView());
        QQuickItem *pill = nullptr;
        QTRY_VERIFY((pill = findVisible(window->contentItem(), QStringLiteral("historyPill"))));
        // The pill's action label shows the pager's own text.
        QCOMPARE(findVisible(pill, QStringLiteral("pillAction"))->property("text").toString(),
            state->pager()->pillActionText());
        // A tap on the pill returns the pager to the latest messages, and the pill is hidden.
        click(window, pill);
        QTRY_VERIFY(!state->pager()->inHistoricalView());
        QTRY_VERIFY(!findVisible(window->contentItem(), QStringLiteral("historyPill")));
        delete window;
    }

    // The pill's count text is the table's, the same text for every number (so English reads
    // "1 new messages"); a new language words the open pill in place, count and action alike.
    void historyPillWordsTheCountInTheLanguage_data()
    {
        QTest::addColumn<QString>("code");
        QTest::newRow("ja") << QStringLiteral("ja");
        QTest::newRow("zh_TW") << QStringLiteral("zh_TW");
    }

    void historyPillWordsTheCountInTheLanguage()
    {
        QFETCH(QString, code);
        const qint64 now = QDateTime::currentMSecsSinceEpoch();
        // The same context answer as in historyPillGoesBackToTheLatest, so the page opens in the
        // historical view.
        fake.sync.insert(nameOf(M::History::context), [now](const QString &) {
            return ScreenFake::ok(
                Json::array({ScreenFake::mikaText("peer-0001", "old2", "and then?", now - 900000),
                    ScreenFake::mikaText("peer-0001", "old1", "long ago", now - 1000000)}));
        });
        // The guard removes the answer and also restores English, since each row switches the
        // language.
        const auto restore = qScopeGuard([&] {
            fake.sync.remove(nameOf(M::History::context));
            L10n::instance().setLocaleCode(QStringLiteral("en"));
        });
        QQuickWindow *window = load(QStringLiteral(
            "PrivateChatPage { chatId: \"peer-0001\"; title: \"Mika\"; "
            "targetSenderId: \"peer-0001\"; targetClientMessageId: \"old1\" }"));
        QVERIFY(window);
        // Takes ownership only after the null check, so the window is deleted on every later exit.
        const std::unique_ptr<QQuickWindow> owned(window);
        auto *state = window->findChild<ConversationController *>(QStringLiteral("privateChatState"));
        QVERIFY(state);
        QTRY_VERIFY(state->pager()->inHistoricalView());
        QQuickItem *pill = nullptr;
        QTRY_VERIFY((pill = findVisible(window->contentItem(), QStringLiteral("historyPill"))));
        const auto shown = [&](const char *name) {
            QQuickItem *item = findVisible(pill, QString::fromLatin1(name));
            return item ? item->property("text").toString() : QString();
        };
        // Delivers a message as the core would while the page is open, through the global
        // chatMessageNew event carrying a list of one message.
        const auto push = [](const Json &m) {
            emitGlobalEvent(GlobalEventType::chatMessageNew, QVariant::fromValue(QList<Message> {Message::fromJson(m)}));
        };
        // Timestamps after now make these messages newer than the page shown, so each one counts
        // as new.
        push(ScreenFake::mikaText("peer-0001", "p1", "look at this", now + 1000));
        // English uses one text for every count, hence "1 new messages".
        QTRY_COMPARE(shown("pillCount"), QStringLiteral("1 new messages"));
        push(ScreenFake::mikaText("peer-0001", "p2", "and this", now + 2000));
        QTRY_COMPARE(shown("pillCount"), QStringLiteral("2 new messages"));
        QCOMPARE(shown("pillAction"), QStringLiteral("Back to latest"));

        // Switching the language while the pill is open must reword it in place without reloading.
        QVERIFY(L10n::instance().setLocaleCode(code));
        // The translation table for the same code provides the expected count and action texts.
        const AppLocalizations &table = lookupAppLocalizations(*localeFromCode(code));
        QTRY_COMPARE(shown("pillCount"), table.newMessages(2));
        QCOMPARE(shown("pillAction"), table.backToLatest());
        // The literal strings pin the table's wording for these two languages.
        if (code == QLatin1String("ja"))
            QCOMPARE(shown("pillCount"), QStringLiteral("新着メッセージ2件"));
        else
            QCOMPARE(shown("pillCount"), QStringLiteral("2 則新訊息"));
        // A push after the switch is counted and worded in the new language: three new.
        push(ScreenFake::mikaText("peer-0001", "p3", "one more", now + 3000));
        QTRY_COMPARE(shown("pillCount"), table.newMessages(3));
        PageTest::screenshotThemes(window, QStringLiteral("history-pill-") + code);
    }

    // In the historical view the pill counts only what others sent, each message once however
    // often it is pushed; the user's own messages never count, and a send of the user's (its
    // first push) takes the view to the latest messages with the new one at the bottom.
    void ownSendsNeverCountAsNew()
    {
        const qint64 now = QDateTime::currentMSecsSinceEpoch();
        fake.sync.insert(nameOf(M::History::context), [now](const QString &) {
            return ScreenFake::ok(
                Json::array({ScreenFake::mikaText("peer-0001", "old2", "and then?", now - 900000),
                    ScreenFake::mikaText("peer-0001", "old1", "long ago", now - 1000000)}));
        });
        // history is replaced later in this test, so both the old list and the context answer are
        // put back by the guard.
        const Json kept = history;
        const auto restore = qScopeGuard([&] {
            history = kept;
            fake.sync.remove(nameOf(M::History::context));
        });
        QQuickWindow *window = load(QStringLiteral(
            "PrivateChatPage { chatId: \"peer-0001\"; title: \"Mika\"; "
            "targetSenderId: \"peer-0001\"; targetClientMessageId: \"old1\" }"));
        QVERIFY(window);
        auto *state = window->findChild<ConversationController *>(QStringLiteral("privateChatState"));
        QVERIFY(state);
        QTRY_VERIFY(state->pager()->inHistoricalView());
        QQuickItem *pill = nullptr;
        QTRY_VERIFY((pill = findVisible(window->contentItem(), QStringLiteral("historyPill"))));
        const auto push = [](const Json &m) {
            emitGlobalEvent(GlobalEventType::chatMessageNew, QVariant::fromValue(QList<Message> {Message::fromJson(m)}));
        };
        const auto pillCount = [&] {
            QQuickItem *count = findVisible(pill, QStringLiteral("pillCount"));
            return count ? count->property("text").toString() : QString();
        };
        // A message from the peer, pushed as it arrives and again as it is read: one.
        Json arrived = ScreenFake::mikaText("peer-0001", "p1", "look at this", now + 1000);
        push(arrived);
        arrived["status"] = "read";
        push(arrived);
        QTRY_COMPARE(state->pager()->newMessageCount(), 1);
        QCOMPARE(pillCount(), L10n::instance().tr().newMessages(1));
        // The no-op lambda takes the shots as the screen stands.
        shotsAfter(window, QStringLiteral("tour-pill-one-new"), [] {});
        // Later pushes of the user's own earlier messages (sent, delivered): nothing counts.
        Json earlier = withContent(
            ScreenFake::mikaText("me-0001", "s0", "", now - 2000), "image", Json {{"text", ""}});
        push(earlier);
        earlier["status"] = "delivered";
        push(earlier);
        // Lets the pushes be handled. The counts are then compared at once, because nothing is
        // expected to change.
        QCoreApplication::processEvents();
        QCOMPARE(state->pager()->newMessageCount(), 1);
        QVERIFY(state->pager()->inHistoricalView());

        // The user sends a picture: the latest messages show with it at the bottom.
        Json sent = withContent(
            ScreenFake::mikaText("me-0001", "s1", "", now + 2000), "image", Json {{"text", ""}});
        // The user's own new picture, pushed three times as its status moves from sending to sent
        // to delivered. The first push takes the view to the latest messages.
        sent["status"] = "sending";
        // The latest page the fake answers with after the jump: the sent picture, the peer's
        // message, then the old busy history.
        history = Json::array({sent, arrived});
        for (const Json &h : kept)
            history.push_back(h);
        push(sent);
        sent["status"] = "sent";
        push(sent);
        sent["status"] = "delivered";
        push(sent);
        // The view leaves history, the count resets to zero and the pill goes.
        QTRY_VERIFY(!state->pager()->inHistoricalView());
        QCOMPARE(state->pager()->newMessageCount(), 0);
        QTRY_VERIFY(!findVisible(window->contentItem(), QStringLiteral("historyPill")));
        QQuickItem *list = findVisible(window->contentItem(), QStringLiteral("messageList"));
        QVERIFY(list);
        // The list has scrolled to its end, where the new message is.
        QTRY_VERIFY(list->property("atYEnd").toBool());
        QQuickItem *newest = nullptr;
        // Polls for the bubble with the key "me-0001:s1", the one the user just sent.
        QTRY_VERIFY((newest = [&]() -> QQuickItem * {
            for (QQuickItem *b : shownAll(list, QStringLiteral("messageBubble")))
                if (b->property("messageKey").toString() == QLatin1String("me-0001:s1"))
                    return b;
            return nullptr;
        }()));
        const QRectF at = newest->mapRectToItem(list, QRectF(0, 0, newest->width(), newest->height()));
        // The sent bubble lies whole inside the list, with one pixel of slack at the bottom.
        QVERIFY2(at.bottom() <= list->height() + 1 && at.top() >= 0, qPrintable(describeRect(at)));
        shotsAfter(window, QStringLiteral("tour-after-own-send"), [] {});
        delete window;
    }

    // A tap on a fetched voice message plays it and shows the playback bar over the list;
    // the bar's close button stops it and the bar goes.
    void voiceMessagePlaysWithItsBar()
    {
        // The guard below resets the playback factory to nullptr and stops the player, so no later
        // test plays through it.
        FakePlayback::install();
        QTemporaryDir support;
        QVERIFY(support.isValid());
        const QString keptSupport = Global::appSupportDir;
        // The support directory points at a temporary directory for this test, so the asset's
        // local path falls inside it, as the next check confirms.
        Global::appSupportDir = support.path();
        const auto restoreSupport = qScopeGuard([&] { Global::appSupportDir = keptSupport; });
        // The local path of asset voice0001, with the voice's ".m4a" extension appended.
        const QString path = AssetService::localFilePath(QStringLiteral("voice0001")) + QStringLiteral(".m4a");
        QVERIFY(path.startsWith(support.path()));
        QVERIFY(QDir().mkpath(QFileInfo(path).absolutePath()));
        QFile sound(path);
        QVERIFY(sound.open(QIODevice::WriteOnly));
        // Writes a few bytes so that a file exists at the asset's path.
        sound.write("RIFF");
        sound.close();
        const Json kept = history;
        const auto restore = qScopeGuard([&] {
            history = kept;
            VoicePlayerService::instance().stop();
            setAudioPlaybackFactory(nullptr);
        });
        // A voice message five seconds long, whose asset_file_id names the file written above and
        // whose asset_status is "done". This lets its voiceButton play it.
        Json voice = withContent(
            ScreenFake::mikaText("peer-0001", "v1", "", QDateTime::currentMSecsSinceEpoch()),
            "voice", Json {{"text", ""}, {"voice", {{"file_ext", ".m4a"}, {"duration", 5}}}});
        voice["asset_file_id"] = "voice0001";
        voice["asset_status"] = "done";
        history = Json::array({voice,
            ScreenFake::mikaText(
                "peer-0001", "m1", "hi", QDateTime::currentMSecsSinceEpoch() - 60000)});
        QQuickWindow *window = load(QStringLiteral(
            "PrivateChatPage { chatId: \"peer-0001\"; title: \"Mika\" }"));
        QVERIFY(window);
        QQuickItem *play = nullptr;
        QTRY_VERIFY((play = findVisible(window->contentItem(), QStringLiteral("voiceButton"))));
        QVERIFY(!findVisible(window->contentItem(), QStringLiteral("voicePlaybackBar")));
        click(window, play);
        // The player's current id is the voice message's client id, v1.
        QTRY_COMPARE(VoicePlayerService::instance().currentId(), QStringLiteral("v1"));
        QQuickItem *bar = nullptr;
        QTRY_VERIFY((bar = findVisible(window->contentItem(), QStringLiteral("voicePlaybackBar"))));
        QQuickItem *close = findVisible(bar, QStringLiteral("barClose"));
        QVERIFY(close);
        // The bar's close button stops playback. The current id becomes empty and the bar goes.
        click(window, close);
        QTRY_COMPARE(VoicePlayerService::instance().currentId(), QString());
        QTRY_VERIFY(!findVisible(window->contentItem(), QStringLiteral("voicePlaybackBar")));
        delete window;
    }

    // An address typed in the composer brings its preview above the field; its close
    // button takes it away.
    void typedLinkShowsItsPreview()
    {
        // The preview the fake returns for any fetched address.
        fake.async.insert(nameOf(M::Media::fetchLinkPreview), [](const QString &) {
            return ScreenFake::ok(Json {{"url", "https://example.com/trip"}, {"title", "The trip"},
                {"description", "Three days by the sea"}, {"site_name", "Example"}});
        });
        const auto restore = qScopeGuard([&] { fake.async.remove(nameOf(M::Media::fetchLinkPreview)); });
        QQuickWindow *window = load(QStringLiteral(
            "PrivateChatPage { chatId: \"peer-0001\"; title: \"Mika\" }"));
        QVERIFY(window);
        auto *state = window->findChild<ConversationController *>(QStringLiteral("privateChatState"));
        QVERIFY(state);
        QQuickItem *input = nullptr;
        QTRY_VERIFY((input = findVisible(window->contentItem(), QStringLiteral("composerInput"))));
        QVERIFY(!findVisible(window->contentItem(), QStringLiteral("linkPreviewInputCard")));
        input->forceActiveFocus();
        // The trailing space ends the address in the typed text.
        typeText(window, QStringLiteral("https://example.com/trip "));
        QQuickItem *card = nullptr;
        QTRY_VERIFY((card = findVisible(window->contentItem(), QStringLiteral("linkPreviewInputCard"))));
        QCOMPARE(findVisible(card, QStringLiteral("inputPreviewTitle"))->property("text").toString(),
            QStringLiteral("The trip"));
        // The field moves down below the card.
        QQuickItem *field = findVisible(window->contentItem(), QStringLiteral("composerField"));
        // The card sits above the field within the composer, so the field's y is at least the
        // card's height.
        QVERIFY(field && field->y() >= card->height());
        // The card takes room of its own: the latest message stays whole above it.
        QTRY_VERIFY2(newestStaysAbove(window, card), qPrintable(newestGeometry(window, card)));
        // Every box lies whole inside the list, with the card and after it.
        const auto boxesInside = [window]() -> QString {
            QQuickItem *list = findVisible(window->contentItem(), QStringLiteral("messageList"));
            if (!list)
                return QStringLiteral("no list");
            const QRectF inside = list->mapRectToScene(QRectF(0, 0, list->width(), list->height()));
            for (QQuickItem *box : shownAll(list, QStringLiteral("bubbleBox"))) {
                const QRectF r = box->mapRectToScene(QRectF(0, 0, box->width(), box->height()));
                if (r.left() < inside.left() - 0.5 || r.right() > inside.right() + 0.5)
                    return QStringLiteral("a box from %1 to %2 in a list from %3 to %4")
                        .arg(r.left()).arg(r.right()).arg(inside.left()).arg(inside.right());
            }
            return QString();
        };
        QTRY_COMPARE(boxesInside(), QString());
        PageTest::screenshotThemesAndJapanese(window, QStringLiteral("composer-link-preview"));
        // The card's close button clears the preview from the controller, not just from view.
        click(window, findVisible(card, QStringLiteral("inputPreviewClose")));
        QTRY_VERIFY(!findVisible(window->contentItem(), QStringLiteral("linkPreviewInputCard")));
        QVERIFY(!state->linkPreview()->hasPreview());
        // Closed: the list takes the room back and the latest message still ends at its bottom.
        QQuickItem *composer = findVisible(window->contentItem(), QStringLiteral("composerBar"));
        QTRY_VERIFY2(newestStaysAbove(window, composer), qPrintable(newestGeometry(window, composer)));
        // The newest row ends no more than 12.5 pixels above the list's bottom once the card is
        // gone.
        QTRY_VERIFY2(geometryOf(window, composer).list.bottom() - geometryOf(window, composer).newest.bottom() <= 12.5,
            qPrintable(newestGeometry(window, composer)));
        QTRY_COMPARE(boxesInside(), QString());
        // Empties the composer before the window goes.
        state->composer()->setText(QString());
        delete window;
    }

    // A link typed, then left for another conversation before its preview came: back in the
    // conversation, the draft's card comes back with the draft.
    void draftLinkBringsItsCardBack()
    {
        fake.async.insert(nameOf(M::Media::fetchLinkPreview), [](const QString &) {
            return ScreenFake::ok(Json {{"url", "https://example.com/trip"}, {"title", "The trip"}});
        });
        // Besides the answer, the guard removes the draft key the fake's store holds for this
        // conversation.
        const auto restore = qScopeGuard([&] {
            fake.async.remove(nameOf(M::Media::fetchLinkPreview));
            fake.kv.remove(QStringLiteral("chatDraft:peer-0001"));
        });
        ConversationController *state = nullptr;
        QQuickItem *input = nullptr;
        // The composer field is focused when openMika returns, so typing goes straight in.
        QQuickWindow *window = openMika(state, input);
        QVERIFY(window);
        typeText(window, QStringLiteral("https://example.com/trip "));
        // Right after typing, no preview has been fetched yet.
        QVERIFY(!state->linkPreview()->hasPreview());
        // Away before the pause that fetches the preview has passed.
        QVERIFY(state->switchConversation(QStringLiteral("peer-0002"), QStringLiteral("Noa"), {}, {}));
        // While the other conversation is shown, the card is not.
        QVERIFY(!findVisible(window->contentItem(), QStringLiteral("linkPreviewInputCard")));
        QVERIFY(state->switchConversation(QStringLiteral("peer-0001"), QStringLiteral("Mika"), {}, {}));
        // Coming back restores the draft text exactly, trailing space included.
        QTRY_COMPARE(state->composer()->text(), QStringLiteral("https://example.com/trip "));
        QQuickItem *card = nullptr;
        // The card comes back with the draft, showing the fetched title.
        QTRY_VERIFY((card = findVisible(window->contentItem(), QStringLiteral("linkPreviewInputCard"))));
        QCOMPARE(findVisible(card, QStringLiteral("inputPreviewTitle"))->property("text").toString(),
            QStringLiteral("The trip"));
        state->composer()->setText(QString());
        delete window;
    }

    // Scrolled back a little, the reader keeps what sits at the bottom of the list when the
    // card comes and goes: the same content at the list's bottom edge, moved by nothing.
    void previewCardKeepsWhatTheReaderSees()
    {
        fake.async.insert(nameOf(M::Media::fetchLinkPreview), [](const QString &) {
            return ScreenFake::ok(Json {{"url", "https://example.com/trip"}, {"title", "The trip"}});
        });
        const auto restore = qScopeGuard([&] { fake.async.remove(nameOf(M::Media::fetchLinkPreview)); });
        QQuickWindow *window = load(QStringLiteral(
            "PrivateChatPage { chatId: \"peer-0001\"; title: \"Mika\" }"));
        QVERIFY(window);
        auto *state = window->findChild<ConversationController *>(QStringLiteral("privateChatState"));
        QVERIFY(state);
        QQuickItem *input = nullptr;
        QTRY_VERIFY((input = findVisible(window->contentItem(), QStringLiteral("composerInput"))));
        QQuickItem *list = findVisible(window->contentItem(), QStringLiteral("messageList"));
        QVERIFY(list);
        // Waits until the newest message sits whole above the composer, so the scroll below starts
        // from the bottom.
        QTRY_VERIFY(newestStaysAbove(window, findVisible(window->contentItem(), QStringLiteral("composerBar"))));
        // What lies at the bottom edge, as content coordinates.
        const auto bottomEdge = [&] { return list->property("contentY").toReal() + list->height(); };
        // As a reader's scroll: the scrolls still scheduled are dropped.
        state->pager()->readerMoved();
        // Scrolls the content up by 150 pixels.
        list->setProperty("contentY", list->property("contentY").toReal() - 150);
        // The newest row is no longer whole in view, which confirms the list really moved.
        QTRY_VERIFY(!newestStaysAbove(window, findVisible(window->contentItem(), QStringLiteral("composerBar"))));
        const qreal before = bottomEdge();
        const qreal tallBefore = list->height();

        input->forceActiveFocus();
        typeText(window, QStringLiteral("https://example.com/trip "));
        QQuickItem *card = nullptr;
        QTRY_VERIFY((card = findVisible(window->contentItem(), QStringLiteral("linkPreviewInputCard"))));
        // The card takes room from the list, so the list gets shorter.
        QTRY_VERIFY(list->height() < tallBefore);
        // contentY grows by exactly what the height lost. For example, a contentY of 400 and a
        // height of 500 put the edge at 900; a card 80 high makes the height 420 and the contentY
        // 480, and the edge stays at 900.
        QTRY_COMPARE(bottomEdge(), before);
        click(window, findVisible(card, QStringLiteral("inputPreviewClose")));
        // Closing the card gives the height back, and the edge is still at the same content
        // coordinate.
        QTRY_COMPARE(list->height(), tallBefore);
        QTRY_COMPARE(bottomEdge(), before);
        state->composer()->setText(QString());
        delete window;
    }

    // A paste that would take the text over what one message carries is refused whole, before
    // the field takes it: the field stays as it was, Enter sends nothing and the user is told.
    // A paste that fits goes into the field.
    void longPasteIsRefusedAndNothingIsSent()
    {
        ConversationController *state = nullptr;
        QQuickItem *input = nullptr;
        QQuickWindow *window = openMika(state, input);
        QVERIFY(window);
        QTRY_VERIFY(input->hasActiveFocus());
        // Sends from earlier tests are counted too, so only the difference from this number
        // matters.
        const int sendsBefore = fake.count(recordedCall("async", M::Chat::sendText));

        // 2,097,152 copies of 'x', far over one message's budget.
        QGuiApplication::clipboard()->setText(QString(2 * 1024 * 1024, QLatin1Char('x')));
        QTest::keyClick(window, Qt::Key_V, Qt::ControlModifier);
        // The field and the controller stay empty at once, without polling: the paste is refused
        // before it reaches the field.
        QCOMPARE(input->property("text").toString(), QString());
        QCOMPARE(state->composer()->text(), QString());
        // A toast capsule shows with the "pasted text too long" message.
        QTRY_VERIFY(currentCapsule());
        QCOMPARE(currentCapsule()->property("message").toString(),
            L10n::instance().tr().pastedTextTooLong());
        // Return with the field empty sends nothing.
        QTest::keyClick(window, Qt::Key_Return);
        QCoreApplication::processEvents();
        QCOMPARE(fake.count(recordedCall("async", M::Chat::sendText)), sendsBefore);
        // The clipboard keeps the text: nothing of it is lost.
        QCOMPARE(QGuiApplication::clipboard()->text().size(), 2 * 1024 * 1024);
        // The extra action pastes again so that the refusal toast shows in each language and theme
        // before its shot.
        shotsAfter(window, QStringLiteral("tour-paste-refused"), [&] {
            QTest::keyClick(window, Qt::Key_V, Qt::ControlModifier);
            QTRY_COMPARE(currentCapsule()->property("message").toString(), L10n::instance().tr().pastedTextTooLong());
        });

        // Typed text stays when a paste is refused; a paste that fits goes in after it.
        typeText(window, QStringLiteral("map: "));
        QTest::keyClick(window, Qt::Key_V, Qt::ControlModifier);
        QCOMPARE(state->composer()->text(), QStringLiteral("map: "));
        // A short paste fits and goes in after "map: ".
        QGuiApplication::clipboard()->setText(QStringLiteral("harbour gate"));
        QTest::keyClick(window, Qt::Key_V, Qt::ControlModifier);
        QTRY_COMPARE(state->composer()->text(), QStringLiteral("map: harbour gate"));
        QTest::keyClick(window, Qt::Key_Return);
        QTRY_COMPARE(fake.count(recordedCall("async", M::Chat::sendText)), sendsBefore + 1);
        // The last recorded send carries the joined text.
        QVERIFY(fake.callsOf(M::Chat::sendText).last().contains("map: harbour gate"));
        QGuiApplication::clipboard()->clear();
        delete window;
    }

    // Whether a paste fits: the text kept around the selection plus the pasted text, within the
    // budget (a character above U+00FF costs three units).
    void pasteFitsTheBudget_data()
    {
        QTest::addColumn<QString>("held");
        QTest::addColumn<int>("selectionStart");
        QTest::addColumn<int>("selectionEnd");
        QTest::addColumn<QString>("pasted");
        QTest::addColumn<bool>("fits");
        // Each row gives the text held, the selection as start and end, the pasted text, and
        // whether it fits in ChatComposer::defaultMaxLength units.
        const int budget = ChatComposer::defaultMaxLength;
        QTest::newRow("the whole budget") << QString() << 0 << 0 << QString(budget, QLatin1Char('a')) << true;
        QTest::newRow("one over") << QString() << 0 << 0 << QString(budget + 1, QLatin1Char('a')) << false;
        // U+5B57 is above U+00FF, so it costs three units. A third of the budget in such
        // characters fits, and one more goes over.
        QTest::newRow("CJK at the budget") << QString() << 0 << 0 << QString(budget / 3, QChar(0x5B57)) << true;
        QTest::newRow("CJK one over") << QString() << 0 << 0 << QString(budget / 3 + 1, QChar(0x5B57)) << false;
        // Ten characters held, with the caret at 10 and nothing selected. Adding budget minus 9
        // characters makes budget plus 1 units, one over.
        QTest::newRow("over with what is held") << QString(10, QLatin1Char('b')) << 10 << 10
                                                << QString(budget - 9, QLatin1Char('a')) << false;
        // Selecting all ten held characters means the paste replaces them, so the whole budget
        // fits.
        QTest::newRow("the selection makes room") << QString(10, QLatin1Char('b')) << 0 << 10
                                                  << QString(budget, QLatin1Char('a')) << true;
        // The same selection given end first gives the same answer.
        QTest::newRow("selection given backwards") << QString(10, QLatin1Char('b')) << 10 << 0
                                                   << QString(budget, QLatin1Char('a')) << true;
        QTest::newRow("two megabytes") << QString() << 0 << 0 << QString(2 * 1024 * 1024, QLatin1Char('a')) << false;
    }
    void pasteFitsTheBudget()
    {
        QFETCH(QString, held);
        QFETCH(int, selectionStart);
        QFETCH(int, selectionEnd);
        QFETCH(QString, pasted);
        // A composer on its own, without any page. setTextFromCode puts the held text in as the
        // starting state.
        ChatComposer composer;
        composer.setTextFromCode(held);
        // QTEST compares the result with the row's "fits" column.
        QTEST(composer.pasteFits(pasted, selectionStart, selectionEnd), "fits");
    }

    // The paste confirmation has a title; however it closes (Cancel, Send, Escape) it leaves
    // no file of the picture behind and reads none that is gone.
    void pasteDialogClosesCleanly_data()
    {
        QTest::addColumn<QString>("answer");
        QTest::newRow("cancel") << "pasteCancel";
        QTest::newRow("send") << "pasteSend";
        QTest::newRow("escape") << "";
    }
    void pasteDialogClosesCleanly()
    {
        QFETCH(QString, answer);
        // A warning containing "Cannot open" fails the row. It would appear if the dialog read a
        // picture file that had already been removed.
        QTest::failOnWarning(QRegularExpression(QStringLiteral("Cannot open")));
        const auto restore = qScopeGuard([] { QGuiApplication::clipboard()->clear(); });
        std::unique_ptr<QQuickWindow> window(pages.loadPage(QStringLiteral(
            "PrivateChatPage { chatId: \"peer-0001\"; title: \"Mika\" }"), 900, 700));
        QVERIFY(window);
        QQuickItem *input = nullptr;
        QTRY_VERIFY((input = findVisible(window->contentItem(), QStringLiteral("composerInput"))));
        input->forceActiveFocus();
        // A 120 by 80 picture in one solid colour, put on the clipboard.
        QImage image(QSize(120, 80), QImage::Format_RGB32);
        image.fill(QColor(0x2e, 0x7d, 0x32));
        QGuiApplication::clipboard()->setImage(image);
        QTest::keyClick(window.get(), Qt::Key_V, Qt::ControlModifier);
        QObject *dialog = nullptr;
        // Control+V with a picture on the clipboard opens the confirmation dialog instead of
        // pasting text.
        QTRY_VERIFY((dialog = window->findChild<QObject *>(QStringLiteral("pasteImageDialog")))
            && dialog->property("opened").toBool());
        QCOMPARE(dialog->property("title").toString(), L10n::instance().tr().sendPastedImage());
        QQuickItem *picture = findVisible(window->contentItem(), QStringLiteral("pastePicture"));
        QVERIFY(picture);
        // The picture must be loaded before its source file is checked.
        QTRY_COMPARE(picture->property("status").toInt(), 1); // Image.Ready
        // The dialog shows the picture from a local file.
        const QString file = QUrl(picture->property("source").toUrl()).toLocalFile();
        QVERIFY(QFileInfo::exists(file));
        PageTest::screenshotThemesAndJapanese(window.get(), QStringLiteral("paste-dialog"));
        // An empty answer closes the dialog with Escape. The other rows click the named button.
        if (answer.isEmpty()) {
            QTest::keyClick(window.get(), Qt::Key_Escape);
        } else {
            QQuickItem *button = findVisible(window->contentItem(), answer);
            QVERIFY(button);
            click(window.get(), button);
        }
        QTRY_VERIFY(!dialog->property("visible").toBool());
        // However the dialog closed, the picture's file is removed.
        QTRY_VERIFY(!QFileInfo::exists(file));
        QVERIFY(waitForFrames(window.get()));
        // After a few frames the image no longer points at the removed file.
        QCOMPARE(picture->property("source").toUrl(), QUrl());
    }

    // The paste confirmation, opened as a user does (Control+V with a picture on the
    // clipboard), and the question before a received file opens (a tap on its card): both lie
    // centred over the window and inside it, sized to what they show; a small picture at its
    // own size, a large one fitted.
    void dialogsLieCentredOverTheWindow_data()
    {
        QTest::addColumn<QSize>("picture");
        QTest::newRow("small picture") << QSize(120, 80);
        QTest::newRow("large picture") << QSize(3000, 2000);
        QTest::newRow("file question") << QSize();
    }
    void dialogsLieCentredOverTheWindow()
    {
        QFETCH(QSize, picture);
        const Json kept = history;
        const auto restore = qScopeGuard([&] {
            history = kept;
            QGuiApplication::clipboard()->clear();
        });
        // The default QSize is invalid, which marks the file-question row. That row swaps in a
        // history whose newest entry is a file with a long name.
        if (!picture.isValid()) {
            Json file = withContent(
                ScreenFake::mikaText("peer-0001", "f1", "", QDateTime::currentMSecsSinceEpoch()),
                "file",
                Json {{"text", ""},
                    {"file",
                        {{"file_name", "harbour-walk-and-ferry-timetable-for-the-weekend.pdf"},
                            {"file_size", 245760}, {"file_ext", ".pdf"}}}});
            // The asset is marked "done", so a tap on the card asks whether to open the file.
            file["asset_file_id"] = "tour0001";
            file["asset_status"] = "done";
            history = Json::array({file,
                ScreenFake::mikaText(
                    "peer-0001", "m1", "hi", QDateTime::currentMSecsSinceEpoch() - 60000)});
        }
        std::unique_ptr<QQuickWindow> window(pages.loadPage(QStringLiteral(
            "PrivateChatPage { chatId: \"peer-0001\"; title: \"Mika\" }"), 900, 700));
        QVERIFY(window);
        QObject *dialog = nullptr;
        if (picture.isValid()) {
            QQuickItem *input = nullptr;
            QTRY_VERIFY((input = findVisible(window->contentItem(), QStringLiteral("composerInput"))));
            input->forceActiveFocus();
            QImage image(picture, QImage::Format_RGB32);
            image.fill(QColor(0x2e, 0x7d, 0x32));
            QGuiApplication::clipboard()->setImage(image);
            QTest::keyClick(window.get(), Qt::Key_V, Qt::ControlModifier);
            QTRY_VERIFY((dialog = window->findChild<QObject *>(QStringLiteral("pasteImageDialog")))
                && dialog->property("opened").toBool());
            QQuickItem *shown = findVisible(window->contentItem(), QStringLiteral("pastePicture"));
            QVERIFY(shown);
            QTRY_COMPARE(shown->property("status").toInt(), 1); // Image.Ready
            const QSizeF size = shown->size();
            // A picture within 60 percent of the 900 by 700 window (540 by 420) shows at its own
            // size. A larger one must fit within those bounds, with one pixel of slack, and keep
            // its aspect ratio. A 3000 by 2000 picture shown at 540 by 360 passes.
            if (picture.width() <= window->width() * 0.6 && picture.height() <= window->height() * 0.6) {
                QCOMPARE(size, QSizeF(picture));
            } else {
                QVERIFY2(size.width() <= window->width() * 0.6 + 1 && size.height() <= window->height() * 0.6 + 1,
                    qPrintable(describeRect(QRectF(QPointF(), size))));
                QVERIFY(qAbs(size.width() / size.height() - double(picture.width()) / picture.height()) < 0.01);
            }
            // The picture lies inside the dialog's box.
            const QRectF box = popupBox(dialog);
            const QRectF at = shown->mapRectToScene(QRectF(QPointF(), size));
            QVERIFY2(box.contains(at), qPrintable(describeRect(box) + " / " + describeRect(at)));
            // Both answers lie inside it, side by side.
            QQuickItem *cancel = findVisible(window->contentItem(), QStringLiteral("pasteCancel"));
            QQuickItem *send = findVisible(window->contentItem(), QStringLiteral("pasteSend"));
            QVERIFY(cancel && send);
            const QRectF cancelAt = cancel->mapRectToScene(QRectF(0, 0, cancel->width(), cancel->height()));
            const QRectF sendAt = send->mapRectToScene(QRectF(0, 0, send->width(), send->height()));
            // Both buttons lie inside the box, with Cancel ending where Send begins or earlier.
            QVERIFY2(box.contains(cancelAt) && box.contains(sendAt) && cancelAt.right() <= sendAt.left(),
                qPrintable(describeRect(box) + " / " + describeRect(cancelAt) + " / " + describeRect(sendAt)));
        } else {
            QQuickItem *card = nullptr;
            QTRY_VERIFY((card = findVisible(window->contentItem(), QStringLiteral("fileCard"))));
            // A tap on the file card opens the question before the file opens.
            click(window.get(), card);
            QTRY_VERIFY((dialog = window->findChild<QObject *>(QStringLiteral("openFileDialog")))
                && dialog->property("opened").toBool());
            // The question's words end above its buttons.
            auto *text = qvariant_cast<QQuickItem *>(dialog->property("contentItem"));
            QQuickItem *cancel = findVisible(window->contentItem(), QStringLiteral("openFileCancel"));
            QVERIFY(text && cancel);
            QVERIFY(text->property("text").toString().contains(QStringLiteral("harbour-walk")));
            const QRectF words = text->mapRectToScene(QRectF(0, 0, text->width(), text->property("contentHeight").toReal()));
            const QRectF button = cancel->mapRectToScene(QRectF(0, 0, cancel->width(), cancel->height()));
            QVERIFY2(words.bottom() <= button.top(), qPrintable(describeRect(words) + " / " + describeRect(button)));
            QVERIFY(popupBox(dialog).contains(button));
        }
        // For all three rows, the dialog's box lies inside the window and centred on it.
        QTRY_VERIFY2(centredInside(window.get(), popupBox(dialog)),
            qPrintable(describeRect(popupBox(dialog))));
        // Shot names end in the picture's width, or in 0 for the file question.
        PageTest::screenshotThemesAndJapanese(window.get(),
            QStringLiteral("tour-dialog-%1").arg(picture.isValid() ? picture.width() : 0));
        // The dialog is closed through its close method, not a button.
        QMetaObject::invokeMethod(dialog, "close");
        QTRY_VERIFY(!dialog->property("visible").toBool());
    }

    // The first click on the attach button of a conversation just opened opens its menu, also
    // when it comes while the conversation's popups are still being made in idle time.
    void firstAttachClickOpensTheMenu()
    {
        std::unique_ptr<QQuickWindow> window(load(QStringLiteral(
            "PrivateChatPage { chatId: \"peer-0001\"; title: \"Mika\" }")));
        QVERIFY(window);
        QQuickItem *body = nullptr;
        QTRY_VERIFY((body = findVisible(window->contentItem(), QStringLiteral("chatPageBody"))));
        QQuickItem *attach = findVisible(body, QStringLiteral("attachButton"));
        QVERIFY(attach);
        // The click as soon as the popups are wanted: their making has only begun.
        QTRY_VERIFY(body->property("popupsWanted").toBool());
        QTRY_VERIFY(attach->isEnabled());
        // A click at the button's centre must open the attachment menu on this first try.
        QTest::mouseClick(window.get(), Qt::LeftButton, {},
            attach->mapToScene(QPointF(attach->width() / 2, attach->height() / 2)).toPoint());
        QObject *menu = nullptr;
        QTRY_VERIFY((menu = window->findChild<QObject *>(QStringLiteral("attachmentMenu")))
            && menu->property("opened").toBool());
        // The menu is closed again through its close method.
        QMetaObject::invokeMethod(menu, "close");
        QTRY_VERIFY(!menu->property("visible").toBool());
    }
};

// The class is handed to the test registry's macro. The moc include after it supplies the
// meta-object code that Q_OBJECT and the private slots need.
QUILLMERE_TEST(ConversationPageViews)
#include "tst_chat_page_views.moc"
