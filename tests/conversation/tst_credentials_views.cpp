// A message's credential and delivery on the private conversation page over
// the local core, with quillmere-peer as the other user: the detail sheet,
// opened from the message's menu, shows a signature that holds, one that no
// longer holds once the stored copy changed, and none for a message stored
// without one; one's own message shows one tick until the peer's core has it,
// then two, and the sheet its delivery time.

#include "ConversationCore.h"
#include "QuickItems.h"
#include "conversation/sheets/MessageDetail.h"
#include "ui/Navigation.h"

#include <QScopeGuard>
#include <QtTest>

#include "gen_l10n/L10n.h"

#include <sqlite3.h>

#include "PageTestSupport.h"
#include "TestRegistry.h"

namespace {

// The content of the open popup of that name, or null.
QQuickItem *openPopup(QQuickWindow *window, const char *name)
{
    // Only a popup that reports opened counts, so a closed popup with the same name is skipped.
    // The first open match wins, and its contentItem is returned so that callers search inside the
    // sheet's content.
    for (QObject *o : window->findChildren<QObject *>(QString::fromLatin1(name))) {
        if (o->inherits("QQuickPopup") && o->property("opened").toBool())
            return o->property("contentItem").value<QQuickItem *>();
    }
    return nullptr;
}

// Asks every visible popup of that name to close, then waits until none reports visible, so any
// closing transition has ended before the caller goes on. Returns false if that wait times out.
bool closePopups(QQuickWindow *window, const char *name)
{
    for (QObject *o : window->findChildren<QObject *>(QString::fromLatin1(name))) {
        if (o->inherits("QQuickPopup") && o->property("visible").toBool())
            QMetaObject::invokeMethod(o, "close");
    }
    // Each poll searches the window again instead of reusing the first list, because popups of
    // that name may be created or destroyed while they close.
    return QTest::qWaitFor([&] {
        for (QObject *o : window->findChildren<QObject *>(QString::fromLatin1(name)))
            if (o->inherits("QQuickPopup") && o->property("visible").toBool())
                return false;
        return true;
    });
}

} // namespace

// Drives a real local core (env) with a second user's process (ren). One page window, loaded in
// initTestCase, is shared by every test, so state carries from test to test in the order they are
// declared.
class CredentialViews : public QObject
{
    Q_OBJECT
    ConversationCore env;
    PeerProcess ren;
    // Owned by the test: deleted in cleanupTestCase before ren and the core are stopped.
    QQuickWindow *window = nullptr;

    // The signed-in user's account database under the support directory; changeStore edits it
    // while the app runs.
    QString accountDb() const
    {
        return env.dir("support") + QStringLiteral("/prod/users/") + env.me
            + QStringLiteral("/account.db");
    }
    // Runs one SQL statement against the account database and succeeds only when exactly one row
    // changed. A pattern that matches no message, or several, therefore fails the test instead of
    // passing silently.
    bool changeStore(const QString &sql) const
    {
        sqlite3 *db = nullptr;
        // sqlite3_open can return a handle even when it fails, so the handle is closed on the
        // failure path too.
        if (sqlite3_open(accountDb().toUtf8().constData(), &db) != SQLITE_OK) {
            sqlite3_close(db);
            return false;
        }
        // The running core may hold a lock on the database, so this waits up to 5000 ms instead of
        // failing at once with a busy error.
        sqlite3_busy_timeout(db, 5000);
        const bool ok = sqlite3_exec(db, sql.toUtf8().constData(), nullptr, nullptr, nullptr) == SQLITE_OK
            && sqlite3_changes(db) == 1;
        sqlite3_close(db);
        return ok;
    }

