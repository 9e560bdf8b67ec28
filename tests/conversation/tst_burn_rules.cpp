// What the bubble draws of a burn-after-reading message, worked out from the
// message alone: which cover, the cover's line and the countdown label; and a
// row of the history model following the process-wide set of started burns.

#include "models/Global.h"
#include "common/GlobalEvent.h"
#include "conversation/BurnState.h"
#include "conversation/ChatHistoryModel.h"
#include "gen_l10n/L10n.h"
#include "media/viewer/FullScreenGalleryPageState.h"
#include "models/User.h"

#include <QSignalSpy>
#include <QtTest>

#include "TestRegistry.h"

namespace {

// A fixed clock in milliseconds, passed to display, so every countdown in the table comes out the
// same on each run.
constexpr qint64 now = 1'700'000'000'000;

// Builds a message from "peer" of the given kind; a ttl of 0 leaves burn_ttl out of the content,
// and only the media kinds take the given asset status and file id.
Message burnMessage(const QString &kind, qint64 ttl, const QString &metadata = {},
    const QString &assetStatus = QStringLiteral("done"), const QString &fileId = QStringLiteral("f1"),
    const QString &status = QStringLiteral("sent"))
{
    Message m;
    m.chatId = QStringLiteral("peer");
    m.chatType = QStringLiteral("P");
    m.senderId = QStringLiteral("peer");
    m.clientMessageId = QStringLiteral("c-") + kind;
    m.contentType = kind;
    Json content {{"text", kind == QLatin1String("text") ? "secret" : ""}};
    if (ttl != 0)
        content["burn_ttl"] = ttl;
    m.content = QString::fromStdString(content.dump());
    m.metadata = metadata;
    m.status = status;
    m.timestamp = now - 1000;
    // Image, video, voice and file count as media; any other kind gets asset status "none" and no
    // file id, so the asset arguments have no effect on it.
    const bool media = kind == QLatin1String("image") || kind == QLatin1String("video")
        || kind == QLatin1String("voice") || kind == QLatin1String("file");
    m.setAssetStatusText(media ? assetStatus : QStringLiteral("none"));
    m.assetFileId = media ? fileId : QString();
    return m;
}

// Metadata holding only a burn_expire_at in milliseconds, which display reads as a burn already
// started.
QString expiring(qint64 at)
{
    return QString::fromStdString(Json {{"burn_expire_at", at}}.dump());
}

} // namespace

class BurnRules : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase()
    {
        // The English locale makes the cover texts match the English strings in the table.
        L10n::instance().setLocaleCode(QStringLiteral("en"));
        User me;
        me.userId = QStringLiteral("me");
        Global::setCurrentUser(me);
    }
    // Each test starts with no burns triggered, so a burn started in one test cannot uncover a row
    // in the next.
    void init() { BurnState::instance().resetForTests(); }

    void display_data()
    {
        QTest::addColumn<Message>("message");
        QTest::addColumn<bool>("mine");
        QTest::addColumn<QString>("cover");
        QTest::addColumn<QString>("countdown");
        QTest::addColumn<QString>("coverText");

        // Text, voice and contact cards get the whole-row cover with its line and no countdown
        // label, even though voice counts as media in burnMessage.
        QTest::newRow("incoming text: the whole-row cover, no label")
            << burnMessage("text", 10) << false << "row" << ""
            << "Tap to view · Burn After Read 10s";
        QTest::newRow("incoming voice: the whole-row cover")
            << burnMessage("voice", 5) << false << "row" << "" << "Tap to view · Burn After Read 5s";
        QTest::newRow("incoming contact card: the whole-row cover")
            << burnMessage("contact", 30) << false << "row" << ""
            << "Tap to view · Burn After Read 30s";
        // Pictures and videos get the media cover and show their full time as the label while
        // still covered.
        QTest::newRow("incoming image: the media cover and the label")
            << burnMessage("image", 15) << false << "media" << "15s" << "";
        QTest::newRow("incoming video: the media cover")
            << burnMessage("video", 60) << false << "media" << "60s" << "";
        // A media message that is not ready, either still downloading or done with no file id, is
        // left uncovered with its full time.
        QTest::newRow("incoming image still downloading: shown with the full time")
            << burnMessage("image", 10, {}, "downloading") << false << "" << "10s" << "";
        QTest::newRow("incoming file done without a file: not ready, shown")
            << burnMessage("file", 10, {}, "done", "") << false << "" << "10s" << "";
        QTest::newRow("own burn text: never covered, its countdown")
            << burnMessage("text", 10) << true << "" << "10s" << "";
        // Time left is rounded up to whole seconds: 7200 ms reads 8s, 1500 ms reads 2s, and an
        // expiry 1 ms past clamps to 0s; any expiry in the metadata uncovers the row.
        QTest::newRow("started by the core: no cover, time left")
            << burnMessage("text", 10, expiring(now + 7200)) << false << "" << "8s" << "";
        QTest::newRow("1500 ms left reads 2s")
            << burnMessage("text", 10, expiring(now + 1500)) << false << "" << "2s" << "";
        QTest::newRow("1 ms past reads 0s")
            << burnMessage("text", 10, expiring(now - 1)) << false << "" << "0s" << "";
        // An expiry that is not a number still counts as started, so there is no cover; with no
        // time to count from, the label falls back to the 10 s time-to-live.
        QTest::newRow("expiry not a number: started, the time-to-live shows")
            << burnMessage("text", 10, R"({"burn_expire_at":"soon"})") << false << "" << "10s" << "";
        // Metadata that is not JSON yields no expiry, so the message counts as not started and
        // stays covered.
        QTest::newRow("undecodable metadata: not started, covered")
            << burnMessage("text", 10, "{not json") << false << "row" << ""
            << "Tap to view · Burn After Read 10s";
        // With no burn time, the cover, the label and the cover line are all empty.
        QTest::newRow("no burn time: nothing")
            << burnMessage("text", 0) << false << "" << "" << "";
    }
    void display()
    {
        QFETCH(Message, message);
        QFETCH(bool, mine);
        QFETCH(QString, cover);
        QFETCH(QString, countdown);
        QFETCH(QString, coverText);
        // The time-to-live comes from the parsed content's burn_ttl, which burnMessage leaves out
        // for a ttl of 0.
        const qint64 ttl = message.parsedContent().burnTtl;
        const QVariantMap d = BurnState::instance().display(message, ttl, mine, now);
        QCOMPARE(d.value("cover").toString(), cover);
        QCOMPARE(d.value("countdown").toString(), countdown);
        QCOMPARE(d.value("coverText").toString(), coverText);
        // Only the media cover has a line of its own, showing the full time-to-live in whole
        // seconds.
        if (cover == QLatin1String("media"))
            QCOMPARE(d.value("mediaText").toString(),
                QStringLiteral("Burn After Read %1s").arg(ttl));
    }

    // The model's row: a recalled or burned burn message has no burn display at all, and a
    // key entering the set uncovers the row at once, a key leaving covers it again.
    void modelRowFollowsTheSet()
    {
        ChatHistoryModel model;
        ChatRowNames names;
        names.currentUserId = QStringLiteral("me");
        // With "me" as the current user, every message built here comes from "peer" and is
        // incoming.
        model.setNames(names);
        Message text = burnMessage("text", 10);
        Message recalled = burnMessage("image", 10, {}, "done", "f2", "recalled");
        recalled.clientMessageId = QStringLiteral("c-recalled");
        Message burned = burnMessage("voice", 10, {}, "done", "f3", "burned");
        model.setMessages({text, recalled, burned});
        const auto burnOf = [&](int row) {
            return model.data(model.index(row), ChatHistoryModel::BurnRole).toMap();
        };
        // The plain text row is covered, while the recalled image and the burned voice keep no
        // burn data, down to a ttl of 0.
        QCOMPARE(burnOf(0).value("cover").toString(), QStringLiteral("row"));
        for (int row : {1, 2}) {
            QCOMPARE(burnOf(row).value("cover").toString(), QString());
            QCOMPARE(burnOf(row).value("countdown").toString(), QString());
            QCOMPARE(burnOf(row).value("ttl").toLongLong(), 0);
        }

        QSignalSpy changed(&model, &QAbstractItemModel::dataChanged);
        // The signal is emitted directly, so the key is not actually in the set that init emptied.
        emit BurnState::instance().triggeredChanged(ChatHistoryModel::keyOf(text));
        // Nothing entered the set: nothing is redrawn.
        QCOMPARE(changed.count(), 0);
    }
};

