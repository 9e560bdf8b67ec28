// Pictures and files of conversations.
//
// 1. A list of 1,000 image messages (pictures on disk, each 1600 x 1200) on the software
//    renderer: one scroll through to decode and cache the thumbnails, then a timed scroll from
//    the newest to the oldest, every frame timed from swap to swap.
// 2. A 50 MB file sent through the local core to quillmere-peer: from the call to the peer's
//    report of the fetched file, and the peak resident memory of both processes.
#include "BenchSupport.h"
#include "PeerProcess.h"
#include "TestMethods.h"
#include "models/Global.h"
#include "libso/HandlerAsync.h"
#include "libso/MessageSender.h"
#include "libso/NativeHandler.h"
#include "libso/UnixSocketListener.h"
#include "libso/api/Account.h"
#include "LocalCoreClient.h"
#include "services/AssetService.h"
#include "services/FileService.h"
#include "models/Message.h"
#include "models/User.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QGuiApplication>
#include <QImage>
#include <QQmlApplicationEngine>
#include <QQmlContext>
#include <QQuickItem>
#include <QQuickStyle>
#include <QQuickWindow>
#include <QTemporaryDir>
#include <QTest>

#include <cmath>
#include <ctime>
#include <fstream>

namespace {

const int imageCount = benchSize(1000, 50);
constexpr qreal scrollStep = 60;
constexpr double slowFrameMs = 32;

// Nearest-rank percentile over a sorted copy: the index is ceil(p × n) − 1, so for 50 frames and p
// = 0.99 it is ceil(49.5) − 1 = 49, the slowest frame. The vector must not be empty, which
// reportFrames checks first.
double percentile(std::vector<double> v, double p)
{
    std::sort(v.begin(), v.end());
    const size_t i = size_t(std::ceil(p * double(v.size()))) - 1;
    // The min keeps the index inside the vector if ceil rounds p × n up to n.
    return v[std::min(i, v.size() - 1)];
}

void reportFrames(const char *what, const std::vector<double> &ms)
{
    // An empty list means the loop broke at its first step, for example because the list was
    // already at its top, so there is nothing to report.
    if (ms.empty())
        qFatal("%s: no frames", what);
    // Frames over slowFrameMs (32 ms) are counted as slow and printed beside the median, p99 and
    // worst frame.
    const long slow = std::count_if(ms.begin(), ms.end(), [](double t) { return t > slowFrameMs; });
    qInfo("%s: median %.2f ms, p99 %.2f, worst %.2f, %ld of %d frames over %.0f ms", what,
        median(ms), percentile(ms, 0.99), *std::max_element(ms.begin(), ms.end()), slow,
        int(ms.size()), slowFrameMs);
}

// VmHWM of a process, in MiB.
double peakResidentMiB(const QString &pid)
{
    // Passing "self" reads this process's own status file; a numeric pid reads another process's.
    std::ifstream status(("/proc/" + pid + "/status").toStdString());
    std::string line;
    // The line reads like "VmHWM:   51200 kB". stod skips the spaces after the six-character
    // prefix and stops at " kB", so 51200 kB becomes 50.0 MiB.
    while (std::getline(status, line)) {
        if (line.rfind("VmHWM:", 0) == 0)
            return std::stod(line.substr(6)) / 1024.0;
    }
    // Returns -1 when the file cannot be read or has no VmHWM line.
    return -1;
}

// The list runs bottom to top, so model row 0 (the newest message) sits at the bottom. reuseItems
// keeps delegates for reuse as rows leave the view.
const char *const listQml = R"(
import QtQuick
import QtQuick.Controls
import Quillmere
ApplicationWindow {
    visible: true; width: 480; height: 800
    ListView {
        objectName: "list"
        anchors.fill: parent
        verticalLayoutDirection: ListView.BottomToTop
        model: fixtureMessages
        spacing: 8
        reuseItems: true
        delegate: AssetImageWidget {
            required property var modelData
            message: modelData
            content: ({ image: { width: 1600, height: 1200 } })
            maxWidth: 256
            maxHeight: 360
        }
    }
})";

