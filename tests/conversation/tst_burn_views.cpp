// Burn after reading through the group page over a scripted core, as a user
// meets it: the covers and their taps, the one read report, the countdown that
// moves, the burned placeholder, the reveal of a video, and the composer's
// mode button with its sheet.

#include "ChatPageFake.h"
#include "common/GlobalEvent.h"
#include "conversation/BurnState.h"
#include "ui/Toast.h"

#include <QPointer>
#include <QQuickItem>
#include <QQuickWindow>
#include <QSignalSpy>
#include <QtTest>

#include "TestRegistry.h"

namespace {

Json burnViewMessage(const char *sender, const char *id, const char *kind, qint64 ttl,
    const Json &metadata = nullptr, const char *status = "sent")
{
    const qint64 ts = QDateTime::currentMSecsSinceEpoch() - 5000;
    const std::string k = kind;
    const bool picture = k == "image" || k == "video";
    const bool media = picture || k == "voice" || k == "file";
    Json content {{"text", media ? "" : "the secret"}, {"burn_ttl", ttl}};
    if (picture)
        content[kind] = Json {{"width", 320}, {"height", 240}, {"file_ext", ".png"}};
    else if (media)
        content[kind] = Json {{"file_ext", ".m4a"}, {"file_name", "note.m4a"}, {"duration", 4}};
    return Json {{"id", ts}, {"chat_id", "g-0001"}, {"chat_type", "G"}, {"sender_id", sender},
        {"client_message_id", id}, {"content", content.dump()}, {"content_type", kind},
        {"timestamp", ts}, {"reply_to_message_id", 0},
        {"metadata", metadata.is_null() ? std::string() : metadata.dump()}, {"status", status},
        {"asset_file_id", media ? "0123456789abcdef0123456789abcdef" : ""},
        {"asset_status", media ? "done" : "none"}};
}

} // namespace

class BurnViews : public QObject
{
    Q_OBJECT
    ChatPageFake page;
    Json markReadAnswer;

    ScreenFake &fake() { return page.fake(); }
    QQuickWindow *load(const Json &messages)
    {
        page.history = messages;
        BurnState::instance().resetForTests();
        fake().calls.clear();
        return page.loadGroup();
    }
    static GroupChatPageState *stateOf(QQuickWindow *window)
    {
        return ChatPageFake::groupState(window);
    }
    int reports() { return fake().count(recordedCall("async", M::Chat::markBurnRead)); }
    static void push(const Json &message)
    {
        emitGlobalEvent(GlobalEventType::chatMessageNew,
            QVariant::fromValue(QList<Message> {Message::fromJson(message)}));
    }
    // The page of that kind ("group", "private") with nothing in its history.
    QQuickWindow *loadEmpty(const QString &kind)
    {
        if (kind == QLatin1String("group"))
            return load(Json::array());
        page.history = Json::array();
        fake().calls.clear();
        return page.loadPrivate();
    }
    static ConversationController *chatStateOf(QQuickWindow *window, const QString &kind)
    {
        if (kind == QLatin1String("group"))
            return ChatPageFake::groupState(window);
        return ChatPageFake::privateState(window);
    }
    // Opens the mode button's sheet once the last one has gone and taps the row of those
    // seconds once the sheet has slid in; false when the button, the sheet or the row did
    // not show.
    static bool chooseBurnTime(QQuickWindow *window, int seconds)
    {
        const QByteArray row = "burnChoice_" + QByteArray::number(seconds);
        QQuickItem *button = nullptr;
        if (!QTest::qWaitFor([&] {
                return !anywhere(window, "burnChoice_0")
                    && (button
                        = findVisible(window->contentItem(), QStringLiteral("burnModeButton")));
            }))
            return false;
        click(window, findVisible(button, QStringLiteral("burnModeTap")));
        QQuickItem *choice = nullptr;
        if (!QTest::qWaitFor([&] {
                choice = anywhere(window, row.constData());
                return choice
                    && choice->mapToScene(QPointF(0, choice->height())).y() <= window->height();
            }))
            return false;
        click(window, choice);
        return true;
    }
    static QString toastText()
    {
        QQuickItem *capsule = currentCapsule();
        return capsule ? capsule->property("message").toString() : QString();
    }
    static QString textOf(QQuickItem *in, const char *name)
    {
        QQuickItem *item = in ? findVisible(in, QString::fromLatin1(name)) : nullptr;
        return item ? item->property("text").toString() : QStringLiteral("<not shown>");
    }

private slots:
    void initTestCase()
    {
        page.prepare(this);
        page.members = Json {{"ren-0001", {{"user_id", "ren-0001"}, {"nickname", "Ren"}}},
            {"me-0001", {{"user_id", "me-0001"}, {"nickname", "Aiko"}}}};
        fake().async.insert(
            nameOf(M::Chat::markBurnRead), [this](const QString &) { return markReadAnswer; });
    }
    void cleanupTestCase() { page.finish(); }
    void init()
    {
        markReadAnswer = ScreenFake::ok();
        page.holdWrites(false);
        page.heldWrites.clear();
        fake().kvWriteCode = 0;
    }

