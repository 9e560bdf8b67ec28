#include "media/voice/PcmAudioPlayback.h"

#include "media/voice/MediaAudioPlayback.h"
#include "media/voice/WavPcm.h"

#include <QAudioDevice>
#include <QAudioFormat>
#include <QAudioSink>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QIODevice>
#include <QLoggingCategory>
#include <QMediaDevices>
#include <QTimer>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <deque>

Q_LOGGING_CATEGORY(lcPcmPlayback, "quillmere.voice.playback", QtWarningMsg)

namespace {

// Larger files stream through the fallback instead (about an hour of the recorder's sound).
constexpr qint64 kMaxInMemoryBytes = 64 * 1024 * 1024;
// The sound the output is given ahead of what it plays (Qt may hold less). A sound server asks
// for more only as its device's own latency lets it, which on some outputs is seconds: with
// a short buffer the sound stops until then. This also rides out a busy interface thread,
// which feeds the output.
constexpr int kOutputBufferMs = 500;
// Played to its end when the output has played nothing more for this long.
constexpr int kEndWithoutProgressMs = 1500;
// An output that takes no sound for this long while sound is left is stuck: a new one takes
// over from what the old one has surely played, and when that one is stuck too the message
// fails.
constexpr int kStuckMs = 2500;
// How often the position is told while playing.
constexpr int kPositionIntervalMs = 40;
// Ticks this far apart: the interface thread, which feeds the output, was held up.
constexpr int kHeldUpMs = 500;

// The frames of one sound read by the sink at a speed: as they are at 1x, otherwise stepped
// through with linear interpolation; then silence for a while. A sound server holds back the
// end of a stream that is shorter than its start threshold after a gap in the feed; the silence
// after it pushes the end through.
class PcmSource final : public QIODevice
{
public:
    void load(QByteArray samples, int channels)
    {
        _samples = std::move(samples);
        _channels = std::max(1, channels);
        _frames = _samples.size() / frameBytes();
        _frame = 0;
        beginStream();
    }
    void unload() { load(QByteArray(), _channels); }

    int frameBytes() const { return 2 * _channels; }
    qint64 frames() const { return _frames; }
    double frame() const { return _frame; }
    void setFrame(double frame) { _frame = std::clamp(frame, 0.0, double(_frames)); }
    void setRate(double rate) { _rate = rate; }
    void setSilenceAfter(qint64 frames) { _silenceAfter = frames; }
    // All of the sound has been given out.
    bool exhausted() const { return _frame >= double(_frames); }

    // A new output stream starts at the current frame.
    void beginStream()
    {
        _out = 0;
        _silenceLeft = _silenceAfter;
        _streamStart = _frame;
        _marks.clear();
    }
    // Frames handed to the output since its stream began.
    qint64 framesOut() const { return _out; }
    // The sound's frame that the stream's output frame came from.
    double sourceFrameAt(qint64 out) const
    {
        for (auto it = _marks.rbegin(); it != _marks.rend(); ++it) {
            if (it->out <= out)
                return std::min(it->frame + double(out - it->out) * it->rate, double(_frames));
        }
        return _streamStart;
    }

    bool isSequential() const override { return true; }
    // Never at its end: an output whose source is at its end when the sound server runs short
    // drains its stream with a callback aimed at itself, and Qt 6.4 lets that callback come
    // after the output has been deleted. The end is told by this player, not by the output.
    bool atEnd() const override { return false; }
    qint64 bytesAvailable() const override
    {
        const double left = std::max(0.0, double(_frames) - _frame) / _rate;
        return (qint64(std::ceil(left)) + _silenceLeft) * frameBytes() + QIODevice::bytesAvailable();
    }

protected:
    qint64 readData(char *data, qint64 maxSize) override
    {
        const qint64 want = maxSize / frameBytes();
        if (want <= 0 || _frames == 0)
            return 0;
        if (exhausted()) {
            const qint64 n = std::min(want, _silenceLeft);
            std::memset(data, 0, size_t(n * frameBytes()));
            _silenceLeft -= n;
            _out += n;
            return n * frameBytes();
        }
        const Mark mark {_out, _frame, _rate};
        const char *in = _samples.constData();
        qint64 n = 0;
        if (_rate == 1.0 && _frame == std::floor(_frame)) {
            const qint64 at = qint64(_frame);
            n = std::min(want, _frames - at);
            std::memcpy(data, in + at * frameBytes(), size_t(n * frameBytes()));
            _frame += double(n);
        } else {
            const auto sample = [in](qint64 index) {
                qint16 v;
                std::memcpy(&v, in + 2 * index, 2);
                return double(v);
            };
            for (; n < want && _frame < double(_frames); ++n) {
                const qint64 i = qint64(_frame);
                const qint64 j = std::min(i + 1, _frames - 1);
                const double t = _frame - double(i);
                for (int c = 0; c < _channels; ++c) {
                    const double v = sample(i * _channels + c) * (1 - t) + sample(j * _channels + c) * t;
                    const auto out = qint16(std::clamp(std::lround(v), -32768L, 32767L));
                    std::memcpy(data + (n * _channels + c) * 2, &out, 2);
                }
                _frame += _rate;
            }
            _frame = std::min(_frame, double(_frames));
        }
        _out += n;
        _marks.push_back(mark);
        if (_marks.size() > 256)
            _marks.pop_front();
        return n * frameBytes();
    }
    qint64 writeData(const char *, qint64) override { return -1; }

private:
    struct Mark
    {
        qint64 out;
        double frame;
        double rate;
    };

