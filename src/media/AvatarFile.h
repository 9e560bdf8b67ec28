#pragma once

#include <QString>
#include <QTemporaryDir>

// A picked picture made ready for CoreApi::Media::uploadAvatar: at most maxSide pixels on each side,
// transparency on white, written as JPEG of the given quality into dir under
// "<namePrefix>-<ms>.jpg". "" with *errorText when it cannot be read or written.
QString preparedAvatarFile(const QString &path, QTemporaryDir &dir, const QString &namePrefix,
    int maxSide, int quality, QString *errorText);
