/*
 * Saves and opens the current user's downloaded assets. A save makes a side-by-side symbolic link
 * that gives the asset file an extension and copies it into the download folder under a
 * time-stamped name. If the calling item is still in a window after the copy, it then shows a
 * snack bar that reveals the file, or an error toast. openFile refuses extensions isSafeExtension
 * rejects, runnable file kinds and executable files before handing the path to xdg-open or to a
 * launcher set for tests. It reports the outcome both as an OpenResult and as a toast.
 */
#include "services/AssetService.h"
#include "common/Clock.h"

#include "models/Global.h"
#include "gen_l10n/L10n.h"
#include "libso/HandlerAsync.h"
#include "libso/api/Chat.h"
#include "services/RevealInFinder.h"
#include "models/AssetPath.h"
#include "models/Message.h"
#include "ui/Toast.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLoggingCategory>
#include <QMimeDatabase>
#include <QPointer>
#include <QProcess>

#include <cerrno>
#include <cstring>

#include <sys/stat.h>
#include <unistd.h>

Q_LOGGING_CATEGORY(lcAssets, "quillmere.assets", QtWarningMsg)

namespace {

AssetService::FileLauncher &fileLauncher()
{
    // Empty until setFileLauncher is called; an empty launcher makes openFile start the desktop
    // opener.
    static AssetService::FileLauncher launcher;
    return launcher;
}

qint64 nowMs()
{
    return Clock::nowMs();
}

// The caller is still on screen: it exists and sits in a window.
bool shown(const QPointer<QQuickItem> &context)
{
    // A QPointer turns null once the item is deleted, so this is the test used after every await.
    return context && context->window();
}

// The action label of the image and video saves: where the file is shown, named as
// this desktop names it.
QString viewInFinderLabel()
{
    return L10n::instance().tr().revealInFinderAction();
}

QString &openerProgram()
{
    static QString program = QStringLiteral("xdg-open");
    return program;
}

// Hands the file to the desktop's opener. The opener tells only when it ends that no
// application takes the file's kind; that is then said on the context while it is shown.
bool openOnDesktop(QQuickItem *context, const QUrl &url)
{
    // Parented to the application, not to the context, so it outlives the item that asked; it
    // deletes itself once finished.
    auto *process = new QProcess(qApp);
    // All three streams go to the null device, so the opener neither waits for input nor writes
    // into this process's output.
    process->setStandardInputFile(QProcess::nullDevice());
    process->setStandardOutputFile(QProcess::nullDevice());
    process->setStandardErrorFile(QProcess::nullDevice());
    QPointer<QQuickItem> shownOn(context);
    QObject::connect(process, &QProcess::finished, process,
        [process, shownOn](int exitCode, QProcess::ExitStatus status) {
            process->deleteLater();
            // Only a non-zero exit or a crash is reported, and only while the item is still in a
            // window.
            if ((status != QProcess::NormalExit || exitCode != 0) && shownOn && shownOn->window())
                showErrorToast(shownOn, L10n::instance().tr().noAppOpensThisFile());
        });
    // The local path is passed as one argument, with no shell in between.
    process->start(openerProgram(), {url.toLocalFile()});
    // True means the opener started, not that a program took the file. A start that fails within 5
    // s deletes the process before finished can fire.
    if (!process->waitForStarted(5000)) {
        delete process;
        return false;
    }
    return true;
}

void showSaved(QQuickItem *context, const QString &label, const QString &message, QString path)
{
    // The path is moved into the action, so the reveal still works after the caller's values are
    // gone.
    showActionSnackBar(context, label, message,
        [path = std::move(path)] { AssetService::onRevealInFinder(path); });
}

void showSaveFailure(QQuickItem *context, const AssetService::SaveOutcome &outcome)
{
    const AppLocalizations &tr = L10n::instance().tr();
    // A missing download folder has its own message; any other failure shows outcome.error.
    if (outcome.status == DownloadFolder::SaveResult::Status::noDirectory)
        showErrorToast(context, tr.cannotGetDownloadsDirectory());
    else
        showErrorToast(context, tr.saveFailed(outcome.error));
}

QString timedName(const QString &prefix, const QString &ext)
{
    // For example, prefix "ravolo_", time 123456 ms and ".pdf" give "ravolo_123456.pdf".
    return prefix + QString::number(nowMs()) + ext;
}

// Makes <target><ext> a link to target (by its file name, as the two sit side by side).
QString makeLink(const QString &target, const QString &ext)
{
    // An empty target gives an empty path, which callers read as not stored.
    if (target.isEmpty())
        return QString();
    // With no extension, or one isSafeExtension rejects, no link is made and the target itself is
    // returned.
    if (ext.isEmpty() || !AssetService::isSafeExtension(ext)) {
        if (!ext.isEmpty())
            qCWarning(lcAssets) << "link: refused an unsafe extension";
        return target;
    }
    const QString link = target + ext;
    const QByteArray linkNative = QFile::encodeName(link);
    struct stat st {};
    // Only an existing symbolic link is replaced. A file that is not a link stays, symlink then
    // fails with a warning, and the returned path names that file.
    if (::lstat(linkNative.constData(), &st) == 0 && S_ISLNK(st.st_mode)
        && ::unlink(linkNative.constData()) != 0) {
        qCWarning(lcAssets) << "link: cannot replace" << link << std::strerror(errno);
        return link;
    }
    // The link holds only the target's file name, so it is relative: "/d/abc.pdf" points to "abc"
    // in the same directory.
    const QByteArray targetName = QFile::encodeName(QFileInfo(target).fileName());
    if (::symlink(targetName.constData(), linkNative.constData()) != 0)
        qCWarning(lcAssets) << "link: cannot create" << link << std::strerror(errno);
    else
        qCDebug(lcAssets) << "link:" << link;
    return link;
}

// Lower-case extensions of programs, scripts, launchers and pages that a default application
// would run or render with access to local files.
bool isRunnableExtension(const QString &extLower)
{
    // Matched exactly with the leading dot, so callers pass a lower-case ".ext".
    static const QStringList runnable {QStringLiteral(".desktop"), QStringLiteral(".sh"),
        QStringLiteral(".bash"), QStringLiteral(".zsh"), QStringLiteral(".csh"),
        QStringLiteral(".ksh"), QStringLiteral(".fish"), QStringLiteral(".command"),
        QStringLiteral(".run"), QStringLiteral(".bin"), QStringLiteral(".appimage"),
        QStringLiteral(".flatpakref"), QStringLiteral(".deb"), QStringLiteral(".rpm"),
        QStringLiteral(".snap"), QStringLiteral(".jar"), QStringLiteral(".jnlp"),
        QStringLiteral(".py"), QStringLiteral(".pyc"), QStringLiteral(".pyw"),
        QStringLiteral(".pl"), QStringLiteral(".rb"), QStringLiteral(".php"),
        QStringLiteral(".lua"), QStringLiteral(".js"), QStringLiteral(".mjs"),
        QStringLiteral(".jse"), QStringLiteral(".vbs"), QStringLiteral(".wsf"),
        QStringLiteral(".ps1"), QStringLiteral(".exe"), QStringLiteral(".msi"),
        QStringLiteral(".bat"), QStringLiteral(".cmd"), QStringLiteral(".com"),
        QStringLiteral(".scr"), QStringLiteral(".lnk"), QStringLiteral(".hta"),
        QStringLiteral(".html"), QStringLiteral(".htm"), QStringLiteral(".xhtml"),
        QStringLiteral(".shtml"), QStringLiteral(".svg"), QStringLiteral(".so"),
        QStringLiteral(".apk"), QStringLiteral(".dmg"), QStringLiteral(".pkg"),
        QStringLiteral(".app")};
    return runnable.contains(extLower);
}

bool isRunnableType(const QMimeType &type)
{
    static const QStringList runnable {QStringLiteral("application/x-executable"),
        QStringLiteral("application/x-sharedlib"), QStringLiteral("application/x-pie-executable"),
        QStringLiteral("application/x-shellscript"), QStringLiteral("application/x-desktop"),
        QStringLiteral("application/x-ms-dos-executable"),
        QStringLiteral("application/x-msdownload"), QStringLiteral("application/x-java-archive"),
        QStringLiteral("application/x-perl"), QStringLiteral("text/x-python"),
        QStringLiteral("text/x-python3"), QStringLiteral("application/javascript"),
        QStringLiteral("text/html"), QStringLiteral("application/xhtml+xml"),
        QStringLiteral("image/svg+xml"), QStringLiteral("application/x-executable-script")};
    // inherits() matches the type itself and any type the MIME database lists under it.
    for (const QString &name : runnable) {
        if (type.inherits(name))
            return true;
    }
    return false;
}

} // namespace

