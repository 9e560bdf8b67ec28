// The voice messages' part of the media library, over Qt Multimedia.
#include "media/voice/VoiceMedia.h"

#include "media/voice/PcmAudioPlayback.h"
#include "media/voice/MicrophoneCapture.h"
#include "medialib/MediaPartRegistration.h"

namespace {

// Voice part over Qt Multimedia: playback through the PCM player, recording through the microphone
// capture.
class MultimediaVoiceMedia final : public VoiceMedia
{
public:
    std::unique_ptr<AudioPlayback> makeAudioPlayback(QObject *parent) override
    {
        // A null fallback is the default argument, so non-PCM files use the PCM player's default
        // fallback.
        return makePcmAudioPlayback(nullptr, parent);
    }
    std::unique_ptr<VoiceCapture> makeVoiceCapture(QObject *parent) override
    {
        return makeMicrophoneCapture(parent);
    }
};

const MediaPartRegistration<VoiceMedia, MultimediaVoiceMedia> voiceMediaPart;

} // namespace
