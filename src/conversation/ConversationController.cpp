#include "conversation/ConversationController.h"

#include "common/Global.h"
#include "conversation/BurnState.h"
#include "conversation/MessageActions.h"
#include "gen_l10n/L10n.h"
#include "libso/Handler.h"
#include "libso/HandlerAsync.h"
#include "libso/KVStore.h"
#include "libso/MessageSender.h"
#include "media/AssetService.h"
#include "settings/SettingWriter.h"
#include "ui/Navigation.h"
#include "ui/Toast.h"

#include <QClipboard>
#include <QFile>
#include <QGuiApplication>
#include <QLoggingCategory>
#include <QQuickWindow>
#include <QTimer>

#include <algorithm>
#include <cmath>

Q_LOGGING_CATEGORY(lcConversation, "quillmere.conversation", QtWarningMsg)

namespace {

std::string std8(const QString &s)
{
    return s.toStdString();
}

// Drops the writers that have nothing under way or queued, but the shown conversation's.
template<typename T>
void dropIdleWritersIn(
    QHash<QString, std::shared_ptr<SettingWriter<T>>> &writers, const QString &shownChatId)
{
    writers.removeIf([&shownChatId](const std::pair<const QString &,
                         std::shared_ptr<SettingWriter<T>> &> &entry) {
        return entry.first != shownChatId && !entry.second->busy();
    });
}

// The writer of one of the conversation's own settings, made on first use for the conversation
// shown. Values show only while that conversation is the one shown; once a run of writes has
// succeeded the value written shows again (the screen may have read the store meanwhile, after
// a switch away and back). Reports the outcome as actionFinished(action, ok).
// A writer lives while it writes or its conversation is shown: dropIdle (which drops the others)
// runs at every use, and after a run that ends once the conversation is no longer shown.
template<typename T>
SettingWriter<T> &conversationSettingWriter(
    QHash<QString, std::shared_ptr<SettingWriter<T>>> &writers, ConversationController *controller,
    const QString &action, std::function<QCoro::Task<KVResult>(QString, T)> store,
    std::function<void(const T &)> show, std::function<void()> dropIdle)
{
    const QString chatId = controller->chatId();
    dropIdle();
    std::shared_ptr<SettingWriter<T>> &writer = writers[chatId];
    if (writer)
        return *writer;
    auto written = std::make_shared<std::optional<T>>();
    writer = std::make_shared<SettingWriter<T>>(
        controller,
        [chatId, store, written](T value) {
            *written = value;
            return store(chatId, value);
        },
        [controller, chatId, show](const T &value) {
            if (controller->chatId() == chatId)
                show(value);
        });
    const std::weak_ptr<SettingWriter<T>> self = writer;
    writer->setFinished([controller, chatId, show, written, action, dropIdle, self](bool ok) {
        // Kept to the end of its own report, whatever the receivers drop meanwhile.
        const std::shared_ptr<SettingWriter<T>> keep = self.lock();
        if (ok && *written && controller->chatId() == chatId)
            show(**written);
        // Later: the drop may delete the writer.
        if (controller->chatId() != chatId)
            QMetaObject::invokeMethod(controller, dropIdle, Qt::QueuedConnection);
        emit controller->actionFinished(action, ok);
    });
    return *writer;
}

// A page of history read synchronously; entries that cannot be read are left out.
struct Page
{
    bool ok = false;
    QString error;
    QList<Message> messages;
};

Page readPage(const char *method, const Json &params)
{
    Page page;
    try {
        const RespData<Json> answer = handler().callFuncResp<Json>(
            QString::fromLatin1(method), QString::fromStdString(params.dump()), RespConvert::json);
        page.ok = answer.isSuccess();
        page.error = answer.message;
        if (page.ok && answer.data && answer.data->is_array()) {
            for (const Json &element : *answer.data) {
                try {
                    page.messages << Message::fromJson(element);
                } catch (const std::exception &e) {
                    qCDebug(lcConversation) << method << "entry skipped:" << e.what();
                }
            }
        }
    } catch (const std::exception &e) {
        page.ok = false;
        page.error = QString::fromUtf8(e.what());
    }
    return page;
}

void callSync(const char *method, const QString &params)
{
    try {
        handler().callFunc(QString::fromLatin1(method), params);
    } catch (const std::exception &e) {
        qCWarning(lcConversation) << method << "failed:" << e.what();
    }
}

// The popups of the screen (menus, dialogs, sheets) are closed.
void closePopupsOf(QQuickItem *page)
{
    if (!page)
        return;
    const QList<QObject *> objects = page->findChildren<QObject *>();
    for (QObject *o : objects) {
        if (o->inherits("QQuickPopup") && o->property("visible").toBool())
            QMetaObject::invokeMethod(o, "close");
    }
}

bool statusKeepsLoadedCopy(const QString &status)
{
    return status == QLatin1String("burned") || status == QLatin1String("recalled")
        || status == QLatin1String("deleted");
}

} // namespace