    // An incoming burn text in a group: the avatar and the cover only; the tap
    // reports once with its time, however often the row is tapped after; the
    // core's update brings the countdown, which moves, and then the burned
    // placeholder.
    void coverRevealCountdownBurned()
    {
        QQuickWindow *window = load(Json::array({burnViewMessage("ren-0001", "b1", "text", 10)}));
        QVERIFY(window);
        QQuickItem *cover = nullptr;
        QTRY_VERIFY((cover = findVisible(window->contentItem(), QStringLiteral("burnCover"))));
        QCOMPARE(textOf(cover, "burnCoverText"), QStringLiteral("Tap to view · Burn After Read 10s"));
        QVERIFY(findVisible(cover, QStringLiteral("burnCoverAvatar")));
        QVERIFY(!findVisible(window->contentItem(), QStringLiteral("bubbleBox")));
        QVERIFY(!findVisible(window->contentItem(), QStringLiteral("timeLabel")));
        QVERIFY(!findVisible(window->contentItem(), QStringLiteral("senderName")));
        PageTest::screenshotThemesAndJapanese(window, QStringLiteral("burn-cover"));

        PageTest::clickWhenSettled(findVisible(cover, QStringLiteral("burnCoverTap")));
        QTRY_COMPARE(reports(), 1);
        const QString call = fake().calls.filter(recordedCall("async", M::Chat::markBurnRead)).value(0);
        const Json params = Json::parse(call.section(QLatin1Char(' '), 2).toStdString());
        QCOMPARE(params, (Json {{"sender_id", "ren-0001"}, {"client_message_id", "b1"}, {"ttl_seconds", 10}}));
        // Uncovered at once; more taps on the bubble send nothing more.
        QQuickItem *box = nullptr;
        QTRY_VERIFY((box = findVisible(window->contentItem(), QStringLiteral("bubbleBox"))));
        QVERIFY(!findVisible(window->contentItem(), QStringLiteral("burnCover")));
        QCOMPARE(textOf(window->contentItem(), "burnCountdownText"), QStringLiteral("10s"));
        click(window, box);
        click(window, box);
        QTest::qWait(50); // the second tap sends no second report
        QCOMPARE(reports(), 1);
        // A single tap on a burn text opens no menu.
        QVERIFY(!anywhere(window, "menuEntry_react"));

        // The core's update: the countdown from the expiry, moving once a second.
        push(burnViewMessage("ren-0001", "b1", "text", 10,
            Json {{"burn_expire_at", QDateTime::currentMSecsSinceEpoch() + 3500}}));
        QTRY_COMPARE(textOf(window->contentItem(), "burnCountdownText"), QStringLiteral("4s"));
        QVERIFY(stateOf(window)->actions()->burnTickerActive());
        QTRY_COMPARE_WITH_TIMEOUT(
            textOf(window->contentItem(), "burnCountdownText"), QStringLiteral("3s"), 2500);
        PageTest::screenshotThemesAndJapanese(window, QStringLiteral("burn-countdown"));

        // Burned: the placeholder, no countdown, no cover.
        push(burnViewMessage("ren-0001", "b1", "text", 10,
            Json {{"burn_expire_at", QDateTime::currentMSecsSinceEpoch()}}, "burned"));
        QTRY_COMPARE(textOf(window->contentItem(), "recalledPlaceholder"),
            QStringLiteral("This message has been burned"));
        QVERIFY(findVisible(window->contentItem(), QStringLiteral("burnedIcon")));
        QVERIFY(!findVisible(window->contentItem(), QStringLiteral("burnCountdown")));
        QVERIFY(!findVisible(window->contentItem(), QStringLiteral("burnCover")));
        QTRY_VERIFY(!stateOf(window)->actions()->burnTickerActive());
        PageTest::screenshotThemesAndJapanese(window, QStringLiteral("burn-burned"));
        QCOMPARE(reports(), 1);
        delete window;
    }

