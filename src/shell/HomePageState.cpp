/*
 * Drives the home screen: the selected tab, unread badges, toasts for global events, and the
 * switch between single-stack and desktop three-column layouts. Global events refresh badges, show
 * toasts on the current page, and forward force-upgrade and right-panel requests. Setting the page
 * follows its window's width to pick the layout. It also schedules afterFirstFrame once, which
 * runs the lock check, reveals the account and opens HomeGate. A layout change moves open screens
 * between the right panel and the root stack.
 */
#include "shell/HomePageState.h"

#include "gen_l10n/L10n.h"
#include "libso/Handler.h"
#include "libso/HandlerAsync.h"
#include "models/ShownName.h"
#include "libso/api/Chat.h"
#include "libso/api/Contacts.h"
#include "libso/api/Conversations.h"
#include "shell/RavoloAppState.h"
#include "platform/UrlOpener.h"
#include "services/AppConfigService.h"
#include "shell/HomeRouter.h"
#include "services/AuthService.h"
#include "ui/AppLock.h"
#include "ui/DesktopLayout.h"
#include "ui/Navigation.h"
#include "ui/Toast.h"

#include <QLoggingCategory>
#include <QQuickWindow>
#include <QTimer>

#include <utility>

Q_LOGGING_CATEGORY(lcHome, "quillmere.home", QtWarningMsg)

namespace {

// A text field of an object payload; nullopt when absent, null or not a text.
std::optional<QString> textField(const Json &object, const char *key)
{
    const auto it = object.find(key);
    if (it == object.end() || !it->is_string())
        return std::nullopt;
    return QString::fromStdString(it->get<std::string>());
}


} // namespace

HomePageState::HomePageState(QObject *parent) : QObject(parent)
{
    // A lock due at start: the first frames show no account behind it.
    _accountHidden = AuthService::shouldLock();
    refreshUnreadBadge();
    refreshFriendRequestBadge();
    using enum GlobalEventType;
    _events = listenGlobalEvents(this,
        {
            onGlobalEvent<conversationUpdate>([this] { refreshUnreadBadge(); }),
            onGlobalEvent<toastWsConnected>(
                [this](const QString &text) { showSuccessToast(_page, text); }),
            onGlobalEvent<toastWsFailed>([this](const QString &text) { showErrorToast(_page, text); }),
            onGlobalEvent<friendRequest>([this] { refreshFriendRequestBadge(); }),
            onGlobalEvent<groupInviteReceived>([this](const Json &data) { onInviteReceived(data); }),
            onGlobalEvent<groupJoinRequest>([this](const Json &data) { onJoinRequest(data); }),
            onGlobalEvent<groupJoinApproved>([this] {
                showSuccessToast(_page, L10n::instance().tr().groupJoinRequestApproved());
                refreshUnreadBadge();
            }),
            onGlobalEvent<groupJoinRejected>([this] {
                showErrorToast(_page, L10n::instance().tr().groupJoinRequestRejected());
            }),
            onGlobalEvent<groupJoinedViaLink>([this](const Json &data) {
                showSuccessToast(_page,
                    L10n::instance().tr().successfullyJoined(
                        shownName(textField(data, "group_name").value_or(QString()))));
                refreshUnreadBadge();
            }),
            onGlobalEvent<refreshAppConfig>([] { AppConfigService::fetchConfig(); }),
            onGlobalEvent<forceUpgrade>([this](const Json &data) {
                // The upgrade dialog is requested only while this page is mounted; missing fields
                // become empty strings.
                if (isShown())
                    emit forceUpgradeRequested(textField(data, "latest_version").value_or(QString()),
                        textField(data, "download_url").value_or(QString()));
            }),
            onGlobalEvent<appResumed>([this] { checkLock(); }),
            // The appearance screen announces a change of the layout switch this way.
            onGlobalEvent<uiThemeUpdate>([this] { updateLayout(); }),
            onGlobalEvent<pushRightPanel>([this](const GlobalEvent &e) { onPushRightPanel(e.data); }),
        });
    CoreApi::Chat::burnCleanup();
}

HomePageState::~HomePageState()
{
    // This reverses the setHomeReady call made in afterFirstFrame.
    HomeGate::instance().setHomeReady(false);
    // Navigation's panel is cleared only if it still points to this page's panel, so a stack
    // registered elsewhere stays in place.
    if (Navigation::rightPanelStack() == _rightPanel)
        Navigation::setRightPanelStack(nullptr);
}

