// Taps and keys on the conversation's list, through the private page's view:
// a picture opens the conversation's gallery at its place among the others,
// multi-select takes the row's taps but leaves the quote and the reactions
// theirs, the paging keys scroll and Control+F opens the search.

#include "PageTestSupport.h"
#include "QuickItems.h"
#include "ScreenFake.h"
#include "models/Global.h"
#include "models/Message.h"
#include "conversation/ChatHistoryPager.h"
#include "conversation/ConversationController.h"
#include "conversation/MessageSelection.h"
#include "services/AssetService.h"

#include <QDir>
#include <QFileInfo>
#include <QImage>
#include <QQuickItem>
#include <QQuickWindow>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QtTest>

#include "TestRegistry.h"

namespace {

Json message(const QString &sender, const QString &id, qint64 ts)
{
    Json m = Json::object();
    m["id"] = ts;
    m["chat_id"] = "peer-0001";
    m["chat_type"] = "P";
    m["sender_id"] = sender.toStdString();
    m["client_message_id"] = id.toStdString();
    m["content"] = Json {{"text", ("text " + id).toStdString()}}.dump();
    m["content_type"] = "text";
    m["timestamp"] = ts;
    m["reply_to_message_id"] = 0;
    m["metadata"] = "";
    m["status"] = "sent";
    m["asset_file_id"] = "";
    m["asset_status"] = "";
    return m;
}

// A picture message whose file is fileId's asset; burnTtl 0 for an ordinary one.
Json picture(const QString &sender, const QString &id, const QString &fileId, qint64 ts,
    const char *status = "done", int burnTtl = 0)
{
    Json m = message(sender, id, ts);
    m["content_type"] = "image";
    Json content {{"text", ""}, {"image", {{"file_ext", ".png"}, {"width", 60}, {"height", 40}}}};
    if (burnTtl > 0)
        content["burn_ttl"] = burnTtl;
    m["content"] = content.dump();
    m["asset_file_id"] = fileId.toStdString();
    m["asset_status"] = status;
    return m;
}


} // namespace

class ConversationTapViews : public QObject
{
    Q_OBJECT
    QTemporaryDir dir;
    ScreenFake fake;
    PageTest::PageEngine pages;
    Json history = Json::array();

    // The picture file of an asset, 60 × 40 of one colour.
    void writePicture(const QString &fileId, const QColor &colour)
    {
        const QString path = AssetService::localFilePath(fileId) + ".png";
        QDir().mkpath(QFileInfo(path).absolutePath());
        QImage image(60, 40, QImage::Format_RGB32);
        image.fill(colour);
        QVERIFY(image.save(path));
    }

    QQuickWindow *open()
    {
        return pages.loadPage(
            QStringLiteral("PrivateChatPage { chatId: \"peer-0001\"; title: \"Mika\" }"), 480, 720);
    }

    static ConversationController *stateOf(QQuickWindow *window)
    {
        return window->findChild<ConversationController *>(QStringLiteral("privateChatState"));
    }

    // Whether the row of the message whose client id is id shows inside the list's box.
    static bool rowInView(QQuickItem *list, const char *id)
    {
        for (QQuickItem *b : shownAll(list, QStringLiteral("messageBubble"))) {
            if (b->property("messageKey").toString().endsWith(QLatin1String(":") + QLatin1String(id))) {
                const QRectF r = b->mapRectToItem(list, QRectF(0, 0, b->width(), b->height()));
                return r.bottom() > 0 && r.top() < list->height();
            }
        }
        return false;
    }

    // Forty texts, k1 the oldest.
    void fortyTexts()
    {
        const qint64 now = QDateTime::currentMSecsSinceEpoch();
        history = Json::array();
        for (int i = 40; i >= 1; --i)
            history.push_back(message(i % 3 ? "peer-0001" : "me-0001", "k" + QString::number(i), now - 100000 + i * 1000));
    }

