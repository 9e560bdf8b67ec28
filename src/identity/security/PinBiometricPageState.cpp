/*
 * Holds the state of the app lock settings screen. refreshSettings reads the PIN, duress PIN,
 * biometric and auto-lock values from AuthService into cached fields and emits settingsChanged.
 * showPinDialog chooses a dialog kind; confirmPinDialog trims the field texts, and runDialog
 * passes them to one on* handler while dialogBusy blocks a second confirmation. Each handler
 * checks its input, awaits AuthService, then lets finishDialog or closeDialog close the dialog and
 * show a toast. Biometric and auto-lock changes go through two SettingWriter members whose
 * callbacks update the cached value, and every coroutine stops if its QPointer to this object has
 * been cleared during an await.
 */
#include "PinBiometricPageState.h"

#include "common/GlobalEvent.h"
#include "gen_l10n/L10n.h"
#include "services/AuthService.h"
#include "ui/Navigation.h"
#include "ui/Toast.h"

#include <QVariantMap>

namespace {


// Strips surrounding whitespace from each text, so " 123456 " counts as six digits in newPinOf and
// matches the same PIN in verifyPin.
QStringList trimmed(const QStringList &texts)
{
    QStringList out;
    out.reserve(texts.size());
    for (const QString &t : texts)
        out << t.trimmed();
    return out;
}

// A missing index gives an empty string, so a dialog that sends fewer texts than it has labels
// fails the length or PIN check instead of reading out of range.
QString field(const QStringList &texts, qsizetype i)
{
    return i < texts.size() ? texts.at(i) : QString();
}

} // namespace

// The order of the rows in autoLockChoices; 0 means immediately and -1 means never, as in
// autoLockLabel and autoLockNote.
const QList<int> PinBiometricPageState::autoLockOptions {0, 5, 10, 15, 30, 60, -1};

// Each writer's callback copies the written value into the cached field and redraws; only the
// auto-lock writer also gets a finished callback, below.
PinBiometricPageState::PinBiometricPageState(QObject *parent)
    : QObject(parent)
    , _biometricWriter(this, &KVStore::setBiometricEnabled,
          [this](const bool &on) {
              _biometricEnabled = on;
              emit settingsChanged();
          })
    , _autoLockWriter(this, &KVStore::setAutoLockDurationMinutes, [this](const qint64 &minutes) {
        _autoLockMinutes = minutes;
        emit settingsChanged();
    })
{
    // Runs when an auto-lock write ends, whether it succeeded or not. It clears the busy flag set
    // by onAutoLockChosen, but closes the sheet only on success while the screen is mounted, so a
    // refused write leaves the sheet open.
    _autoLockWriter.setFinished([this](bool ok) {
        _autoLockBusy = false;
        emit settingsChanged();
        if (ok && isShown())
            emit autoLockSheetCloseRequested();
    });
    // The auto-lock texts and the dialog's title and fields are worded here, in the language
    // of the moment.
    connect(&L10n::instance(), &L10n::languageChanged, this, [this] {
        emit settingsChanged();
        emit dialogChanged();
    });
}

// Offered values get localized words; any other value falls back to its number, e.g. 7 gives "7
// min".
QString PinBiometricPageState::autoLockLabel(qint64 minutes)
{
    switch (minutes) {
    case 0:
        return msg().immediately();
    case 5:
        return msg().fiveMinutes();
    case 10:
        return msg().tenMinutes();
    case 15:
        return msg().fifteenMinutes();
    case 30:
        return msg().thirtyMinutes();
    case 60:
        return msg().lockTimeoutOneHour();
    case -1:
        return msg().never();
    default:
        return QString::number(minutes) + QStringLiteral(" min");
    }
}

void PinBiometricPageState::setPage(QQuickItem *page)
{
    if (_page == page)
        return;
    _page = page;
    emit pageChanged();
}

