#pragma once

// A sine tone written as a WAV file, and what a PulseAudio sink of the test's own plays,
// recorded from its monitor.

#include "VirtualMicrophone.h"
#include "medialib/WavHeader.h"

#include <QFile>
#include <QList>
#include <QProcess>
#include <QString>
#include <QTest>
#include <QtEndian>

#include <algorithm>
#include <cmath>
#include <utility>

// A mono 16-bit WAV of a sine tone.
inline void writeToneWav(const QString &path, int sampleRate, double seconds, int hz)
{
    const int frames = int(sampleRate * seconds);
    QByteArray wav = wavHeader(sampleRate, 1, quint32(2 * frames));
    wav.resize(44 + 2 * frames);
    auto *p = reinterpret_cast<uchar *>(wav.data());
    for (int i = 0; i < frames; ++i)
        qToLittleEndian<qint16>(qint16(std::lround(12000 * std::sin(2 * M_PI * hz * i / sampleRate))),
            p + 44 + 2 * i);
    QFile f(path);
    QVERIFY(f.open(QIODevice::WriteOnly));
    QCOMPARE(f.write(wav), wav.size());
}

// What the virtual sink plays, recorded from its monitor as mono 16-bit samples.
class SinkRecording
{
public:
    static constexpr int kRate = 8000;
    // Samples per block of the loudness count: 10 ms.
    static constexpr int kBlock = kRate / 100;
    // A block whose peak is over this is loud.
    static constexpr int kLoudPeak = 3000;

    ~SinkRecording() { stop(); }

    // "" when recording, else what failed.
    QString start()
    {
        _process.setProgram(QStringLiteral("parec"));
        _process.setArguments({QStringLiteral("--device=speakers.monitor"),
            QStringLiteral("--format=s16le"), QStringLiteral("--rate=%1").arg(kRate),
            QStringLiteral("--channels=1"), QStringLiteral("--raw"),
            // A short fragment: a sink mixes a stream that starts into what it has already
            // rendered ahead (a rewind), which its monitor has already recorded; the further ahead
            // it renders for its recorders, the more of a stream's start the recording misses. What
            // the recorder has not read yet waits in the server.
            QStringLiteral("--latency-msec=20")});
        _process.start();
        if (!_process.waitForStarted(5000))
            return QStringLiteral("parec did not start: ") + _process.errorString();
        // Recording once the first samples, silent ones, come.
        if (!QTest::qWaitFor([&] { return samples() >= kRate / 10; }, 10000))
            return QStringLiteral("parec records nothing: ") + QString::fromUtf8(_process.readAllStandardError());
        return {};
    }

    void stop() { stopProcess(_process); }

    qsizetype samples()
    {
        _data += _process.readAllStandardOutput();
        return _data.size() / 2;
    }

    // The 10 ms blocks whose peak is over the threshold, and the blocks after the last of them;
    // the first loud block's index.
    struct Loudness
    {
        int loudBlocks = 0;
        int quietBlocksAfter = 0;
        qsizetype firstLoudBlock = -1;
    };
    Loudness loudness()
    {
        samples();
        Loudness l;
        for (qsizetype b = 0; (b + 1) * kBlock <= _data.size() / 2; ++b) {
            if (blockPeak(b) > kLoudPeak) {
                if (l.firstLoudBlock < 0)
                    l.firstLoudBlock = b;
                ++l.loudBlocks;
                l.quietBlocksAfter = 0;
            } else {
                ++l.quietBlocksAfter;
            }
        }
        return l;
    }

    // The stretches of loud blocks, each its first block and its length; gaps shorter than
    // 50 ms count as loud.
    QList<std::pair<qsizetype, qsizetype>> loudRuns()
    {
        samples();
        QList<std::pair<qsizetype, qsizetype>> runs;
        qsizetype lastLoud = -100;
        for (qsizetype b = 0; (b + 1) * kBlock <= _data.size() / 2; ++b) {
            if (blockPeak(b) <= kLoudPeak)
                continue;
            if (b - lastLoud <= 5 && !runs.isEmpty())
                runs.last().second = b - runs.last().first + 1;
            else
                runs.append({b, 1});
            lastLoud = b;
        }
        return runs;
    }

    // The tone's frequency over count blocks from the first, by its zero crossings.
    double frequency(qsizetype firstBlock, qsizetype count)
    {
        samples();
        const auto *p = reinterpret_cast<const uchar *>(_data.constData());
        const qsizetype from = firstBlock * kBlock;
        const qsizetype to = std::min<qsizetype>((firstBlock + count) * kBlock, _data.size() / 2);
        int crossings = 0;
        for (qsizetype i = from + 1; i < to; ++i) {
            const bool before = qFromLittleEndian<qint16>(p + 2 * (i - 1)) < 0;
            if (before != (qFromLittleEndian<qint16>(p + 2 * i) < 0))
                ++crossings;
        }
        return to > from ? crossings / 2.0 / (double(to - from) / kRate) : 0;
    }

    // A tone, and half a second of quiet after it.
    bool toneEnded()
    {
        const Loudness l = loudness();
        return l.loudBlocks > 0 && l.quietBlocksAfter >= 50;
    }

private:
    // The largest sample of block b, as a magnitude.
    int blockPeak(qsizetype b) const
    {
        const auto *p = reinterpret_cast<const uchar *>(_data.constData());
        int peak = 0;
        for (qsizetype i = b * kBlock; i < (b + 1) * kBlock; ++i)
            peak = std::max(peak, std::abs(int(qFromLittleEndian<qint16>(p + 2 * i))));
        return peak;
    }

    QProcess _process;
    QByteArray _data;
};

