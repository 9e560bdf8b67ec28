/*
 * Backs the profile screen. It reads the current user's fields from Global and re-emits
 * userChanged and pinChanged when global events arrive. It opens the settings screens and the QR
 * screen, copies the user id, and locks the app by pushing a lock screen that cannot be cancelled
 * onto the root stack while HomeGate records that the lock is shown. The first page it receives
 * starts one fetch of the app config, whose latest version is compared with Global::appVersion.
 * Each coroutine checks after every await, through a QPointer and isShown, that the state and its
 * page still exist.
 */
#include "identity/ProfilePageState.h"

#include "models/Global.h"
#include "gen_l10n/L10n.h"
#include "services/AuthService.h"
#include "models/QrPayload.h"
#include "services/AppConfigService.h"
#include "shell/HomeRouter.h"
#include "ui/Navigation.h"
#include "ui/PageNames.h"
#include "ui/Toast.h"
#include "widgets/GeneralAvatarState.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QMetaEnum>

namespace {


// A missing or non-numeric part counts as 0, so "1.2" equals "1.2.0" and "3-beta" reads as 0.
int versionPart(const QStringList &parts, int i)
{
    if (i >= parts.size())
        return 0;
    bool ok = false;
    const int value = parts.at(i).toInt(&ok, 10);
    return ok ? value : 0;
}

PageSpec lockSpec()
{
    PageSpec spec;
    spec.component = QString::fromLatin1(ProfilePageState::lockScreenPage);
    // allowCancel false makes the lock screen refuse cancel and back, so it closes only by
    // unlocking.
    spec.properties.insert(QStringLiteral("allowCancel"), false);
    return spec;
}

} // namespace

ProfilePageState::ProfilePageState(QObject *parent) : QObject(parent)
{
    // The update tile's subtitle is made here, in the language of the moment.
    connect(&L10n::instance(), &L10n::languageChanged, this, &ProfilePageState::availableVersionChanged);
    using enum GlobalEventType;
    _events = listenGlobalEvents(this,
        {
            onGlobalEvent<uiProfileUpdate, userInfoUpdated, userReloadUserInfo>(
                [this] { emit userChanged(); }),
            onGlobalEvent<authPinChanged>([this] { emit pinChanged(); }),
        });
}

// Each Entry has its page name; a value outside the enum gives an empty name.
QString ProfilePageState::screenOf(Entry entry)
{
    switch (entry) {
    case Entry::appearance:
        return QString::fromLatin1(PageName::AppearancePage);
    case Entry::accountSecurity:
        return QString::fromLatin1(PageName::AccountSecurityPage);
    case Entry::notifications:
        return QString::fromLatin1(PageName::NotificationSettingsPage);
    case Entry::language:
        return QString::fromLatin1(PageName::LanguageSettingsPage);
    case Entry::about:
        return QString::fromLatin1(PageName::AboutPage);
    case Entry::faq:
        return QString::fromLatin1(PageName::FaqPage);
    case Entry::editProfile:
        return QString::fromLatin1(PageName::EditProfilePage);
    }
    return {};
}

int ProfilePageState::compareVersions(const QString &a, const QString &b)
{
    const QStringList left = a.split(u'.');
    const QStringList right = b.split(u'.');
    for (int i = 0; i < 3; ++i) {
        const int x = versionPart(left, i);
        const int y = versionPart(right, i);
        if (x != y)
            return x - y;
    }
    return 0;
}

void ProfilePageState::setPage(QQuickItem *page)
{
    if (_page == page)
        return;
    _page = page;
    emit pageChanged();
    // _started limits the version fetch to the first page set, even if the page is later cleared
    // and set again.
    if (_page && !_started) {
        _started = true;
        loadLatestVersion();
    }
}

bool ProfilePageState::isShown() const
{
    return _page && Navigation::isMounted(_page);
}

QString ProfilePageState::nickname() const
{
    return Global::currentUser ? Global::currentUser->nickname : QString();
}

QString ProfilePageState::userId() const
{
    return Global::currentUserId;
}

QString ProfilePageState::info() const
{
    return Global::currentUser ? Global::currentUser->info : QString();
}

QString ProfilePageState::avatarUrl() const
{
    return Global::currentUser ? Global::currentUser->avatarUrl : QString();
}

QString ProfilePageState::initial() const
{
    return avatarInitial(nickname().isEmpty() ? userId() : nickname());
}

QColor ProfilePageState::avatarColor() const
{
    return avatarColorFor(userId());
}

bool ProfilePageState::hasPin() const
{
    return AuthService::hasPin();
}

QString ProfilePageState::versionText() const
{
    // Once takeLatest has stored a newer version, the tile shows it in place of the installed
    // version.
    return _availableVersion.isEmpty() ? msg().versionLabel(Global::appVersion)
                                       : msg().versionAvailable(_availableVersion);
}

