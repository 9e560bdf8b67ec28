// The running instance against hostile hand-overs from processes of the same user: deep or
// malformed JSON lines, overlong lines and messages, many or silent connections. Whatever
// arrives, the instance keeps running and the next good hand-over gets through intact.
#include "TestRegistry.h"

#include "services/SingleInstance.h"

#include <QLocalSocket>
#include <QLoggingCategory>
#include <QRandomGenerator>
#include <QScopeGuard>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtTest>

#include <memory>

namespace {

// Returns depth opening brackets followed by as many closing ones, so nested(3) is "[[[]]]";
// placed as a value inside an object, the line's nesting becomes depth + 1.
QByteArray nested(int depth)
{
    return QByteArray(depth, '[') + QByteArray(depth, ']');
}

// Builds one text item's JSON line with content pasted in as raw bytes, without escaping, so
// callers pass content that is plain JSON string text.
QByteArray textItem(const QByteArray &content)
{
    return "{\"kind\":\"text\",\"content\":\"" + content + "\"}";
}

// A good hand-over that follows every hostile one: it must arrive whole.
const QByteArray goodTail = "quillmere://join?p=after\n" + textItem("after") + "\n\n";

} // namespace

// Each test function gets a fresh primary instance from init, with spies on its link, item and
// activation signals; every hand-over is judged by what those spies record.
class TestHandOverLimits : public QObject
{
    Q_OBJECT
    QTemporaryDir dir;
    // The instance under test, started as primary in init and destroyed in cleanup.
    std::unique_ptr<SingleInstance> running;
    std::unique_ptr<QSignalSpy> links;
    std::unique_ptr<QSignalSpy> items;
    std::unique_ptr<QSignalSpy> shown;

    // Writes bytes on a connection of its own, then hangs up; false when the writing broke off
    // (the instance dropped the connection).
    bool sendRaw(const QByteArray &bytes)
    {
        // A new socket per call, so each hand-over is its own connection and ends when this socket
        // hangs up.
        QLocalSocket socket;
        socket.connectToServer(running->socketPath());
        if (!socket.waitForConnected(2000))
            return false;
        socket.write(bytes);
        // The instance reads in this thread: let its event loop run while the bytes go out.
        if (!QTest::qWaitFor(
                [&] {
                    return socket.bytesToWrite() == 0
                        || socket.state() != QLocalSocket::ConnectedState;
                },
                20000))
            return false;
        // Bytes still queued after the wait mean the instance dropped the connection before it had
        // read everything.
        const bool whole = socket.bytesToWrite() == 0;
        socket.disconnectFromServer();
        return whole;
    }

    QStringList receivedLinks() const
    {
        QStringList out;
        // Each linkReceived emission carries a single link as its first argument.
        for (const QList<QVariant> &signal : *links)
            out << signal[0].toString();
        return out;
    }

    QStringList receivedTexts() const
    {
        QStringList out;
        // Each sharedItemsReceived emission carries a whole list of items; their contents are
        // flattened in arrival order.
        for (const QList<QVariant> &signal : *items)
            for (const SharedItem &item : signal[0].value<QList<SharedItem>>())
                out << item.content;
        return out;
    }

    void clearSpies()
    {
        links->clear();
        items->clear();
        shown->clear();
    }

    // The instance still answers: a hand-over from a real second start arrives whole.
    void verifyStillServes()
    {
        // Spies are cleared first so that only this hand-over is counted; shown must reach exactly
        // one.
        clearSpies();
        // A second instance built with the same two arguments as the running one must find it and
        // hand over instead of becoming primary.
        SingleInstance second(QStringLiteral("/data/limits"), dir.path());
        QCOMPARE(second.start({QStringLiteral("quillmere://join?p=alive")},
                     {SharedItem {SharedItem::Kind::text, QStringLiteral("alive")}}),
            SingleInstance::Role::handedOver);
        QTRY_COMPARE(shown->size(), 1);
        QCOMPARE(receivedLinks(), QStringList {QStringLiteral("quillmere://join?p=alive")});
        QCOMPARE(receivedTexts(), QStringList {QStringLiteral("alive")});
    }

private slots:
    void init()
    {
        // The temporary folder is a member, so it is shared by every test function, while the
        // instance is recreated each time.
        running = std::make_unique<SingleInstance>(QStringLiteral("/data/limits"), dir.path());
        QCOMPARE(running->start({}), SingleInstance::Role::primary);
        links = std::make_unique<QSignalSpy>(running.get(), &SingleInstance::linkReceived);
        items = std::make_unique<QSignalSpy>(running.get(), &SingleInstance::sharedItemsReceived);
        shown = std::make_unique<QSignalSpy>(running.get(), &SingleInstance::activationRequested);
    }

