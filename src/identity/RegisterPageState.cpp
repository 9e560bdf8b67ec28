/*
 * Registers a new account from the nickname typed on the first-run screen. submit or a direct call
 * starts handleRegister, which checks the trimmed name, runs the core's registration on a worker
 * thread through registerOnWorker, saves the returned identity with AuthService, then reads the
 * current user from the core and replaces the page with the home screen. The loading flag blocks a
 * second registration while one runs. _nicknameRejected records that the error shown is about the
 * name, so that typing a valid name can clear it.
 */
#include "identity/RegisterPageState.h"
#include "common/FixedTexts.h"

#include "models/Global.h"
#include "gen_l10n/L10n.h"
#include "libso/Handler.h"
#include "libso/NativeHandler.h"
#include "libso/api/Account.h"
#include "models/User.h"
#include "services/AuthService.h"
#include "ui/Navigation.h"
#include "ui/PageNames.h"
#include "ui/Toast.h"

#include <QLoggingCategory>
#include <QFutureWatcher>
#include <QtConcurrent/QtConcurrentRun>

#include <qcoro/qcorosignal.h>

#include <map>
#include <memory>

// Messages below warning level are dropped unless logging rules enable them, so the qCDebug at the
// end of handleRegister prints nothing by default.
Q_LOGGING_CATEGORY(lcRegister, "quillmere.register", QtWarningMsg)

namespace {

// Carries internal failures to the single catch in handleRegister, which logs the text and shows
// the user a localized sentence instead.
struct RegistrationError : std::runtime_error
{
    using std::runtime_error::runtime_error;
};

// Runs the core's registration on a worker thread and waits for its answer, which always
// arrives through the event loop. A future's watcher, not the thread's finished signal: it
// also reports a worker that ended before the wait began, which the signal would leave
// waiting for ever.
QCoro::Task<RespData<QString>> registerOnWorker(std::map<QString, QString> request)
{
    // Holds either the core's answer or the text of an exception caught on the worker, so the
    // failure crosses back to the awaiting coroutine as data and is rethrown there as a
    // RegistrationError.
    struct Outcome
    {
        RespData<QString> answer;
        QString error;
    };
    // The handler is looked up on the calling thread, and only its pointer and a copy of the
    // request are captured by the worker lambda.
    Handler *core = &handler();
    // The watcher lives in the coroutine frame, which stays alive until finished resumes it.
    QFutureWatcher<Outcome> watcher;
    watcher.setFuture(QtConcurrent::run([core, request] {
        Outcome outcome;
        try {
            outcome.answer = core->registerAndInit(request);
        } catch (const std::exception &e) {
            outcome.error = QString::fromUtf8(e.what());
        } catch (...) {
            outcome.error = QStringLiteral("unknown error");
        }
        return outcome;
    }));
    co_await qCoro(&watcher, &QFutureWatcher<Outcome>::finished);
    const Outcome outcome = watcher.result();
    // An empty error text means the worker returned normally, even if the answer itself reports a
    // failure.
    if (!outcome.error.isEmpty())
        throw RegistrationError(outcome.error.toStdString());
    co_return outcome.answer;
}

} // namespace

RegisterPageState::RegisterPageState(QObject *parent) : QObject(parent) { }

void RegisterPageState::setPage(QQuickItem *page)
{
    if (_page == page)
        return;
    _page = page;
    emit pageChanged();
}

void RegisterPageState::setNickname(const QString &nickname)
{
    if (_nickname == nickname)
        return;
    _nickname = nickname;
    emit nicknameChanged();
    // A complaint about the name goes once the name is a valid one.
    if (_nicknameRejected && nicknameProblem(nickname).isEmpty()) {
        _nicknameRejected = false;
        setErrorText(QString());
    }
}

// Length is counted on the trimmed text in UTF-16 units: " a " trims to "a", size 1, below 2, so
// it gets the 2-to-20 message; 21 units also fail.
QString RegisterPageState::nicknameProblem(const QString &nickname)
{
    const AppLocalizations &tr = L10n::instance().tr();
    const QString trimmed = nickname.trimmed();
    if (trimmed.isEmpty())
        return tr.enterNickname();
    if (trimmed.size() < minNicknameLength || trimmed.size() > maxNicknameLength)
        return tr.nicknameMustBe2To20Chars();
    return {};
}