    // The bubble that shows the text, or null.
    QQuickItem *bubbleWith(const QString &text) const
    {
        // Matches the label's text exactly and climbs its parents to the enclosing messageBubble.
        // If no ancestor has that name, the loop ends at null and null is returned even though a
        // label matched.
        for (QQuickItem *label : shownAll(window->contentItem(), QStringLiteral("bubbleTextLabel"))) {
            if (label->property("text").toString() == text) {
                QQuickItem *bubble = label;
                while (bubble && bubble->objectName() != QLatin1String("messageBubble"))
                    bubble = bubble->parentItem();
                return bubble;
            }
        }
        return nullptr;
    }
    // Opens the detail sheet of the message with that text from its menu, as the user does.
    QQuickItem *openDetail(const QString &text)
    {
        QQuickItem *bubble = nullptr;
        // Waits up to the core's event time, since the message may still be arriving.
        if (!QTest::qWaitFor([&] { return (bubble = bubbleWith(text)) != nullptr; }, ConversationCore::eventWait))
            return nullptr;
        QQuickItem *box = findVisible(bubble, QStringLiteral("bubbleBox"));
        if (!box)
            return nullptr;
        // Clicked once the list has stopped moving to the new message.
        qreal lastY = -1;
        (void)QTest::qWaitFor([&] {
            const qreal y = box->mapToScene(QPointF()).y();
            // The first sample is compared with -1, so at least two polls happen before the list
            // counts as still.
            const bool still = y == lastY;
            lastY = y;
            return still;
        });
        // A right-click at the box's centre opens the message's action menu.
        QTest::mouseClick(window, Qt::RightButton, {},
            box->mapToScene(QPointF(box->width() / 2, box->height() / 2)).toPoint());
        if (!QTest::qWaitFor([&] { return openPopup(window, "messageActionsMenu") != nullptr; }))
            return nullptr;
        QQuickItem *entry = findVisible(openPopup(window, "messageActionsMenu"), QStringLiteral("menuEntry_details"));
        if (!entry)
            return nullptr;
        click(window, entry);
        QQuickItem *sheet = nullptr;
        // The sheet found here is returned as its content item, which is what textOf and
        // findVisible search.
        if (!QTest::qWaitFor([&] { return (sheet = openPopup(window, "messageDetailSheet")) != nullptr; }))
            return nullptr;
        return sheet;
    }
    // Returns "(not shown)" when the item is missing or hidden, so a failed comparison names what
    // was absent instead of comparing against an empty text.
    static QString textOf(QQuickItem *sheet, const char *name)
    {
        QQuickItem *item = findVisible(sheet, QString::fromLatin1(name));
        return item ? item->property("text").toString() : QStringLiteral("(not shown)");
    }

private slots:
    void initTestCase()
    {
        // An empty string means the core and ren started; otherwise QVERIFY2 prints the reason.
        const QString failed = env.startWithFriend(this, ren);
        QVERIFY2(failed.isEmpty(), qPrintable(failed));
        env.engine->addImportPath(QStringLiteral("qrc:/"));
        // A 480×760 window holding the private conversation whose chat id is ren's user id.
        env.engine->loadData(pageWindowQml(
            QStringLiteral("PrivateChatPage { chatId: \"%1\"; title: \"Ren\" }").arg(ren.userId()),
            480, 760));
        // The newest root object is the window that loadData just created.
        window = qobject_cast<QQuickWindow *>(env.engine->rootObjects().last());
        QVERIFY(window && QTest::qWaitForWindowExposed(window));
        // The page counts as ready once its composer input shows.
        QTRY_VERIFY_WITH_TIMEOUT(findVisible(window->contentItem(), QStringLiteral("composerInput")),
            ConversationCore::eventWait);
    }
    void cleanupTestCase()
    {
        // The window goes first, so the page stops using the core before ren and env are stopped.
        delete window;
        ren.stop();
        env.stop();
    }

