/*
 * Hands the identifier to AssetPath for the current user's path.
 */
#include "media/AssetService.h"

#include "models/AssetPath.h"

QString AssetService::localFilePath(const QString &fileId)
{
    return AssetPath::localFilePathForCurrentUser(fileId);
}
