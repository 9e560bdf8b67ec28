#include "media/voice/AudioPlayback.h"

#include "media/MediaModule.h"

namespace {

AudioPlaybackFactory &playbackFactory()
{
    static AudioPlaybackFactory f;
    return f;
}

} // namespace

std::unique_ptr<AudioPlayback> makeAudioPlayback(QObject *parent)
{
    if (playbackFactory())
        return playbackFactory()(parent);
    return MediaModule::instance().makeAudioPlayback(parent);
}

void setAudioPlaybackFactory(AudioPlaybackFactory f)
{
    playbackFactory() = std::move(f);
}
