#pragma once

#include <QString>

// Local paths of stored attachments.
class AssetService
{
public:
    AssetService() = delete;

    // <appSupport>/prod/users/<current user>/files/<id[0:2]>/<id[2:4]>/<id>
    // (files/<id> below four characters), computed without touching the disk.
    // "" when the identifier is empty, nobody is signed in, or the identifier
    // could leave the files/ tree (anything outside [A-Za-z0-9_.-], ".", "..").
    static QString localFilePath(const QString &fileId);
};