    // A report the core does not take keeps the message covered, and the next
    // tap reports again.
    void failedReportCoversAgainAndRetries()
    {
        markReadAnswer = ScreenFake::fail(400, "no");
        QQuickWindow *window = load(Json::array({burnViewMessage("ren-0001", "b2", "voice", 5)}));
        QVERIFY(window);
        QQuickItem *cover = nullptr;
        QTRY_VERIFY((cover = findVisible(window->contentItem(), QStringLiteral("burnCover"))));
        click(window, findVisible(cover, QStringLiteral("burnCoverTap")));
        QTRY_COMPARE(reports(), 1);
        QTRY_VERIFY((cover = findVisible(window->contentItem(), QStringLiteral("burnCover"))));
        markReadAnswer = ScreenFake::ok();
        // The row is laid out again as the cover before the user taps it.
        QQuickItem *tap = nullptr;
        QTRY_VERIFY((tap = findVisible(cover, QStringLiteral("burnCoverTap"))) && tap->width() > 0);
        PageTest::clickWhenSettled(tap);
        QTRY_COMPARE(reports(), 2);
        QTRY_VERIFY(!findVisible(window->contentItem(), QStringLiteral("burnCover")));
        QTest::qWait(50); // the cover does not come back
        QVERIFY(!findVisible(window->contentItem(), QStringLiteral("burnCover")));
        delete window;
    }

    // Pictures and videos get the cover inside a regular bubble. A picture's
    // cover reports; a video's publishes the message once and reports nothing.
    void mediaCovers()
    {
        QQuickWindow *window = load(Json::array({burnViewMessage("ren-0001", "v1", "video", 15),
            burnViewMessage("ren-0001", "i1", "image", 30)}));
        QVERIFY(window);
        GroupChatPageState *state = stateOf(window);
        QTRY_COMPARE(state->history().count(), 2);
        QList<QQuickItem *> covers;
        std::function<void(QQuickItem *)> collect = [&](QQuickItem *item) {
            if (!item->isVisible())
                return;
            if (item->objectName() == QLatin1String("burnMediaCover"))
                covers << item;
            for (QQuickItem *c : item->childItems())
                collect(c);
        };
        QTRY_VERIFY([&] {
            covers.clear();
            collect(window->contentItem());
            return covers.size() == 2;
        }());
        QTRY_VERIFY(findVisible(window->contentItem(), QStringLiteral("senderName")));
        // A cover that is lifted may be gone, not only hidden.
        QPointer<QQuickItem> videoCover;
        QPointer<QQuickItem> imageCover;
        for (QQuickItem *c : covers)
            (c->property("kind").toInt() == MessageKind::Video ? videoCover : imageCover) = c;
        QVERIFY(videoCover && imageCover);
        QCOMPARE(textOf(imageCover, "burnMediaTapText"), QStringLiteral("Tap to view"));
        QCOMPARE(textOf(imageCover, "burnMediaText"), QStringLiteral("Burn After Read 30s"));
        PageTest::screenshotThemesAndJapanese(window, QStringLiteral("burn-media-cover"));

        int published = 0;
        GlobalEventSubscription sub = listenGlobalEvents(this, [&](const GlobalEvent &e) {
            if (e.type == GlobalEventType::chatMessageNew)
                published += int(e.data.value<QList<Message>>().size());
        });
        click(window, findVisible(videoCover, QStringLiteral("burnMediaTap")));
        QTRY_COMPARE(published, 1);
        QTest::qWait(50); // the media tap sends no report afterwards either
        QCOMPARE(reports(), 0);
        QTRY_VERIFY(!videoCover || !videoCover->isVisible());

        click(window, findVisible(imageCover, QStringLiteral("burnMediaTap")));
        QTRY_COMPARE(reports(), 1);
        QTRY_VERIFY(!imageCover || !imageCover->isVisible());
        QCOMPARE(published, 1);
        delete window;
    }

