#include "conversation/ChatHistoryPager.h"

#include "models/Global.h"
#include "services/ConversationContext.h"
#include "conversation/ConversationPolicy.h"
#include "conversation/RowArena.h"
#include "gen_l10n/L10n.h"
#include "libso/Handler.h"
#include "libso/api/History.h"
#include "media/viewer/FullScreenGalleryPageState.h"
#include "ui/Toast.h"

#include <QLoggingCategory>
#include <QPointer>
#include <QQuickWindow>

#include <algorithm>
#include <cmath>

Q_LOGGING_CATEGORY(lcHistory, "quillmere.conversation.history", QtWarningMsg)

namespace {

// A page of history read synchronously; entries that cannot be read are left out.
struct Page
{
    bool ok = false;
    QString error;
    QList<Message> messages;
};

template<typename Call> Page readPage(const char *method, Call &&call)
{
    Page page;
    try {
        const RespData<Json> answer = RespData<Json>::fromJson(call(), RespConvert::json);
        page.ok = answer.isSuccess();
        page.error = answer.message;
        if (page.ok && answer.data && answer.data->is_array()) {
            // The messages become the model's rows: their texts are made in the rows' arena.
            RowArena::run([&] {
                for (const Json &element : *answer.data) {
                    try {
                        page.messages << Message::fromJson(element);
                    } catch (const std::exception &e) {
                        qCDebug(lcHistory) << method << "entry skipped:" << e.what();
                    }
                }
            });
        }
    } catch (const std::exception &e) {
        page.ok = false;
        page.error = QString::fromUtf8(e.what());
    }
    return page;
}

bool statusKeepsLoadedCopy(const QString &status)
{
    return status == QLatin1String("burned") || status == QLatin1String("recalled")
        || status == QLatin1String("deleted");
}

// The copy a push brings, against the row shown. The core pushes a message from more than one
// thread (the send's own, the receipt's), so a copy read before the send settled can arrive
// after the settled one: it takes a sent row back to "sending" neither, nor loses the delivery.
Message newerCopy(const Message &shown, const Message &pushed)
{
    Message out = shown.status == QLatin1String("sent") && pushed.isSending() ? shown : pushed;
    out.deliveredAt = std::max(shown.deliveredAt, pushed.deliveredAt);
    return out;
}

} // namespace

ChatHistoryPager::ChatHistoryPager(
    ConversationContext *conversation, ConversationPolicy *policy, ChatHistoryModel *model)
    : QObject(conversation), _conversation(conversation), _policy(policy), _model(*model)
{
    // The view reports the first frame; a view that never does gets the rest of
    // the first page all the same.
    _firstFrameFallback.setSingleShot(true);
    _firstFrameFallback.setInterval(500);
    connect(&_firstFrameFallback, &QTimer::timeout, this, &ChatHistoryPager::endFirstScreen);
    // The pill and the end label are worded here, in the language of the moment.
    connect(&L10n::instance(), &L10n::languageChanged, this, &ChatHistoryPager::historyStateChanged);
}

QString ChatHistoryPager::endText() const
{
    // Only when no older page remains (and, in a group, one was asked for).
    const bool show = !_loadingMore && !_hasMore && _model.count() >= endLabelMinimum
        && (!_policy->endLabelNeedsOlderRequest() || _olderPagesRequested);
    return show ? L10n::instance().tr().noMoreMessages() : QString();
}

QString ChatHistoryPager::pillText() const
{
    return _newMessageCount > 0 ? L10n::instance().tr().newMessages(_newMessageCount) : QString();
}

QString ChatHistoryPager::pillActionText() const
{
    return L10n::instance().tr().backToLatest();
}

void ChatHistoryPager::showError(const QString &message) const
{
    if (QQuickItem *page = _conversation->page())
        showErrorToast(page, message);
}

void ChatHistoryPager::open(bool openingAtTarget)
{
    _closed = false;
    // A shown window with a list that reports its first frame: the first read
    // fills the view only (see firstScreen).
    QQuickItem *page = _conversation->page();
    if (_viewReportsFirstFrame && page && page->window() && page->window()->isExposed()) {
        _firstScreen = true;
        _firstFrameFallback.start();
    }
    _openingAtTarget = openingAtTarget;
}

void ChatHistoryPager::close()
{
    _closed = true;
    _firstScreen = false;
    _firstFrameFallback.stop();
}

