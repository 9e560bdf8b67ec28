// Compressions of generated test videos through GStreamer: the result's codecs, picture size,
// frame rate and length as the discoverer reads them, the source untouched; the failures
// (corrupt file, no video stream, a missing encoder) and a cancel leave no file behind; jobs run
// one at a time, in order; the probe fails at once on a corrupt or cut-off file and reads a valid
// file whose video and sound lie apart; a file the probe reads but whose samples are broken fails
// the compression with the demuxer's error.

#include "TestRegistry.h"
#include "media/video/FileServiceVideo.h"
#include "TestVideos.h"
#include "common/RecordError.h"
#include "services/FileService.h"
#include "media/video/VideoCompressor.h"
#include "media/video/VideoMediaInfo.h"

#include <QProcess>
#include <QTemporaryDir>
#include <QtEndian>
#include <QtTest>

#include <qcoro/qcorotask.h>

using namespace testvideos;

namespace {

// The boxes of that type among those in [from, to) of an MP4 file, by their start.
QList<qsizetype> boxes(const QByteArray &file, qsizetype from, qsizetype to, const char *type)
{
    QList<qsizetype> found;
    while (from + 8 <= to) {
        const quint32 size = qFromBigEndian<quint32>(file.constData() + from);
        if (size < 8 || from + qsizetype(size) > to)
            break;
        if (file.mid(from + 4, 4) == type)
            found << from;
        from += size;
    }
    return found;
}

// The first box of that type inside the box at parent (-1 for the top level); -1 when none.
qsizetype child(const QByteArray &file, qsizetype parent, const char *type)
{
    const qsizetype from = parent < 0 ? 0 : parent + 8;
    const qsizetype to = parent < 0 ? file.size()
                                    : parent + qFromBigEndian<quint32>(file.constData() + parent);
    const QList<qsizetype> found = boxes(file, from, to, type);
    return found.isEmpty() ? -1 : found.first();
}

// The sample table of the track of that handler ("vide", "soun"); -1 when the file has none.
qsizetype sampleTable(const QByteArray &file, const QByteArray &handler)
{
    const qsizetype moov = child(file, -1, "moov");
    if (moov < 0)
        return -1;
    const qsizetype moovEnd = moov + qFromBigEndian<quint32>(file.constData() + moov);
    for (const qsizetype trak : boxes(file, moov + 8, moovEnd, "trak")) {
        const qsizetype mdia = child(file, trak, "mdia");
        const qsizetype hdlr = mdia < 0 ? -1 : child(file, mdia, "hdlr");
        if (hdlr < 0 || file.mid(hdlr + 16, 4) != handler)
            continue;
        const qsizetype minf = child(file, mdia, "minf");
        return minf < 0 ? -1 : child(file, minf, "stbl");
    }
    return -1;
}

// Where the sample-size table of the track of that handler lists its first sample's size;
// -1 when the file has no such table.
qsizetype firstSampleSize(const QByteArray &file, const QByteArray &handler)
{
    const qsizetype stbl = sampleTable(file, handler);
    const qsizetype stsz = stbl < 0 ? -1 : child(file, stbl, "stsz");
    // Version and flags, one size for all (0 here), the count, then each sample's size.
    if (stsz < 0 || qFromBigEndian<quint32>(file.constData() + stsz + 12) != 0)
        return -1;
    return stsz + 20;
}

// The table that says where the chunks of the track of that handler start; -1 when none.
qsizetype chunkOffsets(const QByteArray &file, const QByteArray &handler)
{
    const qsizetype stbl = sampleTable(file, handler);
    return stbl < 0 ? -1 : child(file, stbl, "stco");
}

// A 320 x 180 MP4 of H.264 and AAC, not interleaved: all the video in one chunk, then all the
// sound. Snow at a high bit rate makes a large video chunk out of a few seconds.
QString makeNonInterleaved(const QString &path, int seconds, int bitrateKbps)
{
    const QStringList args {QStringLiteral("-q"), QStringLiteral("videotestsrc"),
        QStringLiteral("num-buffers=%1").arg(seconds * 30), QStringLiteral("pattern=snow"),
        QStringLiteral("!"), QStringLiteral("video/x-raw,format=I420,width=320,height=180,framerate=30/1"),
        QStringLiteral("!"), QStringLiteral("x264enc"), QStringLiteral("speed-preset=ultrafast"),
        QStringLiteral("bitrate=%1").arg(bitrateKbps), QStringLiteral("!"), QStringLiteral("h264parse"),
        QStringLiteral("!"), QStringLiteral("mp4mux"), QStringLiteral("name=m"),
        QStringLiteral("interleave-time=600000000000"), QStringLiteral("!"), QStringLiteral("filesink"),
        QStringLiteral("location=") + path, QStringLiteral("audiotestsrc"),
        QStringLiteral("num-buffers=%1").arg(seconds * 44100 / 1024), QStringLiteral("!"),
        QStringLiteral("audioconvert"), QStringLiteral("!"), QStringLiteral("avenc_aac"),
        QStringLiteral("!"), QStringLiteral("aacparse"), QStringLiteral("!"), QStringLiteral("m.")};
    QProcess p;
    p.start(QStringLiteral("gst-launch-1.0"), args);
    if (!p.waitForFinished(120000) || p.exitCode() != 0)
        return QStringLiteral("gst-launch-1.0 failed: ") + QString::fromLocal8Bit(p.readAllStandardError());
    return QFile::exists(path) ? QString() : QStringLiteral("no file made");
}

} // namespace

