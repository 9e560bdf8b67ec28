/*
 * Restores an account from a twelve-word phrase, optionally with a backup file and its password.
 * Words are typed into twelve slots or pasted and split into them; picking a file loads its hint
 * asynchronously. startRestore checks the input and either asks the no-backup question or calls
 * restore; the answer methods resume the flow, and a core answer about another account's data asks
 * a second question and reruns restore with keepOtherAccounts. A successful restore stores the
 * identity, initializes the core with it, sets the current user and replaces the whole root stack
 * with the home screen.
 */
#include "identity/backup/AdvancedMnemonicPageState.h"
#include "identity/backup/BackupSetupPageState.h"

#include "models/Global.h"
#include "gen_l10n/L10n.h"
#include "services/AuthService.h"
#include "libso/Handler.h"
#include "libso/HandlerAsync.h"
#include "libso/api/Account.h"
#include "libso/api/Backup.h"
#include "libso/NativeHandler.h"
#include "models/User.h"
#include "libso/RespData.h"
#include "ui/Navigation.h"
#include "ui/PageNames.h"
#include "ui/Toast.h"

#include <QClipboard>
#include <QColor>
#include <QFileInfo>
#include <QGuiApplication>
#include <QRegularExpression>
#include "identity/backup/IdentityAnswer.h"

using backup::identityOf;

namespace {

// Example: "  apple\n banana  " gives ["apple", "banana"]; runs of any whitespace count as one
// separator.
QStringList splitWords(const QString &text)
{
    static const QRegularExpression blanks(QStringLiteral("\\s+"));
    return text.trimmed().split(blanks, Qt::SkipEmptyParts);
}

// Returns "" when data is missing or not an object, or when hint is absent or not a string.
QString hintOf(const Json &answer)
{
    const auto data = answer.find("data");
    if (data == answer.end() || !data->is_object())
        return {};
    const auto it = data->find("hint");
    return it != data->end() && it->is_string() ? QString::fromStdString(it->get<std::string>())
                                                : QString();
}

// The core's answer to a restore that would leave another account's data on this device.
constexpr int otherAccountHereCode = 412;

struct RestoreError : std::runtime_error
{
    using std::runtime_error::runtime_error;
};

} // namespace

// Twelve empty slots exist from the start, so every index in 0..11 is valid for setWord and
// fillFromPaste.
AdvancedMnemonicPageState::AdvancedMnemonicPageState(QObject *parent) : QObject(parent)
{
    for (int i = 0; i < wordCount; ++i)
        _words << QString();
}

void AdvancedMnemonicPageState::setPage(QQuickItem *page)
{
    if (_page == page)
        return;
    _page = page;
    emit pageChanged();
}

void AdvancedMnemonicPageState::setPasteText(const QString &text)
{
    if (_pasteText == text)
        return;
    _pasteText = text;
    emit pasteTextChanged();
}

void AdvancedMnemonicPageState::setPassword(const QString &text)
{
    if (_password == text)
        return;
    _password = text;
    emit passwordChanged();
}

QString AdvancedMnemonicPageState::fileName() const
{
    // Takes the text after the last '/': "/home/u/a.rva" gives "a.rva"; a path without '/' is
    // returned whole.
    return _filePath.section(u'/', -1);
}

// An empty slot leaves a doubled inner space, e.g. "a", "", "b" gives "a  b"; startRestore counts
// words through splitWords, which ignores such gaps.
QString AdvancedMnemonicPageState::phrase() const
{
    QStringList parts;
    for (const QString &w : _words)
        parts << w.trimmed();
    return parts.join(u' ').trimmed();
}

void AdvancedMnemonicPageState::setWord(int index, const QString &text)
{
    // Indexes outside 0..11 and unchanged text are ignored; any change notifies the whole list.
    if (index < 0 || index >= wordCount || _words[index] == text)
        return;
    _words[index] = text;
    emit wordsChanged();
}

void AdvancedMnemonicPageState::toggleMode()
{
    _gridMode = !_gridMode;
    emit stateChanged();
}

void AdvancedMnemonicPageState::fillFromPaste()
{
    const QStringList pasted = splitWords(_pasteText);
    if (pasted.isEmpty())
        return;
    // At most twelve pasted words are used: 15 words fill all slots and drop the last three, while
    // 5 words replace slots 0 to 4 and leave 5 to 11 as they were.
    for (int i = 0; i < wordCount && i < pasted.size(); ++i)
        _words[i] = pasted[i];
    emit wordsChanged();
    _gridMode = true;
    emit stateChanged();
    // The clipboard is emptied after filling, and a green capsule shown for 2000 ms says so.
    QGuiApplication::clipboard()->setText(QString());
    showTopCapsule(_page, L10n::instance().tr().mnemonicFilledSecurelyClipboardCleared(),
        ToastVariant::custom, std::chrono::milliseconds(2000), QColor(0x2e, 0x7d, 0x32));
}

void AdvancedMnemonicPageState::chooseFile(const QUrl &file)
{
    // A non-local URL is kept in its string form; an empty path, or any pick while restoring, is
    // ignored.
    const QString path = file.isLocalFile() ? file.toLocalFile() : file.toString();
    if (path.isEmpty() || _restoring)
        return;
    _filePath = path;
    _fileSize = BackupSetupPageState::sizeText(QFileInfo(path).size());
    // The old hint is cleared and loadingHint set before the request, so the view never shows the
    // previous file's hint beside the new name.
    _hint.clear();
    _loadingHint = true;
    emit stateChanged();
    loadHint(path);
}