void ChatHistoryPager::reset()
{
    ++_generation;
    _firstScreen = false;
    _firstFrameFallback.stop();
    // Scrolls, jumps and highlights still scheduled are dropped.
    ++_jumpSerial;
    ++_highlightSerial;
    _model.setHighlightedKey(QString());
    _model.setMessages({});
    _closed = false;
    _loading = false;
    _loadingMore = false;
    _hasMore = true;
    _olderPagesRequested = false;
    _historical = false;
    _hasNewer = false;
    _loadingNewer = false;
    _newMessageCount = 0;
    _countedNew.clear();
    _openingAtTarget = false;
    _readerAway = false;
    changed();
}

int ChatHistoryPager::firstScreenRows(qreal viewHeight)
{
    if (!(viewHeight > 0))
        return firstPageSize;
    // The shortest row (a one-line text with its time) is about 44 px high;
    // one more row for each edge.
    constexpr qreal shortestRow = 44;
    return std::clamp(int(std::ceil(viewHeight / shortestRow)) + 2, 8, int(firstPageSize));
}

int ChatHistoryPager::firstReadLimit() const
{
    QQuickItem *page = _conversation->page();
    if (!_firstScreen || !page)
        return firstPageSize;
    qreal h = page->height();
    if (!(h > 0) && page->window())
        h = page->window()->height();
    return firstScreenRows(h);
}

void ChatHistoryPager::endFirstScreen()
{
    if (!_firstScreen)
        return;
    _firstScreen = false;
    _firstFrameFallback.stop();
    // The rest of the first page, below the rows shown.
    const int loaded = _model.count();
    if (!_historical && !_loading && _hasMore && loaded > 0 && loaded < firstPageSize) {
        const Message oldest = _model.at(loaded - 1);
        const int limit = firstPageSize - loaded;
        const Page page = readPage(CoreMethod::History::page.name, [&] {
            return CoreApi::History::page({_conversation->chatId(), limit,
                CoreApi::History::Page::Before {oldest.timestamp, oldest.clientMessageId}});
        });
        if (page.ok) {
            _model.appendOlder(page.messages);
            _hasMore = page.messages.size() >= limit;
            if (!_hasMore)
                _olderPagesRequested = true;
        }
    }
    changed();
}

void ChatHistoryPager::loadMessages()
{
    // The read blocks until it is answered: no frame could show the loading
    // state, so it is not published (the list would hide and show again).
    _loading = true;
    const int limit = firstReadLimit();
    const Page page = readPage(CoreMethod::History::page.name,
        [&] { return CoreApi::History::page({_conversation->chatId(), limit, {}}); });
    _loading = false;
    if (!page.ok) {
        showError(page.error);
        changed();
        return;
    }
    _model.setMessages(page.messages);
    _hasMore = page.messages.size() >= limit;
    if (!_hasMore && !page.messages.isEmpty())
        _olderPagesRequested = true;
    changed();
    if (!_openingAtTarget && !_readerAway) {
        const int serial = _jumpSerial;
        QTimer::singleShot(_timings.scrollAfterLoad, this, [this, serial] {
            if (serial == _jumpSerial)
                scrollToLatest(false);
        });
    }
}

void ChatHistoryPager::visibleRangeChanged(int minIndex, int maxIndex)
{
    const int n = _model.count();
    // The rest of the first page comes after the first frame.
    if (n == 0 || minIndex < 0 || maxIndex < 0 || _firstScreen)
        return;
    if (minIndex == 0)
        _readerAway = false;
    if (maxIndex >= n - 3 && !_loadingMore && !_loading && _hasMore)
        loadOlderMessages();
    if (_historical && _hasNewer && !_loadingNewer && !_loading && minIndex <= 2)
        loadNewerMessages();
}

void ChatHistoryPager::loadOlderMessages()
{
    if (_model.isEmpty() || _loadingMore)
        return;
    runOlder();
}

QCoro::Task<> ChatHistoryPager::runOlder()
{
    QPointer<ChatHistoryPager> self(this);
    const quint64 generation = _generation;
    _loadingMore = true;
    _olderPagesRequested = true;
    changed();
    // One re-read per pull: a pull that reports messages the store then does
    // not give ends the paging instead of pulling again and again.
    bool pulled = false;
    for (;;) {
        const Message oldest = _model.at(_model.count() - 1);
        const Page page = readPage(CoreMethod::History::page.name, [&] {
            return CoreApi::History::page({_conversation->chatId(), olderPageSize,
                CoreApi::History::Page::Before {oldest.timestamp, oldest.clientMessageId}});
        });
        if (!page.ok) {
            _loadingMore = false;
            changed();
            showError(page.error);
            co_return;
        }
        if (!page.messages.isEmpty()) {
            _model.appendOlder(page.messages);
            _hasMore = page.messages.size() >= olderPageSize;
            _loadingMore = false;
            changed();
            co_return;
        }
        const int count = pulled ? 0 : co_await _policy->pullOlderHistory(oldest);
        if (!self || _closed || generation != _generation)
            co_return;
        if (count < 1 || _model.isEmpty()) {
            _hasMore = false;
            _loadingMore = false;
            changed();
            co_return;
        }
        pulled = true;
    }
}

