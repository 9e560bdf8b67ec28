/*
 * Gives the process one alert sound: a sound set through setInstance if there is one, otherwise a
 * ToneAlertSound rooted in the application's cache directory and created on first use. The tone
 * synthesises a two-note chime as 16-bit mono PCM and puts a WAV header in front. tonePath writes
 * that to a file when the file is missing or differs, and caches the path. play makes a sound
 * effect from the media module on its first call and reuses it afterwards; when no file can be
 * made, nothing plays.
 */
#include "platform/AlertSound.h"

#include "libso/NativeHandler.h"
#include "medialib/MediaModule.h"
#include "medialib/WavHeader.h"
#include "platform/SoundEffect.h"

#include <QDir>
#include <QFile>
#include <QLoggingCategory>
#include <QSaveFile>
#include <QtEndian>

#include <cmath>
#include <numbers>

Q_LOGGING_CATEGORY(lcAlertSound, "quillmere.alertsound", QtWarningMsg)

namespace {

// Set by setInstance; while non-null, instance() returns it in place of the default tone.
AlertSound *soundOverride = nullptr;

constexpr int kRate = 22050;

void putLe16(QByteArray &out, quint16 v)
{
    char b[2];
    qToLittleEndian(v, b);
    out.append(b, 2);
}

} // namespace

AlertSound &AlertSound::instance()
{
    if (soundOverride)
        return *soundOverride;
    // Made on the first call that finds no override, and kept for the life of the process: nothing
    // deletes it.
    static ToneAlertSound *tone = new ToneAlertSound(PlatformPaths::appCacheDir());
    return *tone;
}

void AlertSound::setInstance(AlertSound *sound)
{
    soundOverride = sound;
}

ToneAlertSound::ToneAlertSound(QString directory, QObject *parent)
    : QObject(parent)
    , _directory(std::move(directory))
{
}

ToneAlertSound::~ToneAlertSound() = default;

QByteArray ToneAlertSound::toneWav()
{
    // Two notes (E6, then C6), each with a quick attack and an exponential fade.
    struct Note
    {
        double hz;
        double seconds;
    };
    const Note notes[] = {{1318.5, 0.22}, {1046.5, 0.38}};
    QByteArray pcm;
    for (const Note &note : notes) {
        // Samples per note, truncated: 0.22 s gives 4851 and 0.38 s gives 8379, so 13230 samples
        // (26460 bytes) in all.
        const int count = int(note.seconds * kRate);
        for (int i = 0; i < count; ++i) {
            const double t = double(i) / kRate;
            // The attack rises linearly over 8 ms (about 176 samples) and then holds at 1. t
            // restarts at 0 for each note, so each note has its own attack and fade.
            const double attack = std::min(1.0, t / 0.008);
            const double envelope = attack * std::exp(-t * 7.0);
            // The 0.45 scale keeps the peak near 14745 after the 32767 scaling, well inside the
            // 16-bit range.
            const double sample = std::sin(2 * std::numbers::pi * note.hz * t) * envelope * 0.45;
            // Rounded to qint16 first, then reinterpreted as quint16, so negative samples keep
            // their two's-complement bit pattern.
            putLe16(pcm, quint16(qint16(std::lround(sample * 32767))));
        }
    }
    // The header is given the rate, one channel and the data's byte count, and goes before the
    // samples.
    return wavHeader(kRate, 1, quint32(pcm.size())) + pcm;
}

QString ToneAlertSound::tonePath()
{
    // The cached path is reused only while the file still exists; a deleted file is written again.
    if (!_path.isEmpty() && QFile::exists(_path))
        return _path;
    if (_directory.isEmpty() || !QDir().mkpath(_directory))
        return {};
    const QString path = QDir(_directory).filePath(QStringLiteral("alert_tone.wav"));
    const QByteArray wav = toneWav();
    QFile existing(path);
    // Rewritten only when the file is missing, unreadable or has other bytes. QSaveFile writes
    // elsewhere and renames on commit, so a failed write leaves no partial file at the path.
    if (!existing.open(QIODevice::ReadOnly) || existing.readAll() != wav) {
        existing.close();
        QSaveFile file(path);
        if (!file.open(QIODevice::WriteOnly) || file.write(wav) != wav.size() || !file.commit()) {
            qCWarning(lcAlertSound) << "the alert tone was not written:" << file.errorString();
            return {};
        }
    }
    // Cached only after the file is known to hold the tone.
    _path = path;
    return _path;
}

void ToneAlertSound::play()
{
    const QString path = tonePath();
    if (path.isEmpty())
        return;
    // Made once and reused by every later play.
    if (!_effect)
        _effect = mediaPart<SoundEffectMedia>().makeSoundEffect(path, this);
    _effect->play();
}
