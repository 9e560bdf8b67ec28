// Compressing a 60-second 1080p video (videotestsrc with a tone, made here) with the client's
// compressor, beside the same encode by gst-launch-1.0 with the same settings, the floor. Each
// runs in a child process of its own, so that its wall time and peak resident memory are its
// own (wait4). Prints the figures of each run and the medians.
//
//   video_transcode_bench [RUNS]        (default 3)
//
// BENCH_SMOKE=1: one run of a 1 s source (the test suite's run).

#include "media/video/VideoCompressor.h"
#include "media/video/VideoMediaInfo.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include <qcoro/qcorotask.h>

#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <vector>

// Declared here so that posix_spawnp can hand each child this process's environment, including
// PATH, which it searches for gst-launch-1.0.
extern char **environ;

namespace {

// The figures of one child process; a default-constructed Run (ok false) is what spawnAndMeasure
// answers when the spawn or the wait fails.
struct Run
{
    bool ok = false;
    double wallMs = 0;
    // Taken from ru_maxrss and read as kilobytes, the unit Linux reports; the printouts divide it
    // by 1024 to give MB.
    long peakKb = 0;
};

// Starts argv[0] as a child, found through PATH, and blocks until it ends. wait4 gives the usage
// of the child it reaped, which is why each encode gets a process of its own.
Run spawnAndMeasure(const QStringList &argv)
{
    // The encoded bytes are filled completely before any pointer is taken from them, and they must
    // outlive the spawn, because args holds pointers into their buffers.
    std::vector<QByteArray> bytes;
    for (const QString &a : argv)
        bytes.push_back(a.toLocal8Bit());
    std::vector<char *> args;
    for (QByteArray &b : bytes)
        args.push_back(b.data());
    // The argument vector passed to posix_spawnp must end with a null pointer.
    args.push_back(nullptr);
    QElapsedTimer timer;
    // The timer starts before the spawn, so the wall time includes the start-up of the process.
    timer.start();
    pid_t pid = 0;
    if (posix_spawnp(&pid, args[0], nullptr, nullptr, args.data(), environ) != 0)
        return {};
    int status = 0;
    struct rusage usage {};
    if (wait4(pid, &status, 0, &usage) != pid)
        return {};
    Run run;
    run.wallMs = double(timer.nsecsElapsed()) / 1e6;
    run.peakKb = usage.ru_maxrss;
    // Only a normal exit with status 0 counts; a child ended by a signal, or one exiting with 1
    // from compressOnly, makes the run fail.
    run.ok = WIFEXITED(status) && WEXITSTATUS(status) == 0;
    return run;
}

// The child's work: one compression with the client's compressor.
int compressOnly(const QString &source, const QString &outDir)
{
    // Starts from the compressor's current settings and changes only the output folder, so the
    // encode uses the compressor's own defaults.
    VideoCompressor::Settings s = VideoCompressor::instance().settings();
    s.outputDir = outDir;
    VideoCompressor::instance().setSettings(s);
    // QCoro::waitFor runs the compression coroutine to completion inside this child before its
    // outcome is checked.
    const VideoCompressor::Result result
        = QCoro::waitFor(VideoCompressor::instance().compress(source, QString()));
    if (result.outcome != VideoCompressor::Outcome::done) {
        std::fprintf(stderr, "compression failed: %s\n", qPrintable(result.detail));
        return 1;
    }
    // The probe only prints figures to stderr; if it finds nothing, the run still succeeds.
    const auto info = VideoProbe::probe(result.path);
    if (info)
        std::fprintf(stderr, "  output %dx%d, %.1f s, %.2f MB\n", info->width, info->height,
            info->durationMs / 1000, double(info->size) / 1e6);
    return 0;
}

// Takes the vector by value, so sorting leaves the caller's order alone. With an even count it
// picks the upper middle: for four values, index 2, the third smallest. The vector is never empty
// here, because runs is at least 1.
double median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    // The child mode, tested before anything else: the bench runs itself again as "--compress-only
    // <source> <outDir>" (see ours).
    if (args.size() == 4 && args[1] == QLatin1String("--compress-only"))
        return compressOnly(args[2], args[3]);
    const bool smoke = qEnvironmentVariableIntValue("BENCH_SMOKE") == 1;
    // A RUNS argument overrides smoke mode. A non-number or zero becomes 0 through toInt, and max
    // then makes it 1 run.
    const int runs = args.size() > 1 ? std::max(1, args[1].toInt()) : (smoke ? 1 : 3);
    // 30 frames a second; AAC frames of 1,024 samples at 44.1 kHz.
    const int seconds = smoke ? 1 : 60;

