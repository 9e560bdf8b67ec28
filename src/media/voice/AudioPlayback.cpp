/*
 * Makes audio players: a factory set through setAudioPlaybackFactory wins, otherwise the voice
 * media part makes one.
 */
#include "media/voice/AudioPlayback.h"

#include "media/voice/VoiceMedia.h"
#include "medialib/MediaModule.h"

namespace {

AudioPlaybackFactory &playbackFactory()
{
    static AudioPlaybackFactory f;
    return f;
}

} // namespace

std::unique_ptr<AudioPlayback> makeAudioPlayback(QObject *parent)
{
    // An empty factory, as set by nullptr, falls through.
    if (playbackFactory())
        return playbackFactory()(parent);
    return mediaPart<VoiceMedia>().makeAudioPlayback(parent);
}

void setAudioPlaybackFactory(AudioPlaybackFactory f)
{
    playbackFactory() = std::move(f);
}
