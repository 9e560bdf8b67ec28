// What the mailbox reader measures before it loads: a row far over the caps, written around the
// sending code by a peer of the same network directory, is dropped without being read, and what
// a sender may post is exactly what a receiver reads. The reader is a core in this process (its
// objects linked in), so that its peak memory can be read.

#include <array>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include <QDir>
#include <QTemporaryDir>
#include <QTest>

#include <sodium.h>
#include <sys/stat.h>
#include <unistd.h>

#include "ImageBytes.h"
#include "MailboxVictim.h"
#include "TestRegistry.h"
#include "account/identity.h"
#include "abi/dispatch.h"
#include "account/session.h"
#include "infra/files.h"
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
    void droppedRowsGiveTheirSpaceBack();
    void storedPicturesAreReadBounded_data();
    void storedPicturesAreReadBounded();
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

// A huge row dropped from the mailbox gives its space back: the network database's file is
// near its content again after the read, not the size of the row.
void CoreBoundedReadsTest::droppedRowsGiveTheirSpaceBack()
{
    constexpr std::int64_t kHuge = 200'000'000;
    const std::string file = net::databasePath(_networkDir);
    const auto checkpointed = [&] {
        const auto lock = _net->lock();
        Statement checkpoint = _net->prepare("PRAGMA wal_checkpoint(TRUNCATE)");
        while (checkpoint.step()) { }
        return std::filesystem::file_size(file);
    };
    // What the directory holds besides (earlier cases leave a file's huge chunk).
    const std::uintmax_t before = checkpointed();
    {
        const auto lock = _net->lock();
        _net->prepare("INSERT INTO mailbox (recipient, sender, kind, item_id, sent_at, body,"
                      " signature, create_time) VALUES (?1, ?2, 'message', ?3, ?4, zeroblob(?5),"
                      " '', 0)")
            .bind(1, victim()->identity.userId)
            .bind(2, _fred.userId)
            .bind(3, net::newId(""))
            .bind(4, nowMs())
            .bind(5, kHuge)
            .run();
    }
    const std::uintmax_t full = checkpointed();
    QVERIFY2(full >= before + std::uintmax_t(kHuge) * 9 / 10,
        qPrintable(QStringLiteral("%1 bytes before, %2 with the row").arg(before).arg(full)));
    QCOMPARE(inbox::pollOnce(), 1);
    QCOMPARE(mailboxCount(), 0);
    // The reader gave the space back itself: the file and its log are near the size before.
    const std::uintmax_t after
        = std::filesystem::file_size(file) + std::filesystem::file_size(file + "-wal");
    QVERIFY2(after < before + 16 * 1024 * 1024,
        qPrintable(QStringLiteral("%1 bytes before, %2 after").arg(before).arg(after)));
}

// The picture store is anyone's who can write the network directory: a huge (sparse) file, a
// link to an endless device, a FIFO that no one writes, a link to a real picture or a picture
// too large to decode, named as an avatar, is refused at once, costs no memory and leaves no copy
// in the cache; a picture of the store's own kind is kept.
void CoreBoundedReadsTest::storedPicturesAreReadBounded_data()
{
    QTest::addColumn<QString>("kind");
    QTest::addColumn<bool>("kept");
    QTest::newRow("a sparse file of 600 MB") << "sparse" << false;
    QTest::newRow("a link to /dev/zero") << "zero" << false;
    QTest::newRow("a FIFO") << "fifo" << false;
    QTest::newRow("a link to a picture") << "link" << false;
    QTest::newRow("a picture of 20000 x 20000 pixels") << "vast" << false;
    QTest::newRow("just over the cap") << "over" << false;
    QTest::newRow("a small picture") << "small" << true;
}
void CoreBoundedReadsTest::storedPicturesAreReadBounded()
{
    QFETCH(QString, kind);
    QFETCH(bool, kept);
    const std::string store = _networkDir + "/cdn/avatars";
    makePrivateDirs(store);
    // The name is the store's own form, different for every case.
    unsigned char digest[32];
    crypto_hash_sha256(digest, reinterpret_cast<const unsigned char *>(kind.data()),
        std::size_t(kind.size()) * sizeof(QChar));
    const std::string name = toHex(digest) + ".png";
    const std::string path = store + "/" + name;
    const std::string small = imagebytes::png(8, 8);
    const auto write = [](const std::string &to, const std::string &bytes, off_t size) {
        std::ofstream out(to, std::ios::binary | std::ios::trunc);
        out.write(bytes.data(), std::streamsize(bytes.size()));
        out.close();
        return bool(out) && (size == 0 || ::truncate(to.c_str(), size) == 0);
    };
    if (kind == "sparse") {
        QVERIFY(write(path, small, 600LL * 1024 * 1024));
    } else if (kind == "zero") {
        QCOMPARE(::symlink("/dev/zero", path.c_str()), 0);
    } else if (kind == "fifo") {
        QCOMPARE(::mkfifo(path.c_str(), 0600), 0);
    } else if (kind == "link") {
        const std::string real = _root.filePath("real.png").toStdString();
        QVERIFY(write(real, small, 0));
        QCOMPARE(::symlink(real.c_str(), path.c_str()), 0);
    } else if (kind == "vast") {
        QVERIFY(write(path, imagebytes::png(20000, 20000), 0));
    } else if (kind == "over") {
        QVERIFY(write(path, small, 1024 * 1024 + 1));
    } else {
        QVERIFY(write(path, small, 0));
    }
    // Where a kept picture's path is recorded.
    const Json opened = session::initPublic(_root.filePath("victim/support").toStdString(), "set", "UTC");
    QVERIFY2(!opened.contains("error"), opened.dump().c_str());
    const QDir cache(_root.filePath("victim/cache/images"));
    const QStringList cachedBefore = cache.entryList(QDir::Files);
    if (!resetPeakResident())
        QSKIP("the peak of resident memory cannot be reset here");
    const long before = peakResidentKiB();
    const std::string url = "https://cdn.quillmere.invalid/avatars/" + name;
    const Reply answer = dispatch(Call {M::Media::downloadAvatar.name,
        Params(M::Media::downloadAvatar.name, url), std::nullopt});
    const long after = peakResidentKiB();
    QVERIFY2(after - before < 20 * 1024,
        qPrintable(QStringLiteral("the peak grew from %1 to %2 KiB").arg(before).arg(after)));
    if (kept) {
        QVERIFY2(answer.code == 0, answer.message.c_str());
        QVERIFY(answer.data && answer.data->is_string());
        std::ifstream copy(answer.data->get<std::string>(), std::ios::binary);
        const std::string copied((std::istreambuf_iterator<char>(copy)), {});
        QCOMPARE(copied, small);
        return;
    }
    QVERIFY2(answer.code != 0, answer.message.c_str());
    QVERIFY(!answer.message.empty());
    QCOMPARE(cache.entryList(QDir::Files), cachedBefore);
}

QUILLMERE_TEST(CoreBoundedReadsTest)

#include "tst_core_bounded.moc"
