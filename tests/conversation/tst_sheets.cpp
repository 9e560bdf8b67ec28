// The rules of a message's sheets that need no window: the reader of the
// detail answer, the times, durations and the middle cut, what the detail
// sheet shows for each kind of message, the quote selector's text and when a
// failed message can be sent again.

#include "models/Global.h"
#include "conversation/ChatHistoryModel.h"
#include "conversation/sheets/MessageDetail.h"
#include "conversation/sheets/MessageSheets.h"
#include "gen_l10n/L10n.h"
#include "models/User.h"

#include <QDateTime>
#include <QFontMetricsF>
#include <QTemporaryDir>
#include <QtTest>

#include <qcoro/qcorotask.h>

#include "TestRegistry.h"

namespace {

// Walks the view's "moreRows" list in order and returns the first row whose "label" matches
// exactly; with no match it returns an empty map, so a later .value("value") gives an empty string
// and the compare fails instead of crashing.
QVariantMap rowNamed(const QVariantMap &view, const QString &label)
{
    for (const QVariant &r : view.value(QStringLiteral("moreRows")).toList()) {
        const QVariantMap row = r.toMap();
        if (row.value(QStringLiteral("label")).toString() == label)
            return row;
    }
    return {};
}

// Keeps the labels in the order the view lists them, so comparing against a QStringList checks
// both which rows appear and their order.
QStringList labelsOf(const QVariantMap &view)
{
    QStringList out;
    for (const QVariant &r : view.value(QStringLiteral("moreRows")).toList())
        out << r.toMap().value(QStringLiteral("label")).toString();
    return out;
}

} // namespace

class TestSheets : public QObject
{
    Q_OBJECT

private slots:
    // Set once for the whole run: every label and value compared below, such as "Group Chat" or
    // "Waiting for delivery", is the English text.
    void initTestCase() { L10n::instance().setLocaleCode(QStringLiteral("en")); }

    void readsTheDetailAnswer()
    {
        // The answer mixes good keys with awkward ones: a fractional timestamp, a string where a
        // number belongs, a null duration and an unknown "extra" key. fromJson must still read it
        // without throwing, falling back to a default only for each field that is wrong.
        const MessageDetailVO d = MessageDetailVO::fromJson(Json::parse(R"({
            "sender_id":"s1","chat_id":"c1","client_message_id":"m1","server_message_id":"srv",
            "chat_type":"G","content_type":"video","timestamp":1700000000000.7,
            "delivered_at":"soon","server_ts":1700000001000,"fingerprint":"AB CD",
            "valid":true,"file_size":2048,"width":640,"height":480,
            "video_duration":125000,"voice_duration":null,"extra":1})"));
        QCOMPARE(d.senderId, QStringLiteral("s1"));
        QCOMPARE(d.serverMessageId, QStringLiteral("srv"));
        QCOMPARE(d.chatType, QStringLiteral("G"));
        QCOMPARE(d.timestamp, qint64(1700000000000)); // taken as whole milliseconds
        QCOMPARE(d.deliveredAt, qint64(0)); // a text where a number belongs: the default
        QCOMPARE(d.serverTs, qint64(1700000001000));
        QVERIFY(d.valid);
        QCOMPARE(d.videoDuration, qint64(125000));
        // A null value ends up as 0, the same default an absent key gets.
        QCOMPARE(d.voiceDuration, qint64(0));
        // Every key absent: the defaults.
        const MessageDetailVO empty = MessageDetailVO::fromJson(Json::object());
        QCOMPARE(empty.senderId, QString());
        QCOMPARE(empty.timestamp, qint64(0));
        QVERIFY(!empty.valid);
        // An array is not read field by field: fromJson lets an exception out, and the test
        // accepts any std::exception.
        QVERIFY_THROWS_EXCEPTION(std::exception, MessageDetailVO::fromJson(Json::array()));
    }

    void detailTime()
    {
        // Zero means no time at all and is shown as a dash, not as the epoch date.
        QCOMPARE(formatDetailTime(0), QStringLiteral("—"));
        // Built in local time and expected back unchanged, so the check holds in any time zone;
        // note the two spaces between date and time.
        const QDateTime t(QDate(2024, 3, 5), QTime(9, 7, 3));
        QCOMPARE(formatDetailTime(t.toMSecsSinceEpoch()), QStringLiteral("2024-03-05  09:07:03"));
        const QDateTime late(QDate(2023, 12, 31), QTime(23, 59, 59));
        // Adding 999 ms still shows :59, so the milliseconds are dropped rather than rounded, and
        // the year does not roll over to 2024.
        QCOMPARE(formatDetailTime(late.toMSecsSinceEpoch() + 999),
            QStringLiteral("2023-12-31  23:59:59"));
    }

