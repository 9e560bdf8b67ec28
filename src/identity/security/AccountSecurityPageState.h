#pragma once

#include <QObject>
#include <QPointer>
#include <QQuickItem>
#include <QtQml/qqmlregistration.h>

#include <qcoro/qcorotask.h>

#include "ui/PageNames.h"

// State of the account security menu and of the deletion of the account from
// this device: the typed confirmation word, the unlock PIN when one is set,
// then the core's wipe and the removal of the identity entry, each awaited.
// Only when both have succeeded does the application start over at the splash
// screen (which then shows registration); a failure is reported and the
// account stays as it is.
class AccountSecurityPageState : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QQuickItem *page READ page WRITE setPage NOTIFY pageChanged)
    // The blocking overlay is shown.
    Q_PROPERTY(bool wiping READ wiping NOTIFY wipingChanged)
    // Time the core is given to wipe before the deletion counts as failed (s).
    Q_PROPERTY(int wipeTimeoutSeconds READ wipeTimeoutSeconds WRITE setWipeTimeoutSeconds
            NOTIFY wipeTimeoutSecondsChanged)
public:
    // The screens the menu opens, in the order shown.
    enum class Entry { PinBiometric, BlockedUsers, Backup, RecoveryPhrase };
    Q_ENUM(Entry)
    static QString screenOf(Entry entry);

    static constexpr const char *confirmationWord = "ZERO";
    static constexpr const char *lockScreenPage = PageName::LockScreenPage;
    static constexpr const char *splashPage = PageName::SplashPage;

    explicit AccountSecurityPageState(QObject *parent = nullptr);

    QQuickItem *page() const { return _page; }
    void setPage(QQuickItem *page);
    bool wiping() const { return _wiping; }
    int wipeTimeoutSeconds() const { return _wipeTimeoutSeconds; }
    void setWipeTimeoutSeconds(int seconds);

    // Whether the typed text, trimmed, is the confirmation word exactly.
    Q_INVOKABLE static bool isConfirmation(const QString &typed);

    Q_INVOKABLE void open(int entry);
    // The delete tile: asks the view for the confirmation dialog.
    Q_INVOKABLE void showDeleteAccountDialog();
    // RESET NOW with the dialog's text: starts the deletion when it is the word.
    Q_INVOKABLE void confirmDeletion(const QString &typed);

    QCoro::Task<> deleteAccount();
    // The wipe itself, after every confirmation; true when the account is gone.
    QCoro::Task<bool> wipeAccount();

signals:
    void pageChanged();
    void wipingChanged();
    void wipeTimeoutSecondsChanged();
    void deleteDialogRequested();
    // The deletion flow has ended, whatever its outcome (tests).
    void deletionFinished(bool deleted);

private:
    void setWiping(bool on);

    QPointer<QQuickItem> _page;
    bool _wiping = false;
    bool _running = false;
    int _wipeTimeoutSeconds = 120;
};