    // The shown row of the message key, the list scrolled to it first.
    static QQuickItem *rowOf(QQuickWindow *window, const QString &key)
    {
        QQuickItem *list = findVisible(window->contentItem(), QStringLiteral("messageList"));
        ConversationController *state = stateOf(window);
        if (!list || !state)
            return nullptr;
        const int index = state->history().indexOf(key);
        if (index < 0)
            return nullptr;
        QMetaObject::invokeMethod(list, "positionViewAtIndex", Q_ARG(int, index), Q_ARG(int, 1));
        QCoreApplication::processEvents();
        for (QQuickItem *b : shownAll(list, QStringLiteral("messageBubble")))
            if (b->property("messageKey").toString() == key)
                return b;
        return nullptr;
    }

    // A click in the middle of the named part of the row of key, once that part stands still
    // inside the window: pictures that finish loading move the rows around it.
    bool clickPart(QQuickWindow *window, const QString &key, const char *part)
    {
        QQuickItem *item = nullptr;
        QPointF last(-1, -1);
        QPointF centre;
        if (!QTest::qWaitFor([&] {
                QQuickItem *row = rowOf(window, key);
                item = row ? findVisible(row, QString::fromLatin1(part)) : nullptr;
                if (!item || item->width() <= 0 || !waitForFrames(window))
                    return false;
                centre = item->mapToScene(QPointF(item->width() / 2, item->height() / 2));
                const bool steady = centre == last;
                last = centre;
                return steady && QRectF(0, 0, window->width(), window->height()).contains(centre);
            }, 5000))
            return false;
        QTest::mouseClick(window, Qt::LeftButton, {}, centre.toPoint());
        return true;
    }

    // Opens the actions menu of the row of key with a secondary click and enters multi-select
    // from it; false when a step did not come.
    bool enterMultiSelectFrom(QQuickWindow *window, const QString &key)
    {
        QQuickItem *row = nullptr;
        if (!QTest::qWaitFor([&] { return (row = rowOf(window, key)) != nullptr; }, 5000))
            return false;
        QQuickItem *box = findVisible(row, QStringLiteral("bubbleBox"));
        if (!box)
            return false;
        QTest::mouseClick(window, Qt::RightButton, {},
            box->mapToScene(QPointF(box->width() / 2, box->height() / 2)).toPoint());
        QQuickItem *entry = nullptr;
        if (!QTest::qWaitFor([&] { return (entry = anywhere(window, "menuEntry_multiSelect")) != nullptr; }, 5000))
            return false;
        click(window, entry);
        ConversationController *state = stateOf(window);
        return QTest::qWaitFor([&] { return state && state->selection()->active(); }, 5000);
    }

private slots:
    void initTestCase()
    {
        QVERIFY(dir.isValid());
        Global::appSupportDir = dir.path();
        pages.start(this, &fake);
        PageTest::signInTestUser();
        fake.answerChatWithMika(history);
    }
    void cleanupTestCase() { pages.finish(); }

