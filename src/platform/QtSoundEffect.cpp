/*
 * Implements SoundEffect with Qt Multimedia's QSoundEffect and offers a factory for it as the
 * SoundEffectMedia part. Each effect sets its file once, when it is built, and play() reuses the
 * loaded sound.
 */
#include "platform/QtSoundEffect.h"

#include "medialib/MediaPartRegistration.h"

#include <QLoggingCategory>
#include <QObject>
#include <QSoundEffect>
#include <QUrl>

Q_LOGGING_CATEGORY(lcSoundEffect, "quillmere.alertsound", QtWarningMsg)

namespace {

class QtSoundEffect final : public SoundEffect
{
public:
    QtSoundEffect(const QString &path, QObject *parent) : _effect(new QSoundEffect(parent))
    {
        _effect->setSource(QUrl::fromLocalFile(path));
        // Loads in the background; a sound asked for before it is ready plays once it is.
        QObject::connect(_effect, &QSoundEffect::statusChanged, _effect, [effect = _effect] {
            if (effect->status() == QSoundEffect::Error)
                qCDebug(lcSoundEffect) << "the sound cannot be played here";
        });
    }
    ~QtSoundEffect() override { delete _effect; }

    void play() override { _effect->play(); }

private:
    QSoundEffect *_effect;
};

} // namespace

std::unique_ptr<SoundEffect> makeQtSoundEffect(const QString &path, QObject *parent)
{
    return std::make_unique<QtSoundEffect>(path, parent);
}

namespace {

class QtSoundEffectMedia final : public SoundEffectMedia
{
public:
    std::unique_ptr<SoundEffect> makeSoundEffect(const QString &path, QObject *parent) override
    {
        return makeQtSoundEffect(path, parent);
    }
};

// Defined at namespace scope, so it is constructed during static initialisation, before main runs.
const MediaPartRegistration<SoundEffectMedia, QtSoundEffectMedia> soundEffectMediaPart;

} // namespace