// --- entries ---

void ProfilePageState::open(int entry)
{
    const auto meta = QMetaEnum::fromType<Entry>();
    // valueToKey returns null for an int that names no Entry, such as 99 from QML, so that int is
    // ignored.
    if (!meta.valueToKey(entry))
        return;
    open(static_cast<Entry>(entry));
}

void ProfilePageState::open(Entry entry)
{
    Navigation::pushPage(_page, PageSpec {screenOf(entry), {}});
}

void ProfilePageState::copyUserId()
{
    if (auto *clipboard = QGuiApplication::clipboard())
        clipboard->setText(Global::currentUserId);
    // The toast is shown even when no clipboard exists.
    showInfoToast(_page, msg().publicKeyCopied());
}

void ProfilePageState::showMyQr()
{
    const QString id = Global::currentUserId;
    // Without a user id there is no QR to show, so an error toast is shown instead of the page.
    if (id.isEmpty()) {
        showErrorToast(_page, msg().notLoggedIn());
        return;
    }
    const QString name = nickname();
    const QString avatar = avatarUrl();
    PageSpec spec;
    spec.component = QString::fromLatin1(PageName::QrDisplayPage);
    // The title falls back to the id when there is no nickname, and an empty avatar URL is passed
    // as a null QVariant.
    spec.properties = {{QStringLiteral("title"), name.isEmpty() ? id : name},
        {QStringLiteral("subtitle"), msg().quillmereUser()},
        {QStringLiteral("avatarUrl"), avatar.isEmpty() ? QVariant() : QVariant(avatar)},
        {QStringLiteral("qrData"), UserQrPayload {id}.toQrText()},
        {QStringLiteral("linkText"), QVariant()}, {QStringLiteral("isGroup"), false},
        {QStringLiteral("identifier"), id}};
    Navigation::pushPage(_page, spec);
}

// --- the manual lock ---

void ProfilePageState::lockApp()
{
    runLockApp();
}

QCoro::Task<> ProfilePageState::runLockApp()
{
    QPointer self(this);
    // Nothing from outside may open from here on: the lock screen is coming.
    HomeGate &gate = HomeGate::instance();
    // The gate is set before the await so that nothing can open while lockNow runs. It is cleared
    // again if the page has gone by then.
    gate.setLockScreenShown(true);
    co_await AuthService::lockNow();
    if (!self || !isShown()) {
        gate.setLockScreenShown(false);
        co_return;
    }
    // On the root stack, so that it covers the whole window in every layout.
    QCoro::Task<QVariant> closed
        = Navigation::pushOnStack(Navigation::rootStackOf(_page), lockSpec());
    // The task completes only when the lock page closes, so the gate stays set for as long as the
    // lock screen is up.
    co_await closed;
    gate.setLockScreenShown(false);
}

// --- updates ---

bool ProfilePageState::takeLatest(const QString &latest)
{
    // No update is taken when either version is unknown or the latest is not newer. App 1.4.0
    // against latest 1.5.0 compares to −1, so 1.5.0 is stored.
    if (latest.isEmpty() || Global::appVersion.isEmpty()
        || compareVersions(Global::appVersion, latest) >= 0)
        return false;
    if (_availableVersion != latest) {
        _availableVersion = latest;
        emit availableVersionChanged();
    }
    return true;
}

QCoro::Task<> ProfilePageState::loadLatestVersion()
{
    QPointer self(this);
    const std::optional<AppConfig> config = co_await AppConfigService::fetchConfig();
    if (!self || !isShown())
        co_return;
    if (config) {
        // The download URL is kept even when no newer version exists.
        _downloadUrl = config->downloadUrl;
        takeLatest(config->latestVersion);
    }
}

void ProfilePageState::checkForUpdates()
{
    runCheckForUpdates();
}

QCoro::Task<> ProfilePageState::runCheckForUpdates()
{
    // Checked before the toast, because the toast needs a page to show on.
    if (!isShown())
        co_return;
    QPointer self(this);
    showInfoToast(_page, msg().checking());
    const std::optional<AppConfig> config = co_await AppConfigService::fetchConfig();
    if (!self || !isShown())
        co_return;
    if (config)
        _downloadUrl = config->downloadUrl;
    // The dialog opens only for a newer version. A failed fetch (no config) also ends in the
    // up-to-date toast.
    if (config && takeLatest(config->latestVersion))
        emit updateDialogRequested(config->latestVersion);
    else
        showInfoToast(_page, msg().youAreUpToDate());
    // Sent after either branch, but not when the page went away during the fetch.
    emit updateCheckFinished();
}

void ProfilePageState::openDownload()
{
    // Without a fetched URL the tap does nothing.
    if (!_downloadUrl.isEmpty())
        AppConfigService::openDownloadUrl(_downloadUrl);
}