    // Ten pictures, newest first in the history as the core answers; between
    // them a text and a picture still on its way, which are no pages.
    void pictureOpensAmongTheConversationsPictures()
    {
        const qint64 now = QDateTime::currentMSecsSinceEpoch();
        history = Json::array();
        for (int i = 10; i >= 1; --i) {
            const QString n = QString::number(i);
            writePicture("pic-" + n, QColor::fromHsv(i * 30, 200, 200));
            history.push_back(picture(i % 2 ? "peer-0001" : "me-0001", "p" + n, "pic-" + n, now - 100000 + i * 1000));
            if (i == 6) {
                history.push_back(message("peer-0001", "t1", now - 100000 + i * 1000 - 500));
                history.push_back(picture("peer-0001", "pending", "pic-pending", now - 100000 + i * 1000 - 400, "downloading"));
            }
        }
        QQuickWindow *window = open();
        QVERIFY(window);
        QTRY_COMPARE(stateOf(window)->history().count(), 12);

        // The fourth of ten: the gallery at 4 / 10, and the pages run oldest first.
        QVERIFY(clickPart(window, QStringLiteral("me-0001:p4"), "imageTapArea"));
        QObject *gallery = nullptr;
        QTRY_VERIFY((gallery = window->findChild<QObject *>(QStringLiteral("imageGallery"))));
        QQuickItem *title = nullptr;
        QTRY_VERIFY((title = anywhere(window, "galleryTitle")));
        QCOMPARE(title->property("text").toString(), QStringLiteral("4 / 10"));
        QStringList expected;
        for (int i = 1; i <= 10; ++i)
            expected << "pic-" + QString::number(i);
        QCOMPARE(gallery->property("items").toStringList(), expected);
        QVERIFY(!gallery->property("isBurn").toBool());
        QTRY_VERIFY(anywhere(window, "gallerySave"));
        PageTest::screenshotThemesAndJapanese(window, QStringLiteral("conversation-gallery"));

        // The user pages on through the others.
        QTest::keyClick(window, Qt::Key_Right);
        QTRY_COMPARE(title->property("text").toString(), QStringLiteral("5 / 10"));
        QTest::keyClick(window, Qt::Key_Escape);
        QTRY_VERIFY(!window->findChild<QObject *>(QStringLiteral("imageGallery")));

        // The newest opens at the end.
        QVERIFY(clickPart(window, QStringLiteral("me-0001:p10"), "imageTapArea"));
        QTRY_VERIFY((title = anywhere(window, "galleryTitle")));
        QTRY_COMPARE(title->property("text").toString(), QStringLiteral("10 / 10"));
        QTest::keyClick(window, Qt::Key_Escape);
        QTRY_VERIFY(!window->findChild<QObject *>(QStringLiteral("imageGallery")));
        delete window;
    }

    // A burn-after-reading picture opens alone, without saving; the ordinary
    // gallery around it leaves it out.
    void burnPictureOpensAlone()
    {
        const qint64 now = QDateTime::currentMSecsSinceEpoch();
        for (const char *id : {"plain-1", "burn-1", "plain-2"})
            writePicture(QString::fromLatin1(id), Qt::darkCyan);
        history = Json::array({picture("me-0001", "b3", "plain-2", now - 1000),
            picture("me-0001", "b2", "burn-1", now - 2000, "done", 30),
            picture("me-0001", "b1", "plain-1", now - 3000)});
        QQuickWindow *window = open();
        QVERIFY(window);
        QTRY_COMPARE(stateOf(window)->history().count(), 3);

        QVERIFY(clickPart(window, QStringLiteral("me-0001:b2"), "imageTapArea"));
        QObject *gallery = nullptr;
        QTRY_VERIFY((gallery = window->findChild<QObject *>(QStringLiteral("imageGallery"))));
        QCOMPARE(gallery->property("items").toStringList(), QStringList {QStringLiteral("burn-1")});
        QVERIFY(gallery->property("isBurn").toBool());
        QTRY_VERIFY(anywhere(window, "galleryPager"));
        QVERIFY(!anywhere(window, "galleryTitle"));
        QVERIFY(!anywhere(window, "gallerySave"));
        QTest::keyClick(window, Qt::Key_Escape);
        QTRY_VERIFY(!window->findChild<QObject *>(QStringLiteral("imageGallery")));

        QVERIFY(clickPart(window, QStringLiteral("me-0001:b3"), "imageTapArea"));
        QTRY_VERIFY((gallery = window->findChild<QObject *>(QStringLiteral("imageGallery"))));
        QCOMPARE(gallery->property("items").toStringList(),
            (QStringList {QStringLiteral("plain-1"), QStringLiteral("plain-2")}));
        QCOMPARE(gallery->property("initialIndex").toInt(), 1);
        QTest::keyClick(window, Qt::Key_Escape);
        QTRY_VERIFY(!window->findChild<QObject *>(QStringLiteral("imageGallery")));
        delete window;
    }