    // The source and both outputs live here, and all of them go when dir is destroyed as main
    // returns.
    QTemporaryDir dir;
    const QString source = dir.filePath(QStringLiteral("source_1080p.mp4"));
    std::printf("making the %d s 1080p source with videotestsrc...\n", seconds);
    // The source pipeline makes seconds × 30 video frames. The audio buffer count is rounded up so
    // the audio lasts at least as long as the video: for 60 s, (2,646,000 + 1,023) / 1,024 = 2,584
    // buffers; for 1 s, 44. The audio branch joins the same mp4mux through its name "m.".
    const Run made = spawnAndMeasure({QStringLiteral("gst-launch-1.0"), QStringLiteral("-q"),
        QStringLiteral("videotestsrc"), QStringLiteral("num-buffers=%1").arg(seconds * 30),
        QStringLiteral("pattern=ball"), QStringLiteral("!"),
        QStringLiteral("video/x-raw,width=1920,height=1080,framerate=30/1"), QStringLiteral("!"),
        QStringLiteral("x264enc"), QStringLiteral("speed-preset=ultrafast"),
        QStringLiteral("bitrate=8000"), QStringLiteral("!"), QStringLiteral("h264parse"),
        QStringLiteral("!"), QStringLiteral("mp4mux"), QStringLiteral("name=m"), QStringLiteral("!"),
        QStringLiteral("filesink"), QStringLiteral("location=") + source,
        QStringLiteral("audiotestsrc"), QStringLiteral("num-buffers=%1").arg((seconds * 44100 + 1023) / 1024), QStringLiteral("!"),
        QStringLiteral("audioconvert"), QStringLiteral("!"), QStringLiteral("avenc_aac"),
        QStringLiteral("!"), QStringLiteral("aacparse"), QStringLiteral("!"), QStringLiteral("m.")});
    // Without a source there is nothing to compress, so the bench stops before any measured run.
    if (!made.ok) {
        std::fprintf(stderr, "the source could not be made\n");
        return 1;
    }
    std::printf("source: %.1f MB in %.0f ms\n", double(QFileInfo(source).size()) / 1e6, made.wallMs);

    // The same settings as the compressor: 1280 x 720, 30 fps, x264 medium at 1500 kbit/s with
    // key frames every 60, AAC at 128 kbit/s, MP4.
    const QString floorOut = dir.filePath(QStringLiteral("floor.mp4"));
    // Each "d." takes one decoded stream from decodebin, once for video and once for audio. A
    // queue on each branch lets one stream go on while the other waits in the muxer.
    const QStringList floor {QStringLiteral("gst-launch-1.0"), QStringLiteral("-q"),
        QStringLiteral("filesrc"), QStringLiteral("location=") + source, QStringLiteral("!"),
        QStringLiteral("decodebin"), QStringLiteral("name=d"), QStringLiteral("d."),
        QStringLiteral("!"), QStringLiteral("queue"), QStringLiteral("!"),
        QStringLiteral("videoconvert"), QStringLiteral("!"), QStringLiteral("videoscale"),
        QStringLiteral("!"), QStringLiteral("videorate"), QStringLiteral("!"),
        QStringLiteral("video/x-raw,format=I420,width=1280,height=720,framerate=30/1,pixel-aspect-ratio=1/1"),
        QStringLiteral("!"), QStringLiteral("x264enc"), QStringLiteral("speed-preset=medium"),
        QStringLiteral("bitrate=1500"), QStringLiteral("key-int-max=60"), QStringLiteral("!"),
        QStringLiteral("h264parse"), QStringLiteral("!"), QStringLiteral("mp4mux"),
        QStringLiteral("name=m"), QStringLiteral("!"), QStringLiteral("filesink"),
        QStringLiteral("location=") + floorOut, QStringLiteral("d."), QStringLiteral("!"),
        QStringLiteral("queue"), QStringLiteral("!"), QStringLiteral("audioconvert"),
        QStringLiteral("!"), QStringLiteral("audioresample"), QStringLiteral("!"),
        QStringLiteral("avenc_aac"), QStringLiteral("bitrate=128000"), QStringLiteral("!"),
        QStringLiteral("aacparse"), QStringLiteral("!"), QStringLiteral("m.")};
    // Runs this same executable in child mode, writing into dir/out.
    const QStringList ours {QCoreApplication::applicationFilePath(), QStringLiteral("--compress-only"),
        source, dir.filePath(QStringLiteral("out"))};

    std::vector<double> oursMs, floorMs, oursKb, floorKb;
    // Each round runs our compressor and then the floor, one after the other. Any failed run ends
    // the bench with status 1 and no medians.
    for (int i = 0; i < runs; ++i) {
        const Run a = spawnAndMeasure(ours);
        const Run b = spawnAndMeasure(floor);
        if (!a.ok || !b.ok) {
            std::fprintf(stderr, "run %d failed (ours %d, gst-launch %d)\n", i + 1, a.ok, b.ok);
            return 1;
        }
        std::printf("run %d: compressor %.0f ms, peak %.1f MB | gst-launch-1.0 %.0f ms, peak %.1f MB\n",
            i + 1, a.wallMs, a.peakKb / 1024.0, b.wallMs, b.peakKb / 1024.0);
        oursMs.push_back(a.wallMs);
        floorMs.push_back(b.wallMs);
        oursKb.push_back(double(a.peakKb));
        floorKb.push_back(double(b.peakKb));
        // The outputs are removed after each round, so the next round writes fresh files; the
        // source is kept and reused.
        QDir(dir.filePath(QStringLiteral("out"))).removeRecursively();
        QFile::remove(floorOut);
    }
    // Each median is taken on its own, so the ratio is median over median, not a median of per-run
    // ratios: for example, 9,000 ms against 6,000 ms prints 1.50.
    std::printf("median over %d runs: compressor %.0f ms, peak %.1f MB; gst-launch-1.0 (floor) "
                "%.0f ms, peak %.1f MB; ratio %.2f\n",
        runs, median(oursMs), median(oursKb) / 1024.0, median(floorMs), median(floorKb) / 1024.0,
        median(oursMs) / median(floorMs));
    return 0;
}