    // Worked examples: 125000 ms is 125 s, or 2 min 5 s, giving "02:05"; 3725000 ms is 1 h 2 min 5
    // s, which adds an hours field, "01:02:05"; 360000000 ms is 100 h, so hours are not limited to
    // two digits.
    void detailDuration_data()
    {
        QTest::addColumn<qint64>("ms");
        QTest::addColumn<QString>("shown");
        QTest::newRow("zero") << qint64(0) << "00:00";
        QTest::newRow("125 s") << qint64(125000) << "02:05";
        QTest::newRow("part of a second is dropped") << qint64(59999) << "00:59";
        QTest::newRow("just under an hour") << qint64(3599000) << "59:59";
        QTest::newRow("an hour and more") << qint64(3725000) << "01:02:05";
        QTest::newRow("hundred hours") << qint64(360000000) << "100:00:00";
    }
    void detailDuration()
    {
        QFETCH(qint64, ms);
        QFETCH(QString, shown);
        QCOMPARE(formatDetailDuration(ms), shown);
    }

    // A value too wide is cut in its middle to fit; one that fits stays whole.
    void middleCut()
    {
        QFont font;
        font.setPixelSize(13);
        // The metrics are built from the same 13 px font passed to fitMiddleEllipsis, so the
        // widths checked here are measured the same way the cut must fit them.
        const QFontMetricsF metrics(font);
        const QString id = QStringLiteral("4f9c2a81d7e6b3c5a0f1b2c3d4e5f6a7b8c9d0e1f2a3b4c5");
        // An empty string stays empty even when the width leaves no room.
        QCOMPARE(fitMiddleEllipsis(QString(), font, 10), QString());
        // One pixel more than the id's own width is enough to keep it whole.
        QCOMPARE(fitMiddleEllipsis(id, font, metrics.horizontalAdvance(id) + 1), id);
        // Half the full width forces a cut through the middle.
        const qreal width = metrics.horizontalAdvance(id) / 2;
        const QString cut = fitMiddleEllipsis(id, font, width);
        QVERIFY(cut.contains(QStringLiteral("...")));
        QVERIFY(metrics.horizontalAdvance(cut) <= width);
        // The kept text before "..." must be a prefix of the id and the text after it a suffix;
        // more than four leading characters shows that, when there is room, more is kept than the
        // four-character fallback.
        const qsizetype dots = cut.indexOf(QStringLiteral("..."));
        QVERIFY(id.startsWith(cut.left(dots)));
        QVERIFY(id.endsWith(cut.mid(dots + 3)));
        QVERIFY(dots > 4);
        // Nothing fits: four characters of each end.
        QCOMPARE(fitMiddleEllipsis(id, font, 1), QStringLiteral("4f9c...b4c5"));
    }