    // Multi-select: a tap on a row's box, its picture, its checkbox or the
    // free space beside it ticks the row; the reply quote still jumps to the
    // replied message and a reaction chip still reacts, neither ticking.
    void multiSelectLeavesQuoteAndReactionsTheirTaps()
    {
        const qint64 now = QDateTime::currentMSecsSinceEpoch();
        writePicture(QStringLiteral("sel-pic"), Qt::darkYellow);
        Json reply = message("peer-0001", "m9", now - 1000);
        reply["reply_to_message_id"] = -1;
        reply["metadata"] = Json {{"reply_metadata",
                                      {{"reply_to_sender_id", "me-0001"},
                                          {"reply_to_client_message_id", "m3"},
                                          {"reply_to_sender_name", "Aiko"},
                                          {"reply_to_content_snippet", "text m3"},
                                          {"reply_quote_text", ""}}}}
                                .dump();
        Json reacted = message("me-0001", "m8", now - 2000);
        reacted["metadata"] = Json {{"reactions", {{"👍", {{"peer-0001", 1}}}}}}.dump();
        history = Json::array({reply, reacted, picture("peer-0001", "m5", "sel-pic", now - 3000),
            message("me-0001", "m3", now - 4000), message("peer-0001", "m1", now - 5000)});
        fake.async.insert(nameOf(M::Chat::react), [](const QString &) { return ScreenFake::ok(); });
        QQuickWindow *window = open();
        QVERIFY(window);
        ConversationController *state = stateOf(window);
        QTRY_COMPARE(state->history().count(), 5);

        // Into multi-select from the menu of the oldest message.
        QVERIFY(enterMultiSelectFrom(window, QStringLiteral("peer-0001:m1")));
        QQuickItem *row = nullptr;
        QObject *menu = window->findChild<QObject *>(QStringLiteral("messageActionsMenu"));
        if (menu)
            QTRY_VERIFY(!menu->property("visible").toBool());
        const QSet<QString> first {QStringLiteral("peer-0001:m1")};
        QCOMPARE(state->selection()->keys(), first);

        // The chip reacts and ticks nothing.
        const int reactsBefore = fake.count(recordedCall("async", M::Chat::react));
        QVERIFY(clickPart(window, QStringLiteral("me-0001:m8"), "reactionChip"));
        QTRY_COMPARE(fake.count(recordedCall("async", M::Chat::react)), reactsBefore + 1);
        QCOMPARE(state->selection()->keys(), first);

        // The quote jumps: the replied message is highlighted, nothing ticked.
        QVERIFY(clickPart(window, QStringLiteral("peer-0001:m9"), "replyQuote"));
        QTRY_COMPARE(state->history().highlightedKey(), QStringLiteral("me-0001:m3"));
        QCOMPARE(state->selection()->keys(), first);

        // The picture ticks its row and opens no gallery.
        QVERIFY(clickPart(window, QStringLiteral("peer-0001:m5"), "bubblePicture"));
        QTRY_VERIFY(state->selection()->keys().contains(QStringLiteral("peer-0001:m5")));
        QVERIFY(!window->findChild<QObject *>(QStringLiteral("imageGallery")));

        // A text's box ticks and unticks (two quick taps tick twice); its menu stays shut.
        QVERIFY(clickPart(window, QStringLiteral("me-0001:m3"), "bubbleTextLabel"));
        QTRY_VERIFY(state->selection()->keys().contains(QStringLiteral("me-0001:m3")));
        QVERIFY(clickPart(window, QStringLiteral("me-0001:m3"), "bubbleBox"));
        QTRY_VERIFY(!state->selection()->keys().contains(QStringLiteral("me-0001:m3")));
        if (menu)
            QVERIFY(!menu->property("visible").toBool());

        // The checkbox, and the free space of a received row right of its box.
        QVERIFY(clickPart(window, QStringLiteral("peer-0001:m9"), "selectBox"));
        QTRY_VERIFY(state->selection()->keys().contains(QStringLiteral("peer-0001:m9")));
        QTRY_VERIFY((row = rowOf(window, QStringLiteral("peer-0001:m1"))));
        QTest::mouseClick(window, Qt::LeftButton, {},
            row->mapToScene(QPointF(row->width() * 0.75, row->height() / 2)).toPoint());
        QTRY_VERIFY(!state->selection()->keys().contains(QStringLiteral("peer-0001:m1")));
        QCOMPARE(state->selection()->count(), 2);
        delete window;
    }

