#include "shell/SplashPageState.h"

#include "common/BuildInfo.h"
#include "models/Global.h"
#include "common/Json.h"
#include "gen_l10n/L10n.h"
#include "libso/Handler.h"
#include "libso/NativeHandler.h"
#include "libso/UnixSocketListener.h"
#include "libso/api/Account.h"
#include "libso/api/System.h"
#include "calls/CallService.h"
#include "chatlist/FirstConversationLoad.h"
#include "models/User.h"
#include "shell/RavoloAppState.h"
#include "platform/DeviceInfo.h"
#include "services/AppConfigService.h"
#include "services/AuthService.h"
#include "services/NotificationService.h"
#include "ui/Navigation.h"
#include "ui/PageNames.h"
#include "ui/PageRegistry.h"
#include "media/video/VideoCompressor.h"

#include <QLoggingCategory>
#include <QQmlEngine>
#include <QQuickWindow>
#include <QTimer>

#include <qcoro/qcorotimer.h>

Q_LOGGING_CATEGORY(lcSplash, "quillmere.splash", QtWarningMsg)

namespace {

// The core's codes for local data found damaged and set aside, for a folder others can change
// or that is another user's, and for a network directory that cannot be used.
constexpr int damagedStoreCode = 507;
constexpr int unsafeFolderCode = 423;
constexpr int networkUnavailableCode = 503;

// A failure of the start-up sequence, with the text the dialog shows and what to do about it.
struct StartupError : std::runtime_error
{
    StartupError(const std::string &text, SplashPageState::Cause cause)
        : std::runtime_error(text), cause(cause)
    { }
    SplashPageState::Cause cause;
};

[[noreturn]] void fail(const QString &text, SplashPageState::Cause cause = SplashPageState::Cause::other)
{
    throw StartupError(text.toStdString(), cause);
}

} // namespace

SplashPageState::SplashPageState(QObject *parent) : QObject(parent) { }

void SplashPageState::setPage(QQuickItem *page)
{
    if (_page == page)
        return;
    _page = page;
    emit pageChanged();
    if (!_page || _scheduled)
        return;
    _scheduled = true;
    _identityAhead.emplace(AuthService::readIdentity());
    // After the first frame of the screen.
    auto start = [self = QPointer(this)] {
        if (self)
            self->initialize();
    };
    if (QQuickWindow *window = _page->window())
        connect(window, &QQuickWindow::frameSwapped, this, start, Qt::SingleShotConnection);
    else
        QTimer::singleShot(0, this, start);
}

bool SplashPageState::isShown() const
{
    return Navigation::isMounted(_page);
}

void SplashPageState::loadHomeTypesAhead()
{
    QQmlEngine *engine = _page ? qmlEngine(_page) : nullptr;
    if (!engine || !_typesAhead.empty())
        return;
    // The home screen and what its list loads by name; the same URLs as the stack's and the
    // loaders', so that those find them in the engine's cache.
    for (const char *name : {PageName::HomePage, PageName::MessageListPage,
             PageName::ConnectionStatus, PageName::TopNewsHeader})
        _typesAhead.push_back(std::make_unique<QQmlComponent>(
            engine, PageRegistry::url(QString::fromLatin1(name)), QQmlComponent::Asynchronous));
}

void SplashPageState::setStatus(Status status)
{
    if (_status == status)
        return;
    _status = status;
    emit statusChanged();
}

void SplashPageState::retry()
{
    _errorVisible = false;
    emit errorChanged();
    setStatus(Status::Retrying);
    _identityAhead.reset();
    initialize();
}

void SplashPageState::exitApp()
{
    RavoloAppState::exitApplication(0);
}

void SplashPageState::openUpdate()
{
    AppConfigService::openDownloadUrl(_upgradeUrl);
}

QString SplashPageState::errorHint() const
{
    const AppLocalizations &tr = L10n::instance().tr();
    // The network hint only for a network fault; the core's reason says the rest.
    switch (_errorCause) {
    case Cause::damagedStore:
        return tr.localDataDamaged();
    case Cause::damagedAccountStore:
        // The account's store starts again empty: what comes back, and what does not.
        return tr.localDataDamaged() + QLatin1Char('\n') + tr.localDataHistoryNotBack();
    case Cause::network:
        return tr.pleaseCheckYourNetworkConnection();
    case Cause::unsafeFolder:
    case Cause::other:
        break;
    }
    return QString();
}

void SplashPageState::showInitError(const QString &error, Cause cause)
{
    _errorText = error;
    _errorCause = cause;
    _errorVisible = true;
    emit errorChanged();
}