    // Ren's message as stored, then changed in the store the way the case
    // says; the sheet tells which of the three it is.
    void sheetShowsTheCredential_data()
    {
        QTest::addColumn<QString>("text");
        // An empty change leaves the stored message as it arrived.
        QTest::addColumn<QString>("change"); // SQL on the stored copy, %1 its text
        QTest::addColumn<QString>("signature");
        QTest::addColumn<bool>("fingerprintShown");
        QTest::newRow("signed, and it holds")
            << "the ridge holds" << QString() << "Auto-verified · Sender ID is the public key" << true;
        // After change.arg(text), '%%1%' becomes '%the bolts are new%', so LIKE finds the one row
        // holding that text. replace then turns 'new' into 'old', so the stored content no longer
        // matches what was signed.
        QTest::newRow("signed, and the stored text changed")
            << "the bolts are new"
            << "UPDATE messages SET content = replace(content, 'new', 'old') WHERE content LIKE '%%1%'"
            << "Signature verification failed · Message may have been tampered with" << true;
        // Clears the signature and zeroes signed_ts, so the row reads as stored without a
        // signature and no fingerprint is shown.
        QTest::newRow("stored without a signature")
            << "from before signatures"
            << "UPDATE messages SET signature = '', signed_ts = 0 WHERE content LIKE '%%1%'"
            << "This message has no content signature" << false;
    }
    void sheetShowsTheCredential()
    {
        QFETCH(QString, text);
        QFETCH(QString, change);
        QFETCH(QString, signature);
        QFETCH(bool, fingerprintShown);
        // ren sends through its command interface. A reply with no code reads as -1, which fails
        // the comparison.
        QCOMPARE(ren.run(QStringLiteral("send %1 %2").arg(env.me, text)).value("code", -1), 0);
        QTRY_VERIFY_WITH_TIMEOUT(bubbleWith(text), ConversationCore::eventWait);
        // The change runs only after the bubble shows, so the UPDATE has a stored row to change.
        if (!change.isEmpty())
            QVERIFY(changeStore(change.arg(text)));
        QQuickItem *sheet = openDetail(text);
        QVERIFY(sheet);
        QCOMPARE(textOf(sheet, "signatureText"), signature);
        // Every label on one line ("Message type" among them, under More Info).
        QQuickItem *more = findVisible(sheet, QStringLiteral("moreInfoToggle"));
        QVERIFY(more);
        click(window, more);
        QTRY_VERIFY(findVisible(sheet, QStringLiteral("moreInfo")));
        // In a window shorter than the sheet with More Info open, the sheet lies inside the
        // window and scrolls to its last line; each label stands apart from its value.
        window->setHeight(520);
        const auto restoreHeight = qScopeGuard([this] { window->setHeight(760); });
        // Half a pixel of slack covers fractional scene coordinates.
        const auto inWindow = [this](QQuickItem *item) {
            const QRectF r = item->mapRectToScene(QRectF(0, 0, item->width(), item->height()));
            return r.top() >= -0.5 && r.bottom() <= window->height() + 0.5;
        };
        QTRY_VERIFY(inWindow(sheet));
        QQuickItem *footer = findVisible(sheet, QStringLiteral("detailFooter"));
        QVERIFY(footer);
        // Climbs from the footer to the nearest Flickable ancestor, which is the scroller that
        // holds the sheet's lines.
        QQuickItem *scroller = footer;
        while (scroller && !scroller->inherits("QQuickFlickable"))
            scroller = scroller->parentItem();
        QVERIFY(scroller);
        // contentY = contentHeight − height scrolls to the end. For example, 900 of content in a
        // 400-high view gives 500.
        scroller->setProperty("contentY",
            scroller->property("contentHeight").toReal() - scroller->height());
        QTRY_VERIFY(inWindow(footer));
        // Switching the locale lays the rows out anew, so each gap of at least 12 pixels is
        // retried until the text has reflowed.
        for (const char *language : {"en", "ja"}) {
            QVERIFY(L10n::instance().setLocaleCode(QString::fromLatin1(language)));
            for (QQuickItem *row : shownAll(sheet, QStringLiteral("infoRow"))) {
                QQuickItem *label = findVisible(row, QStringLiteral("infoLabel"));
                QQuickItem *value = findVisible(row, QStringLiteral("infoValue"));
                QVERIFY(label && value);
                // The label ends where its drawn text stops (contentWidth), not at its item width,
                // which may be wider.
                const qreal labelEnd = label->x() + label->property("contentWidth").toReal();
                QTRY_VERIFY2(value->x() - labelEnd >= 12,
                    qPrintable(QStringLiteral("%1: %2 ends at %3, its value starts at %4")
                                   .arg(QLatin1String(language), label->property("text").toString())
                                   .arg(labelEnd).arg(value->x())));
            }
        }
        QVERIFY(L10n::instance().setLocaleCode(QStringLiteral("en")));
        PageTest::screenshotThemesAndJapanese(window, QStringLiteral("detail-more-info-short-window"));
        // In each of the three languages, at least five labels show and every one fits on one
        // line.
        for (const char *language : {"en", "es", "ja"}) {
            QVERIFY(L10n::instance().setLocaleCode(QString::fromLatin1(language)));
            const QList<QQuickItem *> labels = shownAll(sheet, QStringLiteral("infoLabel"));
            QVERIFY(labels.size() >= 5);
            for (QQuickItem *label : labels)
                QTRY_COMPARE(label->property("lineCount").toInt(), 1);
        }
        QVERIFY(L10n::instance().setLocaleCode(QStringLiteral("en")));
        QVERIFY(findVisible(sheet, QStringLiteral("moreRow_Message type")));
        // Folds More Info back up before the fingerprint is read.
        click(window, more);
        QTRY_VERIFY(!findVisible(sheet, QStringLiteral("moreInfo")));
        const QString fingerprint = textOf(sheet, "fingerprintText");
        if (fingerprintShown) {
            // The sender's key: 64 hex digits in four lines of four groups.
            QCOMPARE(fingerprint.split('\n').size(), 4);
            QCOMPARE(fingerprint.count(' '), 12);
            QVERIFY(findVisible(sheet, QStringLiteral("fingerprintCopy")));
        } else {
            // Without a signature the sheet shows this fixed text in place of a fingerprint, and
            // no copy button.
            QCOMPARE(fingerprint, QStringLiteral("—  （此消息无签名）"));
            QVERIFY(!findVisible(sheet, QStringLiteral("fingerprintCopy")));
        }
        // For example, the tag "signed, and it holds" becomes "credential-signed-and-it-holds":
        // commas are removed and spaces become hyphens.
        PageTest::screenshotThemesAndJapanese(window,
            QStringLiteral("credential-")
                + QString::fromLatin1(QTest::currentDataTag()).remove(',').replace(' ', '-'));
        // Closed so that the next data row opens a fresh sheet.
        QVERIFY(closePopups(window, "messageDetailSheet"));
    }