void HomePageState::setPage(QQuickItem *page)
{
    if (_page == page)
        return;
    _page = page;
    emit pageChanged();
    if (!_page)
        return;
    // Each time the page changes window, the old widthChanged connection is dropped and the new
    // window's is made, and the layout is recomputed. The first time a window exists, layoutKnown
    // becomes true.
    auto track = [this] {
        disconnect(_widthConnection);
        _window = _page ? _page->window() : nullptr;
        if (_window)
            _widthConnection
                = connect(_window, &QWindow::widthChanged, this, &HomePageState::updateLayout);
        updateLayout();
        if (_window && !_layoutKnown) {
            _layoutKnown = true;
            emit layoutKnownChanged();
        }
    };
    connect(_page, &QQuickItem::windowChanged, this, track);
    track();
    // afterFirstFrame is scheduled at most once per state object, even if the page is later
    // replaced.
    if (_firstFrameScheduled)
        return;
    _firstFrameScheduled = true;
    auto start = [self = QPointer(this)] {
        if (self)
            self->afterFirstFrame();
    };
    // The lock check waits for the window's first swapped frame; with no window yet, it waits for
    // the next event-loop turn. The QPointer makes the call a no-op if this state is gone.
    if (QQuickWindow *window = _page->window())
        connect(window, &QQuickWindow::frameSwapped, this, start, Qt::SingleShotConnection);
    else
        QTimer::singleShot(0, this, start);
}

void HomePageState::setRightPanel(QQuickItem *stack)
{
    if (_rightPanel == stack)
        return;
    // The old panel is unregistered before it is replaced, but only if Navigation still holds it.
    if (Navigation::rightPanelStack() == _rightPanel)
        Navigation::setRightPanelStack(nullptr);
    _rightPanel = stack;
    if (stack)
        Navigation::setRightPanelStack(stack);
    emit rightPanelChanged();
}

QVariantList HomePageState::panelStacks() const
{
    QVariantList out;
    for (const QPointer<QQuickItem> &stack : _panelStacks)
        out << QVariant::fromValue(static_cast<QObject *>(stack.data()));
    return out;
}

void HomePageState::setPanelStacks(const QVariantList &stacks)
{
    QList<QPointer<QQuickItem>> next;
    // Entries that are not QQuickItems are dropped, and an unchanged list emits nothing.
    for (const QVariant &v : stacks)
        if (auto *stack = qobject_cast<QQuickItem *>(v.value<QObject *>()))
            next << stack;
    if (next == _panelStacks)
        return;
    _panelStacks = next;
    emit rightPanelChanged();
}

bool HomePageState::isShown() const
{
    return Navigation::isMounted(_page);
}

void HomePageState::updateLayout()
{
    const bool desktop = _window && isDesktopThreeColumn(static_cast<const QWindow *>(_window));
    // This runs on every width change but acts only when the layout kind flips.
    if (desktop == _desktopLayout)
        return;
    // The screens would move above the lock screen: they move once it has gone.
    if (AppLock::covers(_page)) {
        // std::exchange queues a single afterUnlock callback however many changes arrive while the
        // lock covers the page. The callback clears the flag and re-evaluates with the width
        // current then.
        if (!std::exchange(_layoutHeld, true))
            AppLock::afterUnlock(this, [this] {
                _layoutHeld = false;
                updateLayout();
            });
        return;
    }
    // The screens open on the side that goes away open again on the other,
    // so the user stays where they were.
    QQuickItem *root = Navigation::rootStackOf(_page);
    QList<PageSpec> moving;
    // Going from desktop to single, pages come from the right panel starting at index 0. The other
    // way, they come from the root stack, given the home page's index; if home is not found there,
    // nothing moves.
    if (_desktopLayout && _rightPanel) {
        // The selected tab's screens, the ones the user sees; what the other tabs kept in
        // the panel closes, so that none of them comes over the whole window.
        for (const QPointer<QQuickItem> &stack : std::as_const(_panelStacks))
            if (stack && stack != _rightPanel)
                Navigation::popToFirst(stack);
        moving << Navigation::takeLayoutPages(_rightPanel, 0);
    } else if (const int home = Navigation::indexOf(root, Navigation::pageOf(_page)); home >= 0)
        moving = Navigation::takeLayoutPages(root, home);
    // The flag is updated before the target is chosen, because the target depends on the new
    // layout.
    _desktopLayout = desktop;
    emit desktopLayoutChanged();
    // Should the panel not be there, the root stack keeps them.
    QQuickItem *target = _desktopLayout && _rightPanel ? _rightPanel.data() : root;
    if (!target)
        return;
    for (const PageSpec &spec : std::as_const(moving))
        Navigation::pushOnStack(target, spec, Navigation::Placement::followsLayout);
}

std::optional<bool> HomePageState::readFlag(const char *what, FlagReader read)
{
    try {
        const auto answer = read([](const Json &v) {
            // Only a JSON boolean is accepted; anything else throws and is caught below.
            if (!v.is_boolean())
                throw RecordError("payload is not a boolean");
            return v.get<bool>();
        });
        if (!answer.isSuccess())
            return std::nullopt;
        // A successful answer without data reads as false. A failed answer or a thrown error gives
        // nullopt, and callers then keep the badge as it was.
        return answer.data.value_or(false);
    } catch (const std::exception &e) {
        qCDebug(lcHome) << what << "failed:" << e.what();
        return std::nullopt;
    }
}

void HomePageState::refreshUnreadBadge()
{
    const std::optional<bool> flag
        = readFlag("the unread messages flag", CoreApi::Conversations::hasUnread);
    if (!flag || *flag == _hasUnreadMessages)
        return;
    _hasUnreadMessages = *flag;
    emit badgesChanged();
}