QString AssetService::userDirectory()
{
    // Without a signed-in user with an id, or without a support directory, there is no user
    // directory.
    if (!Global::currentUser || Global::currentUser->userId.isEmpty()
        || Global::appSupportDir.isEmpty())
        return QString();
    QString base = Global::appSupportDir;
    // Trailing slashes are cut, so "/data/" and "/data" both give "/data/prod/users/<userId>".
    while (base.endsWith(u'/'))
        base.chop(1);
    return base + QStringLiteral("/prod/users/") + Global::currentUser->userId;
}

QString AssetService::localFilePath(const QString &fileId)
{
    return AssetPath::localFilePathForCurrentUser(fileId);
}

QString AssetService::videoThumbnailPath(const Message &message)
{
    const QString path = localFilePath(message.thumbnailFileId);
    // The thumbnail is stored under its own file id with ".jpg" added; an id without a path gives
    // an empty result.
    return path.isEmpty() ? QString() : path + QStringLiteral(".jpg");
}

bool AssetService::isSafeExtension(QStringView ext)
{
    // The empty extension is allowed: the asset path is then used as it is.
    if (ext.isEmpty())
        return true;
    // The extension must be a dot followed by 1 to 16 ASCII letters or digits: ".pdf" passes,
    // while ".tar.gz", "." and ".p-f" fail.
    if (ext.size() < 2 || ext.size() > 17 || ext.front() != u'.')
        return false;
    for (const QChar c : ext.mid(1)) {
        const char16_t u = c.unicode();
        if (!((u >= 'a' && u <= 'z') || (u >= 'A' && u <= 'Z') || (u >= '0' && u <= '9')))
            return false;
    }
    return true;
}

