// A message's sheets through the group page over a scripted core, as the user
// opens them: the detail sheet from the actions menu (and nothing when the
// core has no detail), the failed-send sheet from the error mark with Resend
// and the error details, the quote selector, and the text page on a double tap.

#include "ChatPageFake.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QQuickItem>
#include <QQuickWindow>
#include <QtTest>

#include "TestRegistry.h"

namespace {

constexpr qint64 hourMs = 3600 * 1000;

// The content of a popup (a sheet, a dialog) of that name while it is open.
QQuickItem *popupNamed(QQuickWindow *window, const char *name)
{
    for (QObject *o : window->findChildren<QObject *>(QString::fromLatin1(name))) {
        if (o->inherits("QQuickPopup") && o->property("opened").toBool())
            return o->property("contentItem").value<QQuickItem *>();
    }
    return nullptr;
}
QQuickItem *popupFooter(QQuickWindow *window, const char *name)
{
    for (QObject *o : window->findChildren<QObject *>(QString::fromLatin1(name))) {
        if (o->inherits("QQuickPopup") && o->property("opened").toBool())
            return o->property("footer").value<QQuickItem *>();
    }
    return nullptr;
}

// Clicks an entry of the actions menu once the menu has finished opening.
bool clickMenuEntry(QQuickWindow *window, const char *entry)
{
    if (!QTest::qWaitFor([&] { return popupNamed(window, "messageActionsMenu") != nullptr; }))
        return false;
    QQuickItem *item = findVisible(popupNamed(window, "messageActionsMenu"), QString::fromLatin1(entry));
    if (!item)
        return false;
    click(window, item);
    return true;
}

} // namespace

class SheetViews : public QObject
{
    Q_OBJECT
    ChatPageFake page;
    Json detailAnswer;

    ScreenFake &fake() { return page.fake(); }
    QQuickWindow *load() { return page.loadGroup(760); }
    static GroupChatPageState *stateOf(QQuickWindow *window)
    {
        return ChatPageFake::groupState(window);
    }
    // The bubble box of a message, found by its text.
    static QQuickItem *boxOf(QQuickWindow *window, const QString &key)
    {
        QQuickItem *found = nullptr;
        std::function<void(QQuickItem *)> walk = [&](QQuickItem *item) {
            if (found)
                return;
            if (item->objectName() == QLatin1String("messageBubble") && item->isVisible()
                && item->property("messageKey").toString() == key) {
                found = findVisible(item, QStringLiteral("bubbleBox"));
                return;
            }
            for (QQuickItem *c : item->childItems())
                walk(c);
        };
        walk(window->contentItem());
        return found;
    }
    static QQuickItem *statusOf(QQuickWindow *window, const QString &key)
    {
        QQuickItem *box = boxOf(window, key);
        QQuickItem *bubble = box;
        while (bubble && bubble->objectName() != QLatin1String("messageBubble"))
            bubble = bubble->parentItem();
        return bubble ? findVisible(bubble, QStringLiteral("failedIcon")) : nullptr;
    }
    static void rightClick(QQuickWindow *window, QQuickItem *item)
    {
        QTest::mouseClick(window, Qt::RightButton, {},
            item->mapToScene(QPointF(item->width() / 2, item->height() / 2)).toPoint());
    }
    void setHistory(qint64 failedAgeMs)
    {
        const qint64 now = QDateTime::currentMSecsSinceEpoch();
        page.history = Json::array(
            {ChatPageFake::groupText("ren-0001", "m3", "see you at the wall", now - 3000),
                ChatPageFake::groupText("me-0001", "m2", "bringing the rope", now - failedAgeMs,
                    "failed", R"j({"sent_failed":"relay refused the message (413)"})j"),
                ChatPageFake::groupText("ren-0001", "m1", "who is in on Saturday?", now - 9000)});
    }

private slots:
    void initTestCase()
    {
        page.prepare(this);
        page.members = Json {{"ren-0001", {{"user_id", "ren-0001"}, {"nickname", "Ren"}}}};
        fake().sync.insert(nameOf(M::History::detail),
            [this](const QString &) { return detailAnswer; });
        fake().async.insert(nameOf(M::Chat::resend),
            [](const QString &) { return ScreenFake::ok(); });
    }
    void cleanupTestCase() { page.finish(); }

