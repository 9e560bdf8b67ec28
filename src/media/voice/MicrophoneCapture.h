#pragma once

#include "media/voice/VoiceCapture.h"

#include <memory>

// The default input through Qt Multimedia's audio source, read as it delivers.
std::unique_ptr<VoiceCapture> makeMicrophoneCapture(QObject *parent = nullptr);
