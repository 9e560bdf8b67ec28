#pragma once

#include "services/DownloadFolder.h"

#include <QObject>
#include <QPointer>
#include <QQuickItem>
#include <QString>
#include <QStringView>
#include <QUrl>
#include <QtQml/qqmlregistration.h>

#include <qcoro/qcorotask.h>

#include <functional>

class Message;

// Where the core keeps the asset files of messages, the links beside them that carry a file-name
// extension, fetching an asset again, opening a received file, and copies into Downloads.
// Static operations on the UI thread; no state survives a call.
//
// Identifiers and extensions come from message content, so only safe ones touch the disk: an
// identifier that is not a single plain file name gives "" (see AssetPath), and an extension
// must pass isSafeExtension before a link or an open uses it.
class AssetService
{
public:
    AssetService() = delete;

    // <appSupport>/prod/users/<user_id>; "" when nobody (or an empty identifier) is signed in.
    static QString userDirectory();
    // <userDirectory>/files/<id[0:2]>/<id[2:4]>/<id>, or files/<id> below four characters;
    // "" when the identifier is empty or unsafe, or nobody is signed in.
    static QString localFilePath(const QString &fileId);
    // The asset path of thumbnail_file_id followed by ".jpg"; "" without a thumbnail.
    static QString videoThumbnailPath(const Message &message);

    // "" or a dot followed by 1 to 16 ASCII letters or digits (".jpg", ".mp4", ".pdf").
    static bool isSafeExtension(QStringView ext);

    // Makes <asset path><ext> a symbolic link to the asset file, replacing a symbolic link of
    // that path (never a regular file), and answers the link's path, also when making the link
    // failed (logged). With an empty or unsafe extension no link is made and the asset path
    // itself is the answer. "" when the asset path is "".
    static QString linkWithExtension(const QString &fileId, const QString &ext);

    // Asks the core to fetch a received asset again (CoreApi::Chat::retryDownload); returns at once and
    // the answer is not read: the new asset_status arrives with the updated message.
    static void retryDownload(const QString &senderId, const QString &clientMessageId);

    // What each save did; the copy's full path when it was saved.
    using SaveOutcome = DownloadFolder::SaveResult;

    // A message file: copies the link with ext into Downloads as "ravolo_<ms><ext>" (never
    // replacing a file there: "ravolo_<ms> (1)<ext>" and so on). On context, while it is still
    // shown: the snack bar "Saved to downloads: <name>" with "Reveal in Finder", or the error
    // toast "Cannot get downloads directory" / "Save failed: <error>".
    static QCoro::Task<SaveOutcome> saveFileToDownloads(
        QPointer<QQuickItem> context, QString fileId, QString ext);
    // A gallery image given by its asset identifier: "ravolo_image_<ms>.jpg", the snack bar
    // "Image saved to gallery" with the action "在 Finder 中查看".
    static QCoro::Task<SaveOutcome> saveGalleryImage(QPointer<QQuickItem> context, QString fileId);
    // A gallery image that is a local file the user picked (absolute path): the same, with the
    // ".jpg" link made beside that file. Kept apart from asset identifiers on purpose: a message
    // never names a path outside the asset tree.
    static QCoro::Task<SaveOutcome> saveGalleryImageFile(
        QPointer<QQuickItem> context, QString absolutePath);
    // A video: "ravolo_video_<ms>.mp4", copied from the asset file itself after its ".mp4" link
    // is made. When saved and context is still shown, closeSheet runs (the player's options
    // sheet) and then the snack bar "Video saved to gallery" with "在 Finder 中查看" shows.
    static QCoro::Task<SaveOutcome> saveVideoToDownloads(QPointer<QQuickItem> context,
        QString assetFileId, std::function<void()> closeSheet = {});

    // The snack bar's action of the saves: shows the copy in the file manager.
    static void onRevealInFinder(const QString &path);

    // Opening a received file with its default application.
    enum class OpenResult {
        opened,
        notDownloaded, // no asset path, or no file there
        refused, // an unsafe extension, or a kind of file that runs code (programs, scripts,
                 // launchers, web pages) or a file with an executable bit
        failed, // the platform could not open it
    };
    // Opens <asset path><ext> (the core makes the asset readable there). On context, while it
    // is still shown: "Local file not found, please re-download" for notDownloaded and
    // "This kind of file is not opened from here. Save it to Downloads instead." for refused,
    // and that no application opens the file when the desktop's opener cannot.
    static OpenResult openFile(QQuickItem *context, const QString &fileId, const QString &ext);
    // Whether openFile would hand the file at path to the platform (extension, content type,
    // mode bits).
    static bool isSafeToOpen(const QString &path);

    // Replaces the desktop's opener of local files (tests); nullptr restores it.
    using FileLauncher = std::function<bool(const QUrl &)>;
    static void setFileLauncher(FileLauncher launcher);
    // The desktop's opener program ("xdg-open"), given the file's path as its one argument;
    // settable for tests. When it ends with a failure, "no application" is said on the caller.
    static void setOpenerProgram(const QString &program);
};

// What views call themselves, as the QML singleton AssetService (the screens' states call the
// rest of AssetService).
class AssetServiceQml : public QObject
{
    Q_OBJECT
    QML_NAMED_ELEMENT(AssetService)
    QML_SINGLETON
public:
    using QObject::QObject;

    Q_INVOKABLE static void retryDownload(const QString &senderId, const QString &clientMessageId);
    // true when the file was handed to the platform.
    Q_INVOKABLE static bool openFile(QQuickItem *caller, const QString &fileId, const QString &ext);
};