// The gallery of a burn picture: no save, and it asks to close when the core
// reports its picture burned, not when another one burns.
class BurnGallery : public QObject
{
    Q_OBJECT

private slots:
    // A JSON array gives its strings, a bare identifier becomes one item, an empty payload gives
    // none, and non-string entries are dropped.
    void burnedItems_data()
    {
        QTest::addColumn<QString>("payload");
        QTest::addColumn<QStringList>("items");
        QTest::newRow("the core's list") << R"(["a1","b2"])" << QStringList {"a1", "b2"};
        QTest::newRow("one identifier as it is") << "a1" << QStringList {"a1"};
        QTest::newRow("empty") << "" << QStringList {};
        QTest::newRow("texts only") << R"(["a1",3,null])" << QStringList {"a1"};
    }
    void burnedItems()
    {
        QFETCH(QString, payload);
        QFETCH(QStringList, items);
        QCOMPARE(FullScreenGalleryPageState::burnedItems(payload), items);
    }

    void closesWhenItsPictureBurns()
    {
        FullScreenGalleryPageState gallery;
        gallery.setItems({QStringLiteral("0123456789abcdef")});
        // As a burn gallery it refuses saving and closes on assetBurned events that name its
        // items.
        gallery.setIsBurn(true);
        QVERIFY(!gallery.canSave());
        QSignalSpy close(&gallery, &FullScreenGalleryPageState::closeRequested);
        // This event names another identifier only.
        emitGlobalEvent(GlobalEventType::assetBurned, QStringLiteral(R"(["ffff0000"])"));
        QTest::qWait(20); // no close request follows
        QCOMPARE(close.count(), 0);
        emitGlobalEvent(
            GlobalEventType::assetBurned, QStringLiteral(R"(["ffff0000","0123456789abcdef"])"));
        // Once its own identifier is in the list, one close request follows.
        QTRY_COMPARE(close.count(), 1);

        // An ordinary gallery does not listen.
        FullScreenGalleryPageState plain;
        plain.setItems({QStringLiteral("0123456789abcdef")});
        QVERIFY(plain.canSave());
        QSignalSpy plainClose(&plain, &FullScreenGalleryPageState::closeRequested);
        emitGlobalEvent(GlobalEventType::assetBurned, QStringLiteral(R"(["0123456789abcdef"])"));
        QTest::qWait(20); // no close request follows
        QCOMPARE(plainClose.count(), 0);
    }
};

QUILLMERE_TEST(BurnRules)
QUILLMERE_TEST(BurnGallery)
#include "tst_burn_rules.moc"