ConversationController::ConversationController(ConversationPolicy *policy, QObject *parent)
    : QObject(parent), _policy(policy), _attachments(new ChatAttachments(this)),
      _sheets(new MessageSheets(this))
{
    connect(this, &ConversationController::composerDisabledTextChanged, this,
        &ConversationController::sendHeldChanged);
    // The choices' labels follow the language.
    connect(&L10n::instance(), &L10n::languageChanged, this,
        &ConversationController::burnChoicesChanged);
    _burnTicker.setInterval(1000);
    connect(&_burnTicker, &QTimer::timeout, this, &ConversationController::tickBurnCountdowns);
    // Rows that come, change or go may start or end a countdown.
    connect(&_model, &QAbstractItemModel::rowsInserted, this,
        &ConversationController::updateBurnTicker);
    connect(&_model, &QAbstractItemModel::rowsRemoved, this,
        &ConversationController::updateBurnTicker);
    connect(&_model, &QAbstractItemModel::dataChanged, this,
        &ConversationController::updateBurnTicker);
    // The view reports the first frame; a view that never does gets the rest of
    // the first page all the same.
    _firstFrameFallback.setSingleShot(true);
    _firstFrameFallback.setInterval(500);
    connect(&_firstFrameFallback, &QTimer::timeout, this, &ConversationController::endFirstScreen);
}

ConversationController::~ConversationController() = default;

void ConversationController::setPage(QQuickItem *page)
{
    if (_page == page)
        return;
    _page = page;
    _selection.setPage(page);
    emit pageChanged();
}

void ConversationController::setChatId(const QString &chatId)
{
    if (_chatId == chatId || _started)
        return;
    _chatId = chatId;
    emit chatIdChanged();
}

void ConversationController::setTitle(const QString &title)
{
    if (_title == title)
        return;
    _title = title;
    emit titleChanged();
    namesChanged();
}

void ConversationController::setTargetSenderId(const QString &id)
{
    if (_targetSenderId == id)
        return;
    _targetSenderId = id;
    emit targetChanged();
}

void ConversationController::setTargetClientMessageId(const QString &id)
{
    if (_targetClientMessageId == id)
        return;
    _targetClientMessageId = id;
    emit targetChanged();
}

bool ConversationController::isGroup() const
{
    return _policy->convType() == QLatin1String("G");
}

QString ConversationController::endText() const
{
    // Only when no older page remains (and, in a group, one was asked for).
    const bool show = !_loadingMore && !_hasMore && _model.count() >= endLabelMinimum
        && (!_policy->endLabelNeedsOlderRequest() || _olderPagesRequested);
    return show ? L10n::instance().tr().noMoreMessages() : QString();
}

QString ConversationController::pillText() const
{
    return _newMessageCount > 0 ? L10n::instance().tr().newMessages(_newMessageCount) : QString();
}

QString ConversationController::pillActionText() const
{
    return L10n::instance().tr().backToLatest();
}

QString ConversationController::composerDisabledText() const
{
    return _policy->disabledBarText();
}

bool ConversationController::sendHeld() const
{
    return !_policy->disabledBarText().isEmpty() || _policy->sendHeldBack();
}

bool ConversationController::mayStartOtherSend()
{
    if (const QString why = _policy->disabledBarText(); !why.isEmpty()) {
        showError(why);
        return false;
    }
    return _policy->mayStartSend();
}

void ConversationController::otherSendSucceeded()
{
    _policy->afterTextSent();
}

void ConversationController::showError(const QString &message) const
{
    if (_page)
        showErrorToast(_page, message);
}

void ConversationController::showInfo(const QString &message) const
{
    if (_page)
        showInfoToast(_page, message);
}