QString AssetService::linkWithExtension(const QString &fileId, const QString &ext)
{
    return makeLink(localFilePath(fileId), ext);
}

void AssetService::retryDownload(const QString &senderId, const QString &clientMessageId)
{
    // Not awaited: the task finishes on its own and its answer is dropped.
    CoreApi::Chat::retryDownload({clientMessageId, senderId});
}

QCoro::Task<AssetService::SaveOutcome> AssetService::saveFileToDownloads(
    QPointer<QQuickItem> context, QString fileId, QString ext)
{
    // The source is the link with the extension, so the copy can keep that extension;
    // QFileInfo::exists follows the link to the asset.
    const QString source = linkWithExtension(fileId, ext);
    SaveOutcome outcome;
    // A path is made for any identifier; a link to a file not downloaded leads nowhere.
    if (source.isEmpty() || !QFileInfo::exists(source)) {
        outcome.error = L10n::instance().tr().fileNotStored();
    } else {
        const QString name = timedName(QStringLiteral("ravolo_"), ext);
        // The file is saved as ravolo_<ms><ext>; copyIn decides the final path, which the outcome
        // carries.
        outcome = co_await DownloadFolder::copyIn(source, name);
    }
    // The copy may outlast the caller; with the item gone, the outcome is returned without any
    // message.
    if (!shown(context))
        co_return outcome;
    if (outcome.saved()) {
        const AppLocalizations &tr = L10n::instance().tr();
        showSaved(context, tr.revealInFinderAction(), tr.savedToDownloads(outcome.fileName()),
            outcome.path);
    } else {
        showSaveFailure(context, outcome);
    }
    co_return outcome;
}

namespace {

QCoro::Task<AssetService::SaveOutcome> saveImageFrom(
    QPointer<QQuickItem> context, QString imagePath)
{
    const QString ext = QStringLiteral(".jpg");
    // Images always get a ".jpg" link beside the source path.
    const QString source = makeLink(imagePath, ext);
    AssetService::SaveOutcome outcome;
    if (source.isEmpty() || !QFileInfo::exists(source))
        outcome.error = L10n::instance().tr().imageNotStored();
    else {
        const QString name = timedName(QStringLiteral("ravolo_image_"), ext);
        outcome = co_await DownloadFolder::copyIn(source, name);
    }
    if (!shown(context))
        co_return outcome;
    if (outcome.saved())
        showSaved(context, viewInFinderLabel(), L10n::instance().tr().imageSavedToGallery(),
            outcome.path);
    else
        showSaveFailure(context, outcome);
    co_return outcome;
}

} // namespace

QCoro::Task<AssetService::SaveOutcome> AssetService::saveGalleryImage(
    QPointer<QQuickItem> context, QString fileId)
{
    return saveImageFrom(std::move(context), localFilePath(fileId));
}

QCoro::Task<AssetService::SaveOutcome> AssetService::saveGalleryImageFile(
    QPointer<QQuickItem> context, QString absolutePath)
{
    const QFileInfo info(absolutePath);
    // Only an absolute path to a file is accepted. It is cleaned before the link is made beside
    // it, so "/a/./b/../c.jpg" becomes "/a/c.jpg".
    if (info.isAbsolute() && info.isFile()) {
        const QString path = QDir::cleanPath(absolutePath);
        SaveOutcome saved = co_await saveImageFrom(std::move(context), path);
        co_return saved;
    }
    SaveOutcome outcome;
    outcome.error = L10n::instance().tr().notAFile(info.fileName());
    if (shown(context))
        showSaveFailure(context, outcome);
    co_return outcome;
}