    // View Message Details asks the core for this message and shows its
    // credential; a group message has no Delivered row; More Info opens the
    // identifiers, whose copy button copies the whole value.
    void detailsFromTheMenu()
    {
        setHistory(hourMs);
        const qint64 sent = QDateTime::currentMSecsSinceEpoch() - 3000;
        detailAnswer = ScreenFake::ok(Json {{"sender_id", "ren-0001-4f9c2a81d7e6b3c5a0f1b2c3d4e5f6a7b8c9d0e1"},
            {"chat_id", "g-0001"}, {"client_message_id", "m3"}, {"server_message_id", "srv-77"},
            {"chat_type", "G"}, {"content_type", "text"}, {"timestamp", sent},
            {"server_ts", 0}, {"fingerprint", "3F2A 9C11 07DE\nB4A0 55E1 C9F3"}, {"valid", true}});
        QQuickWindow *window = load();
        QVERIFY(window);
        QTRY_COMPARE(stateOf(window)->history().count(), 3);
        QQuickItem *box = nullptr;
        QTRY_VERIFY((box = boxOf(window, "ren-0001:m3")));
        fake().calls.clear();
        rightClick(window, box);
        QVERIFY(clickMenuEntry(window, "menuEntry_details"));
        QQuickItem *sheet = nullptr;
        QTRY_VERIFY((sheet = popupNamed(window, "messageDetailSheet")));
        QCOMPARE(fake().calls.filter(M::History::detail.name),
            QStringList {
                recordedCall("sync", M::History::detail, R"({"sender_id":"ren-0001","chat_id":"g-0001","client_message_id":"m3"})")});
        QQuickItem *sentRow = findVisible(sheet, QStringLiteral("sentRow"));
        QVERIFY(sentRow);
        QCOMPARE(findVisible(sentRow, QStringLiteral("infoValue"))->property("text").toString(),
            formatDetailTime(sent));
        QVERIFY(!findVisible(sheet, QStringLiteral("deliveredRow")));
        QCOMPARE(findVisible(sheet, QStringLiteral("signatureText"))->property("text").toString(),
            QStringLiteral("Auto-verified · Sender ID is the public key"));
        // The fingerprint is shown whole.
        QCOMPARE(findVisible(sheet, QStringLiteral("fingerprintText"))->property("text").toString(),
            QStringLiteral("3F2A 9C11 07DE\nB4A0 55E1 C9F3"));
        click(window, findVisible(sheet, QStringLiteral("fingerprintCopy")));
        QCOMPARE(QGuiApplication::clipboard()->text(), QStringLiteral("3F2A 9C11 07DE B4A0 55E1 C9F3"));

        QVERIFY(!findVisible(sheet, QStringLiteral("moreInfo")));
        click(window, findVisible(sheet, QStringLiteral("moreInfoToggle")));
        QQuickItem *senderRow = nullptr;
        QTRY_VERIFY((senderRow = findVisible(sheet, QStringLiteral("moreRow_Sender"))));
        QVERIFY(findVisible(sheet, QStringLiteral("moreRow_Server ID")));
        QVERIFY(!findVisible(sheet, QStringLiteral("moreRow_Server time")));
        // Too wide for half the window: cut in the middle; the copy takes it whole.
        const QString shown = findVisible(senderRow, QStringLiteral("infoValue"))->property("text").toString();
        QVERIFY2(shown.contains(QStringLiteral("...")), qPrintable(shown));
        QVERIFY(shown.startsWith(QStringLiteral("ren-")));
        QVERIFY(shown.endsWith(QStringLiteral("d0e1")));
        // The sheet grows with the rows: the click waits until they stand still.
        PageTest::clickWhenSettled(findVisible(senderRow, QStringLiteral("infoCopy")));
        QCOMPARE(QGuiApplication::clipboard()->text(),
            QStringLiteral("ren-0001-4f9c2a81d7e6b3c5a0f1b2c3d4e5f6a7b8c9d0e1"));
        PageTest::screenshotThemesAndJapanese(window, QStringLiteral("sheet-message-detail"));
        delete window;
    }