QCoro::Task<> SplashPageState::initialize()
{
    QPointer self(this);
    co_await QCoro::sleepFor(std::chrono::milliseconds(0));
    if (!self || !isShown())
        co_return;

    loadHomeTypesAhead();
    QString failure;
    Cause cause = Cause::other;
    Outcome outcome = Outcome::none;
    try {
        setStatus(Status::LoadingConfiguration);
        Global::appVersion = QStringLiteral(QUILLMERE_VERSION);
        Global::appSupportDir = PlatformPaths::appSupportDir();
        if (Global::appSupportDir.isEmpty())
            fail(QStringLiteral("the application-support directory cannot be found"));

        const QString language = DeviceInfo::preferredLanguageTag();
        const QString osVersion = DeviceInfo::osVersion();
        CoreApi::System::ClientMeta meta;
        meta.version = Global::appVersion;
        meta.language = language;
        meta.userAgent = DeviceInfo::userAgent(Global::appVersion, DeviceInfo::osName(),
            osVersion, DeviceInfo::modelIdentifier(), language);
        meta.gitCommit = QString::fromUtf8(QUILLMERE_GIT_COMMIT);
        meta.osVersion = osVersion;
        CoreApi::System::setClientMeta(meta);

        // Once per process; a retry keeps the first subscription.
        if (!NotificationService::isInitialized())
            NotificationService::init();

        // The core could not start: its reason, in the user's language where the core could
        // not know it.
        if (Global::socketInfo.is_object() && Global::socketInfo.contains("error")) {
            const auto said = [](const char *key) {
                const auto it = Global::socketInfo.find(key);
                return it != Global::socketInfo.end() && it->is_string()
                    ? QString::fromStdString(it->get<std::string>())
                    : QString();
            };
            const QString kind = said("error_kind");
            const QString error = said("error");
            if (kind == QLatin1String("unsafe_folder"))
                fail(L10n::instance().tr().unsafeFolder(said("path")), Cause::unsafeFolder);
            fail(error.isEmpty() ? QStringLiteral("the core did not start") : error,
                kind == QLatin1String("damaged_store") ? Cause::damagedStore : Cause::other);
        }
        co_await UnixSocketListener::start(Global::socketInfo);
        VideoCompressor::instance().setLogLevel(4);
        if (!self || !isShown())
            co_return;
        // The call service listens from here on, for the whole run (a retry keeps it).
        co_await CallService::instance()->init();
        if (!self || !isShown())
            co_return;

        setStatus(Status::CheckingUserInfo);
        QCoro::Task<SecureStorageResult> read
            = _identityAhead ? std::move(*_identityAhead) : AuthService::readIdentity();
        _identityAhead.reset();
        const SecureStorageResult stored = co_await std::move(read);
        if (!self || !isShown())
            co_return;
        if (!stored.isOk())
            fail(stored.errorText.isEmpty() ? QStringLiteral("secure storage cannot be read")
                                            : stored.errorText);

        if (stored.value.isEmpty()) {
            outcome = Outcome::registration;
        } else {
            const bool hasInit = handler().initLib(stored.value);
            const RespData<User> current = CoreApi::Account::currentUser();
            if (!current.hasData())
                fail(current.message.isEmpty() ? QStringLiteral("the core gave no current user")
                                               : current.message,
                    current.code == damagedStoreCode          ? Cause::damagedAccountStore
                        : current.code == unsafeFolderCode      ? Cause::unsafeFolder
                        : current.code == networkUnavailableCode ? Cause::network
                                                                 : Cause::other);
            Global::setCurrentUser(*current.data);
            // The list is read on a worker while the version check waits and the home
            // screen is made.
            FirstConversationLoad::begin();
            qCDebug(lcSplash) << "handler.initLib hasInit:" << hasInit;
            if (!isShown())
                co_return;

            const ForceUpgradeDecision upgrade = co_await AppConfigService::checkForceUpgrade();
            if (!self || !isShown())
                co_return;
            if (upgrade.required) {
                _upgradeVersion = upgrade.latestVersion;
                _upgradeUrl = upgrade.downloadUrl;
                _upgradeCanUpdate = upgrade.canUpdate();
                _upgradeVisible = true;
                emit upgradeChanged();
                outcome = Outcome::upgradeRequired;
            } else {
                outcome = Outcome::home;
            }
        }
    } catch (const StartupError &e) {
        failure = QString::fromUtf8(e.what());
        cause = e.cause;
    } catch (const std::exception &e) {
        failure = QString::fromUtf8(e.what());
        if (failure.isEmpty())
            failure = QStringLiteral("unknown error");
    }
    if (!self)
        co_return;
    if (outcome != Outcome::home)
        FirstConversationLoad::drop();
    if (!failure.isEmpty()) {
        qCDebug(lcSplash).noquote() << "❌ [SplashPage] Initialization error:" << failure;
        if (isShown()) {
            showInitError(failure, cause);
            emit sequenceFinished(Outcome::failed);
        }
        co_return;
    }
    emit sequenceFinished(outcome);
    if (!self || !isShown())
        co_return;
    // The splash screen goes with its state: nothing here after the replacement.
    if (outcome == Outcome::registration)
        Navigation::replacePage(_page, PageSpec {QString::fromLatin1(registerPage), {}});
    else if (outcome == Outcome::home)
        Navigation::replacePage(_page, PageSpec {QString::fromLatin1(homePage), {}});
}