class VideoCompressTest : public QObject
{
    Q_OBJECT

private:
    QTemporaryDir _dir;
    QString _landscape; // 1600 x 900, 1 s, with sound
    QString _silent; // 1600 x 900, 1 s, no sound
    QString _small; // 320 x 180, 1 s, with sound
    VideoCompressor::Settings _defaults;

    QString outDir() const { return _dir.filePath(QStringLiteral("out")); }
    VideoCompressor::Result compress(const QString &path, const QString &key = {})
    {
        return QCoro::waitFor(VideoCompressor::instance().compress(path, key));
    }

private slots:
    void initTestCase()
    {
        QVERIFY(_dir.isValid());
        _landscape = _dir.filePath(QStringLiteral("landscape.mp4"));
        _silent = _dir.filePath(QStringLiteral("silent.mp4"));
        QString failed = make(_landscape, 1600, 900, 1, true);
        QVERIFY2(failed.isEmpty(), qPrintable(failed));
        failed = make(_silent, 1600, 900, 1, false);
        QVERIFY2(failed.isEmpty(), qPrintable(failed));
        _small = _dir.filePath(QStringLiteral("small.mp4"));
        failed = make(_small, 320, 180, 1, true, 400);
        QVERIFY2(failed.isEmpty(), qPrintable(failed));
        _defaults = VideoCompressor::instance().settings();
        _defaults.outputDir = outDir();
    }
    void init() { VideoCompressor::instance().setSettings(_defaults); }

    void compressesToH264AndAacInMp4_data()
    {
        QTest::addColumn<bool>("withSound");
        QTest::newRow("with sound") << true;
        QTest::newRow("without sound") << false;
    }
    void compressesToH264AndAacInMp4()
    {
        QFETCH(bool, withSound);
        const QString source = withSound ? _landscape : _silent;
        const QByteArray before = contents(source);
        const VideoCompressor::Result result = compress(source);
        QCOMPARE(int(result.outcome), int(VideoCompressor::Outcome::done));
        QVERIFY(result.path.startsWith(outDir()));
        const Discovered out = discover(result.path);
        QVERIFY(out.ok);
        QCOMPARE(out.videoCaps, QStringLiteral("video/x-h264"));
        QCOMPARE(out.width, 1280);
        QCOMPARE(out.height, 720);
        QCOMPARE(out.fps, 30.0);
        QVERIFY2(qAbs(out.durationMs - 1000) <= 100, qPrintable(QString::number(out.durationMs)));
        if (withSound) {
            QCOMPARE(out.audioCaps, QStringLiteral("audio/mpeg"));
            QCOMPARE(out.mpegVersion, 4);
        } else {
            QVERIFY(out.audioCaps.isEmpty());
        }
        // The result needs no second compression, and the source was only read.
        const std::optional<VideoMediaInfo> info = VideoProbe::probe(result.path);
        QVERIFY(info);
        QVERIFY(!FileServiceVideo::needCompressFor(info->size, info->durationMs, info->width));
        QCOMPARE(contents(source), before);
        QCOMPARE(filesIn(outDir()), QStringList {QFileInfo(result.path).fileName()});
        QFile::remove(result.path);
    }

