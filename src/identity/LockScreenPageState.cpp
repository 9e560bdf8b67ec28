#include "identity/LockScreenPageState.h"

#include "models/Global.h"
#include "gen_l10n/L10n.h"
#include "libso/HandlerAsync.h"
#include "services/AuthService.h"
#include "ui/AppLock.h"
#include "ui/Navigation.h"

#include <QLoggingCategory>

#include <qcoro/qcorotimer.h>

#include <cmath>

Q_LOGGING_CATEGORY(lcLock, "quillmere.lock", QtWarningMsg)

LockScreenPageState::LockScreenPageState(QObject *parent) : QObject(parent)
{
    _clearTimer.setSingleShot(true);
    _clearTimer.setInterval(400);
    connect(&_clearTimer, &QTimer::timeout, this, [this] {
        if (_phase != Phase::rejected || !isShown())
            return;
        setDigits({});
        setPhase(Phase::entering);
    });
    _biometricTimer.setSingleShot(true);
    _biometricTimer.setInterval(200);
    connect(&_biometricTimer, &QTimer::timeout, this, [this] { tryBiometric(); });
}

void LockScreenPageState::setPage(QQuickItem *page)
{
    if (_page == page)
        return;
    _page = page;
    emit pageChanged();
    if (_page && !_started) {
        _started = true;
        refresh();
    }
}

void LockScreenPageState::componentComplete()
{
    if (_allowCancel || !_page)
        return;
    // Once it is in a window: a page made out of sight locks nothing.
    if (_page->window()) {
        AppLock::engage(_page);
        return;
    }
    connect(_page, &QQuickItem::windowChanged, this, [this](QQuickWindow *window) {
        if (window && _page && !_allowCancel)
            AppLock::engage(_page);
    });
}

void LockScreenPageState::setAllowCancel(bool allow)
{
    if (_allowCancel == allow)
        return;
    _allowCancel = allow;
    emit allowCancelChanged();
}

void LockScreenPageState::setWrongPinDelay(int ms)
{
    if (ms == _clearTimer.interval())
        return;
    _clearTimer.setInterval(qMax(0, ms));
    emit delaysChanged();
}

void LockScreenPageState::setBiometricPromptDelay(int ms)
{
    if (ms == _biometricTimer.interval())
        return;
    _biometricTimer.setInterval(qMax(0, ms));
    emit delaysChanged();
}

bool LockScreenPageState::isShown() const
{
    return Navigation::isMounted(_page);
}

void LockScreenPageState::setPhase(Phase phase)
{
    if (_phase == phase)
        return;
    _phase = phase;
    emit phaseChanged();
}

void LockScreenPageState::setDigits(QList<int> digits)
{
    if (_digits == digits)
        return;
    _digits = std::move(digits);
    emit digitsChanged();
}

// --- opening ---

QCoro::Task<> LockScreenPageState::refresh()
{
    QPointer self(this);
    // The page is put on its stack right after it has been created.
    co_await QCoro::sleepFor(std::chrono::milliseconds(0));
    if (!self)
        co_return;
    const bool available = co_await AuthService::isBiometricAvailable();
    if (!self || !isShown())
        co_return;
    _hasPin = AuthService::hasPin();
    _biometricEnabled = AuthService::isBiometricEnabled();
    _biometricAvailable = available;
    emit flagsChanged();
    emit refreshed();
    if (biometricOffered())
        _biometricTimer.start();
}

// --- entry ---

void LockScreenPageState::appendDigit(int digit)
{
    if (digit < 0 || digit > 9 || _digits.size() >= pinLength || _phase == Phase::wiping)
        return;
    // No haptics on the desktop.
    QList<int> next = _digits;
    next.append(digit);
    setDigits(std::move(next));
    if (_digits.size() == pinLength)
        submitPin();
}

void LockScreenPageState::deleteDigit()
{
    // While the wipe runs the dots stay as they are.
    if (_digits.isEmpty() || _phase == Phase::wiping)
        return;
    QList<int> next = _digits;
    next.removeLast();
    setDigits(std::move(next));
    startOver();
}

void LockScreenPageState::clearDigits()
{
    if (_phase == Phase::wiping)
        return;
    setDigits({});
    startOver();
}

void LockScreenPageState::startOver()
{
    // A correction during the hold of a wrong PIN starts a new entry, which
    // the pending clear must not wipe.
    if (_phase != Phase::rejected)
        return;
    _clearTimer.stop();
    setPhase(Phase::entering);
}

bool LockScreenPageState::handleKey(int key, bool autoRepeat)
{
    const bool digit = key >= Qt::Key_0 && key <= Qt::Key_9;
    const bool removal = key == Qt::Key_Backspace || key == Qt::Key_Delete;
    if (!digit && !removal)
        return false;
    if (autoRepeat)
        return true; // ours, but a held key enters one digit only
    if (digit)
        appendDigit(key - Qt::Key_0);
    else
        deleteDigit();
    return true;
}

qreal LockScreenPageState::shakeOffset(qreal t)
{
    if (t == 0)
        return 0;
    const int step = int(std::floor(10 * t));
    const qreal side = (step % 2 != 0) ? -1 : 1;
    return (1 - t) * 8 * side;
}

// --- checking ---

QCoro::Task<> LockScreenPageState::submitPin()
{
    QPointer self(this);
    _clearTimer.stop();
    setPhase(Phase::checking);
    QString pin;
    for (int d : std::as_const(_digits))
        pin += QChar(u'0' + d);

    // The duress PIN first: it wins even where it matches the unlock PIN too.
    if (AuthService::verifyDuressPin(pin)) {
        setPhase(Phase::wiping);
        // Taken now: the splash screen must come even if this page has gone
        // in the meantime, or the application would run on a wiped account.
        QPointer<QQuickItem> rootStack = Navigation::rootStackOf(_page);
        // The screen stays silent whatever the wipe answers.
        co_await AuthService::wipeAccount();
        if (!rootStack || !Navigation::isMounted(rootStack))
            co_return;
        // Removes this page too: nothing may touch the state after this.
        Navigation::replaceAll(rootStack, PageSpec {QString::fromLatin1(splashPage), {}});
        co_return;
    }

    if (AuthService::verifyPin(pin)) {
        setPhase(Phase::unlocking);
        co_await AuthService::markUnlocked();
        if (!self || !isShown())
            co_return;
        Navigation::popPage(_page, true);
        co_return;
    }

    // Wrong: the dots shake, stay filled for the delay, then clear.
    setPhase(Phase::rejected);
    emit rejected();
    _clearTimer.start();
}

// --- biometrics ---

void LockScreenPageState::tryBiometric()
{
    runBiometric();
}

QCoro::Task<> LockScreenPageState::runBiometric()
{
    QPointer self(this);
    const bool ok = co_await AuthService::authenticateWithBiometric(
        L10n::instance().tr().pleaseVerifyToUnlockQuillmere());
    if (!ok || !self || !isShown())
        co_return;
    if (_phase == Phase::wiping || _phase == Phase::unlocking)
        co_return;
    setPhase(Phase::unlocking);
    co_await AuthService::markUnlocked();
    if (!self || !isShown())
        co_return;
    Navigation::popPage(_page, true);
}

// --- leaving ---

bool LockScreenPageState::cancel()
{
    if (!_allowCancel || _phase == Phase::wiping || !isShown())
        return false;
    return Navigation::popPage(_page, false);
}

bool LockScreenPageState::back()
{
    if (!_allowCancel || _phase == Phase::wiping || !isShown())
        return false;
    return Navigation::popPage(_page, QVariant());
}