// -1 and 0 have their own sentences; any other value, e.g. 15, is worded through autoLockLabel
// inside the re-verification sentence.
QString PinBiometricPageState::autoLockNote() const
{
    if (_autoLockMinutes == -1)
        return msg().canOnlyLockTheApp();
    if (_autoLockMinutes == 0)
        return msg().verificationRequiredEveryTimeYou();
    return msg().reVerificationRequiredAfterLeaving(autoLockLabel(_autoLockMinutes));
}

QVariantList PinBiometricPageState::autoLockChoices() const
{
    QVariantList out;
    // One map per offered value. Its current flag compares against the cached minutes, so a stored
    // value missing from autoLockOptions marks no row as current.
    for (int m : autoLockOptions) {
        QString subtitle;
        if (m == -1)
            subtitle = msg().canOnlyLockManually();
        else if (m == 0)
            subtitle = msg().verifyEveryTimeYouReturn();
        else
            subtitle = msg().verifyAfterLeavingForMore(autoLockLabel(m));
        out << QVariantMap {{QStringLiteral("minutes"), m},
            {QStringLiteral("label"), autoLockLabel(m)}, {QStringLiteral("subtitle"), subtitle},
            {QStringLiteral("current"), m == _autoLockMinutes}};
    }
    return out;
}

QString PinBiometricPageState::dialogTitle() const
{
    switch (_dialogKind) {
    case PinDialog::SetPin:
        return msg().setPin();
    case PinDialog::ChangePin:
        return msg().changePin();
    case PinDialog::RemovePin:
        return msg().removePin();
    case PinDialog::SetDuressPin:
        return msg().setDuressPin();
    case PinDialog::RemoveDuressPin:
        return msg().removeDuressPin();
    }
    // Reached only for a value outside the enum.
    return {};
}

// One label per field, in the order confirmPinDialog receives the texts: new PIN then
// confirmation, ChangePin with the current PIN first, and one field for each removal.
QStringList PinBiometricPageState::dialogLabels() const
{
    switch (_dialogKind) {
    case PinDialog::SetPin:
        return {msg().enterPin6Digits(), msg().confirmPin()};
    case PinDialog::ChangePin:
        return {msg().currentPin(), msg().newPin6Digits(), msg().confirmNewPin()};
    case PinDialog::RemovePin:
    case PinDialog::RemoveDuressPin:
        return {msg().enterCurrentPinToConfirm()};
    case PinDialog::SetDuressPin:
        return {msg().duressPinLabel(), msg().confirmDuressPin()};
    }
    return {};
}

bool PinBiometricPageState::isShown() const
{
    // A destroyed page clears the QPointer, so this is false both after destruction and after
    // Navigation unmounts the page.
    return _page && Navigation::isMounted(_page);
}

bool PinBiometricPageState::closeDialog()
{
    // Sends no close request to a view that has gone; callers read false as the cue to skip their
    // toasts.
    if (!isShown())
        return false;
    emit pinDialogCloseRequested();
    return true;
}

// --- reading ---

void PinBiometricPageState::refresh()
{
    // Starts the coroutine without awaiting it; refreshed fires once the biometric availability
    // check has completed.
    refreshSettings();
}

QCoro::Task<> PinBiometricPageState::refreshSettings()
{
    QPointer self(this);
    // Only the availability check is awaited; the other values are read synchronously after it, so
    // all of them reflect the state after the await.
    const bool available = co_await AuthService::isBiometricAvailable();
    // The object may have been destroyed while suspended; any member access after that would use
    // freed memory.
    if (!self)
        co_return;
    _loaded = true;
    _hasPin = AuthService::hasPin();
    _hasDuressPin = AuthService::hasDuressPin();
    _biometricAvailable = available;
    _biometricEnabled = AuthService::isBiometricEnabled();
    _autoLockMinutes = AuthService::autoLockDurationMinutes();
    emit settingsChanged();
    emit refreshed();
}

// --- the PIN dialog ---