    QByteArray _samples;
    int _channels = 1;
    qint64 _frames = 0;
    double _frame = 0;
    double _rate = 1.0;
    qint64 _out = 0;
    qint64 _silenceAfter = 0;
    qint64 _silenceLeft = 0;
    double _streamStart = 0;
    std::deque<Mark> _marks;
};

QString sinkErrorText(QAudio::Error error)
{
    switch (error) {
    case QAudio::OpenError: return QStringLiteral("the sound output could not be opened");
    case QAudio::IOError: return QStringLiteral("the sound output stopped taking sound");
    case QAudio::FatalError: return QStringLiteral("the sound output is gone");
    case QAudio::UnderrunError:
    case QAudio::NoError: break;
    }
    return QStringLiteral("the sound output failed");
}

class PcmAudioPlayback final : public AudioPlayback
{
public:
    PcmAudioPlayback(AudioPlaybackFactory fallback, QObject *parent)
        : AudioPlayback(parent), _makeFallback(std::move(fallback))
    {
        _source.open(QIODevice::ReadOnly | QIODevice::Unbuffered);
        _tick.setInterval(kPositionIntervalMs);
        connect(&_tick, &QTimer::timeout, this, [this] { onTick(); });
        _drain.setSingleShot(true);
        _drain.setInterval(kOutputBufferMs + 200);
        connect(&_drain, &QTimer::timeout, this, [this] {
            if (_mode == Mode::none && _sink)
                _sink->stop();
            _source.unload();
        });
    }
    ~PcmAudioPlayback() override
    {
        if (_sink)
            _sink->stop();
    }

    void play(const QString &path) override
    {
        ++_serial;
        halt();
        QFile file(path);
        if (!file.open(QIODevice::ReadOnly))
            return failLater(QStringLiteral("the file cannot be read: ") + file.errorString());
        QString whyNot = QStringLiteral("too large to hold");
        std::optional<WavPcm> wav;
        if (file.size() <= kMaxInMemoryBytes)
            wav = parseWavPcm(file.readAll(), &whyNot);
        file.close();
        if (!wav) {
            qCDebug(lcPcmPlayback).noquote() << QFileInfo(path).fileName() << "is" << whyNot
                                             << "- through the media player";
            return playThroughFallback(path);
        }
        if (wav->frames() == 0)
            return failLater(QStringLiteral("the file holds no sound"));
        QAudioFormat format;
        format.setSampleRate(wav->sampleRate);
        format.setChannelCount(wav->channels);
        format.setSampleFormat(QAudioFormat::Int16);
        const QAudioDevice device = QMediaDevices::defaultAudioOutput();
        if (device.isNull())
            return failLater(QStringLiteral("there is no sound output"));
        if (!device.isFormatSupported(format))
            return playThroughFallback(path);
        _mode = Mode::pcm;
        _replacedStuckSink = false;
        _durationMs = wav->lengthMs();
        _source.load(std::move(wav->samples), wav->channels);
        _source.setRate(_rate);
        _source.setSilenceAfter(qint64(wav->sampleRate) * (kOutputBufferMs + 200) / 1000);
        emit durationChanged(_durationMs);
        if (!_sink || _sink->format() != format || _sinkDevice != device)
            makeSink(device, format);
        startStream();
    }

    void pause() override
    {
        if (_mode == Mode::media)
            return _fallback->pause();
        if (_mode != Mode::pcm || !_playing)
            return;
        _heldMs = playedMs();
        _tick.stop();
        _sink->suspend();
        setPlaying(false);
        emit positionChanged(_heldMs);
    }

    void resume() override
    {
        if (_mode == Mode::media)
            return _fallback->resume();
        if (_mode != Mode::pcm || _playing)
            return;
        if (_sink->state() == QAudio::StoppedState)
            return startStream();
        _sink->resume();
        // The time paused is no time without sound.
        _sinceProgress.invalidate();
        _sinceTaken.invalidate();
        _sinceTick.invalidate();
        _tick.start();
        setPlaying(true);
    }