    void cleanup()
    {
        // The spies watch the instance, so they are dropped before it.
        links.reset();
        items.reset();
        shown.reset();
        running.reset();
    }

    // Each line is sent ahead of goodTail. The expected texts are "after" alone when the line is
    // dropped, or "kept" then "after" when it is read.
    void hostileItemLineIsDroppedAndTheRestArrives_data()
    {
        QTest::addColumn<QByteArray>("line");
        QTest::addColumn<QStringList>("texts");
        const QStringList after {QStringLiteral("after")};
        const QStringList both {QStringLiteral("kept"), QStringLiteral("after")};
        // Deep enough to overflow the stack of a parser that recursed on it.
        QTest::newRow("deep value, then another key")
            << "{\"kind\":\"text\",\"content\":\"x\",\"deep\":" + nested(200000) + ",\"more\":1}"
            << after;
        // Opening braces that are never closed and hold no keys.
        QTest::newRow("deep object keys") << QByteArray(100000, '{') << after;
        // nested(maxJsonDepth - 1) inside the object gives exactly maxJsonDepth levels, which must
        // be accepted; the next row adds one level and must be refused.
        QTest::newRow("depth at the bound is read")
            << "{\"kind\":\"text\",\"content\":\"kept\",\"deep\":"
                + nested(SingleInstance::maxJsonDepth - 1) + "}"
            << both;
        QTest::newRow("one level beyond the bound")
            << "{\"kind\":\"text\",\"content\":\"kept\",\"deep\":"
                + nested(SingleInstance::maxJsonDepth) + "}"
            << after;
        QTest::newRow("brackets inside strings do not count")
            << "{\"kind\":\"text\",\"content\":\"kept\",\"s\":\"" + QByteArray(1000, '[') + "\"}"
            << both;
        // Brackets a scanner would count if it misread where a string ends.
        const QByteArray manyOpen(SingleInstance::maxJsonDepth + 1, '[');
        // The backslash-quote stays inside the string; a scanner that ended the string there would
        // count the maxJsonDepth + 1 brackets after it as nesting beyond the bound.
        QTest::newRow("escaped quote does not end a string")
            << "{\"kind\":\"text\",\"content\":\"kept\",\"s\":\"\\\"" + manyOpen + "\"}" << both;
        // Here the string holds one escaped backslash, so the quote after it really does end the
        // string; a scanner that treated it as escaped would misplace every string boundary that
        // follows.
        QTest::newRow("escaped backslash before the closing quote")
            << "{\"kind\":\"text\",\"content\":\"kept\",\"s\":\"\\\\\",\"t\":\"" + manyOpen + "\"}"
            << both;
        QTest::newRow("kind is a number") << QByteArray("{\"kind\":1,\"content\":\"x\"}") << after;
        QTest::newRow("content is an array")
            << QByteArray("{\"kind\":\"text\",\"content\":[\"x\"]}") << after;
        QTest::newRow("unknown kind")
            << QByteArray("{\"kind\":\"virus\",\"content\":\"x\"}") << after;
        // A file item must name an absolute path; a relative one drops the whole line.
        QTest::newRow("file that is no absolute path")
            << QByteArray("{\"kind\":\"file\",\"content\":\"etc/passwd\"}") << after;
        QTest::newRow("truncated") << QByteArray("{\"kind\":\"text\",\"cont") << after;
        QTest::newRow("not an object") << QByteArray("{]}") << after;
        // The bytes 0xFF and 0xFE can never appear in UTF-8.
        QTest::newRow("invalid UTF-8")
            << QByteArray("{\"kind\":\"text\",\"content\":\"\xff\xfe\"}") << after;
    }

    void hostileItemLineIsDroppedAndTheRestArrives()
    {
        QFETCH(QByteArray, line);
        QFETCH(QStringList, texts);
        // sendRaw must report the whole message written, so a bad line may be dropped but the
        // connection must stay open.
        QVERIFY(sendRaw(line + "\n" + goodTail));
        QTRY_COMPARE(shown->size(), 1);
        QCOMPARE(receivedLinks(), QStringList {QStringLiteral("quillmere://join?p=after")});
        QCOMPARE(receivedTexts(), texts);
    }