    // A kind this version does not know (a newer client's) shows its text, as a text does.
    void unknownKindShowsItsText()
    {
        const qint64 now = QDateTime::currentMSecsSinceEpoch();
        Json sticker = message("peer-0001", "u1", now - 1000);
        sticker["content_type"] = "sticker";
        sticker["content"] = Json {{"text", "a sticker of a cat"}, {"sticker", {{"pack", "cats"}}}}.dump();
        history = Json::array({sticker});
        QQuickWindow *window = open();
        QVERIFY(window);
        QTRY_COMPARE(stateOf(window)->history().count(), 1);
        QQuickItem *row = nullptr;
        QTRY_VERIFY((row = rowOf(window, QStringLiteral("peer-0001:u1"))));
        QQuickItem *label = nullptr;
        QTRY_VERIFY((label = findVisible(row, QStringLiteral("bubbleTextLabel"))));
        QCOMPARE(label->property("text").toString(), QStringLiteral("a sticker of a cat"));
        QVERIFY(!findVisible(row, QStringLiteral("systemLine")));
        PageTest::screenshotThemesAndJapanese(window, QStringLiteral("conversation-unknown-kind"));
        delete window;
    }

    // Multi-select offers no recalled or burned row: it has no checkbox, a tap on its
    // placeholder or beside it ticks nothing, and the forward screen gets only the messages
    // that are still whole.
    void recalledRowsAreNotTickedForForward()
    {
        const qint64 now = QDateTime::currentMSecsSinceEpoch();
        Json recalledPicture = picture("me-0001", "r3", "", now - 2000, "done");
        recalledPicture["status"] = "recalled";
        recalledPicture["content"] = Json {{"text", ""}}.dump();
        Json burned = message("peer-0001", "r2", now - 3000);
        burned["status"] = "burned";
        burned["content"] = Json {{"text", ""}, {"burn_ttl", 5}}.dump();
        history = Json::array({message("me-0001", "r4", now - 1000), recalledPicture, burned,
            message("peer-0001", "r1", now - 4000)});
        QQuickWindow *window = open();
        QVERIFY(window);
        ConversationController *state = stateOf(window);
        QTRY_COMPARE(state->history().count(), 4);

        // Into multi-select from the newest message's menu.
        QVERIFY(enterMultiSelectFrom(window, QStringLiteral("me-0001:r4")));
        QQuickItem *row = nullptr;
        QVERIFY(clickPart(window, QStringLiteral("peer-0001:r1"), "selectBox"));
        const QSet<QString> whole {QStringLiteral("me-0001:r4"), QStringLiteral("peer-0001:r1")};
        QTRY_COMPARE(state->selection()->keys(), whole);

        for (const QString &key : {QStringLiteral("me-0001:r3"), QStringLiteral("peer-0001:r2")}) {
            QTRY_VERIFY((row = rowOf(window, key)));
            QTRY_VERIFY(findVisible(row, QStringLiteral("recalledPlaceholder")));
            QVERIFY2(!findVisible(row, QStringLiteral("selectBox")), qPrintable(key));
            QVERIFY2(!findVisible(row, QStringLiteral("selectArea")), qPrintable(key));
            // Its placeholder and the free space beside it.
            QVERIFY(clickPart(window, key, "recalledPlaceholder"));
            QTRY_VERIFY((row = rowOf(window, key)));
            QTest::mouseClick(window, Qt::LeftButton, {},
                row->mapToScene(QPointF(key.startsWith(QLatin1String("me")) ? row->width() * 0.2
                                                                               : row->width() * 0.8,
                                    row->height() / 2))
                    .toPoint());
            // Nor by the state's own hand.
            state->selection()->toggle(key);
            QCOMPARE(state->selection()->keys(), whole);
        }
        PageTest::screenshotThemesAndJapanese(window, QStringLiteral("multi-select-recalled"));

        QQuickItem *forward = anywhere(window, "forwardSelected");
        QVERIFY(forward);
        click(window, forward);
        QObject *forwardState = nullptr;
        QTRY_VERIFY((forwardState = window->findChild<QObject *>(QStringLiteral("forwardMessagesState"))));
        QStringList ids;
        for (const QVariant &v : forwardState->property("messages").toList())
            ids << v.value<Message>().clientMessageId;
        QCOMPARE(ids, (QStringList {QStringLiteral("r1"), QStringLiteral("r4")}));
        delete window;
    }

