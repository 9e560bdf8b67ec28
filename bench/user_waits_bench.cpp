// What a user waits for in a conversation, on the screen as the user meets it: the interface
// thread's longest stall while a 2 MB line is pasted into the composer (refused) and while a
// paste at the limit goes in; the click on a voice message to its sound (the player playing and
// its position moving), the first time and later; the click on the microphone button to the
// first frame that shows the voice recorder's sheet, the first time and later.
//
// Run it as the client runs (a display, a sound server) for the figures that count; under the
// offscreen platform without a sound server the player may report an error instead of sound,
// which the run prints. With a sound server and parec, each play is also timed to its sound as
// recorded from the default output's monitor.

#include "PageTestSupport.h"
#include "QuickItems.h"
#include "ScreenFake.h"
#include "TestMethods.h"
#include "models/Global.h"
#include "libso/Handler.h"
#include "conversation/ConversationController.h"
#include "services/AssetService.h"
#include "media/voice/VoicePlayerService.h"
#include "models/User.h"
#include "theme/Theme.h"
#include "ui/Navigation.h"

#include "BenchSupport.h"

#include <QClipboard>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>
#include <QGuiApplication>
#include <QQmlApplicationEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <cmath>
#include <cstring>
#include <vector>

namespace {

const char *const peer = "peer-0001";

Json voiceMessage(const char *id, const QString &fileId, qint64 ts)
{
    Json m = Json::object();
    m["id"] = ts;
    m["chat_id"] = peer;
    m["chat_type"] = "P";
    m["sender_id"] = peer;
    m["client_message_id"] = id;
    m["content"] = Json {{"text", ""}, {"voice", {{"file_ext", ".wav"}, {"duration", 3}}}}.dump();
    m["content_type"] = "voice";
    m["timestamp"] = ts;
    m["reply_to_message_id"] = 0;
    m["metadata"] = "";
    m["status"] = "sent";
    m["asset_file_id"] = fileId.toStdString();
    m["asset_status"] = "done";
    return m;
}

// Three seconds of a quiet tone, as the recorder writes them (8 kHz, mono, 16 bit).
bool writeVoiceFile(const QString &path)
{
    const int rate = 8000;
    const int samples = rate * 3;
    QByteArray data(samples * 2, '\0');
    for (int i = 0; i < samples; ++i) {
        const qint16 v = qint16(3000 * std::sin(2 * M_PI * 440 * i / rate));
        data[2 * i] = char(v & 0xff);
        data[2 * i + 1] = char((v >> 8) & 0xff);
    }
    QByteArray header;
    const auto u32 = [&header](quint32 v) {
        for (int b = 0; b < 4; ++b)
            header.append(char((v >> (8 * b)) & 0xff));
    };
    const auto u16 = [&header](quint16 v) {
        header.append(char(v & 0xff));
        header.append(char(v >> 8));
    };
    header.append("RIFF");
    u32(36 + quint32(data.size()));
    header.append("WAVEfmt ");
    u32(16);
    u16(1);
    u16(1);
    u32(rate);
    u32(rate * 2);
    u16(2);
    u16(16);
    header.append("data");
    u32(quint32(data.size()));
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile f(path);
    return f.open(QIODevice::WriteOnly) && f.write(header + data) == header.size() + data.size();
}

// What the default sound output plays, recorded from its monitor in blocks of 5 ms, each with
// the time it was played by the bench's clock (the time its piece of the recording came, less
// the samples after it; late by the recording's own latency, about 10 ms).
class OutputMonitor
{
public:
    explicit OutputMonitor(const QElapsedTimer &clock) : _clock(clock) { }
    ~OutputMonitor()
    {
        _process.terminate();
        if (!_process.waitForFinished(2000))
            _process.kill();
    }

    // Whether it records.
    bool start()
    {
        if (QStandardPaths::findExecutable(QStringLiteral("parec")).isEmpty())
            return false;
        _process.setProgram(QStringLiteral("parec"));
        _process.setArguments({QStringLiteral("--device=@DEFAULT_MONITOR@"), QStringLiteral("--format=s16le"),
            QStringLiteral("--rate=8000"), QStringLiteral("--channels=1"), QStringLiteral("--raw"),
            QStringLiteral("--latency-msec=10")});
        QObject::connect(&_process, &QProcess::readyReadStandardOutput, [this] { read(); });
        _process.start();
        return _process.waitForStarted(3000) && QTest::qWaitFor([this] { return _blocks.size() > 20; }, 5000);
    }
    // Milliseconds from since to the first loud block played after it; -1 before there is one.
    double firstLoudAfter(double since) const
    {
        for (const auto &[at, peak] : _blocks) {
            if (at >= since && peak > 1000)
                return at - since;
        }
        return -1;
    }
    // Whether its last ms of sound are quiet.
    bool quietFor(double ms) const
    {
        const double now = double(_clock.nsecsElapsed()) / 1e6;
        for (auto it = _blocks.rbegin(); it != _blocks.rend() && it->first > now - ms; ++it) {
            if (it->second > 1000)
                return false;
        }
        return !_blocks.empty() && _blocks.back().first > now - 50;
    }

private:
    static constexpr int kBlock = 40;
    void read()
    {
        const QByteArray chunk = _process.readAllStandardOutput();
        const double now = double(_clock.nsecsElapsed()) / 1e6;
        _pending += chunk;
        const qsizetype samples = _pending.size() / 2;
        qsizetype done = 0;
        for (; done + kBlock <= samples; done += kBlock) {
            int peak = 0;
            for (qsizetype i = done; i < done + kBlock; ++i) {
                qint16 v;
                std::memcpy(&v, _pending.constData() + 2 * i, 2);
                peak = std::max(peak, std::abs(int(v)));
            }
            _blocks.emplace_back(now - double(samples - done) / 8.0, peak);
        }
        _pending.remove(0, done * 2);
    }