    void stop() override
    {
        ++_serial;
        halt();
        _source.unload();
        setPlaying(false);
    }

    void seek(qint64 positionMs) override
    {
        if (_mode == Mode::media)
            return _fallback->seek(positionMs);
        if (_mode != Mode::pcm)
            return;
        const qint64 ms = std::clamp<qint64>(positionMs, 0, _durationMs);
        // A new stream, so that what the output holds of the old place is not heard first.
        _sink->stop();
        _source.setFrame(double(ms) * _sink->format().sampleRate() / 1000.0);
        _source.beginStream();
        _heldMs = ms;
        if (_playing)
            startStream();
        emit positionChanged(ms);
    }

    // What the output already holds plays at the speed it was made at.
    void setRate(double rate) override
    {
        if (!std::isfinite(rate) || rate <= 0)
            return;
        _rate = rate;
        _source.setRate(rate);
        if (_fallback)
            _fallback->setRate(rate);
    }

    bool isPlaying() const override
    {
        return _mode == Mode::media ? _fallback->isPlaying() : _playing;
    }

private:
    enum class Mode { none, pcm, media };

    // The old sink goes once the caller has returned: deleting one runs the event loop.
    void makeSink(const QAudioDevice &device, const QAudioFormat &format)
    {
        if (_sink) {
            _sink->disconnect(this);
            _sink->stop();
            _sink.release()->deleteLater();
        }
        _sink = std::make_unique<QAudioSink>(device, format);
        _sinkDevice = device;
        connect(_sink.get(), &QAudioSink::stateChanged, this, [this](QAudio::State state) {
            if (state == QAudio::StoppedState && _sink && _sink->error() != QAudio::NoError
                && _sink->error() != QAudio::UnderrunError)
                onSinkFailed(_sink->error());
        });
    }

    // Plays from the source's frame on a new stream of the kept sink.
    void startStream()
    {
        _source.beginStream();
        _sinceProgress.invalidate();
        _sinceTaken.invalidate();
        _sinceTick.invalidate();
        _framesTaken = 0;
        // Asked again for every stream: a sound server answers with a buffer shorter than the one
        // asked for, and a kept sink asks for what it was given last; after a few streams its
        // buffer is shorter than what it writes at once and it never writes again.
        _sink->setBufferSize(_sink->format().bytesForDuration(qint64(kOutputBufferMs) * 1000));
        _sink->start(&_source);
        // A sink that failed as it started has been let go of, and the failure told.
        if (!_sink)
            return;
        if (_sink->state() == QAudio::StoppedState) {
            const QAudio::Error error = _sink->error();
            halt();
            return failLater(sinkErrorText(error));
        }
        _streamBaseUs = _sink->processedUSecs();
        _tick.start();
        setPlaying(true);
    }

    void onSinkFailed(QAudio::Error error)
    {
        if (_mode != Mode::pcm)
            return;
        // Made again for the next message.
        _sink->disconnect(this);
        _sink.release()->deleteLater();
        halt();
        failLater(sinkErrorText(error));
    }

    // The sound played so far, in the sound's milliseconds, by the output's own clock of what it
    // has played.
    qint64 playedMs() const
    {
        if (!_playing || !_sink)
            return _heldMs;
        const qint64 us = std::max<qint64>(0, _sink->processedUSecs() - _streamBaseUs);
        const qint64 out = us * _sink->format().sampleRate() / 1000000;
        const double frame = _source.sourceFrameAt(out);
        return std::min(qint64(frame * 1000.0 / _sink->format().sampleRate()), _durationMs);
    }

    void onTick()
    {
        if (_mode != Mode::pcm || !_playing)
            return;
        const qint64 ms = playedMs();
        if (ms != _heldMs || !_sinceProgress.isValid())
            _sinceProgress.start();
        _heldMs = ms;
        emit positionChanged(ms);
        // Played out; or given out and, should the output's clock not get there, silent since.
        if (_source.exhausted()
            && (ms >= _durationMs || _sinceProgress.elapsed() > kEndWithoutProgressMs))
            return finish();
        // An output asks for more as it plays what it holds; one that asks for nothing more
        // plays nothing. It is fed from this thread: while the thread was held up (ticks far
        // apart) it could not be.
        const bool heldUp = _sinceTick.isValid() && _sinceTick.elapsed() > kHeldUpMs;
        _sinceTick.start();
        const qint64 out = _source.framesOut();
        if (out != _framesTaken || !_sinceTaken.isValid() || heldUp) {
            _sinceTaken.start();
            if (out > bufferFrames())
                _replacedStuckSink = false;
            _framesTaken = out;
        }
        if (!_source.exhausted() && _sinceTaken.elapsed() > kStuckMs)
            onStuck();
    }