    // The conversation's keys: PageUp and PageDown scroll by most of a page,
    // Home goes to the oldest loaded message and End back to the latest;
    // with text in the composer Home and End move its caret and Control+Home
    // scrolls; Control+F opens the message search.
    void keysScrollAndSearch()
    {
        fortyTexts();
        QQuickWindow *window = open();
        QVERIFY(window);
        QTRY_COMPARE(stateOf(window)->history().count(), 40);
        QQuickItem *list = findVisible(window->contentItem(), QStringLiteral("messageList"));
        QVERIFY(list);
        auto shows = [list](const char *id) { return rowInView(list, id); };
        auto contentY = [&] { return list->property("contentY").toReal(); };
        QTRY_VERIFY(shows("k40"));
        QQuickItem *input = findVisible(window->contentItem(), QStringLiteral("composerInput"));
        QVERIFY(input);
        input->forceActiveFocus();

        const qreal latest = contentY();
        QTest::keyClick(window, Qt::Key_PageUp);
        QTRY_VERIFY(contentY() < latest - 0.8 * list->height());
        QVERIFY(contentY() > latest - list->height());
        QTest::keyClick(window, Qt::Key_PageDown);
        QTRY_COMPARE(contentY(), latest);
        QTest::keyClick(window, Qt::Key_Home);
        QTRY_VERIFY(shows("k1"));
        QVERIFY(!shows("k40"));
        QTest::keyClick(window, Qt::Key_End);
        QTRY_VERIFY(shows("k40"));
        QTRY_COMPARE(contentY(), latest);

        // Text in the field: Home and End are the caret's.
        for (char c : {'a', 'b', 'c'})
            QTest::keyClick(window, c);
        QTRY_COMPARE(input->property("text").toString(), QStringLiteral("abc"));
        QTest::keyClick(window, Qt::Key_Home);
        QTRY_COMPARE(input->property("cursorPosition").toInt(), 0);
        QCOMPARE(contentY(), latest);
        QTest::keyClick(window, Qt::Key_Home, Qt::ControlModifier);
        QTRY_VERIFY(shows("k1"));
        QTest::keyClick(window, Qt::Key_End, Qt::ControlModifier);
        QTRY_VERIFY(shows("k40"));
        QCOMPARE(input->property("text").toString(), QStringLiteral("abc"));
        // PageUp and PageDown scroll the conversation from a field of one line too.
        QTRY_COMPARE(contentY(), latest);
        QTest::keyClick(window, Qt::Key_PageUp);
        QTRY_VERIFY(contentY() < latest - 0.8 * list->height());
        QTest::keyClick(window, Qt::Key_PageDown);
        QTRY_COMPARE(contentY(), latest);
        QCOMPARE(input->property("text").toString(), QStringLiteral("abc"));
        QVERIFY(input->hasActiveFocus());

        // Outside the field Home and End are the list's.
        list->forceActiveFocus();
        QTRY_VERIFY(!input->hasActiveFocus());
        QTest::keyClick(window, Qt::Key_Home);
        QTRY_VERIFY(shows("k1"));
        QTest::keyClick(window, Qt::Key_End);
        QTRY_VERIFY(shows("k40"));

        QTest::keyClick(window, Qt::Key_F, Qt::ControlModifier);
        QTRY_VERIFY(findVisible(window->contentItem(), QStringLiteral("messageSearchPage")));
        QTRY_VERIFY(!findVisible(window->contentItem(), QStringLiteral("privateChatPage")));
        delete window;
    }