// path is taken by value so it outlives the suspension and can be compared with the current pick
// afterwards.
QCoro::Task<> AdvancedMnemonicPageState::loadHint(QString path)
{
    QPointer self(this);
    const CoreApi::Backup::HintQuery parameters {path};
    const Json answer
        = co_await CoreApi::Backup::hint(parameters);
    if (!self)
        co_return;
    // A later pick wins.
    if (path != _filePath)
        co_return;
    _hint = hintOf(answer);
    _loadingHint = false;
    emit stateChanged();
    emit hintLoaded();
}

void AdvancedMnemonicPageState::setRestoring(bool on)
{
    if (_restoring == on)
        return;
    _restoring = on;
    emit stateChanged();
}

// Ignored while a restore runs or a question is open. Checks in order: exactly twelve words (11 or
// 13 are refused), a password when a file is chosen, then the no-backup question when there is no
// file.
void AdvancedMnemonicPageState::startRestore()
{
    if (_restoring || _awaitingWarning || _awaitingOtherAccount)
        return;
    const AppLocalizations &tr = L10n::instance().tr();
    if (splitWords(phrase()).size() != wordCount) {
        showInfoToast(_page, tr.pleaseEnterAll12Mnemonic());
        return;
    }
    if (hasFile() && _password.isEmpty()) {
        showInfoToast(_page, tr.pleaseEnterBackupPassword());
        return;
    }
    if (!hasFile()) {
        _awaitingWarning = true;
        emit noBackupWarningRequested();
        return;
    }
    restore();
}

void AdvancedMnemonicPageState::answerNoBackupWarning(bool proceed)
{
    // An answer with no open question, or a second answer to the same one, does nothing.
    if (!_awaitingWarning)
        return;
    _awaitingWarning = false;
    if (proceed)
        restore();
}

void AdvancedMnemonicPageState::answerOtherAccountWarning(bool proceed)
{
    if (!_awaitingOtherAccount)
        return;
    _awaitingOtherAccount = false;
    if (proceed)
        restore(true);
}

QCoro::Task<> AdvancedMnemonicPageState::restore(bool keepOtherAccounts)
{
    if (_restoring)
        co_return;
    const AppLocalizations &tr = L10n::instance().tr();
    setRestoring(true);
    QPointer self(this);
    bool success = false;
    bool otherAccountHere = false;
    try {
        const QString supportDir = PlatformPaths::appSupportDir();
        const QString cacheDir = PlatformPaths::appCacheDir();
        if (supportDir.isEmpty() || cacheDir.isEmpty())
            throw RestoreError("the application directories cannot be found");
        // The password is sent only when a file is chosen.
        const CoreApi::Backup::RestoreRequest request {phrase(),
            hasFile() ? _password : QString(), _filePath, supportDir, cacheDir, false,
            keepOtherAccounts};
        const Json answer = co_await CoreApi::Backup::restore(request, restoreTimeoutSeconds);
        if (!self)
            co_return;
        // 412 becomes a question only on a first attempt; with keepOtherAccounts the same code
        // falls to the failure toast below.
        if (answer.value("code", -1) == otherAccountHereCode && !keepOtherAccounts) {
            otherAccountHere = true;
        } else if (answer.value("code", -1) != 0) {
            showWarningToast(_page,
                RespData<Json>::read(answer, RespConvert::json).userText(tr.restoreFailed()));
        } else {
            const QString identity = identityOf(answer);
            if (identity.isEmpty()) {
                showErrorToast(_page, tr.restoreDataError());
            } else {
                // The identity is stored before the core is initialized with it; a storage failure
                // ends in the catch, whose toast carries the storage error text.
                const SecureStorageResult saved = co_await AuthService::saveIdentity(identity);
                if (!self)
                    co_return;
                if (!saved.isOk())
                    throw RestoreError(saved.errorText.toStdString());
                // A failed initialization shows a toast and leaves success false, so the form is
                // unlocked below.
                if (!handler().initLib(identity)) {
                    showInfoToast(_page, tr.initializationFailed());
                } else {
                    const RespData<User> current = CoreApi::Account::currentUser();
                    if (!current.hasData())
                        throw RestoreError(current.message.isEmpty()
                                ? std::string("the core gave no current user")
                                : current.message.toStdString());
                    Global::setCurrentUser(*current.data);
                    success = true;
                }
            }
        }
    } catch (const std::exception &e) {
        // The catch shows its toast only when both this object and its page still exist.
        if (self && Navigation::isMounted(_page))
            showInfoToast(_page, tr.restoreError(QString::fromUtf8(e.what())));
    }
    if (!self)
        co_return;
    if (otherAccountHere) {
        // Nothing was restored: the user is asked, and the form stays as it was.
        setRestoring(false);
        if (Navigation::isMounted(_page)) {
            _awaitingOtherAccount = true;
            emit otherAccountWarningRequested();
        }
        co_return;
    }
    // On success the restoring flag is left set, since the whole stack is replaced;
    // restoreFinished is emitted before the replacement.
    if (success && Navigation::isMounted(_page)) {
        showSuccessToast(_page, tr.restoredSuccessfullyWelcomeBack());
        emit restoreFinished(true);
        Navigation::replaceAll(Navigation::rootStackOf(_page), PageSpec {QString::fromLatin1(PageName::HomePage), {}});
        co_return;
    }
    // Reached on failure, and also on success when the page was no longer mounted, in which case
    // restoreFinished reports true.
    setRestoring(false);
    emit restoreFinished(success);
}
