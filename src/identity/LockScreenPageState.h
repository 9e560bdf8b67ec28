#pragma once

#include <QList>
#include <QObject>
#include <QPointer>
#include <QQuickItem>
#include <QTimer>
#include <QQmlParserStatus>
#include <QtQml/qqmlregistration.h>

#include <qcoro/qcorotask.h>

#include "ui/PageNames.h"

// State of the lock screen: the entered PIN digits, the check of a complete
// PIN against the duress PIN and the unlock PIN, biometric unlock where the
// platform offers it, and leaving the screen. A correct PIN closes the page
// with true; the duress PIN wipes the local account and replaces the whole
// root stack with the splash screen; a wrong PIN shakes the dots and clears
// them after wrongPinDelay milliseconds.
class LockScreenPageState : public QObject, public QQmlParserStatus
{
    Q_OBJECT
    Q_INTERFACES(QQmlParserStatus)
    QML_ELEMENT
    Q_PROPERTY(QQuickItem *page READ page WRITE setPage NOTIFY pageChanged)
    Q_PROPERTY(bool allowCancel READ allowCancel WRITE setAllowCancel NOTIFY allowCancelChanged)
    // Number of digits of a PIN (the dots).
    Q_PROPERTY(int pinLength READ pinDigitCount CONSTANT)
    Q_PROPERTY(int enteredCount READ enteredCount NOTIFY digitsChanged)
    Q_PROPERTY(bool hasPin READ hasPin NOTIFY flagsChanged)
    Q_PROPERTY(bool biometricEnabled READ biometricEnabled NOTIFY flagsChanged)
    Q_PROPERTY(bool biometricAvailable READ biometricAvailable NOTIFY flagsChanged)
    // Both of the above: the biometric button is shown.
    Q_PROPERTY(bool biometricOffered READ biometricOffered NOTIFY flagsChanged)
    Q_PROPERTY(Phase phase READ phase NOTIFY phaseChanged)
    // Time the dots of a wrong PIN stay before they clear (400 ms).
    Q_PROPERTY(int wrongPinDelay READ wrongPinDelay WRITE setWrongPinDelay NOTIFY delaysChanged)
    // Wait before the one automatic biometric prompt (200 ms).
    Q_PROPERTY(int biometricPromptDelay READ biometricPromptDelay WRITE setBiometricPromptDelay
            NOTIFY delaysChanged)
public:
    static constexpr int pinLength = 6;
    static constexpr const char *splashPage = PageName::SplashPage;

    enum class Phase {
        entering, // 0 to 5 digits
        checking, // six digits are being checked
        rejected, // a wrong PIN: the dots stay until the delay has passed
        unlocking, // the unlock is being recorded; the page closes next
        wiping, // the duress PIN: the wipe runs; the splash screen comes next
    };
    Q_ENUM(Phase)

    explicit LockScreenPageState(QObject *parent = nullptr);

    QQuickItem *page() const { return _page; }
    void setPage(QQuickItem *page);
    bool allowCancel() const { return _allowCancel; }
    void setAllowCancel(bool allow);
    int pinDigitCount() const { return pinLength; }
    int enteredCount() const { return int(_digits.size()); }
    QList<int> digits() const { return _digits; }
    bool hasPin() const { return _hasPin; }
    bool biometricEnabled() const { return _biometricEnabled; }
    bool biometricAvailable() const { return _biometricAvailable; }
    bool biometricOffered() const { return _biometricEnabled && _biometricAvailable; }
    Phase phase() const { return _phase; }
    int wrongPinDelay() const { return _clearTimer.interval(); }
    void setWrongPinDelay(int ms);
    // Whether wrong digits wait to be cleared when wrongPinDelay has passed (tests).
    bool clearPending() const { return _clearTimer.isActive(); }
    int biometricPromptDelay() const { return _biometricTimer.interval(); }
    void setBiometricPromptDelay(int ms);

    // A digit key (0 to 9). Ignored once six digits are entered; the sixth
    // submits by itself.
    Q_INVOKABLE void appendDigit(int digit);
    // The delete key: removes the last digit.
    Q_INVOKABLE void deleteDigit();
    // A long press on the delete key: removes every digit.
    Q_INVOKABLE void clearDigits();
    // A key-down event of the keyboard; true when it was consumed. Digits of
    // the main row and of the numeric keypad enter a digit, Backspace and
    // Delete remove one; auto-repeated presses are ignored.
    Q_INVOKABLE bool handleKey(int key, bool autoRepeat);
    // The biometric button.
    Q_INVOKABLE void tryBiometric();
    // The close button: closes with false. Refused (false) unless allowCancel.
    Q_INVOKABLE bool cancel();
    // The back action: closes without a value. Refused (false) unless allowCancel.
    Q_INVOKABLE bool back();

    // Sideways offset of the dots for a value t of the shake animation.
    Q_INVOKABLE static qreal shakeOffset(qreal t);

    QCoro::Task<> refresh();
    QCoro::Task<> submitPin();

    void classBegin() override { }
    // The app's lock (allowCancel false) holds the window from the moment its page is made.
    void componentComplete() override;

signals:
    void pageChanged();
    void allowCancelChanged();
    void digitsChanged();
    void flagsChanged();
    void phaseChanged();
    void delaysChanged();
    // A wrong PIN: the view shakes the dots.
    void rejected();
    // The refresh of the three flags has arrived (tests and diagnostics).
    void refreshed();

private:
    QCoro::Task<> runBiometric();
    bool isShown() const;
    void setPhase(Phase phase);
    void setDigits(QList<int> digits);
    void startOver();

    QPointer<QQuickItem> _page;
    bool _allowCancel = false;
    QList<int> _digits;
    bool _hasPin = false;
    bool _biometricEnabled = false;
    bool _biometricAvailable = false;
    Phase _phase = Phase::entering;
    bool _started = false;
    QTimer _clearTimer;
    QTimer _biometricTimer;
};
