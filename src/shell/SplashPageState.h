#pragma once

#include <QObject>
#include <QPointer>
#include <QQmlComponent>
#include <QQuickItem>
#include <QtQml/qqmlregistration.h>

#include <memory>
#include <optional>
#include <vector>

#include <qcoro/qcorotask.h>

#include "platform/SecureStorage.h"
#include "ui/PageNames.h"

// State of the splash screen: runs the start-up sequence after the first frame
// and offers a retry when it fails. It ends by replacing the splash screen with
// the registration screen (no stored identity) or the home screen, unless a
// forced upgrade keeps it under the upgrade dialog.
class SplashPageState : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QQuickItem *page READ page WRITE setPage NOTIFY pageChanged)
    Q_PROPERTY(Status status READ status NOTIFY statusChanged)
    Q_PROPERTY(QString errorText READ errorText NOTIFY errorChanged)
    Q_PROPERTY(bool errorVisible READ errorVisible NOTIFY errorChanged)
    // What the error dialog tells the user to do, by what went wrong.
    Q_PROPERTY(QString errorHint READ errorHint NOTIFY errorChanged)
    Q_PROPERTY(bool upgradeVisible READ upgradeVisible NOTIFY upgradeChanged)
    Q_PROPERTY(QString upgradeVersion READ upgradeVersion NOTIFY upgradeChanged)
    Q_PROPERTY(bool upgradeCanUpdate READ upgradeCanUpdate NOTIFY upgradeChanged)
public:
    enum class Status { Initializing, LoadingConfiguration, CheckingUserInfo, Retrying };
    Q_ENUM(Status)

    // What made the sequence fail, for the dialog's advice: the application's settings
    // (damagedStore) or the account's own store (damagedAccountStore) found damaged, ...
    enum class Cause { other, damagedStore, damagedAccountStore, network, unsafeFolder };
    Q_ENUM(Cause)

    // Where the sequence went.
    enum class Outcome { none, registration, home, upgradeRequired, failed };
    Q_ENUM(Outcome)

    static constexpr const char *registerPage = PageName::RegisterPage;
    static constexpr const char *homePage = PageName::HomePage;

    explicit SplashPageState(QObject *parent = nullptr);

    QQuickItem *page() const { return _page; }
    void setPage(QQuickItem *page);
    Status status() const { return _status; }
    QString errorText() const { return _errorText; }
    bool errorVisible() const { return _errorVisible; }
    QString errorHint() const;
    Cause errorCause() const { return _errorCause; }
    bool upgradeVisible() const { return _upgradeVisible; }
    QString upgradeVersion() const { return _upgradeVersion; }
    bool upgradeCanUpdate() const { return _upgradeCanUpdate; }

    // The retry button of the error dialog.
    Q_INVOKABLE void retry();
    // The upgrade dialog's buttons: "Exit" ends the process with code 0;
    // "Update Now" opens the download address and leaves the dialog open.
    Q_INVOKABLE void exitApp();
    Q_INVOKABLE void openUpdate();

signals:
    void pageChanged();
    void statusChanged();
    void errorChanged();
    void upgradeChanged();
    // The start-up sequence reached its end (tests and diagnostics).
    void sequenceFinished(SplashPageState::Outcome outcome);

private:
    QCoro::Task<> initialize();
    bool isShown() const;
    void setStatus(Status status);
    void showInitError(const QString &error, Cause cause);
    // Starts loading the home screen's QML types on the engine's loader thread, so that they
    // are ready when the sequence ends.
    void loadHomeTypesAhead();

    QPointer<QQuickItem> _page;
    Status _status = Status::Initializing;
    QString _errorText;
    bool _errorVisible = false;
    Cause _errorCause = Cause::other;
    bool _upgradeVisible = false;
    QString _upgradeVersion;
    QString _upgradeUrl;
    bool _upgradeCanUpdate = false;
    bool _scheduled = false;
    // The identity's read from secure storage, started with the screen so that its answer
    // comes while the first frame is drawn; the sequence's first run awaits it, a retry
    // reads again.
    std::optional<QCoro::Task<SecureStorageResult>> _identityAhead;
    std::vector<std::unique_ptr<QQmlComponent>> _typesAhead;
};