    void detailView_data()
    {
        QTest::addColumn<QString>("json");
        QTest::addColumn<bool>("isMine");
        QTest::addColumn<bool>("showDelivered");
        QTest::addColumn<QString>("delivered");
        QTest::addColumn<QString>("sent");
        QTest::addColumn<QStringList>("labels");
        QTest::addColumn<QString>("signature");
        // Both expected times come from formatDetailTime itself, so the rows do not depend on the
        // machine's time zone.
        const QString at1 = formatDetailTime(1700000000000);
        const QString at2 = formatDetailTime(1700000005000);
        const QStringList ids {"Sender", "Chat ID", "Message ID"};
        // The label rows follow the fields given: "File size" only with file_size, a size row only
        // when both dimensions are set, and the server rows only with server_ts or
        // server_message_id. The signature is "none" without a fingerprint, and "verified" or
        // "failed" by "valid" when one is present.
        QTest::newRow("own private message not yet delivered")
            << R"({"chat_type":"P","content_type":"text","timestamp":1700000000000,
                   "sender_id":"me","chat_id":"u","client_message_id":"m"})"
            << true << true << "Waiting for delivery" << at1
            << (QStringList {"Chat type", "Message type"} + ids) << "none";
        QTest::newRow("own private message delivered")
            << R"({"chat_type":"P","content_type":"text","timestamp":1700000000000,
                   "delivered_at":1700000005000})"
            << true << true << at2 << at1 << (QStringList {"Chat type", "Message type"} + ids)
            << "none";
        // For a message that is not mine, both the delivered and the sent cells show server_ts
        // (at2), not the timestamp (at1).
        QTest::newRow("received private message: its server time as delivered")
            << R"({"chat_type":"P","content_type":"text","timestamp":1700000000000,
                   "server_ts":1700000005000,"server_message_id":"s9"})"
            << false << true << at2 << at2
            << (QStringList {"Chat type", "Message type", "Server time"} + ids + QStringList {"Server ID"})
            << "none";
        // In a group chat showDelivered is false, so the delivered column is left empty and never
        // compared.
        QTest::newRow("group message: no delivered row")
            << R"({"chat_type":"G","content_type":"image","timestamp":1700000000000,
                   "width":640,"height":480,"file_size":2048,"fingerprint":"AA BB","valid":true})"
            << true << false << "" << at1
            << (QStringList {"Chat type", "Message type", "File size", "Image size"} + ids)
            << "verified";
        // A width of 640 with a height of 0 gives no "Video size" row, and with no file_size there
        // is no "File size" row either.
        QTest::newRow("video with size and duration, a bad signature")
            << R"({"chat_type":"G","content_type":"video","timestamp":1700000000000,
                   "width":640,"height":0,"video_duration":125000,"fingerprint":"AA","valid":false})"
            << false << false << "" << at1
            << (QStringList {"Chat type", "Message type", "Video duration"} + ids) << "failed";
        QTest::newRow("voice with a duration")
            << R"({"chat_type":"P","content_type":"voice","timestamp":1700000000000,"voice_duration":7000})"
            << true << true << "Waiting for delivery" << at1
            << (QStringList {"Chat type", "Message type", "Voice duration"} + ids) << "none";
    }
    void detailView()
    {
        QFETCH(QString, json);
        QFETCH(bool, isMine);
        QFETCH(bool, showDelivered);
        QFETCH(QString, delivered);
        QFETCH(QString, sent);
        QFETCH(QStringList, labels);
        QFETCH(QString, signature);
        const QVariantMap view = MessageSheets::detailView(
            MessageDetailVO::fromJson(Json::parse(json.toStdString())), isMine);
        QCOMPARE(view.value("showDelivered").toBool(), showDelivered);
        // The delivered text is checked only when the row is shown; rows that hide it carry an
        // empty placeholder.
        if (showDelivered)
            QCOMPARE(view.value("delivered").toString(), delivered);
        QCOMPARE(view.value("sent").toString(), sent);
        QCOMPARE(labelsOf(view), labels);
        QCOMPARE(view.value("signature").toString(), signature);
    }

    // Worked values: 1536 bytes is 1536/1024 = 1.5, giving "1.5 KB"; 3725000 ms gives "01:02:05";
    // the size is written as width × height.
    void detailRowValues()
    {
        const QVariantMap view = MessageSheets::detailView(MessageDetailVO::fromJson(Json::parse(R"({
            "chat_type":"G","content_type":"video","width":1280,"height":720,"file_size":1536,
            "video_duration":3725000,"sender_id":"s-1","chat_id":"g-1","client_message_id":"m-1"})")),
            false);
        QCOMPARE(rowNamed(view, "Chat type").value("value").toString(), QStringLiteral("Group Chat"));
        QCOMPARE(rowNamed(view, "Message type").value("value").toString(), QStringLiteral("Video"));
        QCOMPARE(rowNamed(view, "File size").value("value").toString(), QStringLiteral("1.5 KB"));
        QCOMPARE(rowNamed(view, "Video size").value("value").toString(), QStringLiteral("1280 × 720"));
        QCOMPARE(rowNamed(view, "Video duration").value("value").toString(), QStringLiteral("01:02:05"));
        const QVariantMap sender = rowNamed(view, "Sender");
        QCOMPARE(sender.value("value").toString(), QStringLiteral("s-1"));
        // The id rows are set in monospace and can be copied; the "Chat type" row cannot be
        // copied.
        QVERIFY(sender.value("monospace").toBool());
        QVERIFY(sender.value("copyable").toBool());
        QVERIFY(!rowNamed(view, "Chat type").value("copyable").toBool());
        // Kinds by name; an unknown one raw; a chat type neither P nor G raw.
        const auto typeOf = [](const char *kind, const char *chat) {
            const QVariantMap v = MessageSheets::detailView(MessageDetailVO::fromJson(
                Json {{"content_type", kind}, {"chat_type", chat}}), false);
            return rowNamed(v, "Message type").value("value").toString() + QLatin1Char('|')
                + rowNamed(v, "Chat type").value("value").toString();
        };
        QCOMPARE(typeOf("contact", "P"), QStringLiteral("Contact Card|Private chat"));
        QCOMPARE(typeOf("poll", "G"), QStringLiteral("Create Poll|Group Chat"));
        QCOMPARE(typeOf("sticker", "X"), QStringLiteral("sticker|X"));
    }

    // Only a JSON object whose "text" is a string gives that string; a number in "text", a missing
    // key, non-JSON text or a JSON list each return the content unchanged.
    void quoteText_data()
    {
        QTest::addColumn<QString>("content");
        QTest::addColumn<QString>("quoted");
        QTest::newRow("the text of the content") << R"({"text":"see you at the wall"})"
                                                << "see you at the wall";
        QTest::newRow("no text key: the raw content") << R"({"other":1})" << R"({"other":1})";
        QTest::newRow("a text that is no text") << R"({"text":5})" << R"({"text":5})";
        QTest::newRow("not JSON") << "plain words" << "plain words";
        QTest::newRow("a JSON list") << R"(["a"])" << R"(["a"])";
    }
    void quoteText()
    {
        QFETCH(QString, content);
        QFETCH(QString, quoted);
        // A default Message with only its content set, which is all quoteTextOf reads here.
        Message m;
        m.content = content;
        QCOMPARE(MessageSheets::quoteTextOf(m), quoted);
    }

    // A media message can be sent again only while its local file is there;
    // any other kind always.
    void canResend()
    {
        QTemporaryDir dir;
        // Both globals are set before any message path is asked for; the QTemporaryDir deletes its
        // folder when it goes out of scope, so the file made below does not last past this test.
        Global::appSupportDir = dir.path();
        User me;
        me.userId = QStringLiteral("me");
        Global::setCurrentUser(me);
        Message text;
        text.contentType = QStringLiteral("text");
        Message image;
        image.contentType = QStringLiteral("image");
        image.assetFileId = QStringLiteral("f-1");
        // QCoro::waitFor blocks until the coroutine finishes, turning each asynchronous check into
        // a plain bool.
        const auto run = [](MessageSheets &s, const Message &m) {
            return QCoro::waitFor(s.canResend(m));
        };
        // The file check needs no conversation.
        const ChatHistoryModel noHistory;
        MessageSheets probe(nullptr, noHistory);
        QVERIFY(run(probe, text));
        QVERIFY(!run(probe, image)); // no file
        Message bare = image;
        bare.assetFileId.clear();
        QVERIFY(!run(probe, bare)); // no asset at all
        // The path comes from the same message, so creating exactly that file is what turns the
        // answer from false to true.
        const QString path = image.localFilePath();
        QVERIFY(!path.isEmpty());
        // A fresh temporary directory has none of the parent folders, so they are made before the
        // file is opened.
        QDir().mkpath(QFileInfo(path).absolutePath());
        QFile f(path);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write("x");
        f.close();
        QVERIFY(run(probe, image));
    }

    // Every check hands its path to a pool thread; a check that drops its
    // path once too often corrupts the heap, which a long run brings out.
    void canResendManyTimes()
    {
        QTemporaryDir dir;
        Global::appSupportDir = dir.path();
        User me;
        me.userId = QStringLiteral("me");
        Global::setCurrentUser(me);
        Message there;
        there.contentType = QStringLiteral("file");
        there.assetFileId = QStringLiteral("f-there");
        // Same kind as there but with a different asset id, so its file never exists while there's
        // does.
        Message gone = there;
        gone.assetFileId = QStringLiteral("f-gone");
        const QString path = there.localFilePath();
        QDir().mkpath(QFileInfo(path).absolutePath());
        QFile f(path);
        QVERIFY(f.open(QIODevice::WriteOnly));
        // The file is left empty: the check looks at whether the file exists, not at what it
        // holds.
        f.close();
        const ChatHistoryModel noHistory;
        MessageSheets probe(nullptr, noHistory);
        // 400 rounds, each checking one file that exists and one that does not, so any fault in
        // how a path is handed over builds up across the run.
        for (int i = 0; i < 400; ++i) {
            QVERIFY(QCoro::waitFor(probe.canResend(there)));
            QVERIFY(!QCoro::waitFor(probe.canResend(gone)));
        }
    }
};

QUILLMERE_TEST(TestSheets)

#include "tst_sheets.moc"