    // No detail from the core: no sheet, and the menu is gone all the same.
    void noDetailNoSheet()
    {
        setHistory(hourMs);
        fake().calls.clear();
        detailAnswer = ScreenFake::fail(404, "no such message");
        QQuickWindow *window = load();
        QVERIFY(window);
        QQuickItem *box = nullptr;
        QTRY_VERIFY((box = boxOf(window, "ren-0001:m1")));
        rightClick(window, box);
        QVERIFY(clickMenuEntry(window, "menuEntry_details"));
        QTest::qWait(50); // the failed read opens no sheet afterwards either
        QVERIFY(!popupNamed(window, "messageDetailSheet"));
        QCOMPARE(fake().count(nameOf(M::History::detail)), 1);
        delete window;
    }

    // The error mark of a failed send opens its sheet: Resend only under three
    // days, the error details always, with Retry send.
    void failedSheet_data()
    {
        QTest::addColumn<qint64>("age");
        QTest::addColumn<bool>("resendOffered");
        QTest::newRow("71 hours old: Resend") << 71 * hourMs << true;
        QTest::newRow("73 hours old: no Resend") << 73 * hourMs << false;
    }
    void failedSheet()
    {
        QFETCH(qint64, age);
        QFETCH(bool, resendOffered);
        setHistory(age);
        QQuickWindow *window = load();
        QVERIFY(window);
        QQuickItem *mark = nullptr;
        QTRY_VERIFY((mark = statusOf(window, "me-0001:m2")));
        click(window, mark);
        QQuickItem *sheet = nullptr;
        QTRY_VERIFY((sheet = popupNamed(window, "failedMessageSheet")));
        QTRY_VERIFY(findVisible(sheet, QStringLiteral("failedCancelEntry")));
        QCOMPARE(bool(findVisible(sheet, QStringLiteral("resendEntry"))), resendOffered);
        if (resendOffered)
            PageTest::screenshotThemesAndJapanese(window, QStringLiteral("sheet-failed-message"));

        // The details over the sheet, which stays.
        click(window, findVisible(sheet, QStringLiteral("viewErrorDetailsEntry")));
        QQuickItem *dialog = nullptr;
        QTRY_VERIFY((dialog = popupNamed(window, "errorDetailsDialog")));
        QCOMPARE(findVisible(dialog, QStringLiteral("errorReason"))->property("text").toString(),
            QStringLiteral("relay refused the message (413)"));
        QQuickItem *retry = nullptr;
        QTRY_VERIFY((retry = findVisible(popupFooter(window, "errorDetailsDialog"), QStringLiteral("retrySendButton"))));
        if (resendOffered)
            PageTest::screenshotThemesAndJapanese(window, QStringLiteral("sheet-error-details"));
        fake().calls.clear();
        click(window, retry);
        QTRY_COMPARE(fake().count(recordedCall("async", M::Chat::resend)), 1);
        const QString sentAgain = fake().calls.filter(M::Chat::resend.name).first();
        QVERIFY(sentAgain.contains(QStringLiteral("\"client_message_id\":\"m2\"")));
        // Sent again: the dialog and the failed message's sheet under it both go.
        QTRY_VERIFY(!popupNamed(window, "errorDetailsDialog"));
        QTRY_VERIFY(!popupNamed(window, "failedMessageSheet"));
        if (resendOffered) {
            // The sheet's own Resend sends it again too, and closes the sheet.
            QTRY_VERIFY(!window->findChild<QObject *>(QStringLiteral("failedMessageSheet"))->property("visible").toBool());
            QTRY_VERIFY((mark = statusOf(window, "me-0001:m2")));
            click(window, mark);
            QTRY_VERIFY((sheet = popupNamed(window, "failedMessageSheet")));
            QQuickItem *resend = nullptr;
            QTRY_VERIFY((resend = findVisible(sheet, QStringLiteral("resendEntry"))));
            click(window, resend);
            QTRY_COMPARE(fake().count(recordedCall("async", M::Chat::resend)), 2);
            QTRY_VERIFY(!popupNamed(window, "failedMessageSheet"));
        }
        delete window;
    }

