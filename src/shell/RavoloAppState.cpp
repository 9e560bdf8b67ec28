#include "shell/RavoloAppState.h"

#include "gen_l10n/L10n.h"
#include "libso/HandlerAsync.h"
#include "libso/KVStore.h"
#include "platform/DeepLinks.h"
#include "shell/AppLifecycle.h"
#include "identity/AuthService.h"
#include "ui/Navigation.h"

#include <QCoreApplication>
#include <QIcon>
#include <QLoggingCategory>
#include <QQuickWindow>

Q_LOGGING_CATEGORY(lcRoot, "quillmere.root", QtWarningMsg)

namespace {
RavoloAppState::ExitHandler exitHandler;
}

RavoloAppState::RavoloAppState(QObject *parent) : QObject(parent)
{
    applyLanguage();
    _events = listenGlobalEvents(this, [this](const GlobalEvent &e) { onGlobalEvent(e); });
    initDeepLinks();
}

RavoloAppState::~RavoloAppState()
{
    disconnect(_linkConnection);
    disconnect(_acceptingConnection);
    disconnect(_windowConnection);
}

void RavoloAppState::setRootStack(QQuickItem *stack)
{
    if (_rootStack == stack)
        return;
    _rootStack = stack;
    Navigation::setRootStack(stack);
    disconnect(_windowConnection);
    if (stack)
        _windowConnection
            = connect(stack, &QQuickItem::windowChanged, this, &RavoloAppState::attachLifecycle);
    attachLifecycle();
    emit rootStackChanged();
    openPendingLink();
}

void RavoloAppState::attachLifecycle()
{
    QQuickWindow *window = _rootStack ? _rootStack->window() : nullptr;
    _keys.attach(window);
    if (!window)
        return;
    AppLifecycle::instance().attach(window);
    window->setIcon(QIcon(QStringLiteral(":/Quillmere/theme/icons/quillmere.svg")));
}

void RavoloAppState::applyLanguage()
{
    L10n::instance().applyLanguageSetting(KVStorePublic::getLanguage().value_or(QString()));
}

void RavoloAppState::onGlobalEvent(const GlobalEvent &event)
{
    switch (event.type) {
    case GlobalEventType::apiResponse:
        if (event.data.canConvert<Json>())
            HandlerAsync::handleApiResponse(event.data.value<Json>());
        break;
    case GlobalEventType::uiLanguageUpdate:
        // Every binding that reads L10n.tr shows the new language in place.
        applyLanguage();
        break;
    case GlobalEventType::uiThemeUpdate:
        // The Theme singleton re-reads the mode itself; the views follow its bindings.
        break;
    default:
        break;
    }
}

void RavoloAppState::initDeepLinks()
{
    DeepLinks &links = DeepLinks::instance();
    _linkConnection
        = connect(&links, &DeepLinks::linkReceived, this, &RavoloAppState::handleDeepLink);
    _acceptingConnection
        = connect(&links, &DeepLinks::acceptingChanged, this, &RavoloAppState::openPendingLink);
    const QString launchLink = links.takeInitialLink();
    if (!launchLink.isEmpty())
        handleDeepLink(launchLink);
}

void RavoloAppState::handleDeepLink(const QString &link)
{
    if (!DeepLinks::isJoinLink(link)) {
        qCDebug(lcRoot) << "ignored a link that is not a join link";
        return;
    }
    // Held until start-up has finished and no lock screen is shown; the
    // latest link wins.
    if (_pendingLink != link) {
        _pendingLink = link;
        emit pendingLinkChanged();
    }
    openPendingLink();
}

void RavoloAppState::openPendingLink()
{
    if (_pendingLink.isEmpty() || !Navigation::isMounted(_rootStack))
        return;
    if (!DeepLinks::instance().isAccepting() || AuthService::lockScreenVisible)
        return;
    const QString link = std::exchange(_pendingLink, QString());
    emit pendingLinkChanged();
    const PageSpec spec {QString::fromLatin1(joinPreviewPage),
        {{QString::fromLatin1(joinPreviewLinkProperty), link}}};
    if (!spec.exists()) {
        qCWarning(lcRoot) << "a join link arrived, but the join preview is not part of this build";
        return;
    }
    Navigation::pushOnStack(_rootStack, spec);
    emit deepLinkOpened(link);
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
