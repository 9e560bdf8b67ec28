/*
 * Opens the full-screen picture page for a web address over the window of a given item, after
 * checking the address and showing a toast when it is refused.
 */
#include "widgets/NetworkImageOpener.h"

#include "gen_l10n/L10n.h"
#include "ui/PageNames.h"
#include "ui/PageRegistry.h"
#include "ui/Toast.h"
#include "widgets/GeneralAvatarState.h"

#include <QLoggingCategory>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>

Q_LOGGING_CATEGORY(lcNetworkImageOpener, "quillmere.widgets.networkimage", QtWarningMsg)

bool NetworkImageOpener::acceptsUrl(const QString &url)
{
    return url.startsWith(QLatin1String("http")) && isFetchableAvatarUrl(url);
}

bool NetworkImageOpener::open(QQuickItem *context, const QString &url)
{
    if (!context)
        return false;
    if (!acceptsUrl(url)) {
        showErrorToast(context, L10n::instance().tr().invalidImageUrl());
        return false;
    }
    QQmlEngine *engine = qmlEngine(context);
    // Without an engine or a window nothing is shown, not even a toast.
    if (!engine || !context->window())
        return false;
    QQmlComponent component(
        engine, PageRegistry::url(QString::fromLatin1(PageName::NetworkImageFullPage)));
    const QVariantMap properties {
        {QStringLiteral("parent"), QVariant::fromValue(context->window()->contentItem())},
        {QStringLiteral("url"), url}};
    QObject *page = component.createWithInitialProperties(properties);
    if (!page) {
        qCWarning(lcNetworkImageOpener) << "the page cannot be made:" << component.errorString();
        return false;
    }
    // Owned by the JavaScript engine, so its collector may delete it, and parented to the content
    // item.
    QQmlEngine::setObjectOwnership(page, QQmlEngine::JavaScriptOwnership);
    page->setParent(context->window()->contentItem());
    // Called by name, so the page must declare open().
    QMetaObject::invokeMethod(page, "open");
    return true;
}
