/*
 * Drives the recovery phrase screen. start runs once: it asks for the PIN through the lock screen
 * when one is set, then reads the phrase from the core and publishes it through stateChanged. The
 * words are exposed only while revealed, and copying goes through SensitiveClipboard. Deletion has
 * the core verify the retyped phrase, then clear it, then stores any identity the core returns,
 * and only then drops the local copy. Busy and error of the delete dialog change only through
 * setDeleteState, so deleteStateChanged fires on real changes alone.
 */
#include "identity/backup/MnemonicPageState.h"

#include "gen_l10n/L10n.h"
#include "services/AuthService.h"
#include "identity/backup/SensitiveClipboard.h"
#include "libso/Handler.h"
#include "libso/api/Backup.h"
#include "libso/RespData.h"
#include "ui/Navigation.h"
#include "ui/Toast.h"

#include <QRegularExpression>
#include "identity/backup/IdentityAnswer.h"

using backup::identityOf;

namespace {

// The lock screen the user may close.
PageSpec lockScreenSpec()
{
    // allowCancel lets the user close the lock screen, and run then sees a result that is not
    // true.
    QVariantMap properties;
    properties.insert(QStringLiteral("allowCancel"), true);
    return PageSpec {QString::fromLatin1(MnemonicPageState::lockPage), properties};
}

} // namespace

MnemonicPageState::MnemonicPageState(QObject *parent) : QObject(parent) { }

QStringList MnemonicPageState::wordsOf(const QString &phrase)
{
    // Compiled once; trimming plus SkipEmptyParts turns "  a \n b " into ["a", "b"] and a blank
    // phrase into no words.
    static const QRegularExpression blanks(QStringLiteral("\\s+"));
    return phrase.trimmed().split(blanks, Qt::SkipEmptyParts);
}

void MnemonicPageState::setPage(QQuickItem *page)
{
    if (_page == page)
        return;
    _page = page;
    emit pageChanged();
}

void MnemonicPageState::start()
{
    // A second call from the view would push a second lock screen and read the core again.
    if (_started)
        return;
    _started = true;
    run();
}

QCoro::Task<> MnemonicPageState::run()
{
    // The lock screen can outlive this object; self turns null when it is destroyed during the
    // await, and nothing of it may be touched then.
    QPointer self(this);
    if (AuthService::hasPin()) {
        const QVariant unlocked = co_await Navigation::pushPage(_page, lockScreenSpec());
        if (!self)
            co_return;
        // On this path load never runs, so loading stays true and loaded is not emitted.
        if (!unlocked.toBool()) {
            // No phrase without the PIN: the screen goes away unseen.
            Navigation::popPage(_page);
            co_return;
        }
    }
    load();
}

void MnemonicPageState::load()
{
    // guardedAnswer returns the core's answer in place; a missing data object or a non-string
    // mnemonic leaves the phrase empty, which counts as already deleted.
    const Json answer = guardedAnswer([] { return CoreApi::Backup::mnemonic(); });
    QString phrase;
    const auto data = answer.find("data");
    if (data != answer.end() && data->is_object()) {
        const auto m = data->find("mnemonic");
        if (m != data->end() && m->is_string())
            phrase = QString::fromStdString(m->get<std::string>());
    }
    _phrase = phrase;
    _deleted = phrase.isEmpty();
    _loading = false;
    emit stateChanged();
    emit loaded();
}

void MnemonicPageState::toggleReveal()
{
    // Nothing is shown while loading or after deletion, so revealed stays false then.
    if (_loading || _deleted)
        return;
    _revealed = !_revealed;
    emit stateChanged();
}

void MnemonicPageState::copyAll()
{
    // Only what the user can see is copied; an empty phrase would only arm the clearing timer.
    if (!_revealed || _phrase.isEmpty())
        return;
    SensitiveClipboard::instance().copy(_phrase);
    showSuccessToast(_page, L10n::instance().tr().recoveryPhraseCopied());
}

void MnemonicPageState::showDeleteFlow()
{
    // Each opening starts not busy and with no error, whatever the last attempt left.
    setDeleteState(false, QString());
    emit deleteDialogRequested();
}

void MnemonicPageState::clearDeleteError()
{
    // The busy flag is kept as it is, so typing during a check does not end it.
    if (!_deleteError.isEmpty())
        setDeleteState(_deleteBusy, QString());
}

void MnemonicPageState::setDeleteState(bool busy, const QString &error)
{
    if (_deleteBusy == busy && _deleteError == error)
        return;
    _deleteBusy = busy;
    _deleteError = error;
    emit deleteStateChanged();
}

void MnemonicPageState::verifyAndDelete(const QString &typed)
{
    // A second tap while a check runs is dropped; the task is started and not awaited.
    if (!_deleteBusy)
        deletePhrase(typed);
}

QCoro::Task<> MnemonicPageState::deletePhrase(QString typed)
{
    const AppLocalizations &tr = L10n::instance().tr();
    const QString text = typed.trimmed();
    setDeleteState(true, QString());
    // A missing code counts as -1, so only an answer with code 0 passes.
    const Json verified = guardedAnswer([&] { return CoreApi::Backup::verifyMnemonic({text}); });
    if (verified.value("code", -1) != 0) {
        setDeleteState(false, tr.mnemonicDoesNotMatchYour());
        emit deleteFinished(false);
        co_return;
    }
    const Json cleared = guardedAnswer([] { return CoreApi::Backup::clearMnemonic(); });
    setDeleteState(false, QString());
    if (cleared.value("code", -1) != 0) {
        if (Navigation::isMounted(_page))
            showErrorToast(_page,
                RespData<Json>::read(cleared, RespConvert::json).userText(QStringLiteral("Clear failed")));
        emit deleteFinished(false);
        co_return;
    }
    // Only an answer with data.identity_json leads to a save; without one the stored identity is
    // left as it was.
    const QString identity = identityOf(cleared);
    QPointer self(this);
    if (!identity.isEmpty()) {
        const SecureStorageResult saved = co_await AuthService::saveIdentity(identity);
        if (!self)
            co_return;
        if (!saved.isOk()) {
            // The core no longer holds the phrase; the entry keeps the identity it had.
            showErrorToast(_page, saved.errorText);
        }
    }
    // If the page was popped meanwhile, the phrase stays in memory and deleteFinished is not
    // emitted.
    if (!Navigation::isMounted(_page))
        co_return;
    emit deleteDialogCloseRequested();
    // The characters are overwritten with NULs before the string is emptied.
    _phrase.fill(QChar(u'\0'));
    _phrase.clear();
    _deleted = true;
    _revealed = false;
    emit stateChanged();
    showSuccessToast(_page, tr.recoveryPhrasePermanentlyDeleted());
    emit deleteFinished(true);
}
