// What the mailbox reader measures before it loads: a row far over the caps, written around the
// sending code by a peer of the same network directory, is dropped without being read, and what
// a sender may post is exactly what a receiver reads. The reader is a core in this process (its
// objects linked in), so that its peak memory can be read.

#include <array>
#include <cstdlib>
#include <fstream>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include <QTemporaryDir>
#include <QTest>

#include "MailboxVictim.h"
#include "TestRegistry.h"
#include "account/identity.h"
#include "account/session.h"
#include "infra/log.h"
#include "infra/records.h"
#include "infra/text.h"
#include "net/assets.h"
#include "net/inbox.h"
#include "net/kinds.h"
#include "net/network.h"

using namespace qmcore;

namespace {

std::mutex boundedLogMutex;
std::vector<std::string> boundedLogLines;
void captureBoundedLog(const char *line)
{
    std::lock_guard lock(boundedLogMutex);
    boundedLogLines.emplace_back(line);
}
std::string takeBoundedLog()
{
    std::lock_guard lock(boundedLogMutex);
    std::string all;
    for (const std::string &line : std::exchange(boundedLogLines, {}))
        all += line + "\n";
    return all;
}

} // namespace

class CoreBoundedReadsTest : public QObject, protected MailboxVictim
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase() { setLogSink(nullptr); }
    void oversizeRowsCostNoMemory_data();
    void oversizeRowsCostNoMemory();
    void bodyAtTheCapArrives();
};

void CoreBoundedReadsTest::initTestCase()
{
    setLogSink(captureBoundedLog);
    // A network directory of its own, gone with the test: the huge rows leave a file of their size.
    const std::string failed = startVictim(true);
    QVERIFY2(failed.empty(), failed.c_str());
}

namespace {

// The peak of this process's resident memory, in KiB (VmHWM); -1 when it cannot be read.
long peakResidentKiB()
{
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line))
        if (line.rfind("VmHWM:", 0) == 0)
            return std::strtol(line.c_str() + 6, nullptr, 10);
    return -1;
}

// Starts the peak afresh from what is resident now; false when the kernel does not let it.
bool resetPeakResident()
{
    std::ofstream clear("/proc/self/clear_refs");
    clear << "5";
    clear.flush();
    return bool(clear);
}

} // namespace

// A row far over the caps, written around the sending code, is dropped without being loaded:
// the peak memory of the reader stays where it was. A body of text (which SQLite could only
// measure by loading it) is not taken at all.
void CoreBoundedReadsTest::oversizeRowsCostNoMemory_data()
{
    QTest::addColumn<QString>("row");
    QTest::newRow("a body of bytes") << "body";
    QTest::newRow("a body of text") << "text body";
    QTest::newRow("a file's chunk") << "chunk";
}
void CoreBoundedReadsTest::oversizeRowsCostNoMemory()
{
    QFETCH(QString, row);
    constexpr std::int64_t kHuge = 150'000'000;
    const std::string me = victim()->identity.userId;
    const std::string cmid = "huge-" + row.toStdString();
    {
        const auto lock = _net->lock();
        _net->transaction([&] {
            if (row == "chunk") {
                // A message whose file's one chunk is 150 MB.
                Json body = imageMessage(cmid);
                const std::string assetId = body["asset"]["asset_id"];
                _net->prepare("INSERT INTO assets (asset_id, owner, size, chunk_count, create_time)"
                              " VALUES (?1, ?2, 10, 1, 0)")
                    .bind(1, assetId)
                    .bind(2, _fred.userId)
                    .run();
                _net->prepare("INSERT INTO asset_chunks (asset_id, idx, data)"
                              " VALUES (?1, 0, zeroblob(?2))")
                    .bind(1, assetId)
                    .bind(2, kHuge)
                    .run();
                net::postText(_fred, *_net, me, kinds::kMessage, body.dump(), net::newId(""), nowMs());
            } else {
                _net->prepare(std::string("INSERT INTO mailbox (recipient, sender, kind, item_id,"
                                          " sent_at, body, signature, create_time) VALUES (?1, ?2,"
                                          " 'message', ?3, ?4, ")
                    + (row == "body" ? "zeroblob(?5)" : "CAST(zeroblob(?5) AS TEXT)") + ", '', 0)")
                    .bind(1, me)
                    .bind(2, _fred.userId)
                    .bind(3, net::newId(""))
                    .bind(4, nowMs())
                    .bind(5, kHuge)
                    .run();
            }
        });
    }
    takeBoundedLog();
    if (!resetPeakResident())
        QSKIP("the peak of resident memory cannot be reset here");
    const long before = peakResidentKiB();
    QVERIFY(before > 0);
    QCOMPARE(inbox::pollOnce(), 1);
    const long after = peakResidentKiB();
    QVERIFY2(after - before < 50 * 1024,
        qPrintable(QStringLiteral("the peak grew from %1 to %2 KiB").arg(before).arg(after)));
    QCOMPARE(mailboxCount(), 0);
    const std::string log = takeBoundedLog();
    if (row == "chunk") {
        // The message stays, its file failed.
        QVERIFY(hasMessage(cmid));
        QVERIFY2(log.find("damaged") != std::string::npos, log.c_str());
    } else {
        QVERIFY2(log.find("too large") != std::string::npos, log.c_str());
    }
}

// What a sender may post is what a receiver reads: a body of exactly the cap arrives, one byte
// more is refused at the sender.
void CoreBoundedReadsTest::bodyAtTheCapArrives()
{
    Json body = messageBody("at-the-cap", "full");
    body["padding"] = "";
    const std::size_t bare = body.dump().size();
    body["padding"] = std::string(net::kMaxItemBytes - bare, 'p');
    QCOMPARE(body.dump().size(), net::kMaxItemBytes);
    postJson(_fred, kinds::kMessage, body);
    QCOMPARE(inbox::pollOnce(), 1);
    QVERIFY(hasMessage("at-the-cap"));

    body["client_message_id"] = "over-the-cap";
    body["padding"] = std::string(net::kMaxItemBytes - bare + 1, 'p');
    bool refused = false;
    try {
        postJson(_fred, kinds::kMessage, body);
    } catch (const MethodError &e) {
        refused = e.code() == CodeTooLarge;
    }
    QVERIFY(refused);
    QCOMPARE(mailboxCount(), 0);
}

QUILLMERE_TEST(CoreBoundedReadsTest)

#include "tst_core_bounded.moc"