    // The reader's own scroll made while the conversation is still being entered stays where the
    // reader put it: the history read again once the entry finishes moves nobody to the latest.
    void ownScrollOutlastsTheEntry()
    {
        fortyTexts();
        // The entry's check (and the peer's details) wait until answered below.
        fake.autoAnswer = false;
        const auto answerAll = qScopeGuard([this] {
            fake.autoAnswer = true;
            while (!fake.pending.isEmpty())
                fake.answerFirst();
        });
        QQuickWindow *window = open();
        QVERIFY(window);
        ConversationController *state = stateOf(window);
        QVERIFY(state);
        QTRY_COMPARE(state->history().count(), 40);
        QQuickItem *list = findVisible(window->contentItem(), QStringLiteral("messageList"));
        QVERIFY(list);
        QTRY_VERIFY(rowInView(list, "k40"));
        QVERIFY(state->entering());
        QTest::keyClick(window, Qt::Key_Home, Qt::ControlModifier);
        QTRY_VERIFY(rowInView(list, "k1"));

        fake.autoAnswer = true;
        while (!fake.pending.isEmpty())
            fake.answerFirst();
        QTRY_VERIFY(!state->entering());
        const int scrollAfterLoad = state->pager()->timings().scrollAfterLoad;
        QTest::qWait(3 * scrollAfterLoad); // the entry's reload scrolls nowhere afterwards
        QVERIFY(rowInView(list, "k1"));
        QVERIFY(!rowInView(list, "k40"));
        delete window;
    }

    // The rule itself over lists the view cannot easily show: the tapped
    // message found by sender and client id (the same id from two senders),
    // and a message that is no ready picture opening nothing.
    void galleryPagesOfAList_data()
    {
        QTest::addColumn<QString>("tapped");
        QTest::addColumn<QStringList>("items");
        QTest::addColumn<int>("index");
        QTest::addColumn<bool>("isBurn");
        QTest::newRow("same client id, other sender") << "b:c1" << QStringList {"f1", "f2", "f3"} << 1 << false;
        QTest::newRow("oldest") << "a:c1" << QStringList {"f1", "f2", "f3"} << 0 << false;
        QTest::newRow("newest") << "a:c3" << QStringList {"f1", "f2", "f3"} << 2 << false;
        QTest::newRow("a text") << "a:t" << QStringList {} << -1 << false;
        QTest::newRow("not fetched yet") << "a:c2" << QStringList {} << -1 << false;
        QTest::newRow("burn, alone") << "a:burn" << QStringList {"fb"} << 0 << true;
        QTest::newRow("not loaded") << "a:gone" << QStringList {} << -1 << false;
    }
    void galleryPagesOfAList()
    {
        QFETCH(QString, tapped);
        QFETCH(QStringList, items);
        QFETCH(int, index);
        QFETCH(bool, isBurn);
        auto make = [](const char *sender, const char *id, const char *file, const char *status, int ttl) {
            Message m;
            m.senderId = QString::fromLatin1(sender);
            m.clientMessageId = QString::fromLatin1(id);
            m.contentType = QStringLiteral("image");
            m.assetFileId = QString::fromLatin1(file);
            m.setAssetStatusText(QString::fromLatin1(status));
            m.content = QString::fromStdString(
                ttl > 0 ? Json {{"burn_ttl", ttl}}.dump() : Json::object().dump());
            return m;
        };
        Message text = make("a", "t", "", "", 0);
        text.contentType = QStringLiteral("text");
        // Newest first, as the model holds them.
        const QList<Message> list {make("a", "c3", "f3", "done", 0), make("a", "burn", "fb", "done", 5),
            make("b", "c1", "f2", "done", 0), text, make("a", "c2", "", "downloading", 0),
            make("a", "c1", "f1", "done", 0)};
        const ImageGalleryPages pages = ChatHistoryPager::imagesFromList(list, tapped);
        QCOMPARE(pages.index, index);
        QCOMPARE(pages.items, items);
        QCOMPARE(pages.isBurn, isBurn);
    }
};

QUILLMERE_TEST(ConversationTapViews)
#include "tst_conversation_taps.moc"
