#pragma once

#include <QByteArray>
#include <QObject>
#include <QString>

#include <memory>

class SoundEffect;

// The system's alert sound, played once (an incoming call). Playing returns at once and never
// fails the caller: without an audio device nothing is heard.
class AlertSound
{
public:
    virtual ~AlertSound() = default;
    virtual void play() = 0;

    // The process-wide sound unless a test has set another: a ToneAlertSound in the cache
    // directory.
    static AlertSound &instance();
    // Replaces it (tests); nullptr restores the default.
    static void setInstance(AlertSound *sound);
};

// This machine has no system sound: a short two-note chime synthesised here, written once as a
// WAV file into a directory (the application's cache) and played with QSoundEffect (through the
// media library, opened at the first play).
class ToneAlertSound : public QObject, public AlertSound
{
    Q_OBJECT
public:
    explicit ToneAlertSound(QString directory, QObject *parent = nullptr);
    ~ToneAlertSound() override;

    void play() override;

    // The WAV file, written on first use; empty when it cannot be written.
    QString tonePath();
    // The chime as a WAV file: 16-bit mono PCM at 22050 Hz, about 0.6 s.
    static QByteArray toneWav();

private:
    QString _directory;
    QString _path;
    std::unique_ptr<SoundEffect> _effect;
};