    // While Ren's core is stopped one's message shows one tick and waits
    // for delivery; once Ren's core has it, two ticks and the time it came.
    void ownMessageIsDeliveredOnceThePeerHasIt()
    {
        // ren's core is stopped first, so the message cannot be delivered yet.
        ren.stop();
        QQuickItem *input = findVisible(window->contentItem(), QStringLiteral("composerInput"));
        QVERIFY(input);
        input->forceActiveFocus();
        // Keys are sent one character at a time through toLatin1, which works only because the
        // text is plain ASCII.
        for (QChar c : QStringLiteral("leaving now"))
            QTest::keyClick(window, c.toLatin1());
        QTest::keyClick(window, Qt::Key_Return);
        QQuickItem *bubble = nullptr;
        QTRY_VERIFY_WITH_TIMEOUT((bubble = bubbleWith(QStringLiteral("leaving now"))), ConversationCore::eventWait);
        QQuickItem *status = findVisible(bubble, QStringLiteral("bubbleStatus"));
        QVERIFY(status);
        // Until ren has the message, the status stays at sent with the single check tick.
        QTRY_COMPARE_WITH_TIMEOUT(status->property("shown").toString(), QStringLiteral("sent"),
            ConversationCore::eventWait);
        QCOMPARE(findVisible(status, QStringLiteral("statusTick"))->property("name").toString(),
            QStringLiteral("check"));
        QQuickItem *sheet = openDetail(QStringLiteral("leaving now"));
        QVERIFY(sheet);
        QCOMPARE(textOf(findVisible(sheet, QStringLiteral("deliveredRow")), "infoValue"),
            QStringLiteral("Waiting for delivery"));
        QCOMPARE(textOf(sheet, "signatureText"), QStringLiteral("Auto-verified · Sender ID is the public key"));
        QVERIFY(closePopups(window, "messageDetailSheet"));

        // Restarted over the same directories, so ren comes back as the same user and the core can
        // deliver the waiting message.
        QVERIFY2(ren.start(env.dir("peer1"), env.dir("network"), QStringLiteral("Ren")),
            qPrintable(ren.error()));
        QTRY_COMPARE_WITH_TIMEOUT(status->property("shown").toString(), QStringLiteral("delivered"),
            ConversationCore::eventWait);
        QCOMPARE(findVisible(status, QStringLiteral("statusTick"))->property("name").toString(),
            QStringLiteral("done_all"));
        PageTest::screenshotThemesAndJapanese(window, QStringLiteral("credential-double-tick"));
        qint64 deliveredAt = 0;
        // The last stored message containing the text wins. deliveredAt stays 0 if none matches or
        // the row has no delivered_at, and the next check then fails.
        for (const Json &m : env.storedMessages(ren.userId()))
            if (m.value("content", "").find("leaving now") != std::string::npos)
                deliveredAt = m.value("delivered_at", qint64(0));
        QVERIFY(deliveredAt > 0);
        sheet = openDetail(QStringLiteral("leaving now"));
        QVERIFY(sheet);
        // The sheet must show exactly the stored delivery time as formatDetailTime renders it.
        QCOMPARE(textOf(findVisible(sheet, QStringLiteral("deliveredRow")), "infoValue"),
            formatDetailTime(deliveredAt));
        PageTest::screenshotThemesAndJapanese(window, QStringLiteral("credential-delivered"));
        QVERIFY(closePopups(window, "messageDetailSheet"));
    }