void PinBiometricPageState::showPinDialog(int kind)
{
    // Rejects ints outside 0 to 4 (SetPin to RemoveDuressPin), and any request while a
    // confirmation runs, so _dialogKind never changes under a running handler.
    if (kind < int(PinDialog::SetPin) || kind > int(PinDialog::RemoveDuressPin) || _dialogBusy)
        return;
    _dialogKind = PinDialog(kind);
    emit dialogChanged();
    emit pinDialogRequested();
}

void PinBiometricPageState::confirmPinDialog(const QStringList &texts)
{
    if (_dialogBusy)
        return;
    // The kind is passed by value, so the handler keeps the dialog it was started for.
    runDialog(_dialogKind, trimmed(texts));
}

QCoro::Task<> PinBiometricPageState::runDialog(PinDialog kind, QStringList texts)
{
    QPointer self(this);
    // Set before the first await, so a second Confirm that arrives while the handler waits is
    // dropped by confirmPinDialog.
    _dialogBusy = true;
    emit dialogChanged();
    switch (kind) {
    case PinDialog::SetPin:
        co_await onSetPin(std::move(texts));
        break;
    case PinDialog::ChangePin:
        co_await onChangePin(std::move(texts));
        break;
    case PinDialog::RemovePin:
        co_await onRemovePin(std::move(texts));
        break;
    case PinDialog::SetDuressPin:
        co_await onSetDuressPin(std::move(texts));
        break;
    case PinDialog::RemoveDuressPin:
        co_await onRemoveDuressPin(std::move(texts));
        break;
    }
    // After destruction no member may be touched, so the busy flag and the signals are skipped.
    if (!self)
        co_return;
    _dialogBusy = false;
    emit dialogChanged();
    emit dialogFinished();
}

// Example: {"12345", "12345"} fails the length check (5 is not 6); {"123456", "123457"} passes it
// but fails the match. Both leave the dialog open, because no close is requested.
std::optional<QString> PinBiometricPageState::newPinOf(
    const QStringList &texts, qsizetype first, const QString &tooShort) const
{
    const QString pin = field(texts, first);
    if (pin.size() != pinLength) {
        showWarningToast(_page, tooShort);
        return std::nullopt;
    }
    if (pin != field(texts, first + 1)) {
        showWarningToast(_page, msg().pinsDoNotMatch());
        return std::nullopt;
    }
    return pin;
}

bool PinBiometricPageState::finishDialog(bool stored, const QString &done, const QString &action)
{
    // When the screen has gone, nothing is shown, and false stops the caller's follow-up such as
    // the global event.
    if (!closeDialog())
        return false;
    // Settings are read again whatever the outcome, so hasPin shows what AuthService actually
    // holds.
    refresh();
    if (!stored) {
        showErrorToast(_page, msg().operationFailed(action));
        return false;
    }
    showSuccessToast(_page, done);
    return true;
}

QCoro::Task<> PinBiometricPageState::onSetPin(QStringList texts)
{
    const std::optional<QString> pin = newPinOf(texts, 0, msg().pinMustBe6Digits());
    if (!pin)
        co_return;
    // A duress PIN left behind (a removal that failed) must not equal the new PIN.
    if (AuthService::verifyDuressPin(*pin)) {
        showInfoToast(_page, msg().duressPinMustBeDifferent());
        co_return;
    }
    QPointer self(this);
    // authPinChanged goes out only when finishDialog returns true, that is, when the PIN was
    // stored and the screen still shows.
    const bool stored = co_await AuthService::setPin(*pin);
    if (self && finishDialog(stored, msg().pinHasBeenSet(), msg().setPin()))
        emitGlobalEvent(GlobalEventType::authPinChanged);
}

QCoro::Task<> PinBiometricPageState::onChangePin(QStringList texts)
{
    // The current PIN comes from field 0; the new PIN and its confirmation come from fields 1 and
    // 2.
    const QString current = field(texts, 0);
    const std::optional<QString> next = newPinOf(texts, 1, msg().newPinMustBe6());
    if (!next)
        co_return;
    // Told only to someone who knows the current PIN.
    if (AuthService::verifyPin(current) && AuthService::verifyDuressPin(*next)) {
        showInfoToast(_page, msg().duressPinMustBeDifferent());
        co_return;
    }
    QPointer self(this);
    // A false result is reported as a wrong current PIN; this path closes the dialog without
    // calling refresh.
    const bool changed = co_await AuthService::changePin(current, *next);
    if (!self || !closeDialog())
        co_return;
    if (changed)
        showSuccessToast(_page, msg().pinHasBeenUpdated());
    else
        showErrorToast(_page, msg().incorrectCurrentPin());
}