    // The user's own burn message: never covered, its countdown in the bubble;
    // a tap reports once in the run.
    void ownBurnMessage()
    {
        QQuickWindow *window = load(Json::array({burnViewMessage("me-0001", "o1", "text", 10)}));
        QVERIFY(window);
        QQuickItem *box = nullptr;
        QTRY_VERIFY((box = findVisible(window->contentItem(), QStringLiteral("bubbleBox"))));
        QVERIFY(!findVisible(window->contentItem(), QStringLiteral("burnCover")));
        QCOMPARE(textOf(window->contentItem(), "burnCountdownText"), QStringLiteral("10s"));
        markReadAnswer = ScreenFake::fail(400, "own");
        PageTest::clickWhenSettled(box);
        QTRY_COMPARE(reports(), 1);
        click(window, box);
        QTest::qWait(50); // the second tap sends no second report
        QCOMPARE(reports(), 1);
        delete window;
    }

    // The mode button: off as an outlined flame; a choice stores its seconds
    // under the conversation's key and the button reads it back; a time that
    // is no choice shows with no row checked.
    void modeButtonAndItsChoices_data()
    {
        QTest::addColumn<QString>("choice");
        QTest::addColumn<int>("stored");
        QTest::addColumn<QString>("label");
        QTest::newRow("one minute") << "burnChoice_60" << 60 << "60s";
        QTest::newRow("five seconds") << "burnChoice_5" << 5 << "5s";
        QTest::newRow("off stores 0") << "burnChoice_0" << 0 << "";
    }
    void modeButtonAndItsChoices()
    {
        QFETCH(QString, choice);
        QFETCH(int, stored);
        QFETCH(QString, label);
        fake().kv.insert(QStringLiteral("chatBurnTtl:g-0001"), 20);
        fake().kv.insert(QStringLiteral("chatBurnTtl:g-0002"), 15);
        QQuickWindow *window = load(Json::array());
        QVERIFY(window);
        QQuickItem *button = nullptr;
        QTRY_VERIFY((button = findVisible(window->contentItem(), QStringLiteral("burnModeButton"))));
        QTRY_COMPARE(textOf(button, "burnModeLabel"), QStringLiteral("20s"));
        click(window, findVisible(button, QStringLiteral("burnModeTap")));
        QQuickItem *row = nullptr;
        QTRY_VERIFY((row = anywhere(window, qPrintable(choice))));
        QTRY_VERIFY(anywhere(window, "burnChoice_30"));
        // The sheet has slid in.
        QTRY_VERIFY(row->mapToScene(QPointF(0, row->height())).y() <= window->height());
        // 20 is no choice: no row is checked.
        QVERIFY(!anywhere(window, "burnChoiceCheck"));
        if (choice == QLatin1String("burnChoice_60")) {
            PageTest::screenshotThemesAndJapanese(window, QStringLiteral("burn-mode-choices"));
            // The rows are made again for each language: the one found before is gone.
            QTRY_VERIFY((row = anywhere(window, qPrintable(choice))));
        }
        click(window, row);
        QTRY_COMPARE(fake().kv.value(QStringLiteral("chatBurnTtl:g-0001")), Json(stored));
        QCOMPARE(fake().kv.value(QStringLiteral("chatBurnTtl:g-0002")), Json(15));
        if (label.isEmpty()) {
            QTRY_VERIFY(!findVisible(button, QStringLiteral("burnModeLabel")));
        } else {
            QTRY_COMPARE(textOf(button, "burnModeLabel"), label);
            if (choice == QLatin1String("burnChoice_60"))
                PageTest::screenshotThemesAndJapanese(window, QStringLiteral("burn-mode-on"));
            // Opened again, the chosen row carries the check mark.
            QTRY_VERIFY(!anywhere(window, qPrintable(choice)));
            click(window, findVisible(button, QStringLiteral("burnModeTap")));
            QQuickItem *again = nullptr;
            QTRY_VERIFY((again = anywhere(window, qPrintable(choice))));
            QTRY_VERIFY(again->mapToScene(QPointF(0, again->height())).y() <= window->height());
            QTRY_VERIFY(findVisible(again, QStringLiteral("burnChoiceCheck")));
        }
        delete window;
    }