    // Quote Reply opens the selector; Reply waits for a marked part, which
    // becomes the reply's quote.
    void quoteSelector()
    {
        setHistory(hourMs);
        QQuickWindow *window = load();
        QVERIFY(window);
        GroupChatPageState *state = stateOf(window);
        QQuickItem *box = nullptr;
        QTRY_VERIFY((box = boxOf(window, "ren-0001:m3")));
        rightClick(window, box);
        QVERIFY(clickMenuEntry(window, "menuEntry_quote"));
        QQuickItem *dialog = nullptr;
        QTRY_VERIFY((dialog = popupNamed(window, "quoteSelectorDialog")));
        QQuickItem *text = findVisible(dialog, QStringLiteral("quoteText"));
        QCOMPARE(text->property("text").toString(), QStringLiteral("see you at the wall"));
        QQuickItem *reply = findVisible(popupFooter(window, "quoteSelectorDialog"), QStringLiteral("quoteReplyButton"));
        QVERIFY(reply);
        QVERIFY(!reply->isEnabled());
        QVERIFY(!state->composer()->hasReply());
        QMetaObject::invokeMethod(text, "select", Q_ARG(int, 11), Q_ARG(int, 19));
        QTRY_VERIFY(reply->isEnabled());
        PageTest::screenshotThemesAndJapanese(window, QStringLiteral("sheet-quote-selector"));
        click(window, reply);
        QTRY_VERIFY(state->composer()->hasReply());
        QCOMPARE(state->composer()->quoteText(), QStringLiteral("the wall"));
        QTRY_VERIFY(!popupNamed(window, "quoteSelectorDialog"));
        delete window;
    }

    // A double tap on a text opens its page, and no menu; the page copies it all.
    void doubleTapOpensTheText()
    {
        setHistory(hourMs);
        QQuickWindow *window = load();
        QVERIFY(window);
        QQuickItem *box = nullptr;
        QTRY_VERIFY((box = boxOf(window, "ren-0001:m1")));
        const QPoint at = box->mapToScene(QPointF(box->width() / 2, box->height() / 2)).toPoint();
        QTest::mouseDClick(window, Qt::LeftButton, {}, at);
        QQuickItem *page = nullptr;
        QTRY_VERIFY((page = anywhere(window, "selectableTextPage")));
        QCOMPARE(findVisible(page, QStringLiteral("selectableText"))->property("text").toString(),
            QStringLiteral("who is in on Saturday?"));
        QTest::qWait(600); // past the press-and-hold time: no menu opens
        QVERIFY(!anywhere(window, "menuEntry_details"));
        QQuickItem *copy = nullptr;
        QTRY_VERIFY((copy = findVisible(page, QStringLiteral("copyAllButton"))));
        click(window, copy);
        QCOMPARE(QGuiApplication::clipboard()->text(), QStringLiteral("who is in on Saturday?"));
        PageTest::screenshotThemesAndJapanese(window, QStringLiteral("page-selectable-text"));
        delete window;
    }

    // A single tap on a text still opens its menu, after the double-tap wait.
    void singleTapOpensTheMenu()
    {
        setHistory(hourMs);
        QQuickWindow *window = load();
        QVERIFY(window);
        QQuickItem *box = nullptr;
        QTRY_VERIFY((box = boxOf(window, "ren-0001:m1")));
        click(window, box);
        QTRY_VERIFY(anywhere(window, "menuEntry_details"));
        QVERIFY(!anywhere(window, "selectableTextPage"));
        delete window;
    }
};

QUILLMERE_TEST(SheetViews)

#include "tst_sheets_views.moc"
