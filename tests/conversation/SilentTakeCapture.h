/*
 * Records nothing. start only keeps the path and sets the recording flag, and stop clears the
 * flag, writes a WAV header and zeroed samples to that path, and returns the path, or an empty
 * string if the file cannot be opened.
 */
#pragma once

#include "media/voice/VoiceCapture.h"
#include "medialib/WavHeader.h"

#include <QFile>
#include <QString>

// A microphone whose take is two seconds of silence, written when it stops.
class SilentTakeCapture : public VoiceCapture
{
public:
    using VoiceCapture::VoiceCapture;
    Start start(const QString &path) override
    {
        _path = path;
        _recording = true;
        return Start::started;
    }
    QString stop() override
    {
        _recording = false;
        // Two seconds times rate times channels times two bytes per sample; at 16000 Hz mono that
        // is 64000 bytes.
        const quint32 bytes = 2 * sampleRate * channels * 2;
        QFile file(_path);
        if (!file.open(QIODevice::WriteOnly))
            return QString();
        file.write(wavHeader(sampleRate, channels, bytes));
        file.write(QByteArray(int(bytes), '\0'));
        return _path;
    }
    bool isRecording() const override { return _recording; }

private:
    QString _path;
    bool _recording = false;
};
