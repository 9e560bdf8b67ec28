/*
 * Exports the account to an encrypted backup file. start reads the phrase and the two size
 * estimates from the core once; the user can then toggle attachments and choose a folder, both
 * locked while a backup runs. startBackup checks the password and its confirmation; when the core
 * gave no phrase, the password and hint wait in pending fields until answerPhrasePrompt supplies
 * one. exportTo writes a timestamped file in the folder through the core and reports the result
 * with a toast or a snack bar offering to reveal the file.
 */
#include "identity/backup/BackupSetupPageState.h"
#include "common/Clock.h"
#include "common/TimeFormat.h"

#include "gen_l10n/L10n.h"
#include "libso/Handler.h"
#include "libso/HandlerAsync.h"
#include "libso/api/Backup.h"
#include "services/DownloadFolder.h"
#include "services/RevealInFinder.h"
#include "libso/RespData.h"
#include "ui/Navigation.h"
#include "ui/Toast.h"

#include <QDir>
#include <QStandardPaths>


namespace {

// Missing or non-numeric values give nullopt; a float is truncated toward zero, so 2048.7 gives
// 2048.
std::optional<qint64> sizeOf(const Json &data, const char *key)
{
    const auto it = data.find(key);
    if (it == data.end() || !it->is_number())
        return std::nullopt;
    return it->is_number_float() ? qint64(it->get<double>()) : it->get<qint64>();
}

// Started outside the coroutine, so that no copy of the secrets stays in its frame.
QCoro::Task<Json> callBackup(const QString &path, const QString &password, const QString &hint,
    const QString &phrase, bool attachments, int timeoutSeconds)
{
    return CoreApi::Backup::backupAccount({path, password, hint, phrase, attachments}, timeoutSeconds);
}

} // namespace

// The folder starts at defaultFolder; stateChanged is tied to language changes so bound texts are
// read again.
BackupSetupPageState::BackupSetupPageState(QObject *parent)
    : QObject(parent), _folder(defaultFolder())
{
    // The size line is worded here, in the language of the moment.
    connect(&L10n::instance(), &L10n::languageChanged, this, &BackupSetupPageState::stateChanged);
}

// Units step by 1024: 512 gives "512 B", 1536 gives "1.5 KB", 3145728 gives "3.0 MB", and
// 1073741824 gives "1.00 GB" with two decimals; nullopt gives "".
QString BackupSetupPageState::sizeText(std::optional<qint64> bytes)
{
    if (!bytes)
        return QString();
    const qint64 b = *bytes;
    if (b < 1024)
        return QStringLiteral("%1 B").arg(b);
    if (b < 1024 * 1024)
        return QStringLiteral("%1 KB").arg(double(b) / 1024.0, 0, 'f', 1);
    if (b >= qint64(1) << 30)
        return QStringLiteral("%1 GB").arg(double(b) / double(qint64(1) << 30), 0, 'f', 2);
    return QStringLiteral("%1 MB").arg(double(b) / (1024.0 * 1024.0), 0, 'f', 1);
}

QString BackupSetupPageState::backupFileName(const QDateTime &localTime)
{
    return QStringLiteral("ravolo_backup_") + TimeFormat::fileStamp(localTime)
        + QStringLiteral(".rva");
}

QString BackupSetupPageState::defaultFolder()
{
    // The download folder when one is known, otherwise the documents folder.
    const QString downloads = DownloadFolder::directory();
    if (!downloads.isEmpty())
        return downloads;
    return QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
}

void BackupSetupPageState::setPage(QQuickItem *page)
{
    if (_page == page)
        return;
    _page = page;
    emit pageChanged();
}

void BackupSetupPageState::setIncludeAttachments(bool on)
{
    // Changes are refused while a backup runs, so the size line matches the export under way.
    if (_includeAttachments == on || _backingUp)
        return;
    _includeAttachments = on;
    emit stateChanged();
}

void BackupSetupPageState::setBackingUp(bool on)
{
    if (_backingUp == on)
        return;
    _backingUp = on;
    emit stateChanged();
}

QString BackupSetupPageState::sizeSubtitle() const
{
    const AppLocalizations &tr = L10n::instance().tr();
    // A size that was never read stays nullopt, so its line keeps the "calculating" wording.
    if (_includeAttachments)
        return _totalBytes ? tr.backupSizeWithMedia(sizeText(_totalBytes))
                           : tr.backupSizeWithMediaCalculating();
    return _noAttachBytes ? tr.backupSizeWithoutMedia(sizeText(_noAttachBytes))
                          : tr.backupSizeWithoutMediaCalculating();
}

