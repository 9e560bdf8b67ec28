/*
 * Builds the local path of a stored attachment from the support directory, user and file
 * identifier, refusing any identifier that could name something outside the user's files folder;
 * the current-user form takes both directory and user from Global.
 */
#include "models/AssetPath.h"

#include "models/Global.h"

namespace AssetPath {

bool isSafeFileId(QStringView fileId)
{
    // The ".." test matches anywhere in the identifier, so "a..b" is refused too.
    if (fileId.isEmpty() || fileId == u"." || fileId.contains(u".."))
        return false;
    for (const QChar c : fileId) {
        const char16_t u = c.unicode();
        const bool ok = (u >= 'a' && u <= 'z') || (u >= 'A' && u <= 'Z') || (u >= '0' && u <= '9')
            || u == '_' || u == '-' || u == '.';
        if (!ok)
            return false;
    }
    return true;
}

QString localFilePath(const QString &appSupportDir, const QString &userId, const QString &fileId)
{
    if (fileId.isEmpty() || userId.isEmpty() || appSupportDir.isEmpty() || !isSafeFileId(fileId))
        return QString();
    QString base = appSupportDir;
    while (base.endsWith(u'/'))
        base.chop(1); // "/" becomes "", so the path still starts at the root
    QString path = base + QStringLiteral("/prod/users/") + userId + QStringLiteral("/files/");
    // From four characters up, two folder levels come from the first two pairs: "ab12cd" goes to
    // files/ab/12/ab12cd, "abc" straight to files/abc.
    if (fileId.size() >= 4)
        path += fileId.left(2) + u'/' + fileId.mid(2, 2) + u'/';
    return path + fileId;
}

QString localFilePathForCurrentUser(const QString &fileId)
{
    if (!Global::currentUser || Global::currentUser->userId.isEmpty())
        return QString();
    return localFilePath(Global::appSupportDir, Global::currentUser->userId, fileId);
}

} // namespace AssetPath
