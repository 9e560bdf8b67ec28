#pragma once

#include <memory>

class AudioPlayback;
class QObject;
class VoiceCapture;

// The voice messages' part of the media library: playback and recording.
class VoiceMedia
{
public:
    static constexpr char mediaPartName[] = "voice";

    virtual ~VoiceMedia() = default;
    virtual std::unique_ptr<AudioPlayback> makeAudioPlayback(QObject *parent) = 0;
    virtual std::unique_ptr<VoiceCapture> makeVoiceCapture(QObject *parent) = 0;
};