void BackupSetupPageState::start()
{
    // Runs once per object; later calls are ignored.
    if (_started)
        return;
    _started = true;
    try {
        const Json phrase = CoreApi::Backup::mnemonic();
        const auto data = phrase.find("data");
        // The phrase is taken only when data.mnemonic is a string; otherwise it stays empty and
        // the prompt is used at export time.
        if (data != phrase.end() && data->is_object() && data->contains("mnemonic")
            && (*data)["mnemonic"].is_string())
            _phrase = QString::fromStdString((*data)["mnemonic"].get<std::string>());
        const Json sizes = CoreApi::Backup::size();
        const auto sizeData = sizes.find("data");
        // Sizes are read only from a code-0 answer; a throw from the size call keeps a phrase
        // already read.
        if (sizes.value("code", -1) == 0 && sizeData != sizes.end() && sizeData->is_object()) {
            _totalBytes = sizeOf(*sizeData, "total_bytes");
            _noAttachBytes = sizeOf(*sizeData, "no_attach_bytes");
        }
    } catch (const std::exception &) {
        // Unreadable answers leave the phrase to be asked for and the sizes "calculating".
    }
    emit stateChanged();
}

void BackupSetupPageState::chooseFolder(const QUrl &folder)
{
    // Non-local URLs, the current folder and any pick during a backup are ignored.
    const QString path = folder.isLocalFile() ? folder.toLocalFile() : QString();
    if (path.isEmpty() || _backingUp || path == _folder)
        return;
    _folder = path;
    emit stateChanged();
}

void BackupSetupPageState::startBackup(
    const QString &password, const QString &confirmation, const QString &hint)
{
    if (!_backingUp)
        handleStartBackup(password, confirmation, hint);
}

void BackupSetupPageState::answerPhrasePrompt(bool confirmed, const QString &text)
{
    if (!_awaitingPhrase)
        return;
    _awaitingPhrase = false;
    // The pending password and hint are moved out and the fields emptied whatever the answer, so
    // they do not stay in the object.
    QString password = std::exchange(_pendingPassword, QString());
    const QString hint = std::exchange(_pendingHint, QString());
    const QString phrase = text.trimmed();
    // Closed without a result, or nothing typed: no export, no message.
    if (confirmed && !phrase.isEmpty() && !_backingUp)
        exportTo(password, hint, phrase);
    // The local password's characters are overwritten once the export has been started.
    password.fill(QChar(u'\0'));
}

QCoro::Task<> BackupSetupPageState::handleStartBackup(
    QString password, QString confirmation, QString hint)
{
    // While the phrase prompt is open a second attempt is ignored, so pending values are not
    // replaced.
    if (_backingUp || _awaitingPhrase)
        co_return;
    const AppLocalizations &tr = L10n::instance().tr();
    if (password.isEmpty()) {
        showInfoToast(_page, tr.pleaseSetABackupPassword());
        co_return;
    }
    if (confirmation != password) {
        showInfoToast(_page, tr.passwordsDoNotMatch());
        co_return;
    }
    // With no phrase from the core, the export waits for answerPhrasePrompt, which uses the stored
    // password and trimmed hint.
    if (_phrase.isEmpty()) {
        // The export goes on when the prompt is answered.
        _awaitingPhrase = true;
        _pendingPassword = password;
        _pendingHint = hint.trimmed();
        emit phrasePromptRequested();
        co_return;
    }
    co_await exportTo(password, hint.trimmed(), _phrase);
}

QCoro::Task<> BackupSetupPageState::exportTo(QString password, QString hint, QString phrase)
{
    const AppLocalizations &tr = L10n::instance().tr();
    const QString folder = _folder;
    // mkpath creates missing folders; an empty folder or a failure ends with backupFinished(false,
    // "") and no file.
    if (folder.isEmpty() || !QDir().mkpath(folder)) {
        showInfoToast(_page, tr.backupFailed());
        emit backupFinished(false, QString());
        co_return;
    }
    // The core makes the file privately beside its place and never writes over one.
    const QString path = QDir(folder).filePath(backupFileName(Clock::now()));
    // The flag is set before the call, locking the folder and attachments choices until the
    // answer.
    setBackingUp(true);
    QCoro::Task<Json> backup
        = callBackup(path, password, hint, phrase, _includeAttachments, backupTimeoutSeconds);
    // The local phrase and password characters are overwritten before the coroutine waits.
    phrase.fill(QChar(u'\0'));
    password.fill(QChar(u'\0'));

    QPointer self(this);
    const Json answer = co_await std::move(backup);
    if (!self)
        co_return;
    // A missing code reads as -1 and counts as a failure.
    const bool ok = answer.value("code", -1) == 0;
    // Messages need a mounted page, but the flag reset and backupFinished below happen either way.
    if (Navigation::isMounted(_page)) {
        if (!ok) {
            showInfoToast(_page,
                RespData<Json>::read(answer, RespConvert::json).userText(tr.backupFailed()));
        } else {
            showActionSnackBar(_page, tr.showInFinder(), tr.backupSuccessful(),
                [path] { revealInFinder(path); });
        }
    }
    setBackingUp(false);
    // The path is reported only on success; a failure gives "".
    emit backupFinished(ok, ok ? path : QString());
}