    // A choice on either page shows at once, before the store answers; the answer keeps
    // it, a refusal shows the stored time again with the failure toast.
    void choiceShowsAtOnce_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<QString>("key");
        QTest::addColumn<bool>("refused");
        QTest::newRow("group, stored") << "group"
                                       << "chatBurnTtl:g-0001" << false;
        QTest::newRow("group, refused") << "group"
                                        << "chatBurnTtl:g-0001" << true;
        QTest::newRow("private, stored") << "private"
                                         << "chatBurnTtl:peer-0002" << false;
        QTest::newRow("private, refused") << "private"
                                          << "chatBurnTtl:peer-0002" << true;
    }
    void choiceShowsAtOnce()
    {
        QFETCH(QString, kind);
        QFETCH(QString, key);
        QFETCH(bool, refused);
        fake().kv.insert(key, 10);
        page.holdWrites(true);
        fake().kvWriteCode = refused ? 500 : 0;
        QQuickWindow *window = loadEmpty(kind);
        QVERIFY(window);
        QQuickItem *button = nullptr;
        QTRY_VERIFY(
            (button = findVisible(window->contentItem(), QStringLiteral("burnModeButton"))));
        QTRY_COMPARE(textOf(button, "burnModeLabel"), QStringLiteral("10s"));
        QSignalSpy settled(chatStateOf(window, kind)->settings(), &ConversationSettings::writeFinished);
        QVERIFY(chooseBurnTime(window, 30));
        QCOMPARE(textOf(button, "burnModeLabel"), QStringLiteral("30s"));
        QTRY_COMPARE(page.heldWrites.size(), 1);
        QCOMPARE(textOf(button, "burnModeLabel"), QStringLiteral("30s"));
        QVERIFY(page.answerHeldWrite());
        QVERIFY(settled.wait());
        QCOMPARE(settled.first(), (QVariantList {QStringLiteral("burnTtl"), !refused}));
        QCOMPARE(textOf(button, "burnModeLabel"),
            refused ? QStringLiteral("10s") : QStringLiteral("30s"));
        QCOMPARE(fake().kv.value(key), Json(refused ? 10 : 30));
        QCOMPARE(toastText(), refused ? QStringLiteral("Save failed: store refused") : QString());
        if (refused && kind == QLatin1String("private"))
            PageTest::screenshotThemesAndJapanese(window, QStringLiteral("burn-mode-refused"));
        delete window;
    }

    // Three choices while the first write is on its way: one write at a time, the middle
    // choice is never written, and the last one stands on the page and in the store.
    void quickChoicesLastWins_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<QString>("key");
        QTest::newRow("group") << "group"
                               << "chatBurnTtl:g-0001";
        QTest::newRow("private") << "private"
                                 << "chatBurnTtl:peer-0002";
    }
    void quickChoicesLastWins()
    {
        QFETCH(QString, kind);
        QFETCH(QString, key);
        fake().kv.remove(key);
        page.holdWrites(true);
        QQuickWindow *window = loadEmpty(kind);
        QVERIFY(window);
        QQuickItem *button = nullptr;
        QTRY_VERIFY(
            (button = findVisible(window->contentItem(), QStringLiteral("burnModeButton"))));
        QSignalSpy settled(chatStateOf(window, kind)->settings(), &ConversationSettings::writeFinished);
        const auto valuesWritten = [&] {
            QList<int> out;
            for (const QString &params : fake().callsOf(M::Kv::set)) {
                const Json p = Json::parse(params.toStdString(), nullptr, false);
                if (p.value("key", std::string()) == key.toStdString())
                    out << p.value("value", -1);
            }
            return out;
        };
        QVERIFY(chooseBurnTime(window, 5));
        QVERIFY(chooseBurnTime(window, 10));
        QCOMPARE(textOf(button, "burnModeLabel"), QStringLiteral("10s"));
        QVERIFY(chooseBurnTime(window, 30));
        QCOMPARE(textOf(button, "burnModeLabel"), QStringLiteral("30s"));
        QCOMPARE(valuesWritten(), QList<int> {5});
        QCOMPARE(page.heldWrites.size(), 1);

        QVERIFY(page.answerHeldWrite());
        QTRY_COMPARE(page.heldWrites.size(), 1);
        QCOMPARE(valuesWritten(), (QList<int> {5, 30}));
        QCOMPARE(textOf(button, "burnModeLabel"), QStringLiteral("30s"));
        QVERIFY(settled.isEmpty());
        QVERIFY(page.answerHeldWrite());
        QVERIFY(settled.wait());
        QCOMPARE(settled.size(), 1);
        QCOMPARE(settled.first(), (QVariantList {QStringLiteral("burnTtl"), true}));
        QCOMPARE(textOf(button, "burnModeLabel"), QStringLiteral("30s"));
        QCOMPARE(fake().kv.value(key), Json(30));
        QCOMPARE(valuesWritten().size(), 2);
        delete window;
    }
};

QUILLMERE_TEST(BurnViews)
#include "tst_burn_views.moc"