void ChatHistoryPager::loadNewerMessages()
{
    if (_loadingNewer || _model.isEmpty())
        return;
    _loadingNewer = true;
    changed();
    const Message &newest = _model.at(0);
    const Page page = readPage(CoreMethod::History::newer.name, [&] {
        return CoreApi::History::newer(
            {_conversation->chatId(), newest.timestamp, newest.clientMessageId, newerPageSize});
    });
    _loadingNewer = false;
    if (!page.ok) {
        changed();
        return;
    }
    if (page.messages.size() < newerPageSize) {
        exitHistoricalView();
        return;
    }
    _model.prependNewer(page.messages);
    changed();
}

void ChatHistoryPager::scrollToLatest(bool animated)
{
    if (_model.isEmpty())
        return;
    // After the layout pass that shows the rows.
    const int serial = _jumpSerial;
    QTimer::singleShot(0, this, [this, animated, serial] {
        if (!_model.isEmpty() && serial == _jumpSerial)
            requestPosition(0, 0, animated, animated ? _timings.scrollAnimation : 0);
    });
}

void ChatHistoryPager::requestPosition(int index, qreal alignment, bool animated, int ms)
{
    emit positionRequested(index, alignment, animated, ms);
}

void ChatHistoryPager::setHistorical(bool on)
{
    _historical = on;
    if (!on) {
        _newMessageCount = 0;
        _countedNew.clear();
        _hasNewer = false;
        _loadingNewer = false;
    }
}

void ChatHistoryPager::exitHistoricalView()
{
    _readerAway = false;
    setHistorical(false);
    changed();
    loadMessages();
}

void ChatHistoryPager::highlight(const QString &key, int ms)
{
    ++_jumpSerial;
    _model.setHighlightedKey(key);
    const int serial = ++_highlightSerial;
    QTimer::singleShot(ms, this, [this, serial] {
        if (serial == _highlightSerial)
            _model.setHighlightedKey(QString());
    });
}

void ChatHistoryPager::openAtMessage(const QString &senderId, const QString &clientMessageId)
{
    ++_jumpSerial;
    const QString key = ChatHistoryModel::keyOf(senderId, clientMessageId);
    if (_model.indexOf(key) < 0) {
        const Page page = readPage(CoreMethod::History::context.name, [&] {
            return CoreApi::History::context(
                {_conversation->chatId(), senderId, clientMessageId, contextHalfWindow});
        });
        if (!page.ok || page.messages.isEmpty())
            return; // the latest page stays, without highlight
        _model.setMessages(page.messages);
        setHistorical(true);
        _hasMore = page.messages.size() >= firstPageSize;
        changed();
        if (_model.indexOf(key) < 0)
            return;
    }
    highlight(key, _timings.openHighlight);
    const quint64 generation = _generation;
    QTimer::singleShot(0, this, [this, key, generation] {
        if (generation != _generation)
            return;
        const int row = _model.indexOf(key);
        if (row >= 0 && _model.count() > 5)
            requestPosition(row, 0.4, true, _timings.openAnimation);
    });
}

ImageGalleryPages ChatHistoryPager::imagesFromList(const QList<Message> &newestFirst, const QString &key)
{
    ImageGalleryPages pages;
    bool found = false;
    for (auto it = newestFirst.crbegin(); it != newestFirst.crend(); ++it) {
        if (!it->isImageReady())
            continue;
        const bool burns = it->parsedContent().burnTtl >= 1;
        if (ChatHistoryModel::keyOf(*it) == key) {
            if (burns)
                return {{it->assetFileId}, {key}, 0, true};
            found = true;
            pages.index = int(pages.items.size());
        }
        // Another burn picture is no page of an ordinary gallery: it would be
        // saved and kept from burning there.
        if (!burns) {
            pages.items << it->assetFileId;
            pages.keys << ChatHistoryModel::keyOf(*it);
        }
    }
    if (!found)
        return {};
    return pages;
}

void ChatHistoryPager::openImageFromList(QQuickItem *context, const QString &key)
{
    const ImageGalleryPages pages = imagesFromList(_model.messages(), key);
    if (pages.index < 0)
        return;
    FullScreenGalleryPageState::open(context, pages.items, pages.index, pages.isBurn, pages.keys);
}