void ConversationController::namesChanged()
{
    if (!_started)
        return;
    _model.refreshNames();
    if (_composer.hasReply()) {
        if (const Message *m = _model.find(_composer.replyKey()))
            _composer.setReply(_composer.replyKey(), _policy->replyBarName(m->senderId),
                replySnippet(*m), _composer.quoteText());
    }
}

// --- opening and closing ---

void ConversationController::start()
{
    if (_started || _closed || _chatId.isEmpty())
        return;
    _started = true;
    _composer.setChatId(_chatId);
    ChatRowNames names;
    names.currentUserId = Global::currentUserId;
    names.isGroup = isGroup();
    names.senderName = [this](const QString &id) { return _policy->senderName(id); };
    names.avatarUrl = [this](const QString &id) { return _policy->avatarUrl(id); };
    names.replySenderName = [this](const QString &id) { return _policy->quoteSenderName(id); };
    _model.setNames(std::move(names));

    // A shown window with the message list, which reports its first frame:
    // the first read fills the view only (see firstScreen).
    if (_page && _page->window() && _page->window()->isExposed()
        && _page->findChild<QQuickItem *>(QStringLiteral("messageList"))) {
        _firstScreen = true;
        _firstFrameFallback.start();
    }
    _policy->openPolicy();
    callSync("storage.clearUnread", _chatId);
    _subscription = listenGlobalEvents(this, [this](const GlobalEvent &e) { onGlobalEvent(e); });
    // Decided before the first load, so that no load scrolls away from the target.
    _openingAtTarget = !_targetClientMessageId.isEmpty();
    enter();
    _composer.setTextFromCode(KVStore::getChatDraft(_chatId));
    _muted = KVStore::isConversationMuted(_chatId);
    emit mutedChanged();
    _burnTtl = KVStore::getChatBurnTtl(_chatId);
    emit burnTtlChanged();
    if (_openingAtTarget) {
        const QString sender = _targetSenderId;
        const QString id = _targetClientMessageId;
        const quint64 generation = _generation;
        QTimer::singleShot(0, this, [this, sender, id, generation] {
            if (generation == _generation)
                openAtMessage(sender, id);
        });
    }
}

bool ConversationController::switchConversation(const QString &chatId, const QString &title,
    const QString &targetSenderId, const QString &targetClientMessageId)
{
    if (chatId.isEmpty())
        return false;
    closePopupsOf(_page);
    close();
    ++_generation;
    resetConversationState();
    _policy->resetPolicy();
    _started = false;
    _closed = false;
    if (_chatId != chatId) {
        _chatId = chatId;
        emit chatIdChanged();
    }
    if (_title != title) {
        _title = title;
        emit titleChanged();
    }
    _targetSenderId = targetSenderId;
    _targetClientMessageId = targetClientMessageId;
    emit targetChanged();
    emit conversationSwitched();
    start();
    return true;
}

void ConversationController::resetConversationState()
{
    _firstScreen = false;
    _firstFrameFallback.stop();
    _burnTicker.stop();
    // Scrolls, jumps and highlights still scheduled are dropped.
    ++_jumpSerial;
    ++_highlightSerial;
    _selection.exit();
    _model.setHighlightedKey(QString());
    _model.setMessages({});
    // A send under way ends for the old conversation (see runSend).
    _send.reset();
    _replyTarget.reset();
    _composer.setSending(false);
    _composer.clearReply();
    _composer.setChatId(QString());
    _composer.setTextFromCode(QString());
    _linkPreview.reset();
    _attachments->reset();
    _loading = false;
    _loadingMore = false;
    _hasMore = true;
    _olderPagesRequested = false;
    _historical = false;
    _hasNewer = false;
    _loadingNewer = false;
    _newMessageCount = 0;
    _openingAtTarget = false;
    _entering = true;
    _enterInFlight = false;
    _enterError.clear();
    _muted = false;
    _burnTtl = 0;
    changed();
    emit enterStateChanged();
    emit mutedChanged();
    emit burnTtlChanged();
    policyStateChanged();
}

int ConversationController::firstScreenRows(qreal viewHeight)
{
    if (!(viewHeight > 0))
        return firstPageSize;
    // The shortest row (a one-line text with its time) is about 44 px high;
    // one more row for each edge.
    constexpr qreal shortestRow = 44;
    return std::clamp(int(std::ceil(viewHeight / shortestRow)) + 2, 8, int(firstPageSize));
}