// Writes one JPEG per message under the asset path, shows the messages in a list and scrolls it
// twice. The first pass is untimed; the second reports each frame.
void scrollImages(const QString &root)
{
    // The support dir and the current user are set before any AssetService::localFilePath call
    // below.
    Global::appSupportDir = root;
    User me;
    me.userId = QStringLiteral("bench");
    Global::setCurrentUser(me);
    // Ten different pictures, each stored under a hundred identifiers.
    QList<QImage> pictures;
    for (int k = 0; k < 10; ++k) {
        QImage image(1600, 1200, QImage::Format_RGB32);
        // Each picture gets its own hue, k × 36: 0, 36, and so on up to 324.
        image.fill(QColor::fromHsv(k * 36, 160, 200));
        pictures << image;
    }
    QVariantList messages;
    for (int i = 0; i < imageCount; ++i) {
        Message m;
        m.senderId = QStringLiteral("peer");
        m.clientMessageId = QStringLiteral("m%1").arg(i);
        m.contentType = QStringLiteral("image");
        // The id is zero-padded to five digits, so message 7 gets "img00007".
        m.assetFileId = QStringLiteral("img%1").arg(i, 5, 10, QLatin1Char('0'));
        m.assetStatus = Message::AssetStatus::Done;
        m.content = QStringLiteral(R"({"image":{"file_ext":".jpg","width":1600,"height":1200}})");
        // The ".jpg" suffix matches the file_ext in the content written on the line before.
        const QString path = AssetService::localFilePath(m.assetFileId) + QStringLiteral(".jpg");
        QDir().mkpath(QFileInfo(path).absolutePath());
        // Picture i % 10 is used, so message 23 is written from picture 3; 85 is the JPEG quality.
        if (!pictures[i % 10].save(path, "JPEG", 85))
            qFatal("cannot write %s", qPrintable(path));
        messages << QVariant::fromValue(m);
    }
    QQmlApplicationEngine engine;
    // fixtureMessages is set before loadData, so the ListView's model binding finds it when the
    // QML is created.
    engine.rootContext()->setContextProperty(QStringLiteral("fixtureMessages"), messages);
    engine.loadData(listQml);
    auto *window = qobject_cast<QQuickWindow *>(engine.rootObjects().value(0));
    if (!window || !QTest::qWaitForWindowExposed(window))
        qFatal("no window");
    // The list is searched under the content item first and then under the whole window.
    auto *list = window->contentItem()->findChild<QQuickItem *>(QStringLiteral("list"));
    if (!list)
        list = window->findChild<QQuickItem *>(QStringLiteral("list"));
    if (!list)
        qFatal("no list");

    bool swapped = false;
    // A direct connection sets the flag while frameSwapped is being emitted, not when a queued
    // call is delivered later.
    QObject::connect(window, &QQuickWindow::frameSwapped, window, [&] { swapped = true; },
        Qt::DirectConnection);
    // With a null vector this is the warm-up pass, which also lets pending events run after each
    // frame. With a vector it records one time per step.
    const auto pass = [&](std::vector<double> *frames) {
        // From the newest (the bottom) to the oldest (the top).
        list->setProperty("contentY",
            list->property("originY").toReal() + list->property("contentHeight").toReal()
                - list->height());
        // Gives the jump to the bottom time to render before the clock starts.
        QTest::qWait(200);
        QElapsedTimer clock;
        clock.start();
        qint64 last = clock.nsecsElapsed();
        // The 100000-step cap bounds the loop if the list never reaches its top.
        for (int step = 0; step < 100000; ++step) {
            const qreal y = list->property("contentY").toReal();
            const qreal top = list->property("originY").toReal();
            // The target is clamped to originY. With y = 130 and top = 100, next is 100. On the
            // next step next is again 100, which is at least 99.5, so the loop breaks.
            const qreal next = std::max(y - scrollStep, top);
            if (next >= y - 0.5)
                break;
            // Cleared before contentY changes, so only a swap that follows this step ends the
            // wait.
            swapped = false;
            list->setProperty("contentY", next);
            QElapsedTimer limit;
            limit.start();
            // Waits up to 10 s for the swap; each processEvents call blocks at most 20 ms waiting
            // for events.
            while (!swapped && limit.elapsed() < 10000)
                QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 20);
            // Asynchronous decodes of the first pass finish here.
            if (!frames)
                QCoreApplication::processEvents();
            // What the rows let go of is deleted, as the app's event loop does at its next
            // turn; from outside a loop it would pile up for every garbage collection to mark.
            QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
            // A frame time spans from the end of the previous step to the end of this one,
            // including the deferred deletes.
            const qint64 now = clock.nsecsElapsed();
            if (frames)
                frames->push_back(double(now - last) / 1e6);
            last = clock.nsecsElapsed();
        }
    };
    // The untimed pass decodes and caches every thumbnail. The 500 ms wait lets any remaining work
    // finish before the timed pass.
    pass(nullptr);
    QTest::qWait(500);
    std::vector<double> frames;
    pass(&frames);
    reportFrames("scroll 1,000 image messages, thumbnails cached, frame to frame (wall)", frames);
    // VmHWM is a high-water mark, so this covers both passes.
    qInfo("client peak resident memory after the scrolls: %.1f MiB",
        peakResidentMiB(QStringLiteral("self")));
}