    // What the output holds at most.
    qint64 bufferFrames() const { return _sink->bufferSize() / _source.frameBytes(); }

    // The output takes sound and plays none of it.
    void onStuck()
    {
        if (_replacedStuckSink) {
            halt();
            return failLater(QStringLiteral("the sound output plays nothing"));
        }
        // Of what it was given, all but what it can hold has been played.
        const double frame = _source.sourceFrameAt(std::max<qint64>(0, _source.framesOut() - bufferFrames()));
        const QAudioFormat format = _sink->format();
        _heldMs = std::min(qint64(frame * 1000.0 / format.sampleRate()), _durationMs);
        qCWarning(lcPcmPlayback).noquote() << "the sound output played nothing for" << kStuckMs
                                           << "ms; a new one goes on from" << _heldMs << "ms";
        _replacedStuckSink = true;
        QAudioDevice device = QMediaDevices::defaultAudioOutput();
        if (device.isNull() || !device.isFormatSupported(format))
            device = _sinkDevice;
        makeSink(device, format);
        _source.setFrame(frame);
        emit positionChanged(_heldMs);
        startStream();
    }

    // Told at once; the output plays out what it holds, unless another message comes first.
    void finish()
    {
        _tick.stop();
        _mode = Mode::none;
        _playing = false;
        _heldMs = 0;
        _drain.start();
        setPlaying(false);
        emit finished();
    }

    // Stops what plays; the sink is kept for the next message.
    void halt()
    {
        _tick.stop();
        _drain.stop();
        if (_mode == Mode::media && _fallback)
            _fallback->stop();
        if (_sink && _sink->state() != QAudio::StoppedState)
            _sink->stop();
        _mode = Mode::none;
        _playing = false;
        _heldMs = 0;
    }

    void playThroughFallback(const QString &path)
    {
        if (!_fallback) {
            _fallback = _makeFallback ? _makeFallback(this) : makeMediaAudioPlayback(nullptr, this);
            _fallback->setRate(_rate);
            AudioPlayback *f = _fallback.get();
            connect(f, &AudioPlayback::playingChanged, this, [this](bool playing) {
                if (_mode == Mode::media)
                    emit playingChanged(playing);
            });
            connect(f, &AudioPlayback::positionChanged, this, [this](qint64 ms) {
                if (_mode == Mode::media)
                    emit positionChanged(ms);
            });
            connect(f, &AudioPlayback::durationChanged, this, [this](qint64 ms) {
                if (_mode == Mode::media)
                    emit durationChanged(ms);
            });
            connect(f, &AudioPlayback::finished, this, [this] {
                if (_mode != Mode::media)
                    return;
                _mode = Mode::none;
                emit finished();
            });
            connect(f, &AudioPlayback::failed, this, [this](const QString &reason) {
                if (_mode != Mode::media)
                    return;
                _mode = Mode::none;
                emit failed(reason);
            });
        }
        _mode = Mode::media;
        // The fallback tells its own.
        _reportedPlaying = false;
        _fallback->play(path);
    }

    // Told after the caller's play has returned, unless another play or a stop came first.
    void failLater(const QString &reason)
    {
        qCWarning(lcPcmPlayback).noquote() << "voice message not played:" << reason;
        const quint64 serial = _serial;
        QMetaObject::invokeMethod(this, [this, serial, reason] {
            if (serial == _serial)
                emit failed(reason);
        }, Qt::QueuedConnection);
    }

    // What the listener was last told, for the sound played here.
    void setPlaying(bool playing)
    {
        _playing = playing;
        if (_reportedPlaying == playing)
            return;
        _reportedPlaying = playing;
        emit playingChanged(playing);
    }

    AudioPlaybackFactory _makeFallback;
    PcmSource _source;
    std::unique_ptr<QAudioSink> _sink;
    QAudioDevice _sinkDevice;
    std::unique_ptr<AudioPlayback> _fallback;
    QTimer _tick;
    QTimer _drain;
    QElapsedTimer _sinceProgress;
    // Since the output last took sound, and how much it had taken then.
    QElapsedTimer _sinceTaken;
    QElapsedTimer _sinceTick;
    qint64 _framesTaken = 0;
    qint64 _streamBaseUs = 0;
    Mode _mode = Mode::none;
    bool _playing = false;
    bool _reportedPlaying = false;
    // The stuck output of this message was replaced and nothing has played since.
    bool _replacedStuckSink = false;
    qint64 _durationMs = 0;
    qint64 _heldMs = 0;
    double _rate = 1.0;
    quint64 _serial = 0;
};

} // namespace

std::unique_ptr<AudioPlayback> makePcmAudioPlayback(AudioPlaybackFactory fallback, QObject *parent)
{
    return std::make_unique<PcmAudioPlayback>(std::move(fallback), parent);
}