    // A broken file fails with the demuxer's own error, never by the probe's timeout. The
    // error used to be lost at random (a few probes in a hundred), so each file is probed
    // many times; this runs after compressions, as in the app.
    void probeFailsAtOnceOnABrokenFile_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        const QByteArray header("\0\0\0\x18" "ftypmp42", 12);
        const QByteArray source = contents(_landscape);
        QVERIFY(source.size() > 100000);
        QTest::newRow("corrupt, one large box") << header + QByteArray(200000, '\x5a');
        QTest::newRow("corrupt, another large box") << header + QByteArray(50000, '\x11');
        QTest::newRow("cut off after its start") << source.left(4000);
        QTest::newRow("cut off half way") << source.left(source.size() / 2);
    }
    void probeFailsAtOnceOnABrokenFile()
    {
        QFETCH(QByteArray, bytes);
        const QString path = _dir.filePath(QStringLiteral("broken.mp4"));
        {
            QFile f(path);
            QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
            QCOMPARE(f.write(bytes), qint64(bytes.size()));
        }
        for (int i = 0; i < 30; ++i) {
            QString error;
            QVERIFY2(!VideoProbe::probe(path, &error), "a broken file was read as a video");
            QVERIFY(!error.isEmpty());
            QVERIFY2(error != QLatin1String("reading the file took too long"),
                qPrintable(QStringLiteral("probe %1 waited out the timeout").arg(i + 1)));
        }
        QFile::remove(path);
    }

    // A valid file with all its video before its sound. Fed by push, the demuxer fills
    // decodebin's queues with video before the sound's first buffer (from some 9.1 MB of video
    // on), and the discoverer waits for that buffer until it times out.
    void probeReadsANonInterleavedFile()
    {
        const QString path = _dir.filePath(QStringLiteral("non-interleaved.mp4"));
        const QString failed = makeNonInterleaved(path, 4, 20000);
        QVERIFY2(failed.isEmpty(), qPrintable(failed));
        const QByteArray bytes = contents(path);
        const qsizetype video = chunkOffsets(bytes, "vide");
        const qsizetype sound = chunkOffsets(bytes, "soun");
        QVERIFY2(video > 0 && sound > 0, "no chunk-offset tables in the test video");
        // Version and flags, the count, then each chunk's offset.
        QCOMPARE(qFromBigEndian<quint32>(bytes.constData() + video + 12), 1u);
        QCOMPARE(qFromBigEndian<quint32>(bytes.constData() + sound + 12), 1u);
        const quint32 videoAt = qFromBigEndian<quint32>(bytes.constData() + video + 16);
        const quint32 soundAt = qFromBigEndian<quint32>(bytes.constData() + sound + 16);
        QVERIFY2(soundAt > videoAt && soundAt - videoAt > 9800000,
            qPrintable(QStringLiteral("the video chunk is %1 bytes").arg(qint64(soundAt) - videoAt)));

        QString error;
        const std::optional<VideoMediaInfo> info = VideoProbe::probe(path, &error);
        QVERIFY2(info, qPrintable(error));
        QCOMPARE(info->size, qint64(bytes.size()));
        QVERIFY2(qAbs(info->durationMs - 4000) <= 100, qPrintable(QString::number(info->durationMs)));
        QVERIFY(info->hasVideo);
        QCOMPARE(info->videoCodec, QStringLiteral("video/x-h264"));
        QCOMPARE(info->width, 320);
        QCOMPARE(info->height, 180);
        QCOMPARE(info->frameRate, 30.0);
        QVERIFY(info->hasAudio);
        QCOMPARE(info->audioCodec, QStringLiteral("audio/mpeg"));
        QCOMPARE(info->audioMpegVersion, 4);
        QFile::remove(path);
    }

    // A sample whose size in the index is absurd: the probe reads the file (it stops after the
    // first pictures), the compression's demuxer refuses it when it comes to that sample. The
    // demuxer must pull: fed by push it skips such a sample, and the result comes out damaged
    // or empty, yet done.
    void brokenSamplesFailWithTheDemuxersError_data()
    {
        QTest::addColumn<QByteArray>("handler");
        QTest::addColumn<int>("sample");
        QTest::newRow("the first picture") << QByteArray("vide") << 0;
        QTest::newRow("a picture part way") << QByteArray("vide") << 10;
        QTest::newRow("the first sound frame") << QByteArray("soun") << 0;
        QTest::newRow("a sound frame part way") << QByteArray("soun") << 20;
    }
    void brokenSamplesFailWithTheDemuxersError()
    {
        QFETCH(QByteArray, handler);
        QFETCH(int, sample);
        QByteArray bytes = contents(_landscape);
        const qsizetype table = firstSampleSize(bytes, handler);
        QVERIFY2(table > 0, "no sample-size table in the test video");
        qToBigEndian<quint32>(0x7fffffff, bytes.data() + table + 4 * sample);
        const QString path = _dir.filePath(QStringLiteral("bad-sample.mp4"));
        {
            QFile f(path);
            QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
            QCOMPARE(f.write(bytes), qint64(bytes.size()));
        }
        QString probeError;
        QVERIFY2(VideoProbe::probe(path, &probeError), qPrintable(probeError));
        // A few runs each: decodebin loses a demuxer's error only at times.
        for (int i = 0; i < 3; ++i) {
            const VideoCompressor::Result result = compress(path);
            QCOMPARE(int(result.outcome), int(VideoCompressor::Outcome::unreadable));
            QVERIFY(!result.detail.isEmpty());
            QVERIFY2(result.detail != QLatin1String("the compression stopped making progress"),
                qPrintable(QStringLiteral("run %1 stalled").arg(i + 1)));
            QVERIFY(result.path.isEmpty());
            QCOMPARE(filesIn(outDir()), QStringList());
        }
        QFile::remove(path);
    }

    void failuresLeaveNothingBehind_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<int>("outcome");
        QTest::newRow("corrupt file") << "corrupt" << int(VideoCompressor::Outcome::unreadable);
        QTest::newRow("cut off file") << "truncated" << int(VideoCompressor::Outcome::unreadable);
        QTest::newRow("sound only") << "audio" << int(VideoCompressor::Outcome::noVideoStream);
        QTest::newRow("missing file") << "missing" << int(VideoCompressor::Outcome::unreadable);
        QTest::newRow("encoder missing") << "encoder" << int(VideoCompressor::Outcome::encoderMissing);
    }
    void failuresLeaveNothingBehind()
    {
        QFETCH(QString, kind);
        QString path = _landscape;
        if (kind == QLatin1String("corrupt")) {
            path = _dir.filePath(QStringLiteral("corrupt.mp4"));
            QFile f(path);
            QVERIFY(f.open(QIODevice::WriteOnly));
            f.write(QByteArray("\0\0\0\x18" "ftypmp42", 12) + QByteArray(200000, '\x5a'));
        } else if (kind == QLatin1String("truncated")) {
            path = _dir.filePath(QStringLiteral("cut.mp4"));
            QFile f(path);
            QVERIFY(f.open(QIODevice::WriteOnly));
            f.write(contents(_landscape).left(4000));
        } else if (kind == QLatin1String("audio")) {
            path = _dir.filePath(QStringLiteral("sound.m4a"));
            QVERIFY(makeAudioOnly(path, 1).isEmpty());
        } else if (kind == QLatin1String("missing")) {
            path = _dir.filePath(QStringLiteral("gone.mp4"));
        } else {
            VideoCompressor::Settings s = _defaults;
            s.videoEncoder = QStringLiteral("no_such_h264_encoder");
            VideoCompressor::instance().setSettings(s);
        }
        const VideoCompressor::Result result = compress(path);
        QTEST(int(result.outcome), "outcome");
        QVERIFY(result.path.isEmpty());
        if (kind == QLatin1String("encoder"))
            QCOMPARE(result.detail, QStringLiteral("no_such_h264_encoder"));
        QCOMPARE(filesIn(outDir()), QStringList());
    }

    // A cancel stops the encoder part-way: the job ends at once as cancelled, without a file.
    void cancelStopsTheEncoder()
    {
        const QString longer = _dir.filePath(QStringLiteral("longer.mp4"));
        QVERIFY(make(longer, 1920, 1080, 20, true, 6000, 2).isEmpty());
        VideoCompressor &compressor = VideoCompressor::instance();
        QSignalSpy progress(&compressor, &VideoCompressor::progressChanged);
        QSignalSpy finished(&compressor, &VideoCompressor::jobFinished);
        std::optional<VideoCompressor::Result> result;
        auto task = compressInto(longer, QStringLiteral("job-1"), &result);
        QTRY_VERIFY_WITH_TIMEOUT(compressor.progress(QStringLiteral("job-1")) > 0.02, 20000);
        const double reached = compressor.progress(QStringLiteral("job-1"));
        QVERIFY(reached < 0.9);
        QVERIFY(compressor.cancel(QStringLiteral("job-1")));
        QTRY_VERIFY_WITH_TIMEOUT(result.has_value(), 5000);
        QCOMPARE(int(result->outcome), int(VideoCompressor::Outcome::cancelled));
        QCOMPARE(finished.count(), 1);
        QCOMPARE(compressor.progress(QStringLiteral("job-1")), -1.0);
        QVERIFY(!compressor.cancel(QStringLiteral("job-1")));
        QCOMPARE(filesIn(outDir()), QStringList());
    }

    // A second job waits for the first (it is not refused); a queued one can be cancelled.
    void jobsRunOneAtATime()
    {
        VideoCompressor &compressor = VideoCompressor::instance();
        QStringList started;
        QStringList ended;
        connect(&compressor, &VideoCompressor::jobStarted, this, [&](const QString &k) { started << k; });
        connect(&compressor, &VideoCompressor::jobFinished, this, [&](const QString &k) { ended << k; });
        std::optional<VideoCompressor::Result> a, b, c;
        auto first = compressInto(_small, QStringLiteral("a"), &a);
        auto second = compressInto(_small, QStringLiteral("b"), &b);
        auto third = compressInto(_small, QStringLiteral("c"), &c);
        QCOMPARE(compressor.runningCount(), 1);
        QCOMPARE(compressor.progress(QStringLiteral("b")), 0.0);
        QVERIFY(compressor.cancel(QStringLiteral("c")));
        QTRY_VERIFY_WITH_TIMEOUT(a && b, 60000);
        QCOMPARE(int(a->outcome), int(VideoCompressor::Outcome::done));
        QCOMPARE(int(b->outcome), int(VideoCompressor::Outcome::done));
        QVERIFY(c);
        QCOMPARE(int(c->outcome), int(VideoCompressor::Outcome::cancelled));
        QCOMPARE(started, (QStringList {QStringLiteral("a"), QStringLiteral("b")}));
        QCOMPARE(ended, (QStringList {QStringLiteral("c"), QStringLiteral("a"), QStringLiteral("b")}));
        disconnect(&compressor, nullptr, this, nullptr);
        QFile::remove(a->path);
        QFile::remove(b->path);
    }
};

QUILLMERE_TEST(VideoCompressTest)
#include "tst_video_compress.moc"