QCoro::Task<> PinBiometricPageState::onRemovePin(QStringList texts)
{
    // The PIN is checked before removal, so a wrong PIN keeps the dialog open with a warning.
    if (!AuthService::verifyPin(field(texts, 0))) {
        showWarningToast(_page, msg().incorrectPin());
        co_return;
    }
    QPointer self(this);
    // removePin returns no result, so the outcome is reported as stored.
    co_await AuthService::removePin();
    if (self && finishDialog(true, msg().pinHasBeenRemoved(), msg().removePin()))
        emitGlobalEvent(GlobalEventType::authPinChanged);
}

QCoro::Task<> PinBiometricPageState::onSetDuressPin(QStringList texts)
{
    const std::optional<QString> pin = newPinOf(texts, 0, msg().pinMustBe6Digits());
    if (!pin)
        co_return;
    // The reverse of onSetPin's check: the new duress PIN must not verify as the unlock PIN.
    if (AuthService::verifyPin(*pin)) {
        showInfoToast(_page, msg().duressPinMustBeDifferent());
        co_return;
    }
    QPointer self(this);
    const bool stored = co_await AuthService::setDuressPin(*pin);
    // Unlike the unlock PIN paths, no global event follows.
    if (self)
        finishDialog(stored, msg().duressPinSet(), msg().setDuressPin());
}

QCoro::Task<> PinBiometricPageState::onRemoveDuressPin(QStringList texts)
{
    // The unlock PIN confirms; the duress PIN itself does not.
    if (!AuthService::verifyPin(field(texts, 0))) {
        showInfoToast(_page, msg().incorrectPin());
        co_return;
    }
    QPointer self(this);
    // Returns no result, so finishDialog is told the removal was stored.
    co_await AuthService::removeDuressPin();
    if (self)
        finishDialog(true, msg().duressPinRemoved(), msg().removeDuressPin());
}

// --- biometrics ---

void PinBiometricPageState::setBiometric(bool on)
{
    // Starts the coroutine without awaiting it; the switch is corrected later through
    // settingsChanged.
    onBiometricChanged(on);
}

QCoro::Task<> PinBiometricPageState::onBiometricChanged(bool value)
{
    QPointer self(this);
    // Only enabling asks for a biometric check; disabling goes straight to the write.
    if (value) {
        const bool verified
            = co_await AuthService::authenticateWithBiometric(msg().verifyBiometricsToEnableThis());
        if (!self)
            co_return;
        if (!verified) {
            showInfoToast(_page, msg().biometricAuthenticationFailed());
            // The switch shows the unchanged value again.
            emit settingsChanged();
            co_return;
        }
    }
    // The same key AuthService.setBiometricEnabled writes; a refused write is reported.
    _biometricWriter.write(value, _biometricEnabled, _page);
}

// --- auto-lock ---

void PinBiometricPageState::showAutoLockSheet()
{
    emit autoLockSheetRequested();
}

void PinBiometricPageState::chooseAutoLock(int minutes)
{
    // A choice made while a write runs is dropped, so two writes never overlap.
    if (!_autoLockBusy)
        onAutoLockChosen(minutes);
}

void PinBiometricPageState::onAutoLockChosen(int minutes)
{
    // Cleared by the finished callback set in the constructor.
    _autoLockBusy = true;
    // The same key AuthService.setAutoLockDurationMinutes writes; the sheet
    // closes once the store holds the choice.
    _autoLockWriter.write(minutes, _autoLockMinutes, _page);
    // Redraws so the sheet shows autoLockBusy at once.
    emit settingsChanged();
}
