/*
 * Shrinks a picked group picture into a temporary folder, shows it as the picked preview and
 * uploads it. It then announces the stored address or, on failure, sets the preview back to none.
 * Every path through upload ends with finished.
 */
#include "groups/GroupAvatarUpload.h"

#include "gen_l10n/L10n.h"
#include "libso/RespData.h"
#include "libso/api/Media.h"
#include "media/AvatarFile.h"
#include "ui/Toast.h"

#include <QFile>

QString GroupAvatarUpload::prepared(const QString &path, QString *errorText)
{
    // The folder is made on first use and kept, so each prepared file lasts until this object
    // goes.
    if (!_dir)
        _dir = std::make_unique<QTemporaryDir>();
    return preparedAvatarFile(
        path, *_dir, QStringLiteral("group-avatar"), avatarMaxSide, avatarQuality, errorText);
}

QCoro::Task<> GroupAvatarUpload::upload(QString path, QPointer<QQuickItem> page)
{
    QPointer self(this);
    QString error;
    const QString file = prepared(path, &error);
    // An unreadable picture stops before uploading is set, so uploading never turns true for it.
    if (file.isEmpty()) {
        showErrorToast(page, msg().avatarUploadFailed(error));
        emit finished();
        co_return;
    }
    _uploading = true;
    emit uploadingChanged();
    // The picked picture shows at once; the prepared file stays as its preview and replaces
    // the one picked before.
    if (!_pickedPath.isEmpty() && _pickedPath != file)
        QFile::remove(_pickedPath);
    _pickedPath = file;
    emit pickedChanged();
    const CoreApi::Media::AvatarUpload parameters {file};
    const Json answer = co_await CoreApi::Media::uploadAvatar(parameters, 30);
    // With the object gone, nothing refers to the preview file any more, so it is deleted here.
    if (!self) {
        QFile::remove(file);
        co_return;
    }
    const RespData<Json> resp = RespData<Json>::read(answer, RespConvert::json);
    QString url;
    if (resp.isSuccess() && resp.data && resp.data->is_object()) {
        const auto it = resp.data->find("cdn_url");
        if (it != resp.data->end() && it->is_string())
            url = QString::fromStdString(it->get<std::string>());
    }
    // Only a string cdn_url in a successful answer counts. On failure the preview is reset only
    // when no later upload has replaced _pickedPath in the meantime.
    if (!url.isEmpty()) {
        emit uploaded(url);
    } else if (_pickedPath == file) {
        // Not uploaded: the group's own picture shows again.
        QFile::remove(file);
        _pickedPath.clear();
        emit pickedChanged();
    }
    _uploading = false;
    emit uploadingChanged();
    emit finished();
}