int ConversationController::firstReadLimit() const
{
    if (!_firstScreen || !_page)
        return firstPageSize;
    qreal h = _page->height();
    if (!(h > 0) && _page->window())
        h = _page->window()->height();
    return firstScreenRows(h);
}

void ConversationController::endFirstScreen()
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
        const Page page = readPage("storage.getMessages",
            Json {{"chat_id", std8(_chatId)}, {"limit", limit}, {"less_than_ts", oldest.timestamp},
                {"less_than_client_message_id", std8(oldest.clientMessageId)}});
        if (page.ok) {
            _model.appendOlder(page.messages);
            _hasMore = page.messages.size() >= limit;
            if (!_hasMore)
                _olderPagesRequested = true;
        }
    }
    changed();
}

void ConversationController::saveDraftToCore()
{
    const Json params {{"chat_id", std8(_chatId)}, {"draft", std8(_composer.text().trimmed())}};
    callSync("storage.updateDraft", QString::fromStdString(params.dump()));
}

void ConversationController::close()
{
    if (!_started || _closed)
        return;
    _closed = true;
    _firstScreen = false;
    _firstFrameFallback.stop();
    saveDraftToCore();
    if (_send)
        _send->fieldAtClose = _composer.text();
    _subscription.cancel();
    _burnTicker.stop();
    callSync("storage.clearUnread", _chatId);
    _policy->closePolicy();
}

// --- history ---

void ConversationController::loadMessages()
{
    // The read blocks until it is answered: no frame could show the loading
    // state, so it is not published (the list would hide and show again).
    _loading = true;
    const int limit = firstReadLimit();
    const Page page
        = readPage("storage.getMessages", Json {{"chat_id", std8(_chatId)}, {"limit", limit}});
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
    if (!_openingAtTarget) {
        const int serial = _jumpSerial;
        QTimer::singleShot(_timings.scrollAfterLoad, this, [this, serial] {
            if (serial == _jumpSerial)
                scrollToLatest(false);
        });
    }
}

void ConversationController::visibleRangeChanged(int minIndex, int maxIndex)
{
    const int n = _model.count();
    // The rest of the first page comes after the first frame.
    if (n == 0 || minIndex < 0 || maxIndex < 0 || _firstScreen)
        return;
    if (maxIndex >= n - 3 && !_loadingMore && !_loading && _hasMore)
        loadOlderMessages();
    if (_historical && _hasNewer && !_loadingNewer && !_loading && minIndex <= 2)
        loadNewerMessages();
}

void ConversationController::loadOlderMessages()
{
    if (_model.isEmpty() || _loadingMore)
        return;
    runOlder();
}

