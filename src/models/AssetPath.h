#pragma once

#include <QString>
#include <QStringView>

// Local paths of stored attachments: <appSupport>/prod/users/<user>/files/<id[0:2]>/<id[2:4]>/<id>,
// or files/<id> for an identifier shorter than four characters.
namespace AssetPath {

// An identifier that stays a single file name under files/: only
// [A-Za-z0-9_.-], not ".", and no "..".
bool isSafeFileId(QStringView fileId);

// The path for the given directory and user; "" when any of the three is
// empty or the identifier is not safe.
QString localFilePath(const QString &appSupportDir, const QString &userId, const QString &fileId);

// The path for the signed-in user (Global); "" when nobody is signed in.
QString localFilePathForCurrentUser(const QString &fileId);

} // namespace AssetPath