void ChatHistoryPager::jumpToMessage(const QString &key)
{
    ++_jumpSerial;
    if (_model.indexOf(key) >= 0) {
        requestPosition(_model.indexOf(key), 0.3, true, _timings.jumpAnimation);
        highlight(key, _timings.jumpHighlight);
        return;
    }
    const qsizetype colon = key.indexOf(QLatin1Char(':'));
    if (colon <= 0) {
        showError(L10n::instance().tr().messageNotFound());
        return;
    }
    loadContext(key.left(colon), key.mid(colon + 1));
}

bool ChatHistoryPager::loadContext(const QString &senderId, const QString &clientMessageId)
{
    const Page page = readPage(CoreMethod::History::context.name, [&] {
        return CoreApi::History::context(
            {_conversation->chatId(), senderId, clientMessageId, contextHalfWindow});
    });
    if (!page.ok || page.messages.isEmpty()) {
        showError(L10n::instance().tr().messageNotFound());
        return false;
    }
    _model.setMessages(page.messages);
    setHistorical(true);
    _hasMore = page.messages.size() >= firstPageSize;
    _loadingMore = false;
    changed();
    const QString key = ChatHistoryModel::keyOf(senderId, clientMessageId);
    const quint64 generation = _generation;
    QTimer::singleShot(0, this, [this, key, generation] {
        const int row = _model.indexOf(key);
        if (row < 0 || generation != _generation)
            return;
        if (_model.count() > 5)
            requestPosition(row, 0.3, true, _timings.jumpAnimation);
        highlight(key, _timings.jumpHighlight);
    });
    QTimer::singleShot(_timings.newerPagesAfter, this, [this, generation] {
        if (_historical && generation == _generation) {
            _hasNewer = true;
            changed();
        }
    });
    return true;
}

void ChatHistoryPager::mergeIncomingMessages(const QList<Message> &messages)
{
    const qint64 floor = _policy->dropsBelowFloor() && !_model.isEmpty()
        ? _model.at(_model.count() - 1).timestamp
        : 0;
    const QString chatId = _conversation->chatId();
    QList<Message> fresh;
    for (const Message &m : messages) {
        if (m.chatId != chatId)
            continue;
        const int row = _model.indexOf(m.senderId, m.clientMessageId);
        if (row >= 0) {
            if (!statusKeepsLoadedCopy(_model.at(row).status))
                _model.replaceAt(row, newerCopy(_model.at(row), m));
            continue;
        }
        if (_policy->dropsBelowFloor() && m.timestamp < floor)
            continue;
        // A later copy in the same push replaces an earlier one.
        const auto same = std::find_if(fresh.begin(), fresh.end(), [&](const Message &f) {
            return f.senderId == m.senderId && f.clientMessageId == m.clientMessageId;
        });
        if (same != fresh.end())
            *same = m;
        else
            fresh << m;
    }
    if (fresh.isEmpty())
        return;
    // The history's order: time, then the store's own order within one millisecond.
    std::stable_sort(fresh.begin(), fresh.end(), [](const Message &a, const Message &b) {
        return a.timestamp != b.timestamp ? a.timestamp < b.timestamp : a.id < b.id;
    });
    if (_historical) {
        // The user's own messages are never new to the user: a send just made (its first push)
        // takes the reader to the latest messages, where it shows; later pushes of own messages
        // (sent, delivered) change nothing here.
        bool ownSend = false;
        int arrived = 0;
        for (const Message &m : std::as_const(fresh)) {
            if (!Global::currentUserId.isEmpty() && m.senderId == Global::currentUserId) {
                ownSend = ownSend || m.status == QLatin1String("sending");
                continue;
            }
            // Each message counts once, however often it is pushed.
            const QString key = ChatHistoryModel::keyOf(m.senderId, m.clientMessageId);
            if (!_countedNew.contains(key)) {
                _countedNew.insert(key);
                ++arrived;
            }
        }
        if (ownSend) {
            exitHistoricalView();
            return;
        }
        if (arrived == 0)
            return;
        // Only counted: the pill tells the reader, the window stays where it is.
        _newMessageCount += arrived;
        changed();
        return;
    }
    for (const Message &m : std::as_const(fresh))
        _model.insertNewest(m);
    changed();
    const int serial = _jumpSerial;
    QTimer::singleShot(_timings.scrollAfterMerge, this, [this, serial] {
        if (serial == _jumpSerial)
            scrollToLatest(true);
    });
}