QCoro::Task<> ConversationController::runOlder()
{
    QPointer<ConversationController> self(this);
    const quint64 generation = _generation;
    _loadingMore = true;
    _olderPagesRequested = true;
    changed();
    // One re-read per pull: a pull that reports messages the store then does
    // not give ends the paging instead of pulling again and again.
    bool pulled = false;
    for (;;) {
        const Message oldest = _model.at(_model.count() - 1);
        const Page page = readPage("storage.getMessages",
            Json {{"chat_id", std8(_chatId)}, {"limit", olderPageSize},
                {"less_than_ts", oldest.timestamp},
                {"less_than_client_message_id", std8(oldest.clientMessageId)}});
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

void ConversationController::loadNewerMessages()
{
    if (_loadingNewer || _model.isEmpty())
        return;
    _loadingNewer = true;
    changed();
    const Message &newest = _model.at(0);
    const Page page = readPage("storage.getMessagesNewer",
        Json {{"chat_id", std8(_chatId)}, {"timestamp", newest.timestamp},
            {"client_message_id", std8(newest.clientMessageId)}, {"limit", newerPageSize}});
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

void ConversationController::scrollToLatest(bool animated)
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

void ConversationController::requestPosition(int index, qreal alignment, bool animated, int ms)
{
    emit positionRequested(index, alignment, animated, ms);
}

void ConversationController::setHistorical(bool on)
{
    _historical = on;
    if (!on) {
        _newMessageCount = 0;
        _hasNewer = false;
        _loadingNewer = false;
    }
}

void ConversationController::exitHistoricalView()
{
    setHistorical(false);
    changed();
    loadMessages();
}

void ConversationController::backToLatest()
{
    exitHistoricalView();
}

void ConversationController::highlight(const QString &key, int ms)
{
    ++_jumpSerial;
    _model.setHighlightedKey(key);
    const int serial = ++_highlightSerial;
    QTimer::singleShot(ms, this, [this, serial] {
        if (serial == _highlightSerial)
            _model.setHighlightedKey(QString());
    });
}

void ConversationController::openAtMessage(const QString &senderId, const QString &clientMessageId)
{
    ++_jumpSerial;
    const QString key = ChatHistoryModel::keyOf(senderId, clientMessageId);
    if (_model.indexOf(key) < 0) {
        const Page page = readPage("storage.getMessageContext",
            Json {{"chat_id", std8(_chatId)}, {"sender_id", std8(senderId)},
                {"client_message_id", std8(clientMessageId)}, {"half_window", contextHalfWindow}});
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

void ConversationController::jumpToMessage(const QString &key)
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

bool ConversationController::loadContext(const QString &senderId, const QString &clientMessageId)
{
    const Page page = readPage("storage.getMessageContext",
        Json {{"chat_id", std8(_chatId)}, {"sender_id", std8(senderId)},
            {"client_message_id", std8(clientMessageId)}, {"half_window", contextHalfWindow}});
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

void ConversationController::mergeIncomingMessages(const QList<Message> &messages)
{
    const qint64 floor = _policy->dropsBelowFloor() && !_model.isEmpty()
        ? _model.at(_model.count() - 1).timestamp
        : 0;
    QList<Message> fresh;
    for (const Message &m : messages) {
        if (m.chatId != _chatId)
            continue;
        const int row = _model.indexOf(m.senderId, m.clientMessageId);
        if (row >= 0) {
            if (!statusKeepsLoadedCopy(_model.at(row).status))
                _model.replaceAt(row, m);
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
    std::stable_sort(fresh.begin(), fresh.end(),
        [](const Message &a, const Message &b) { return a.timestamp < b.timestamp; });
    if (_historical) {
        // Only counted: the pill tells the reader, the window stays where it is.
        _newMessageCount += int(fresh.size());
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

void ConversationController::enter()
{
    if (_closed || _enterInFlight)
        return;
    runEnter();
}

QCoro::Task<> ConversationController::runEnter()
{
    QPointer<ConversationController> self(this);
    const quint64 generation = _generation;
    _enterInFlight = true;
    _entering = true;
    _enterError.clear();
    emit enterStateChanged();
    // A window around a message stays: the latest page is read only outside it.
    if (!_historical)
        loadMessages();
    const ConversationPolicy::EnterOutcome outcome = co_await _policy->enterCall();
    if (!self || _closed || generation != _generation)
        co_return;
    _entering = false;
    if (outcome.entered) {
        _enterError = outcome.error;
        if (!_historical)
            loadMessages();
    }
    _openingAtTarget = false;
    _enterInFlight = false;
    emit enterStateChanged();
    emit enterFinished();
}

void ConversationController::onGlobalEvent(const GlobalEvent &event)
{
    switch (event.type) {
    case GlobalEventType::chatMessageNew:
        if (event.data.canConvert<QList<Message>>())
            mergeIncomingMessages(event.data.value<QList<Message>>());
        return;
    case GlobalEventType::chatLoadFromDB:
        if (event.data.toString() == _chatId && !_historical)
            loadMessages();
        return;
    case GlobalEventType::wsConnectStatus: {
        Json status;
        if (event.data.canConvert<Json>())
            status = event.data.value<Json>();
        else
            status = Json::parse(event.data.toString().toStdString(), nullptr, false);
        if (status.is_object() && status.value("status", Json()) == Json(2))
            enter();
        return;
    }
    default:
        _policy->handlePolicyEvent(event);
        return;
    }
}

// --- composer ---

QString ConversationController::replySnippet(const Message &m) const
{
    return ChatHistoryModel::replySnippet(m);
}

void ConversationController::startReply(const Message &m, const QString &quote)
{
    _composer.setReply(ChatHistoryModel::keyOf(m), _policy->replyBarName(m.senderId),
        replySnippet(m), quote);
    _replyTarget = m;
}

void ConversationController::replyTo(const QString &key)
{
    if (const Message *m = _model.find(key))
        startReply(*m, QString());
}

void ConversationController::quote(const QString &key, const QString &part)
{
    const Message *m = _model.find(key);
    if (!m)
        return;
    QString text = part.isEmpty() ? m->parsedContent().text : part;
    // A selection's paragraph separators are line breaks in the quote.
    text.replace(QChar(0x2029), QLatin1Char('\n'));
    startReply(*m, text);
}

void ConversationController::cancelReply()
{
    _composer.clearReplyTarget();
    _replyTarget.reset();
}

void ConversationController::send()
{
    // One send at a time: Return during a send does nothing.
    if (_send || _closed)
        return;
    runSend();
}

QCoro::Task<> ConversationController::runSend()
{
    QPointer<ConversationController> self(this);
    const quint64 generation = _generation;
    if (_historical)
        exitHistoricalView();
    const QString field = _composer.text();
    const QString text = field.trimmed();
    // Behind the disabled bar nothing is sent.
    if (text.isEmpty() || !_policy->disabledBarText().isEmpty() || !_policy->mayStartSend())
        co_return;

    auto ticket = std::make_shared<SendTicket>();
    ticket->chatId = _chatId;
    ticket->sentText = text;
    ticket->fieldAtStart = field;
    _send = ticket;
    _composer.setSending(true);

    Json request = Json::object();
    request["chat_id"] = std8(_chatId);
    if (isGroup()) {
        request["conv_type"] = std8(_policy->convType());
        request["text"] = std8(text);
    } else {
        request["text"] = std8(text);
        request["conv_type"] = std8(_policy->convType());
    }
    request["content_type"] = "text";
    if (_composer.hasReply() && _replyTarget) {
        const Message &target = *_replyTarget;
        ticket->replyKey = _composer.replyKey();
        MessageMetadata meta;
        meta.replyMetadata.replyToSenderId = target.senderId;
        meta.replyMetadata.replyToClientMessageId = target.clientMessageId;
        meta.replyMetadata.replyToSenderName = _policy->replyNameForRequest(target.senderId);
        meta.replyMetadata.replyToContentSnippet = replySnippet(target);
        meta.replyMetadata.replyQuoteText = _composer.quoteText();
        request["reply_to_message_id"] = -1;
        request["message_metadata"] = meta.toJson();
    }
    if (const std::optional<LinkPreview> preview = _linkPreview.takeForSend(text))
        request["link_preview"] = preview->toJson();

    // Only the code and message are read: the message itself arrives as an event.
    const MessageSender::Result sent = co_await MessageSender::sendText(std::move(request));
    const RespData<Json> &result = sent.answer;

    // The screen closed, or shows another conversation now.
    if (!self || generation != self->_generation) {
        if (result.isSuccess())
            dropDraftAfterSend(*ticket);
        co_return;
    }
    _send.reset();
    _composer.setSending(false);
    if (!result.isSuccess()) {
        showError(result.message);
        emit _composer.focusRequested();
        emit sendFinished(false);
        co_return;
    }
    if (_closed) {
        dropDraftAfterSend(*ticket);
        emit sendFinished(true);
        co_return;
    }
    // Text typed during the send stays, and so does its draft.
    if (_composer.text() == ticket->fieldAtStart) {
        _composer.setTextFromCode(QString());
        KVStore::deleteChatDraft(_chatId);
    }
    if (ticket->replyKey.isEmpty() || _composer.replyKey() == ticket->replyKey) {
        _composer.clearReply();
        _replyTarget.reset();
    }
    _policy->afterTextSent();
    emit sendFinished(true);
}

void ConversationController::dropDraftAfterSend(const SendTicket &ticket)
{
    // The screen closed during the send and saved the field as the draft;
    // once that text is out, the draft is stale.
    if (!ticket.fieldAtClose || ticket.fieldAtClose->trimmed() != ticket.sentText)
        return;
    const Json params {{"chat_id", std8(ticket.chatId)}, {"draft", ""}};
    callSync("storage.updateDraft", QString::fromStdString(params.dump()));
    KVStore::deleteChatDraft(ticket.chatId);
}

// --- actions ---

QStringList ConversationController::reactionEmoji() const
{
    return MessageActions::reactionEmoji();
}

QVariantList ConversationController::actionsFor(const QString &key) const
{
    const Message *m = _model.find(key);
    if (!m)
        return {};
    QVariantList out;
    const bool mine = m->senderId == Global::currentUserId;
    const QStringList offered = MessageActions::offered(*m, mine, ChatHistoryModel::nowMs(),
        [](const QString &path) { return QFile::exists(path); });
    // Multi-select follows forward, or the reactions when there is no forward.
    const QString before = offered.contains(QStringLiteral("forward")) ? QStringLiteral("forward")
                                                                       : QStringLiteral("react");
    for (const QString &a : offered) {
        out << a;
        if (a == before)
            out << QStringLiteral("multiSelect");
    }
    return out;
}

void ConversationController::react(const QString &key, const QString &emoji)
{
    const Message *m = _model.find(key);
    if (!m || emoji.isEmpty())
        return;
    const auto meta = m->parsedMetadata();
    const QString action = meta ? meta->reactionActionFor(emoji, Global::currentUserId)
                                : QStringLiteral("add");
    const Json params {{"chat_id", std8(m->chatId)}, {"conv_type", std8(m->chatType)},
        {"sender_id", std8(m->senderId)}, {"client_message_id", std8(m->clientMessageId)},
        {"emoji", std8(emoji)}, {"action", std8(action)}};
    HandlerAsync::callAsync(QStringLiteral("chat.react"), QString::fromStdString(params.dump()));
}

void ConversationController::toggleMute()
{
    if (!_started || _closed)
        return;
    muteWriter().write(!_muted, _muted, _page);
}

void ConversationController::showMuted(bool muted)
{
    if (_muted == muted)
        return;
    _muted = muted;
    emit mutedChanged();
}

SettingWriter<bool> &ConversationController::muteWriter()
{
    return conversationSettingWriter<bool>(
        _muteWriters, this, QStringLiteral("mute"),
        [](QString chatId, bool muted) { return KVStore::setConversationMuted(chatId, muted); },
        [this](const bool &muted) { showMuted(muted); }, [this] { dropIdleSettingWriters(); });
}

void ConversationController::dropIdleSettingWriters()
{
    dropIdleWritersIn(_muteWriters, _chatId);
    dropIdleWritersIn(_burnTtlWriters, _chatId);
}

void ConversationController::copy(const QString &key)
{
    const Message *m = _model.find(key);
    if (!m)
        return;
    if (QClipboard *clipboard = QGuiApplication::clipboard())
        clipboard->setText(m->parsedContent().text);
}

void ConversationController::forward(const QString &key)
{
    const Message *m = _model.find(key);
    if (!m || !_page)
        return;
    PageSpec spec;
    spec.component = QStringLiteral("ForwardMessage");
    spec.properties = {{QStringLiteral("messages"), QVariantList {QVariant::fromValue(*m)}}};
    Navigation::pushPage(_page, spec);
}

void ConversationController::save(const QString &key)
{
    const Message *m = _model.find(key);
    if (!m)
        return;
    const AppLocalizations &tr = L10n::instance().tr();
    const QString ext = MessageActions::saveExtension(*m);
    if (ext.contains(QLatin1String("..")) || ext.contains(QLatin1Char('/'))) {
        showError(QStringLiteral("error extension: ") + ext);
        return;
    }
    const QString path = AssetService::localFilePath(m->assetFileId);
    if (path.isEmpty()) {
        showError(tr.fileNotYetDownloaded());
        return;
    }
    if (!QFile::exists(path)) {
        showError(tr.localFileNotFoundPlease());
        return;
    }
    AssetService::saveFileToDownloads(_page, m->assetFileId, ext);
}

void ConversationController::recall(const QString &key)
{
    const Message *m = _model.find(key);
    if (!m)
        return;
    if (MessageActions::ageMinutes(m->timestamp, ChatHistoryModel::nowMs())
        >= MessageActions::recallWindowMinutes) {
        showError(L10n::instance().tr().canOnlyRecallWithin2());
        emit actionFinished(QStringLiteral("recall"), false);
        return;
    }
    runRecall(*m);
}

QCoro::Task<> ConversationController::runRecall(Message m)
{
    QPointer<ConversationController> self(this);
    const quint64 generation = _generation;
    const Json params {{"chat_id", std8(m.chatId)}, {"client_message_id", std8(m.clientMessageId)}};
    const Json answer = co_await HandlerAsync::callAsync(
        QStringLiteral("chat.recallMessage"), QString::fromStdString(params.dump()));
    if (!self || generation != _generation)
        co_return;
    const RespData<Json> result = RespData<Json>::read(answer, RespConvert::json);
    if (!result.isSuccess())
        showError(result.message);
    emit actionFinished(QStringLiteral("recall"), result.isSuccess());
}

void ConversationController::startEdit(const QString &key)
{
    const Message *m = _model.find(key);
    if (!m)
        return;
    if (MessageActions::ageMinutes(m->timestamp, ChatHistoryModel::nowMs())
        >= MessageActions::editWindowMinutes) {
        showError(L10n::instance().tr().canOnlyEditWithin5());
        emit actionFinished(QStringLiteral("edit"), false);
        return;
    }
    emit editRequested(key, m->parsedContent().text);
}

void ConversationController::edit(const QString &key, const QString &text)
{
    const Message *m = _model.find(key);
    if (!m)
        return;
    const QString trimmed = text.trimmed();
    if (trimmed.isEmpty() || trimmed == m->parsedContent().text)
        return;
    runEdit(*m, trimmed);
}

QCoro::Task<> ConversationController::runEdit(Message m, QString text)
{
    QPointer<ConversationController> self(this);
    const quint64 generation = _generation;
    const Json params {{"chat_id", std8(m.chatId)}, {"client_message_id", std8(m.clientMessageId)},
        {"new_content", Json {{"text", std8(text)}}.dump()}};
    const Json answer = co_await HandlerAsync::callAsync(
        QStringLiteral("chat.editMessage"), QString::fromStdString(params.dump()));
    if (!self || generation != _generation)
        co_return;
    const RespData<Json> result = RespData<Json>::read(answer, RespConvert::json);
    if (!result.isSuccess())
        showError(result.message);
    emit actionFinished(QStringLiteral("edit"), result.isSuccess());
}

void ConversationController::resend(const QString &key)
{
    const Message *m = _model.find(key);
    if (!m)
        return;
    HandlerAsync::callAsync(
        QStringLiteral("net.resendLocalMsgChat"), QString::fromStdString(m->toJson().dump()));
}

// --- burn after reading ---

void ConversationController::startBurn(const QString &key)
{
    const Message *m = _model.find(key);
    if (!m)
        return;
    const qint64 ttl = _model.data(_model.index(_model.indexOf(key)), ChatHistoryModel::BurnTtlRole)
                           .toLongLong();
    BurnState::instance().startBurn(*m, ttl, m->senderId == Global::currentUserId);
}

void ConversationController::revealBurnMedia(const QString &key)
{
    const Message *m = _model.find(key);
    if (!m)
        return;
    const qint64 ttl = _model.data(_model.index(_model.indexOf(key)), ChatHistoryModel::BurnTtlRole)
                           .toLongLong();
    BurnState::instance().revealBurnMedia(*m, ttl, m->senderId == Global::currentUserId);
}

void ConversationController::tickBurnCountdowns()
{
    if (!_model.refreshBurnCountdowns())
        _burnTicker.stop();
}

void ConversationController::updateBurnTicker()
{
    if (_closed || !_started)
        return;
    const bool running = _model.hasRunningCountdown();
    if (running && !_burnTicker.isActive())
        _burnTicker.start();
    else if (!running && _burnTicker.isActive())
        _burnTicker.stop();
}

QString ConversationController::burnTtlLabel() const
{
    return _burnTtl > 0 ? QString::number(_burnTtl) + QLatin1Char('s') : QString();
}

QVariantList ConversationController::burnChoices() const
{
    const AppLocalizations &tr = L10n::instance().tr();
    const std::pair<QString, int> choices[] = {{tr.off(), 0}, {tr.fiveSec(), 5}, {tr.tenSec(), 10},
        {tr.fifteenSeconds(), 15}, {tr.thirtySec(), 30}, {tr.oneMin(), 60}};
    QVariantList out;
    for (const auto &[label, seconds] : choices)
        out << QVariantMap {{QStringLiteral("label"), label}, {QStringLiteral("seconds"), seconds}};
    return out;
}

void ConversationController::setBurnTtl(int seconds)
{
    if (!_started || _closed)
        return;
    burnTtlWriter().write(qint64(seconds), _burnTtl, _page);
}

void ConversationController::showBurnTtl(qint64 seconds)
{
    if (_burnTtl == seconds)
        return;
    _burnTtl = seconds;
    emit burnTtlChanged();
}

SettingWriter<qint64> &ConversationController::burnTtlWriter()
{
    return conversationSettingWriter<qint64>(
        _burnTtlWriters, this, QStringLiteral("burnTtl"),
        [](QString chatId, qint64 seconds) { return KVStore::setChatBurnTtl(chatId, seconds); },
        [this](const qint64 &seconds) { showBurnTtl(seconds); },
        [this] { dropIdleSettingWriters(); });
}
