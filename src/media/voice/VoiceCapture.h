#pragma once

#include <QObject>
#include <QString>

#include <functional>
#include <memory>

// Records the default microphone into a WAV file: 8,000 samples a second, one channel, 16-bit
// PCM (128 kbit/s). Tests may put another source behind makeVoiceCapture.
class VoiceCapture : public QObject
{
    Q_OBJECT
public:
    enum class Start { started, noMicrophone, refused, fileFailed };

    using QObject::QObject;

    virtual Start start(const QString &path) = 0;
    // Ends the recording and completes the file; its path, or "" when nothing was written.
    virtual QString stop() = 0;
    virtual bool isRecording() const = 0;

    static constexpr int sampleRate = 8000;
    static constexpr int channels = 1;

signals:
    // The loudness of the latest sound, 0..1.
    void levelChanged(double level);
    // The microphone stopped delivering sound while recording (taken away, refused).
    void interrupted();
};

using VoiceCaptureFactory = std::function<std::unique_ptr<VoiceCapture>(QObject *parent)>;
std::unique_ptr<VoiceCapture> makeVoiceCapture(QObject *parent = nullptr);
void setVoiceCaptureFactory(VoiceCaptureFactory factory);

// A WAV file written as the sound comes: the header first with zero sizes, completed on finish.
class WavFileWriter
{
public:
    WavFileWriter();
    ~WavFileWriter();
    WavFileWriter(const WavFileWriter &) = delete;
    WavFileWriter &operator=(const WavFileWriter &) = delete;

    bool open(const QString &path, int sampleRate, int channels);
    bool append(const char *data, qint64 size);
    // Writes the sizes into the header and closes; false when the file could not be completed.
    bool finish();
    bool isOpen() const;
    qint64 dataBytes() const { return _dataBytes; }

private:
    struct File;
    std::unique_ptr<File> _file;
    qint64 _dataBytes = 0;
    int _sampleRate = 0;
    int _channels = 1;
};
