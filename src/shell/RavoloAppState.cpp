/*
 * Sets up the root view's state. At construction it applies the stored language and applies it
 * again on each language event. It gives the router one opener per kind and feeds it join links
 * and shared media, including any that arrived before construction. setRootStack hands the stack
 * to Navigation and the router, and it re-attaches the desktop keys and the lifecycle whenever the
 * stack's window changes. The conversation pages are prepared once the gate first reports the home
 * screen ready. The exit handler is one file-level static shared by all instances.
 */
#include "shell/RavoloAppState.h"

#include "gen_l10n/L10n.h"
#include "libso/KVStore.h"
#include "chatlist/ShareReceivePageState.h"
#include "platform/DeepLinks.h"
#include "services/AppLifecycle.h"
#include "shell/HomeRouter.h"
#include "services/SharedMedia.h"
#include "theme/Icons.h"
#include "ui/Navigation.h"
#include "ui/PageNames.h"

#include <QCoreApplication>
#include <QIcon>
#include <QLoggingCategory>
#include <QQuickWindow>

Q_LOGGING_CATEGORY(lcRoot, "quillmere.root", QtWarningMsg)

namespace {
// Empty until a test sets one; exitApplication then falls back to QCoreApplication::exit.
RavoloAppState::ExitHandler exitHandler;
}

RavoloAppState::RavoloAppState(QObject *parent) : QObject(parent)
{
    applyLanguage();
    // Every binding that reads L10n.tr shows the new language in place; the Theme singleton
    // re-reads the theme mode itself and the views follow its bindings.
    _events = listenGlobalEvents(
        this, {onGlobalEvent<GlobalEventType::uiLanguageUpdate>([this] { applyLanguage(); })});
    // Before initDeepLinks: the pendingLinkChanged connection must exist before a launch link is
    // held, or its holdingChanged would go unseen.
    initRouter();
    initDeepLinks();
}

RavoloAppState::~RavoloAppState()
{
    disconnect(_linkConnection);
    disconnect(_sharedConnection);
    disconnect(_windowConnection);
    disconnect(_homeConnection);
}

void RavoloAppState::setRootStack(QQuickItem *stack)
{
    if (_rootStack == stack)
        return;
    _rootStack = stack;
    Navigation::setRootStack(stack);
    prepareConversationPages();
    // Drops the old stack's window signal; a null stack leaves none connected.
    disconnect(_windowConnection);
    if (stack)
        _windowConnection
            = connect(stack, &QQuickItem::windowChanged, this, &RavoloAppState::attachLifecycle);
    // Also called at once, because windowChanged reports only later changes; with a null stack the
    // keys get a null window.
    attachLifecycle();
    emit rootStackChanged();
    // Last, because it may open waiting items at once; Navigation and the window's lifecycle
    // already have the new stack by then.
    _router.setRootStack(stack);
}

void RavoloAppState::prepareConversationPages()
{
    // The conversation screens are made while the app is idle: a tap only rebinds one. Not
    // before the home screen has shown, whose first frame does not wait for them.
    const auto prepare = [] {
        Navigation::setPreparedPages({QString::fromLatin1(PageName::PrivateChatPage),
            QString::fromLatin1(PageName::GroupChatPage)});
    };
    // Only once per object, however often the stack changes.
    if (_pagesPrepared)
        return;
    if (HomeGate::instance().homeReady()) {
        _pagesPrepared = true;
        prepare();
        return;
    }
    // A listener already waits; repeated calls add none.
    if (_homeConnection)
        return;
    _homeConnection = connect(&HomeGate::instance(), &HomeGate::changed, this, [this, prepare] {
        // The gate also changes with the lock screen; only the home screen's readiness matters
        // here.
        if (!HomeGate::instance().homeReady())
            return;
        disconnect(_homeConnection);
        _pagesPrepared = true;
        prepare();
    });
}

void RavoloAppState::attachLifecycle()
{
    QQuickWindow *window = _rootStack ? _rootStack->window() : nullptr;
    _keys.attach(window);
    if (!window)
        return;
    AppLifecycle::instance().attach(window);
    window->setIcon(QIcon(Icons::pathOf(QStringLiteral("quillmere"))));
}

void RavoloAppState::applyLanguage()
{
    // The setting is read on each call, so a language event picks up the new value.
    L10n::instance().applyLanguageSetting(KVStorePublic::getLanguage().value_or(QString()));
}

void RavoloAppState::initRouter()
{
    _router.setOpener(HomeRouter::Kind::joinLink,
        [this](QQuickItem *stack, QVariant link) { return openJoinPreview(stack, link.toString()); });
    _router.setOpener(HomeRouter::Kind::sharedMedia,
        [](QQuickItem *stack, QVariant) { return ShareReceivePageState::openSharedMedia(stack); });
    // Fires for shared media too, so pendingLinkChanged may come with an unchanged link.
    connect(&_router, &HomeRouter::holdingChanged, this, &RavoloAppState::pendingLinkChanged);
    SharedMedia &media = SharedMedia::instance();
    _sharedConnection = connect(&media, &SharedMedia::itemsArrived, this,
        [this] { _router.hold(HomeRouter::Kind::sharedMedia, {}); });
    // Content that was pending before the connection above is held as well.
    if (media.hasPending())
        _router.hold(HomeRouter::Kind::sharedMedia, {});
}

void RavoloAppState::initDeepLinks()
{
    DeepLinks &links = DeepLinks::instance();
    _linkConnection
        = connect(&links, &DeepLinks::linkReceived, this, &RavoloAppState::handleDeepLink);
    // A launch link goes the same way as links received later.
    const QString launchLink = links.takeInitialLink();
    if (!launchLink.isEmpty())
        handleDeepLink(launchLink);
}

QString RavoloAppState::pendingLink() const
{
    return _router.held(HomeRouter::Kind::joinLink).toString();
}

void RavoloAppState::handleDeepLink(const QString &link)
{
    // Any other link is dropped with only a debug line; nothing is held.
    if (!DeepLinks::isJoinLink(link)) {
        qCDebug(lcRoot) << "ignored a link that is not a join link";
        return;
    }
    // Held until start-up has finished and no lock screen is shown; the
    // latest link wins.
    _router.hold(HomeRouter::Kind::joinLink, link);
}

QCoro::Task<> RavoloAppState::openJoinPreview(QQuickItem *rootStack, QString link)
{
    const PageSpec spec {QString::fromLatin1(joinPreviewPage),
        {{QString::fromLatin1(joinPreviewLinkProperty), link}}};
    // Named: GCC 12 destroys a temporary awaited task twice across the suspension.
    QCoro::Task<QVariant> closed = Navigation::pushOnStack(rootStack, spec);
    // Emitted after the push has started and before waiting for the page to close.
    emit deepLinkOpened(link);
    // The page's result is discarded; only the close matters, since it ends the router's show for
    // join links.
    co_await closed;
}

void RavoloAppState::exitApplication(int code)
{
    if (exitHandler)
        exitHandler(code);
    else
        QCoreApplication::exit(code);
}

void RavoloAppState::setExitHandler(ExitHandler handler)
{
    exitHandler = std::move(handler);
}