QCoro::Task<AssetService::SaveOutcome> AssetService::saveVideoToDownloads(
    QPointer<QQuickItem> context, QString assetFileId, std::function<void()> closeSheet)
{
    const QString ext = QStringLiteral(".mp4");
    // The ".mp4" link is made beside the asset, but the copy below is taken from the asset path
    // itself.
    linkWithExtension(assetFileId, ext);
    const QString source = localFilePath(assetFileId);
    SaveOutcome outcome;
    if (source.isEmpty() || !QFileInfo::exists(source))
        outcome.error = L10n::instance().tr().videoNotStored();
    else {
        const QString name = timedName(QStringLiteral("ravolo_video_"), ext);
        outcome = co_await DownloadFolder::copyIn(source, name);
    }
    if (!shown(context))
        co_return outcome;
    if (outcome.saved()) {
        // The sheet is closed before the snack bar, and the item is checked again because closing
        // the sheet may take it off screen.
        if (closeSheet)
            closeSheet();
        if (shown(context))
            showSaved(context, viewInFinderLabel(), L10n::instance().tr().videoSavedToGallery(),
                outcome.path);
    } else {
        showSaveFailure(context, outcome);
    }
    co_return outcome;
}

void AssetService::onRevealInFinder(const QString &path)
{
    revealInFinder(path); // not awaited
}

bool AssetService::isSafeToOpen(const QString &path)
{
    const QFileInfo info(path);
    // suffix() is the text after the last dot, lowered: "a.tar.GZ" gives ".gz"; a file without a
    // suffix gives "", which is not listed.
    const QString ext = info.suffix().isEmpty() ? QString() : u'.' + info.suffix().toLower();
    if (isRunnableExtension(ext))
        return false;
    struct stat st {};
    // stat follows links, so a link to a directory, a device or a missing file is refused along
    // with them.
    if (::stat(QFile::encodeName(path).constData(), &st) != 0 || !S_ISREG(st.st_mode))
        return false;
    // Any execute bit refuses the file, whatever its name.
    if (st.st_mode & (S_IXUSR | S_IXGRP | S_IXOTH))
        return false;
    static const QMimeDatabase mimes;
    // The MIME type is taken from both name and content, so a script whose extension is not on the
    // list is still caught.
    return !isRunnableType(mimes.mimeTypeForFile(path, QMimeDatabase::MatchDefault));
}

AssetService::OpenResult AssetService::openFile(
    QQuickItem *context, const QString &fileId, const QString &ext)
{
    const QString asset = localFilePath(fileId);
    OpenResult result = OpenResult::opened;
    QString path;
    // An empty asset path means there is no user directory for this file id.
    if (asset.isEmpty()) {
        result = OpenResult::notDownloaded;
    } else if (!isSafeExtension(ext)) {
        result = OpenResult::refused;
    } else {
        // The extension names the side-by-side link, so an empty one opens the asset itself.
        path = asset + ext;
        if (!QFileInfo::exists(path))
            result = OpenResult::notDownloaded;
        else if (!isSafeToOpen(path))
            result = OpenResult::refused;
    }
    if (result == OpenResult::opened) {
        const QUrl url = QUrl::fromLocalFile(path);
        const FileLauncher &launcher = fileLauncher();
        // A launcher set for tests replaces the desktop opener, and its false counts as failed.
        if (!(launcher ? launcher(url) : openOnDesktop(context, url)))
            result = OpenResult::failed;
    }
    // Toasts appear only while the item is in a window; a failure of the opener after it started
    // is toasted later by openOnDesktop.
    if (context && context->window()) {
        const AppLocalizations &tr = L10n::instance().tr();
        if (result == OpenResult::notDownloaded)
            showErrorToast(context, tr.localFileNotFoundPlease());
        else if (result == OpenResult::refused)
            showErrorToast(context, tr.fileKindNotOpenedHere());
        else if (result == OpenResult::failed)
            showErrorToast(context, tr.noAppOpensThisFile());
    }
    return result;
}

void AssetService::setFileLauncher(FileLauncher launcher)
{
    fileLauncher() = std::move(launcher);
}

void AssetService::setOpenerProgram(const QString &program)
{
    openerProgram() = program;
}

// --- QML ---

void AssetServiceQml::retryDownload(const QString &senderId, const QString &clientMessageId)
{
    AssetService::retryDownload(senderId, clientMessageId);
}

bool AssetServiceQml::openFile(QQuickItem *caller, const QString &fileId, const QString &ext)
{
    // QML sees only whether the file opened; the reason has already been shown as a toast.
    return AssetService::openFile(caller, fileId, ext) == AssetService::OpenResult::opened;
}
