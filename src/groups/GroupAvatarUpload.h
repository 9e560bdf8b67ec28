#pragma once

#include <QObject>
#include <QPointer>
#include <QQuickItem>
#include <QTemporaryDir>

#include <qcoro/qcorotask.h>

#include <memory>

// A group picture picked by the owner: made small enough in a folder of its own (gone with this
// object), shown at once from there, and uploaded; the address it is stored at goes with the
// group's information when it is saved.
class GroupAvatarUpload : public QObject
{
    Q_OBJECT
public:
    static constexpr int avatarMaxSide = 512;
    static constexpr int avatarQuality = 85;

    using QObject::QObject;

    bool uploading() const { return _uploading; }
    // The picture last picked, shown while it uploads and after; "" when none was picked or
    // its upload failed.
    const QString &pickedPath() const { return _pickedPath; }

    // Prepares and uploads the picture at `path`; a picture that cannot be read is told on
    // `page`.
    QCoro::Task<> upload(QString path, QPointer<QQuickItem> page);

signals:
    void uploadingChanged();
    void pickedChanged();
    // The picture is stored at `url`.
    void uploaded(const QString &url);
    // An upload ended, whichever way.
    void finished();

private:
    QString prepared(const QString &path, QString *errorText);

    bool _uploading = false;
    QString _pickedPath;
    std::unique_ptr<QTemporaryDir> _dir;
};
