#pragma once

#include "platform/SoundEffect.h"

#include <QString>

#include <memory>

class QObject;

// A sound file played with Qt Multimedia's QSoundEffect.
std::unique_ptr<SoundEffect> makeQtSoundEffect(const QString &path, QObject *parent = nullptr);