    void overlongLineIsSkippedAndTheRestArrives()
    {
        // The padding is maxLineBytes minus the size of an empty text item, so the line comes out
        // exactly maxLineBytes long; the next one is a single byte longer.
        const QByteArray longest
            = textItem(QByteArray(SingleInstance::maxLineBytes - textItem("").size(), 'a'));
        QCOMPARE(longest.size(), qsizetype(SingleInstance::maxLineBytes));
        QVERIFY(sendRaw(longest + "\n" + longest + "b\n" + goodTail));
        QTRY_COMPARE(shown->size(), 1);
        const QStringList texts = receivedTexts();
        // Only the line at the bound and goodTail's item arrive; the line one byte over is
        // skipped.
        QCOMPARE(texts.size(), 2);
        QCOMPARE(texts[0].size(), SingleInstance::maxLineBytes - textItem("").size());
        QCOMPARE(texts[1], QStringLiteral("after"));
    }

    void oversizedHandOverIsDroppedWhole()
    {
        // goodTail minus its last newline, then maxMessageBytes newlines, so the total surely
        // exceeds maxMessageBytes. The instance may cut the connection while it is being written,
        // so sendRaw's answer is ignored.
        QByteArray flood = goodTail.chopped(1);
        flood += QByteArray(SingleInstance::maxMessageBytes, '\n');
        sendRaw(flood);
        // The connection is cut without delivering anything of it.
        QTest::qWait(50); // nothing of it is delivered afterwards either
        // Not even the good link and item at the start of the message may arrive.
        QCOMPARE(shown->size(), 0);
        QCOMPARE(links->size(), 0);
        verifyStillServes();
    }

    void mostLinksAndItemsPerHandOver()
    {
        QByteArray message;
        // Five more links and five more items than the bounds allow; the test expects the first of
        // each, in order, and the surplus dropped.
        for (int i = 0; i < SingleInstance::maxLinks + 5; ++i)
            message += "quillmere://join?p=" + QByteArray::number(i) + "\n";
        for (int i = 0; i < SingleInstance::maxItems + 5; ++i)
            message += textItem(QByteArray::number(i)) + "\n";
        QVERIFY(sendRaw(message + "\n"));
        QTRY_COMPARE(shown->size(), 1);
        const QStringList got = receivedLinks();
        QCOMPARE(got.size(), SingleInstance::maxLinks);
        QCOMPARE(
            got.last(), QStringLiteral("quillmere://join?p=%1").arg(SingleInstance::maxLinks - 1));
        const QStringList texts = receivedTexts();
        QCOMPARE(texts.size(), SingleInstance::maxItems);
        QCOMPARE(texts.last(), QString::number(SingleInstance::maxItems - 1));
    }

    void connectionsLeftOpenDoNotShutOutTheNextStart()
    {
        std::vector<std::unique_ptr<QLocalSocket>> idle;
        // maxConnections + 2 connections, each sending a link without the blank line that ends a
        // hand-over, so each stays open and waiting.
        for (int i = 0; i < SingleInstance::maxConnections + 2; ++i) {
            idle.push_back(std::make_unique<QLocalSocket>());
            idle.back()->connectToServer(running->socketPath());
            QVERIFY(idle.back()->waitForConnected(2000));
            idle.back()->write("quillmere://join?p=idle\n");
            QVERIFY(idle.back()->waitForBytesWritten(2000));
        }
        // The instance takes them in, ending the oldest to stay within its bound.
        QTRY_COMPARE(idle[0]->state(), QLocalSocket::UnconnectedState);
        // The two oldest are expected to be closed to make room, while the newest stays connected.
        QTRY_COMPARE(idle[1]->state(), QLocalSocket::UnconnectedState);
        QCOMPARE(idle.back()->state(), QLocalSocket::ConnectedState);
        verifyStillServes();
        // Ended from this side, the ones left deliver what they sent.
        idle.back()->disconnectFromServer();
        // verifyStillServes cleared the spies, so the two activations are the live second start
        // and this newest idle connection.
        QTRY_COMPARE(shown->size(), 2);
        QCOMPARE(receivedLinks().last(), QStringLiteral("quillmere://join?p=idle"));
    }

