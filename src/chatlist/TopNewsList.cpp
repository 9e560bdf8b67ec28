/*
 * Keeps the list of announcements on show. load fetches them from TopNewsService, drops those
 * without a key and those the store marks closed, and replaces _items. dismiss finds one by key
 * and starts writeDismiss, which records the close in the store and removes the entry only after
 * the write succeeds.
 */
#include "chatlist/TopNewsList.h"

#include "gen_l10n/L10n.h"
#include "libso/KVStore.h"
#include "platform/UrlOpener.h"
#include "services/TopNewsService.h"
#include "ui/Toast.h"

QCoro::Task<> TopNewsList::load()
{
    QPointer<TopNewsList> self(this);
    const QList<TopNews> fetched = co_await TopNewsService::fetchTopNews();
    if (!self)
        co_return;
    QList<TopNews> withKeys;
    for (const TopNews &n : fetched) {
        if (!n.key.isEmpty())
            withKeys << n;
    }
    // When no fetched announcement has a key, the current list is left as it was and only loaded
    // is emitted.
    if (withKeys.isEmpty()) {
        emit loaded();
        co_return;
    }
    QList<TopNews> kept;
    for (const TopNews &n : withKeys) {
        if (!KVStore::isTopNewsClosed(n.key))
            kept << n;
    }
    _items = kept;
    emit changed();
    emit loaded();
}

QVariantList TopNewsList::entries() const
{
    const QString tag = L10n::instance().localeCode();
    QVariantList out;
    for (const TopNews &n : _items) {
        out << QVariantMap {{QStringLiteral("key"), n.key},
            {QStringLiteral("text"), n.localizedMessage(tag)},
            {QStringLiteral("url"), n.localizedUrlOrEmpty(tag)}};
    }
    return out;
}

void TopNewsList::dismiss(const QString &key, QQuickItem *page)
{
    for (const TopNews &n : std::as_const(_items)) {
        if (n.key == key) {
            // Started without being awaited; the outcome arrives later through changed or an error
            // toast. An unknown key does nothing.
            writeDismiss(n, page);
            return;
        }
    }
}

QCoro::Task<> TopNewsList::writeDismiss(TopNews news, QPointer<QQuickItem> page)
{
    QPointer<TopNewsList> self(this);
    const KVResult result = co_await KVStore::closeTopNews(news.key, news.closeDays);
    if (!self)
        co_return;
    if (result.code != 0) {
        showErrorToast(page, L10n::instance().tr().operationFailed(result.userText(L10n::instance().tr().pleaseTryAgainLater())));
        co_return;
    }
    // Matched by key rather than by position, since the list may have been reloaded while the
    // write waited.
    _items.removeIf([&news](const TopNews &n) { return n.key == news.key; });
    emit changed();
}

void TopNewsList::openLink(const QString &url)
{
    if (!url.isEmpty())
        UrlOpener::open(url);
}
