#pragma once

#include "settings/SettingWriter.h"
#include <QObject>
#include <QPointer>
#include <QQuickItem>
#include <QStringList>
#include <QVariantList>
#include <QtQml/qqmlregistration.h>

#include <qcoro/qcorotask.h>

#include <optional>

// State of the app lock settings: the PIN, the duress PIN, biometric unlock
// and the auto-lock duration, all written through AuthService. The screen
// draws a copy of the settings that refresh() reads again.
//
// The duress PIN and the unlock PIN never match, whichever is set last: the
// lock screen tries the duress PIN first, so a match would turn every unlock
// into a wipe.
class PinBiometricPageState : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QQuickItem *page READ page WRITE setPage NOTIFY pageChanged)
    // The settings have been read at least once.
    Q_PROPERTY(bool loaded READ loaded NOTIFY settingsChanged)
    Q_PROPERTY(bool hasPin READ hasPin NOTIFY settingsChanged)
    Q_PROPERTY(bool hasDuressPin READ hasDuressPin NOTIFY settingsChanged)
    Q_PROPERTY(bool biometricAvailable READ biometricAvailable NOTIFY settingsChanged)
    Q_PROPERTY(bool biometricEnabled READ biometricEnabled NOTIFY settingsChanged)
    Q_PROPERTY(int autoLockMinutes READ autoLockMinutes NOTIFY settingsChanged)
    Q_PROPERTY(QString autoLockText READ autoLockText NOTIFY settingsChanged)
    // The line under the auto-lock card.
    Q_PROPERTY(QString autoLockNote READ autoLockNote NOTIFY settingsChanged)
    // {minutes, label, subtitle} per choice, in the order offered.
    Q_PROPERTY(QVariantList autoLockChoices READ autoLockChoices NOTIFY settingsChanged)
    // The open PIN dialog.
    Q_PROPERTY(int dialogKind READ dialogKind NOTIFY dialogChanged)
    Q_PROPERTY(QString dialogTitle READ dialogTitle NOTIFY dialogChanged)
    Q_PROPERTY(QStringList dialogLabels READ dialogLabels NOTIFY dialogChanged)
    Q_PROPERTY(bool dialogBusy READ dialogBusy NOTIFY dialogChanged)
    Q_PROPERTY(bool autoLockBusy READ autoLockBusy NOTIFY settingsChanged)
public:
    enum class PinDialog { SetPin, ChangePin, RemovePin, SetDuressPin, RemoveDuressPin };
    Q_ENUM(PinDialog)

    static constexpr int pinLength = 6;
    static const QList<int> autoLockOptions;

    explicit PinBiometricPageState(QObject *parent = nullptr);

    // "Immediately", "5 minutes", ..., "Never"; "7 min" for a value not offered.
    static QString autoLockLabel(qint64 minutes);

    QQuickItem *page() const { return _page; }
    void setPage(QQuickItem *page);
    bool loaded() const { return _loaded; }
    bool hasPin() const { return _hasPin; }
    bool hasDuressPin() const { return _hasDuressPin; }
    bool biometricAvailable() const { return _biometricAvailable; }
    bool biometricEnabled() const { return _biometricEnabled; }
    int autoLockMinutes() const { return int(_autoLockMinutes); }
    QString autoLockText() const { return autoLockLabel(_autoLockMinutes); }
    QString autoLockNote() const;
    QVariantList autoLockChoices() const;
    int dialogKind() const { return int(_dialogKind); }
    QString dialogTitle() const;
    QStringList dialogLabels() const;
    bool dialogBusy() const { return _dialogBusy; }
    bool autoLockBusy() const { return _autoLockBusy; }

    // Re-reads the settings; the view calls it when it opens.
    Q_INVOKABLE void refresh();
    QCoro::Task<> refreshSettings();
    // Asks the view to open the PIN dialog of that kind (a PinDialog value).
    Q_INVOKABLE void showPinDialog(int kind);
    // The dialog's Confirm with its fields' texts in field order. Ignored
    // while the previous confirmation runs.
    Q_INVOKABLE void confirmPinDialog(const QStringList &texts);
    Q_INVOKABLE void showAutoLockSheet();
    Q_INVOKABLE void chooseAutoLock(int minutes);
    Q_INVOKABLE void setBiometric(bool on);

    // The dialogs' callbacks, with the trimmed field texts.
    QCoro::Task<> onSetPin(QStringList texts);
    QCoro::Task<> onChangePin(QStringList texts);
    QCoro::Task<> onRemovePin(QStringList texts);
    QCoro::Task<> onSetDuressPin(QStringList texts);
    QCoro::Task<> onRemoveDuressPin(QStringList texts);
    QCoro::Task<> onBiometricChanged(bool value);
    void onAutoLockChosen(int minutes);

signals:
    void pageChanged();
    void settingsChanged();
    void dialogChanged();
    // The view opens the PIN dialog described by the dialog properties, empty.
    void pinDialogRequested();
    // The view closes the PIN dialog (only the dialog).
    void pinDialogCloseRequested();
    void autoLockSheetRequested();
    void autoLockSheetCloseRequested();
    // A refresh has been applied (tests).
    void refreshed();
    // A dialog's confirmation has finished, whatever its outcome (tests).
    void dialogFinished();

private:
    QCoro::Task<> runDialog(PinDialog kind, QStringList texts);
    bool isShown() const;
    // Closes the dialog when the screen is still shown; false when it is not.
    bool closeDialog();
    // The new PIN of fields first and first + 1 (the confirmation), or nullopt
    // after telling the user why not.
    std::optional<QString> newPinOf(
        const QStringList &texts, qsizetype first, const QString &tooShort) const;
    // Closes the dialog, reads the settings again and tells the outcome; true
    // when the write succeeded and the screen is still shown.
    bool finishDialog(bool stored, const QString &done, const QString &action);

    QPointer<QQuickItem> _page;
    bool _loaded = false;
    bool _hasPin = false;
    bool _hasDuressPin = false;
    bool _biometricAvailable = false;
    bool _biometricEnabled = false;
    qint64 _autoLockMinutes = 5;
    PinDialog _dialogKind = PinDialog::SetPin;
    bool _dialogBusy = false;
    bool _autoLockBusy = false;
    SettingWriter<bool> _biometricWriter;
    SettingWriter<qint64> _autoLockWriter;
};