    const QElapsedTimer &_clock;
    QProcess _process;
    QByteArray _pending;
    std::vector<std::pair<double, int>> _blocks;
};

void clickAt(QQuickWindow *window, QQuickItem *item)
{
    QTest::mouseClick(window, Qt::LeftButton, {},
        item->mapToScene(QPointF(item->width() / 2, item->height() / 2)).toPoint());
}

// The longest gap between turns of the event loop while work runs and for settleMs after.
template<typename Work> double longestStall(Work work, int settleMs)
{
    QElapsedTimer clock;
    qint64 last = 0;
    qint64 longest = 0;
    QTimer beat;
    beat.setInterval(1);
    QObject::connect(&beat, &QTimer::timeout, [&] {
        const qint64 now = clock.nsecsElapsed();
        longest = std::max(longest, now - last);
        last = now;
    });
    clock.start();
    beat.start();
    QTimer::singleShot(0, [&] { work(); });
    QElapsedTimer settle;
    settle.start();
    while (settle.elapsed() < settleMs)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    longest = std::max(longest, clock.nsecsElapsed() - last);
    return double(longest) / 1e6;
}

} // namespace

int main(int argc, char **argv)
{
    QGuiApplication app(argc, argv);
    QTemporaryDir support;
    if (!support.isValid())
        qFatal("no temporary folder");
    Global::appSupportDir = support.path();
    PageTest::prepareQml();
    User self;
    self.userId = QStringLiteral("me-0001");
    self.nickname = QStringLiteral("Me");
    Global::setCurrentUser(self);

    const int plays = benchSize(8, 2);
    const qint64 now = QDateTime::currentMSecsSinceEpoch();
    Json history = Json::array();
    for (int i = 0; i < 2; ++i) {
        const QString fileId = QStringLiteral("benchvoice%1").arg(i);
        if (!writeVoiceFile(AssetService::localFilePath(fileId) + QStringLiteral(".wav")))
            qFatal("the voice file was not written");
        history.push_back(voiceMessage(i == 0 ? "v0" : "v1", fileId, now - i * 1000));
    }
    ScreenFake fake;
    fake.answerChatWithMika(history);
    fake.async.insert(nameOf(M::Chat::sendText), [](const QString &) { return ScreenFake::ok(); });
    setHandler(&fake);

    QQmlApplicationEngine engine;
    engine.addImportPath(QStringLiteral("qrc:/"));
    engine.loadData(pageWindowQml(QStringLiteral("PrivateChatPage { chatId: \"peer-0001\"; title: \"Mika\" }"), 480, 760));
    auto *window = engine.rootObjects().isEmpty() ? nullptr
                                                  : qobject_cast<QQuickWindow *>(engine.rootObjects().constFirst());
    if (!window || !QTest::qWaitForWindowExposed(window))
        qFatal("the window was not shown");
    Navigation::setRootStack(PageTest::findItem(window, QStringLiteral("rootStack")));
    QList<QQuickItem *> voices;
    if (!QTest::qWaitFor([&] { return (voices = shownAll(window->contentItem(), QStringLiteral("voiceButton"))).size() == 2; }, 10000))
        qFatal("the voice messages did not show");
    auto *state = window->findChild<ConversationController *>(QStringLiteral("privateChatState"));
    QQuickItem *input = PageTest::findItem(window, QStringLiteral("composerInput"));
    if (!state || !input)
        qFatal("the composer is missing");
    waitForFrames(window, 3);

    // 1. Pastes.
    input->forceActiveFocus();
    QGuiApplication::clipboard()->setText(QString(2 * 1024 * 1024, QLatin1Char('x')));
    const double refused = longestStall([&] { QTest::keyClick(window, Qt::Key_V, Qt::ControlModifier); }, 500);
    qInfo("2 MB paste (refused): longest stall of the interface thread %.1f ms; field holds %d characters",
        refused, int(state->composer()->text().size()));
    QGuiApplication::clipboard()->setText(QString(6000, QLatin1Char('x')));
    const double atLimit = longestStall([&] { QTest::keyClick(window, Qt::Key_V, Qt::ControlModifier); }, 500);
    qInfo("6,000-character paste (taken): longest stall %.1f ms; field holds %d characters", atLimit,
        int(state->composer()->text().size()));
    state->composer()->setTextFromCode(QString());
    QGuiApplication::clipboard()->clear();
    waitForFrames(window, 3);

    // Each of the two first: "recorder-first" as the argument opens the sheet before any voice
    // message plays (the media library then opens with the sheet's devices).
    const auto voicePart = [&] {
    // 2. Click to sound: the player playing, its position past zero, and the sound recorded.
    VoicePlayerService &voice = VoicePlayerService::instance();
    QElapsedTimer benchClock;
    benchClock.start();
    OutputMonitor monitor(benchClock);
    const bool recording = monitor.start();
    if (!recording)
        qInfo("no recording of the sound output (parec, a sound server): the sound is not timed");
    std::vector<double> later;
    std::vector<double> laterHeard;
    for (int i = 0; i < plays; ++i) {
        voice.stop();
        waitForFrames(window, 2);
        if (recording && !QTest::qWaitFor([&] { return monitor.quietFor(150); }, 5000))
            qInfo("play %d: the output did not go quiet before the click", i + 1);
        QQuickItem *button = voices.at(i % 2);
        QElapsedTimer t;
        double playing = -1;
        double sounding = -1;
        QMetaObject::Connection c = QObject::connect(&voice, &VoicePlayerService::changed, [&] {
            if (voice.isPlaying() && playing < 0)
                playing = double(t.nsecsElapsed()) / 1e6;
            if (voice.isPlaying() && voice.position() > 0 && sounding < 0)
                sounding = double(t.nsecsElapsed()) / 1e6;
        });
        const double clickedAt = double(benchClock.nsecsElapsed()) / 1e6;
        t.start();
        clickAt(window, button);
        (void)QTest::qWaitFor([&] { return sounding >= 0 || voice.currentId().isEmpty(); }, 10000);
        QObject::disconnect(c);
        double heard = -1;
        if (recording) {
            (void)QTest::qWaitFor([&] { return monitor.firstLoudAfter(clickedAt) >= 0; }, 5000);
            heard = monitor.firstLoudAfter(clickedAt);
        }
        if (sounding < 0) {
            qInfo("play %d: no sound within 10 s (playing after %.1f ms; the player: %s)", i + 1, playing,
                voice.currentId().isEmpty() ? "failed" : "silent");
            continue;
        }
        qInfo("play %d: playing after %.1f ms, position moving after %.1f ms, sound heard after %.1f ms",
            i + 1, playing, sounding, heard);
        if (i > 0) {
            later.push_back(sounding);
            if (heard >= 0)
                laterHeard.push_back(heard);
        }
    }
    if (!later.empty())
        report("later plays, click to position moving", later);
    if (!laterHeard.empty())
        report("later plays, click to sound heard", laterHeard);
    voice.stop();

    };
    const auto recorderPart = [&] {
    // 3. Click to sheet: the first frame that shows the recorder's sheet.
    QQuickItem *mic = PageTest::findItem(window, QStringLiteral("sendButton"));
    std::vector<double> sheets;
    for (int i = 0; i < plays; ++i) {
        waitForFrames(window, 2);
        QElapsedTimer t;
        double shown = -1;
        QMetaObject::Connection c = QObject::connect(window, &QQuickWindow::frameSwapped, [&] {
            if (shown >= 0)
                return;
            auto *sheet = window->findChild<QObject *>(QStringLiteral("voiceRecorderSheet"));
            if (sheet && sheet->property("visible").toBool())
                shown = double(t.nsecsElapsed()) / 1e6;
        });
        t.start();
        clickAt(window, mic);
        (void)QTest::qWaitFor([&] { return shown >= 0; }, 10000);
        QObject::disconnect(c);
        qInfo("recorder %d: click to the sheet's first frame %.1f ms", i + 1, shown);
        if (i == 0) {
            // The microphone and the player open once the sheet is shown: the stall they make then.
            const double opening = longestStall([] {}, 1500);
            qInfo("recorder 1: longest stall while its devices open after it shows %.1f ms", opening);
        }
        if (i > 0)
            sheets.push_back(shown);
        if (auto *sheet = window->findChild<QObject *>(QStringLiteral("voiceRecorderSheet")))
            QMetaObject::invokeMethod(sheet, "close");
        (void)QTest::qWaitFor([&] { return !window->findChild<QObject *>(QStringLiteral("voiceRecorderSheet")); }, 5000);
    }
    if (!sheets.empty())
        report("later recorder sheets, click to first frame", sheets);
    };
    if (argc > 1 && QByteArray(argv[1]) == "recorder-first") {
        recorderPart();
        voicePart();
    } else {
        voicePart();
        recorderPart();
    }
    setHandler(nullptr);
    return 0;
}
