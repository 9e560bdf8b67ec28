/*
 * Backs the account security menu. open pushes one of the four screens by its enum index. Deletion
 * goes from the confirmation word to the lock screen, when a PIN is set, and then to wipeAccount.
 * _running keeps a second dialog or deletion from starting until deletionFinished, and wiping
 * drives the overlay. wipeAccount sorts AuthService's result three ways: identity kept, identity
 * gone but core data left, or both gone; only the first leaves the user on this page.
 */
#include "AccountSecurityPageState.h"

#include "models/Global.h"
#include "gen_l10n/L10n.h"
#include "services/AuthService.h"
#include "libso/HandlerAsync.h"
#include "ui/Navigation.h"
#include "ui/PageNames.h"
#include "ui/Toast.h"

#include <QLoggingCategory>

Q_LOGGING_CATEGORY(lcAccountSecurity, "quillmere.accountsecurity", QtWarningMsg)

namespace {

// Built outside coroutine bodies: GCC 12 rejects aggregate initialisers there.
PageSpec securityLockSpec()
{
    PageSpec spec;
    spec.component = QString::fromLatin1(AccountSecurityPageState::lockScreenPage);
    spec.properties.insert(QStringLiteral("allowCancel"), true);
    return spec;
}

PageSpec splashSpec()
{
    PageSpec spec;
    spec.component = QString::fromLatin1(AccountSecurityPageState::splashPage);
    return spec;
}

} // namespace

AccountSecurityPageState::AccountSecurityPageState(QObject *parent) : QObject(parent) { }

QString AccountSecurityPageState::screenOf(Entry entry)
{
    switch (entry) {
    case Entry::PinBiometric:
        return QString::fromLatin1(PageName::PinBiometricPage);
    case Entry::BlockedUsers:
        return QString::fromLatin1(PageName::BlockedUsersPage);
    case Entry::Backup:
        return QString::fromLatin1(PageName::BackupSetupPage);
    case Entry::RecoveryPhrase:
        return QString::fromLatin1(PageName::MnemonicPage);
    }
    // Reached only for a value outside the enum, such as a cast int; the component is then empty.
    return {};
}

void AccountSecurityPageState::setPage(QQuickItem *page)
{
    if (_page == page)
        return;
    _page = page;
    emit pageChanged();
}

void AccountSecurityPageState::setWipeTimeoutSeconds(int seconds)
{
    // Zero or negative timeouts are ignored and the old value stays.
    if (_wipeTimeoutSeconds == seconds || seconds <= 0)
        return;
    _wipeTimeoutSeconds = seconds;
    emit wipeTimeoutSecondsChanged();
}

void AccountSecurityPageState::setWiping(bool on)
{
    if (_wiping == on)
        return;
    _wiping = on;
    emit wipingChanged();
}

bool AccountSecurityPageState::isConfirmation(const QString &typed)
{
    // Case matters and only surrounding blanks are dropped: " ZERO " passes, while "zero" and "ZE
    // RO" do not.
    return typed.trimmed() == QLatin1String(confirmationWord);
}

void AccountSecurityPageState::open(int entry)
{
    // The index comes from QML as an int; anything outside 0 to 3 opens nothing.
    if (entry < int(Entry::PinBiometric) || entry > int(Entry::RecoveryPhrase))
        return;
    PageSpec spec;
    spec.component = screenOf(Entry(entry));
    Navigation::pushPage(_page, spec);
}

void AccountSecurityPageState::showDeleteAccountDialog()
{
    if (!_running)
        emit deleteDialogRequested();
}

void AccountSecurityPageState::confirmDeletion(const QString &typed)
{
    if (!isConfirmation(typed) || _running)
        return;
    deleteAccount();
}

QCoro::Task<> AccountSecurityPageState::deleteAccount()
{
    QPointer self(this);
    // Set before the first await, so the dialog tile and confirmDeletion refuse while the lock
    // screen or the wipe is open.
    _running = true;
    if (AuthService::hasPin()) {
        // The nearest stack is tried first; the root stack serves when the page has none.
        QQuickItem *stack = Navigation::nearestStack(_page);
        if (!stack)
            stack = Navigation::rootStackOf(_page);
        // Closed (false) or left by Back (no value): nothing is deleted.
        const QVariant unlocked = co_await Navigation::pushOnStack(stack, securityLockSpec());
        // If this object was destroyed meanwhile, nothing is reset or emitted.
        if (!self)
            co_return;
        if (unlocked != QVariant(true)) {
            _running = false;
            emit deletionFinished(false);
            co_return;
        }
    }
    const bool deleted = co_await wipeAccount();
    if (!self)
        co_return;
    _running = false;
    emit deletionFinished(deleted);
}

QCoro::Task<bool> AccountSecurityPageState::wipeAccount()
{
    QPointer self(this);
    // Taken now: the splash screen replaces everything, this page included.
    QPointer<QQuickItem> rootStack = Navigation::rootStackOf(_page);
    setWiping(true);

    const AuthService::WipeResult wiped = co_await AuthService::wipeAccount(_wipeTimeoutSeconds);
    // The toast shows the core's error when the core failed, else the identity's.
    if (!wiped.identityRemoved) {
        // Still signed in: the account stays usable and the user is told.
        if (self) {
            // Only this path turns the overlay off; the other two replace the page instead.
            setWiping(false);
            showErrorToast(_page, L10n::instance().tr().deleteAccountFailed(
                wiped.coreWiped ? wiped.identityError : wiped.coreError));
        }
        co_return false;
    }
    if (!wiped.coreWiped) {
        // The identity is gone, so the account is left all the same; what the core kept is said.
        if (rootStack && Navigation::isMounted(rootStack)) {
            // The splash screen replaces the stack first, and the toast is then shown on the same
            // root stack.
            Navigation::replaceAll(rootStack, splashSpec());
            showErrorToast(rootStack, L10n::instance().tr().deleteAccountFailed(wiped.coreError));
        }
        co_return false;
    }
    // An unmounted root stack skips the splash screen, but the deletion still counts as done.
    if (!rootStack || !Navigation::isMounted(rootStack))
        co_return true;
    // Removes this page too: nothing may touch the state after this.
    Navigation::replaceAll(rootStack, splashSpec());
    showSuccessToast(rootStack, L10n::instance().tr().appDataZeroedOut());
    co_return true;
}