void sendLargeFile(const QString &root)
{
    for (const char *d : {"support", "cache", "network", "runtime", "peer"})
        QDir().mkpath(root + "/" + d);
    // The runtime directory is made readable and writable by its owner only, as XDG_RUNTIME_DIR
    // must be.
    QFile::setPermissions(root + "/runtime",
        QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    // These variables are set before the core starts below.
    qputenv("QUILLMERE_APP_SUPPORT_DIR", (root + "/support").toUtf8());
    qputenv("QUILLMERE_APP_CACHE_DIR", (root + "/cache").toUtf8());
    qputenv("QUILLMERE_NETWORK_DIR", (root + "/network").toUtf8());
    qputenv("XDG_RUNTIME_DIR", (root + "/runtime").toUtf8());
    std::unique_ptr<NativeHandler> core;
    // An empty return means the core started; otherwise it holds the reason it did not.
    const QString failed = startLocalCore(core,
        QCoreApplication::applicationDirPath() + QStringLiteral("/../Frameworks/libgo_macos.dylib"),
        root + "/support");
    if (!failed.isEmpty())
        qFatal("the core did not start: %s", qPrintable(failed));
    const RespData<QString> registered = handler().registerAndInit(
        {{QStringLiteral("nickname"), QStringLiteral("Bench")},
            {QStringLiteral("appSupportDir"), root + "/support"},
            {QStringLiteral("appCacheDir"), root + "/cache"},
            {QStringLiteral("customServerURL"), QString()}});
    if (!registered.hasData())
        qFatal("no account");
    // The core's current user becomes the app's current user; its id is what the peer sends its
    // friend request to.
    const RespData<User> current = CoreApi::Account::currentUser();
    Global::setCurrentUser(*current.data);
    const QString me = Global::currentUserId;

    PeerProcess peer;
    if (!peer.start(root + "/peer", root + "/network", QStringLiteral("Peer")))
        qFatal("peer: %s", qPrintable(peer.error()));
    peer.run(QStringLiteral("add %1 hi").arg(me));
    QElapsedTimer wait;
    wait.start();
    // Accepting is retried every 50 ms for up to 10 s until the core answers code 0, because the
    // peer's request may not have arrived yet.
    while (wait.elapsed() < 10000) {
        const Json r = handler().callFunc(nameOf(M::Contacts::acceptFriend), peer.userId());
        if (r.value("code", -1) == 0)
            break;
        QTest::qWait(50);
    }
    peer.run(QStringLiteral("wait friendRequestAccept 10000"), 12000);
    peer.run(QStringLiteral("drain"));

    const QString file = root + "/fifty.bin";
    {
        QFile out(file);
        if (!out.open(QIODevice::WriteOnly))
            qFatal("cannot write the file");
        // Fifty 1 MiB blocks give 52,428,800 bytes. Byte j of block i is (i × 131 + j × 7) & 0xff;
        // for example, block 1, byte 2 is 145.
        QByteArray block(1 << 20, '\0');
        for (int i = 0; i < 50; ++i) {
            for (int j = 0; j < block.size(); ++j)
                block[j] = char((i * 131 + j * 7) & 0xff);
            out.write(block);
        }
    }
    StartSendChatAssetReq request;
    request.convType = QStringLiteral("P");
    request.chatId = peer.userId();
    request.filePath = file;
    request.contentType = QStringLiteral("file");
    QElapsedTimer clock;
    clock.start();
    // waitFor runs the send to completion before the clock is read.
    const RespData<Json> answer = QCoro::waitFor(
        MessageSender::sendAsset(request, FileService::fileSendTimeoutSeconds)).answer;
    const double sentMs = double(clock.nsecsElapsed()) / 1e6;
    if (!answer.isSuccess())
        qFatal("the send failed: %s", qPrintable(answer.message));
    // arrivedMs uses the same clock as sentMs, so it includes the send call's time.
    const Json got = peer.run(QStringLiteral("wait-asset 120000"), 130000);
    const double arrivedMs = double(clock.nsecsElapsed()) / 1e6;
    const Json assets = got.value("assets", Json::array());
    // With no asset reported, an empty object gives size 0, and the check below fails.
    const Json asset = assets.is_array() && !assets.empty() ? assets[0] : Json::object();
    // 50 << 20 is 52,428,800, the number of bytes written above.
    if (asset.value("size", qint64(0)) != qint64(50) << 20)
        qFatal("the file did not arrive whole: %s", got.dump().c_str());
    qInfo("50 MB file: send call answered after %.0f ms, fetched by the peer after %.0f ms",
        sentMs, arrivedMs);
    qInfo("peak resident memory: client with its core %.1f MiB, peer %.1f MiB",
        peakResidentMiB(QStringLiteral("self")), peakResidentMiB(QString::number(peer.processId())));
    peer.stop();
}

} // namespace

int main(int argc, char **argv)
{
    // The offscreen platform is used only when no platform was chosen from outside.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    qputenv("QT_QUICK_BACKEND", "software");
    qputenv("QT_QPA_UPDATE_IDLE_TIME", "0");
    qputenv("QUILLMERE_NET_POLL_MS", "5");
    QGuiApplication app(argc, argv);
    // The style is set before any QML engine exists, because Qt Quick Controls takes the style
    // when it first loads.
    QQuickStyle::setStyle(QStringLiteral("Material"));
    // Each part gets its own temporary root, which is removed when main returns.
    QTemporaryDir scrollRoot;
    scrollImages(scrollRoot.path());
    QTemporaryDir sendRoot;
    sendLargeFile(sendRoot.path());
    return 0;
}