    void silentConnectionIsEndedAfterTheTimeOut()
    {
        // A short time-out; the link is sent without the ending blank line, so only the time-out
        // can end the connection, and it must deliver nothing.
        running->setHandOverTimeoutMs(100);
        QLocalSocket silent;
        silent.connectToServer(running->socketPath());
        QVERIFY(silent.waitForConnected(2000));
        silent.write("quillmere://join?p=slow\n");
        QVERIFY(silent.waitForBytesWritten(2000));
        QTRY_COMPARE(silent.state(), QLocalSocket::UnconnectedState);
        QCOMPARE(shown->size(), 0);
        QCOMPARE(links->size(), 0);
        // The time-out is raised again so that verifyStillServes' own hand-over is not cut off.
        running->setHandOverTimeoutMs(5000);
        verifyStillServes();
    }

    // Real-shaped hand-overs cut, nested, retyped and inflated at random. Whatever arrives is
    // well formed, and the instance keeps serving.
    void fuzzedHandOvers()
    {
        // A fixed seed makes every run send the same rounds, so a failure can be reproduced.
        QRandomGenerator random(20261215);
        const QList<QByteArray> shapes {
            "quillmere://join?p=1",
            textItem("hello"),
            "{\"kind\":\"file\",\"content\":\"/tmp/a.png\"}",
            "{\"kind\":\"url\",\"content\":\"https://example.org/x\"}",
            "{\"kind\":\"image\",\"content\":\"/tmp/b.jpg\",\"extra\":{\"a\":[1,2,{\"b\":null}]}}",
        };
        const auto mutate = [&](QByteArray line) {
            // Seven cases: six change the line and the last leaves it as it is.
            switch (random.bounded(7)) {
            case 0: // cut anywhere
                return line.left(random.bounded(line.size() + 1));
            case 1: { // nesting inserted somewhere
                const int depth
                    = random.bounded(2) ? random.bounded(10, 100) : random.bounded(1000, 100000);
                const int at = random.bounded(line.size() + 1);
                return line.left(at) + QByteArray(depth, random.bounded(2) ? '[' : '{')
                    + line.mid(at);
            }
            // Only shapes that contain these exact substrings are changed; the other shapes pass
            // through untouched.
            case 2: // a value of another type
                line.replace("\"hello\"", "[\"hello\"]");
                line.replace("\"file\"", "7");
                return line.replace("\"/tmp/a.png\"", "{\"p\":\"/tmp/a.png\"}");
            case 3: { // inflated past the line bound
                const int at = random.bounded(line.size() + 1);
                return line.left(at) + QByteArray(SingleInstance::maxLineBytes, 'z') + line.mid(at);
            }
            case 4: { // stray bytes
                for (int i = 0; i < 4; ++i)
                    line[random.bounded(line.size())] = char(random.bounded(256));
                return line;
            }
            case 5: // a line break inside
                return line.insert(random.bounded(line.size() + 1), '\n');
            default:
                return line;
            }
        };
        // Most rounds drop something; the warnings would drown the output.
        QLoggingCategory::setFilterRules(QStringLiteral("quillmere.instance.warning=false"));
        const auto restore = qScopeGuard([] { QLoggingCategory::setFilterRules({}); });
        for (int round = 0; round < 150; ++round) {
            QByteArray message;
            // One to five lines per round; in three rounds of four a blank line ends the message,
            // and the rest end only when sendRaw hangs up.
            const int lines = random.bounded(1, 6);
            for (int i = 0; i < lines; ++i)
                message += mutate(shapes[random.bounded(shapes.size())]) + "\n";
            if (random.bounded(4) != 0)
                message += "\n";
            QVERIFY(sendRaw(message));
            // Each one ends in its own activation, none is dropped.
            QTRY_COMPARE(shown->size(), round + 1);
        }
        // Every link that came through must be non-empty, a single line, and within maxLinkBytes
        // of UTF-8.
        for (const QString &link : receivedLinks()) {
            QVERIFY(!link.isEmpty());
            QVERIFY(!link.contains(QLatin1Char('\n')));
            QVERIFY(link.toUtf8().size() <= SingleInstance::maxLinkBytes);
        }
        for (const QList<QVariant> &signal : *items) {
            for (const SharedItem &item : signal[0].value<QList<SharedItem>>()) {
                QVERIFY(!item.content.isEmpty());
                // Every item that is not text must carry an absolute path.
                if (!item.isText())
                    QVERIFY(item.content.startsWith(QLatin1Char('/')));
            }
        }
        verifyStillServes();
    }
};

QUILLMERE_TEST(TestHandOverLimits)

#include "tst_handover_limits.moc"