void HomePageState::refreshFriendRequestBadge()
{
    const std::optional<bool> flag
        = readFlag("the unread requests flag", CoreApi::Contacts::hasUnreadFriendRequests);
    if (!flag || *flag == _hasUnreadFriendRequests)
        return;
    _hasUnreadFriendRequests = *flag;
    emit badgesChanged();
}

void HomePageState::selectTab(int index)
{
    // Only tabs 0 to 2 exist; other indexes are ignored.
    if (index < 0 || index > 2)
        return;
    // Tapping the chats tab while it is already selected raises scrollToTopChat.
    if (index == 0 && _selectedIndex == 0)
        emitGlobalEvent(GlobalEventType::scrollToTopChat);
    // Each tab keeps its own screens in the panel; selecting the tab shown goes back to its
    // first page.
    if (_rightPanel && index == _selectedIndex)
        Navigation::popToFirst(_rightPanel);
    if (_selectedIndex != index) {
        _selectedIndex = index;
        emit selectedIndexChanged();
    }
    // Opening tab 1 re-reads the friend-request badge.
    if (index == 1)
        refreshFriendRequestBadge();
}

void HomePageState::exitApp()
{
    RavoloAppState::exitApplication(0);
}

void HomePageState::openUpdate(const QString &downloadUrl)
{
    // A URL that UrlOpener reports it cannot open is ignored without a message.
    if (UrlOpener::canOpen(downloadUrl))
        UrlOpener::open(downloadUrl);
}

QString HomePageState::upgradeMessage(const QString &latestVersion)
{
    return QStringLiteral("A new version (") + latestVersion
        + QStringLiteral(") is available. You must update to continue using Quillmere.");
}

QCoro::Task<> HomePageState::afterFirstFrame()
{
    QPointer self(this);
    co_await checkLock();
    // The lock check may finish after this state has been destroyed, so nothing below touches it
    // then.
    if (!self)
        co_return;
    // The account is revealed after the check, whether or not a lock screen was shown.
    setAccountHidden(false);
    // Links and shared content that wait may now open their screens (the
    // root's router opens them; later arrivals open the same way).
    HomeGate::instance().setHomeReady(isShown());
    emit firstFrameChecksDone();
}

QCoro::Task<> HomePageState::checkLock()
{
    // This returns at once when the page is not mounted or a lock screen is already up, so a
    // resume during the lock does not push a second one.
    if (!isShown() || AuthService::lockScreenVisible)
        co_return;
    if (!AuthService::shouldLock())
        co_return;
    const PageSpec lock {
        QString::fromLatin1(lockScreenPage), {{QStringLiteral("allowCancel"), false}}};
    QPointer self(this);
    setAccountHidden(true);
    HomeGate::instance().setLockScreenShown(true);
    // The lock page goes on the root stack. The coroutine waits until it closes, then clears the
    // gate flag, and reveals the account only if this state still exists.
    QCoro::Task<QVariant> closed = Navigation::pushOnStack(Navigation::rootStackOf(_page), lock);
    co_await closed;
    HomeGate::instance().setLockScreenShown(false);
    if (self)
        setAccountHidden(false);
}

void HomePageState::setAccountHidden(bool hidden)
{
    if (_accountHidden == hidden)
        return;
    _accountHidden = hidden;
    emit accountHiddenChanged();
}

void HomePageState::onPushRightPanel(const QVariant &data)
{
    // Requests are ignored unless the payload is a PageSpec and a right panel is set.
    if (data.metaType() != QMetaType::fromType<PageSpec>() || !_rightPanel)
        return;
    const PageSpec spec = data.value<PageSpec>();
    // The panel drops back to its first page before the push, so the new screen replaces whatever
    // was opened there before.
    Navigation::popToFirst(_rightPanel);
    Navigation::pushOnStack(_rightPanel, spec, Navigation::Placement::followsLayout);
}

void HomePageState::onInviteReceived(const Json &data)
{
    const AppLocalizations &tr = L10n::instance().tr();
    // A missing group name falls back to the localised new-group text. Without an inviter
    // nickname, the shorter message is used.
    const QString group = shownName(textField(data, "group_name").value_or(tr.newGroup()));
    const QString inviter = shownName(textField(data, "inviter_nickname").value_or(QString()));
    showSuccessToast(
        _page, inviter.isEmpty() ? tr.youJoined(group) : tr.youJoinedInvitedBy(group, inviter));
    refreshUnreadBadge();
}

void HomePageState::onJoinRequest(const Json &data)
{
    const QString requester = textField(data, "requester_id").value_or(QString());
    QString name = requester;
    try {
        // If the lookup throws or returns no data, the raw requester id is shown instead of a
        // name.
        const auto answer = CoreApi::Contacts::displayNameText(requester);
        if (answer.hasData())
            name = shownName(*answer.data);
    } catch (const std::exception &e) {
        qCDebug(lcHome) << "user.getDisplayName failed:" << e.what();
    }
    showSuccessToast(_page, L10n::instance().tr().requestedToJoinTheGroup(name));
}