void RegisterPageState::setLoading(bool loading)
{
    if (_loading == loading)
        return;
    _loading = loading;
    emit loadingChanged();
}

void RegisterPageState::setErrorText(const QString &text)
{
    if (_errorText == text)
        return;
    _errorText = text;
    emit errorTextChanged();
}

void RegisterPageState::submit()
{
    // The registration task is started and not awaited; handleRegister repeats the loading check
    // because it can also be called directly.
    if (!_loading)
        handleRegister();
}

void RegisterPageState::openAccountRecovery()
{
    Navigation::pushPage(_page, PageSpec {QString::fromLatin1(recoveryPage), {}});
}

QCoro::Task<> RegisterPageState::handleRegister()
{
    if (_loading)
        co_return;
    const AppLocalizations &tr = L10n::instance().tr();
    const QString nickname = _nickname.trimmed();
    if (const QString problem = nicknameProblem(nickname); !problem.isEmpty()) {
        _nicknameRejected = true;
        setErrorText(problem);
        emit finished(false);
        co_return;
    }
    _nicknameRejected = false;
    setLoading(true);
    setErrorText(QString());

    // The try block touches no member after its await, so self is checked once after it, before
    // any member or signal is used.
    QPointer self(this);
    QString error;
    bool success = false;
    try {
        const QString supportDir = PlatformPaths::appSupportDir();
        const QString cacheDir = PlatformPaths::appCacheDir();
        // Empty directories end in the generic localized failure through the catch below.
        if (supportDir.isEmpty() || cacheDir.isEmpty())
            throw RegistrationError("the application directories cannot be found");
        std::map<QString, QString> request;
        request[QStringLiteral("nickname")] = nickname;
        request[QStringLiteral("appSupportDir")] = supportDir;
        request[QStringLiteral("appCacheDir")] = cacheDir;
        request[QStringLiteral("customServerURL")] = QString();
        const RespData<QString> answer = co_await registerOnWorker(std::move(request));
        // A failure answer shows the core's text, falling back to the localized "registration
        // failed" when the answer has none.
        if (!answer.isSuccess()) {
            // The core's own words, as they stand; the bridge's are for the log.
            error = answer.userText(tr.registrationFailed(tr.pleaseTryAgainLater()));
        } else {
            if (!answer.hasData() || answer.data->isEmpty())
                throw RegistrationError("the core gave no identity");
            // The identity is stored before the core is asked for the current user, so a stored
            // identity exists even if that last step fails.
            const SecureStorageResult saved = co_await AuthService::saveIdentity(*answer.data);
            if (!saved.isOk())
                throw RegistrationError(saved.errorText.isEmpty()
                        ? std::string("secure storage cannot be written")
                        : saved.errorText.toStdString());
            // Three outcomes: a user means success; a success answer with no user is an internal
            // error; a failure answer shows the core's text.
            const RespData<User> current = CoreApi::Account::currentUser();
            if (current.hasData()) {
                Global::setCurrentUser(*current.data);
                success = true;
            } else if (current.isSuccess()) {
                throw RegistrationError("the core gave no current user");
            } else {
                // The translator is fetched again after the awaits so the text follows the
                // language in effect at that moment.
                const AppLocalizations &now = L10n::instance().tr();
                error = current.userText(now.registrationFailed(now.pleaseTryAgainLater()));
            }
        }
    } catch (const std::exception &e) {
        // Our own texts are for the log; the user reads a sentence in their language.
        qCWarning(lcRegister).noquote() << "registration failed:" << e.what();
        const AppLocalizations &now = L10n::instance().tr();
        error = now.registrationFailed(now.pleaseTryAgainLater());
    }
    if (!self)
        co_return;
    if (success) {
        if (!Navigation::isMounted(_page))
            co_return;
        // A fixed greeting: "registration succeeded, welcome, <nickname>".
        showSuccessToast(_page, FixedTexts::registrationWelcome(nickname));
        // finished is emitted before replacePage, since replacing the page may destroy this
        // object; the second self check covers that.
        emit finished(true);
        Navigation::replacePage(_page, PageSpec {QString::fromLatin1(PageName::HomePage), {}});
        if (!self)
            co_return;
    } else {
        qCDebug(lcRegister).noquote() << "registration failed:" << error;
        setErrorText(error);
        emit finished(false);
    }
    // loading is reset only while the page is still mounted.
    if (Navigation::isMounted(_page))
        setLoading(false);
}