    // A remark saved in User Details, opened from the conversation's options, names Ren in
    // the open conversation's header at once, and in place of the nickname after a change.
    // (Last of the class: after its visit to User Details a right-click on a bubble in this
    // window opened no menu for the tests that came after it.)
    void savedRemarkNamesThePeerInTheHeader_data()
    {
        QTest::addColumn<QString>("remark");
        QTest::addColumn<QString>("shown");
        QTest::newRow("a remark given") << "Ren from the gym" << "Ren from the gym";
        QTest::newRow("another remark") << "Ren (climbing)" << "Ren (climbing)";
        // An empty remark clears it, so the header falls back to the name Ren.
        QTest::newRow("the remark taken away: the nickname") << "" << "Ren";
    }
    void savedRemarkNamesThePeerInTheHeader()
    {
        QFETCH(QString, remark);
        QFETCH(QString, shown);
        QQuickItem *chat = findVisible(window->contentItem(), QStringLiteral("privateChatPage"));
        QVERIFY(chat);
        QQuickItem *title = findVisible(chat, QStringLiteral("chatTitle"));
        QVERIFY(title);
        // Waits for any page transition to end and for frames to render, so clicks land on settled
        // items.
        QTRY_VERIFY(!Navigation::nearestStack(chat)->property("busy").toBool());
        QVERIFY(waitForFrames(window));
        QQuickItem *more = findVisible(chat, QStringLiteral("moreOptionsButton"));
        QVERIFY(more);
        click(window, more);
        QQuickItem *details = nullptr;
        QTRY_VERIFY((details = anywhere(window, "viewDetailsEntry")));
        QObject *options = window->findChild<QObject *>(QStringLiteral("privateOptionsSheet"));
        // The options sheet must be fully open (position 1.0) before its entry is clicked;
        // otherwise the click may land on an item still moving.
        QTRY_VERIFY(options && options->property("position").toReal() >= 1.0);
        click(window, details);
        QQuickItem *userPage = nullptr;
        QTRY_VERIFY_WITH_TIMEOUT((userPage = findVisible(window->contentItem(), QStringLiteral("userDetailPage"))), ConversationCore::eventWait);
        QQuickItem *remarkRow = nullptr;
        QTRY_VERIFY_WITH_TIMEOUT((remarkRow = findVisible(userPage, QStringLiteral("remarkRow"))), ConversationCore::eventWait);
        QTRY_VERIFY(!Navigation::nearestStack(userPage)->property("busy").toBool());
        click(window, remarkRow);
        QQuickItem *field = nullptr;
        // The field is filled only once it holds focus, after the remark dialog has opened.
        QTRY_VERIFY((field = anywhere(window, "remarkField")) && field->hasActiveFocus());
        field->setProperty("text", remark);
        QQuickItem *save = anywhere(window, "remarkSave");
        QVERIFY(save);
        click(window, save);
        QTRY_VERIFY(!anywhere(window, "remarkDialog"));
        // Popping the user page must bring back the same chat page instance, checked next, so the
        // title item held above is still the one shown.
        QVERIFY(Navigation::popPage(userPage));
        QTRY_VERIFY(findVisible(window->contentItem(), QStringLiteral("privateChatPage")) == chat);
        QTRY_COMPARE(title->property("text").toString(), shown);
    }
};

// Registers the class with the test registry so that it runs as a test case.
QUILLMERE_TEST(CredentialViews)

#include "tst_credentials_views.moc"
