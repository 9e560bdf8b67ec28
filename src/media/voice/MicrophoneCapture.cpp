/*
 * Records the default audio input into a WAV file of 16-bit samples at the capture's sample rate
 * and channel count; each readyRead of the audio source's device drains what it holds into the
 * writer. start stops any recording first, then opens the file and the source, undoing both when
 * the source does not start. stop drains once more, closes the source and finishes the file,
 * returning its path only when finishing succeeded. Each drain also emits the peak level of what
 * it wrote.
 */
#include "media/voice/MicrophoneCapture.h"

#include <QAudioDevice>
#include <QAudioFormat>
#include <QAudioSource>
#include <QElapsedTimer>
#include <QFile>
#include <QLoggingCategory>
#include <QMediaDevices>

#include <algorithm>
#include <cstdlib>

Q_LOGGING_CATEGORY(lcVoiceCapture, "quillmere.voice", QtWarningMsg)

namespace {

// The default input through Qt Multimedia's audio source, read as it delivers.
class MicrophoneCapture final : public VoiceCapture
{
public:
    using VoiceCapture::VoiceCapture;
    // A recording still running gets its file finished.
    ~MicrophoneCapture() override { stop(); }

    Start start(const QString &path) override
    {
        stop();
        const QAudioDevice device = QMediaDevices::defaultAudioInput();
        // No input device: nothing is opened and no file is made.
        if (device.isNull())
            return Start::noMicrophone;
        QAudioFormat format;
        format.setSampleRate(sampleRate);
        format.setChannelCount(channels);
        format.setSampleFormat(QAudioFormat::Int16);
        // The file is opened before the source, so this failure leaves no source behind.
        if (!_writer.open(path, sampleRate, channels))
            return Start::fileFailed;
        _path = path;
        _source = std::make_unique<QAudioSource>(device, format);
        connect(_source.get(), &QAudioSource::stateChanged, this, [this](QAudio::State state) {
            // Only an errored stop while _input is set counts as an interruption; stop and a
            // failed start clear _input before stopping the source, so they emit nothing.
            if (state == QAudio::StoppedState && _source && _source->error() != QAudio::NoError
                && _input) {
                qCWarning(lcVoiceCapture) << "microphone stopped:" << _source->error();
                emit interrupted();
            }
        });
        _input = _source->start();
        // A refused start finishes and deletes the file, leaving no partial one.
        if (!_input || _source->error() != QAudio::NoError) {
            qCWarning(lcVoiceCapture) << "microphone not opened:" << _source->error();
            _input = nullptr;
            _source.reset();
            _writer.finish();
            QFile::remove(path);
            _path.clear();
            return Start::refused;
        }
        connect(_input, &QIODevice::readyRead, this, [this] { drain(); });
        // The drain's limit counts from here, with nothing written yet.
        _clock.start();
        _written = 0;
        return Start::started;
    }

    QString stop() override
    {
        // Not recording: returns "" and leaves the writer alone.
        if (!_source)
            return {};
        // The last delivered sound is written before the source goes.
        drain();
        _input = nullptr;
        _source->stop();
        _source.reset();
        const bool ok = _writer.finish();
        const QString path = _path;
        _path.clear();
        return ok ? path : QString();
    }

    bool isRecording() const override { return _source != nullptr; }

private:
    void drain()
    {
        if (!_input)
            return;
        QByteArray data = _input->readAll();
        // Sound the server held before this recording began comes faster than time passes; it
        // is no part of the take.
        const qint64 allowed = (_clock.elapsed() + kSlackMs) * sampleRate * channels * 2 / 1000;
        const qint64 excess = _written + data.size() - allowed;
        if (excess > 0)
            data.remove(0, std::min<qint64>(data.size(), excess - excess % 2));
        if (data.isEmpty())
            return;
        _writer.append(data.constData(), data.size());
        _written += data.size();
        const auto *samples = reinterpret_cast<const qint16 *>(data.constData());
        int peak = 0;
        // Peak over every sample of all channels; -32768 gives 32768 / 32767, just above 1, which
        // the min caps.
        for (qsizetype i = 0; i < data.size() / 2; ++i)
            peak = std::max(peak, std::abs(int(samples[i])));
        emit levelChanged(std::min(1.0, peak / 32767.0));
    }

    // Sound up to this far ahead of the elapsed time is kept, so ordinary early delivery is not
    // cut.
    static constexpr qint64 kSlackMs = 300;

    std::unique_ptr<QAudioSource> _source;
    QIODevice *_input = nullptr;
    QElapsedTimer _clock;
    qint64 _written = 0;
    WavFileWriter _writer;
    QString _path;
};

} // namespace

std::unique_ptr<VoiceCapture> makeMicrophoneCapture(QObject *parent)
{
    return std::make_unique<MicrophoneCapture>(parent);
}
