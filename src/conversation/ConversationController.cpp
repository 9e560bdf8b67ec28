/*
 * Runs one open conversation screen. start opens the pager, actions, settings, policy, event
 * subscription and entry, and restores the draft; close saves the draft, cancels the subscription
 * and asks for a heap trim; switchConversation and reopen close the old chat, bump _generation,
 * reset every part and start the new one. After each await or deferred call, code that captured
 * _generation compares it so that work begun for an earlier conversation ends without effect.
 * Sends go one at a time through a shared SendTicket. The file also holds a process-wide trimmer
 * that a restartable single-shot timer drives.
 */
#include "conversation/ConversationController.h"
#include "conversation/HeapTrim.h"

#include "gen_l10n/L10n.h"
#include "models/Global.h"
#include "conversation/OpenConversations.h"
#include "libso/Handler.h"
#include "libso/HandlerAsync.h"
#include "libso/KVStore.h"
#include "libso/MessageSender.h"
#include "libso/api/Conversations.h"
#include "libso/api/Chat.h"
#include "ui/Toast.h"

#include <QCoreApplication>
#include <QLoggingCategory>
#include <QQmlEngine>
#include <QThreadPool>
#include <QTimer>

#include <malloc.h>

// The third argument sets the lowest level that is on by default, so debug and info messages of
// this category stay off unless rules enable them.
Q_LOGGING_CATEGORY(lcConversation, "quillmere.conversation", QtWarningMsg)

namespace {

// Runs a core call whose result is ignored; a std::exception is logged under the label and
// swallowed, so opening and closing go on; other exception types still propagate.
template<typename Call> void callSync(const char *what, Call &&call)
{
    try {
        call();
    } catch (const std::exception &e) {
        qCWarning(lcConversation) << what << "failed:" << e.what();
    }
}

} // namespace

ConversationController::ConversationController(ConversationPolicy *policy, QObject *parent)
    : ConversationContext(parent), _policy(policy),
      _pager(new ChatHistoryPager(this, policy, &_model)),
      _sheets(new MessageSheets(this, _model)),
      _actions(new MessageActions(this, &_model, &_selection, _sheets)),
      _settings(new ConversationSettings(this)), _attachments(new ChatAttachments(this))
{
    // sendHeld() reads the disabled bar text, so a change of that text must also announce
    // sendHeld; the banner text is localised, so a language change refreshes it too.
    connect(this, &ConversationController::composerDisabledTextChanged, this,
        &ConversationController::sendHeldChanged);
    connect(this, &ConversationController::enterStateChanged, this,
        &ConversationController::enterBannerChanged);
    connect(&L10n::instance(), &L10n::languageChanged, this,
        &ConversationController::enterBannerChanged);
    connect(_actions, &MessageActions::replyRequested, this, &ConversationController::replyTo);
    connect(_sheets, &MessageSheets::resendRequested, _actions, &MessageActions::resend);
    // An update or reset may turn the replied message into a recalled or burned one;
    // closeReplyToGoneMessage then closes the reply bar.
    connect(&_model, &QAbstractItemModel::dataChanged, this,
        &ConversationController::closeReplyToGoneMessage);
    connect(&_model, &QAbstractItemModel::modelReset, this,
        &ConversationController::closeReplyToGoneMessage);
    connect(_sheets, &MessageSheets::quoteRequested, this,
        [this](const QString &key, const QString &part) { quote(key, part); });
}

ConversationController::~ConversationController()
{
    // Without this, a destroyed screen would leave its chat marked as open.
    if (!_listedChatId.isEmpty())
        OpenConversations::instance().remove(_listedChatId);
}

void ConversationController::setPage(QQuickItem *page)
{
    // The listing follows the page's visibility, so the visibleChanged connection moves from the
    // old page to the new one before the listing is recomputed.
    if (_page == page)
        return;
    if (_page)
        disconnect(_page, &QQuickItem::visibleChanged, this, &ConversationController::updateListed);
    _page = page;
    if (_page)
        connect(_page, &QQuickItem::visibleChanged, this, &ConversationController::updateListed);
    _selection.setPage(page);
    updateListed();
    emit pageChanged();
}

// The list marks the conversations that are on the screen: a page another tab hides, or one
// under another page, is not.
void ConversationController::updateListed()
{
    // Example: a started page hidden behind another tab gives an empty shown, so its chat id is
    // removed from the list until the page is visible again.
    const QString shown
        = _started && !_closed && (!_page || _page->isVisible()) ? _chatId : QString();
    // Add and remove happen only on a change, so the list gets no repeated add for the same chat.
    if (shown == _listedChatId)
        return;
    if (!_listedChatId.isEmpty())
        OpenConversations::instance().remove(_listedChatId);
    _listedChatId = shown;
    if (!_listedChatId.isEmpty())
        OpenConversations::instance().add(_listedChatId);
}

void ConversationController::setChatId(const QString &chatId)
{
    // The chat id is fixed once started; switchConversation changes it directly after clearing
    // _started.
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

QString ConversationController::composerDisabledText() const
{
    return _policy->disabledBarText();
}

bool ConversationController::enterBannerShown() const
{
    return !_entering && !_enterError.isEmpty() && _policy->enterBannerAllowed();
}

QString ConversationController::enterBannerText() const
{
    return _enterError.isEmpty() ? QString() : _policy->enterBannerText(_enterError);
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

bool ConversationController::mayStartPictureSend()
{
    if (const QString why = _policy->disabledBarText(); !why.isEmpty()) {
        showError(why);
        return false;
    }
    return _policy->sendCheck();
}

void ConversationController::recordSend()
{
    _policy->afterTextSent();
}

void ConversationController::tellSendRefused(const RespData<Json> &answer)
{
    if (!_policy->tookSendRefusal(answer))
        showError(answer.message);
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
    // Names are only set up by start, so nothing is refreshed before it.
    if (!_started)
        return;
    _model.refreshNames();
    // The reply bar keeps its key and quote and takes the refreshed sender name and snippet.
    if (_composer.hasReply()) {
        if (const Message *m = _model.find(_composer.replyKey()))
            _composer.setReply(_composer.replyKey(), _policy->replyBarName(m->senderId),
                replySnippet(*m), _composer.quoteText());
    }
}

// --- opening and closing ---

void ConversationController::start()
{
    // Runs once per conversation; switchConversation clears _started and _closed to allow the next
    // start.
    if (_started || _closed || _chatId.isEmpty())
        return;
    _started = true;
    updateListed();
    _composer.setChatId(_chatId);
    ChatRowNames names;
    names.currentUserId = Global::currentUserId;
    names.isGroup = isGroup();
    names.prepare = [this](const QList<Message> &messages) { _policy->prepareNames(messages); };
    names.senderName = [this](const QString &id) { return _policy->senderName(id); };
    names.avatarUrl = [this](const QString &id) { return _policy->avatarUrl(id); };
    names.replySenderName = [this](const QString &id) { return _policy->quoteSenderName(id); };
    _model.setNames(std::move(names));

    _actions->open();
    // Decided before the first load, so that no load scrolls away from the target.
    _pager->open(!_targetClientMessageId.isEmpty());
    _policy->openPolicy();
    // The unread count is cleared on opening and again on closing; a failure is only logged.
    callSync("clearing the unread count", [&] { return CoreApi::Conversations::clearUnread(_chatId); });
    _subscription = listenGlobalEvents(this, eventHandlers());
    enter();
    _composer.setTextFromCode(KVStore::getChatDraft(_chatId));
    // The draft's link shows its card again, as when it was typed.
    if (!_composer.text().isEmpty())
        _linkPreview.schedule(_composer.text());
    _settings->open();
    // The target values and the generation are copied, so the deferred jump runs in a later event
    // loop turn only if no switch happened in between.
    if (!_targetClientMessageId.isEmpty()) {
        const QString sender = _targetSenderId;
        const QString id = _targetClientMessageId;
        const quint64 generation = _generation;
        QTimer::singleShot(0, this, [this, sender, id, generation] {
            if (generation == _generation)
                _pager->openAtMessage(sender, id);
        });
    }
}

bool ConversationController::switchConversation(const QString &chatId, const QString &title,
    const QString &targetSenderId, const QString &targetClientMessageId)
{
    if (chatId.isEmpty())
        return false;
    // close runs first so that the draft is saved from the old chat's composer before
    // resetConversationState empties it; the generation is bumped before the reset so that pending
    // coroutines see the mismatch.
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
    // Emitted even when the target is unchanged.
    emit targetChanged();
    emit conversationSwitched();
    start();
    return true;
}

bool ConversationController::reopen(const QVariantMap &properties)
{
    // Only a value that holds a QString counts; a number or a missing key gives an empty string,
    // and an empty chatId refuses the reopen with no state touched.
    const auto text = [&](const char *key) {
        const QVariant v = properties.value(QLatin1String(key));
        return v.metaType() == QMetaType::fromType<QString>() ? v.toString() : QString();
    };
    if (text("chatId").isEmpty())
        return false;
    _policy->reopenPolicy(properties);
    if (!switchConversation(
            text("chatId"), text("title"), text("targetSenderId"), text("targetClientMessageId")))
        return false;
    // The page's own properties are set to the new conversation's values.
    if (_page) {
        _page->setProperty("chatId", _chatId);
        _page->setProperty("title", _title);
        _page->setProperty("targetSenderId", _targetSenderId);
        _page->setProperty("targetClientMessageId", _targetClientMessageId);
    }
    return true;
}

void ConversationController::resetConversationState()
{
    _selection.exit();
    _pager->reset();
    _actions->reset();
    _settings->reset();
    // A send under way ends for the old conversation (see runSend).
    _send.reset();
    _replyTarget.reset();
    _composer.setSending(false);
    _composer.clearReply();
    _composer.setChatId(QString());
    _composer.setTextFromCode(QString());
    _linkPreview.reset();
    _attachments->reset();
    // The new conversation starts as entering with no error, so no banner shows until its own
    // entry ends.
    _entering = true;
    _enterInFlight = false;
    _enterError.clear();
    emit enterStateChanged();
    policyStateChanged();
}

void ConversationController::saveDraftToCore()
{
    // The trimmed text is saved; an empty field saves an empty draft.
    callSync("keeping the draft", [&] {
        return CoreApi::Conversations::updateDraft({_chatId, _composer.text().trimmed()});
    });
}

void ConversationController::close()
{
    // Closes once per started conversation; _closed is set first so updateListed removes the chat
    // from the list.
    if (!_started || _closed)
        return;
    _closed = true;
    updateListed();
    _pager->close();
    saveDraftToCore();
    // The field saved as draft is recorded on a send still in flight, for dropDraftAfterSend to
    // compare once the send ends.
    if (_send)
        _send->fieldAtClose = _composer.text();
    _subscription.cancel();
    _actions->close();
    _settings->close();
    callSync("clearing the unread count", [&] { return CoreApi::Conversations::clearUnread(_chatId); });
    _policy->closePolicy();
    // What the conversation held (its rows, their items and JS objects) is freed with the page
    // or the switch; the heap gives the pages back once the app is idle.
    HeapTrim::request(qmlEngine(this));
}

void ConversationController::enter()
{
    // A second request while an entry runs is ignored; the connection status event calls this
    // again after a reconnect.
    if (_closed || _enterInFlight)
        return;
    runEnter();
}

QCoro::Task<> ConversationController::runEnter()
{
    // The guard turns null if the controller is destroyed during the await.
    QPointer<ConversationController> self(this);
    const quint64 generation = _generation;
    _enterInFlight = true;
    _entering = true;
    _enterError.clear();
    emit enterStateChanged();
    // A window around a message stays: the latest page is read only outside it.
    if (!_pager->inHistoricalView())
        _pager->loadMessages();
    const ConversationPolicy::EnterOutcome outcome = co_await _policy->enterCall();
    // A closed, destroyed or switched controller returns without touching any state.
    if (!self || _closed || generation != _generation)
        co_return;
    _entering = false;
    // Only an entered outcome stores the banner error and reads the latest page a second time;
    // otherwise the error stays cleared and no banner shows.
    if (outcome.entered) {
        _enterError = outcome.error;
        if (!_pager->inHistoricalView())
            _pager->loadMessages();
    }
    // Called whether entry succeeded or not, so loads no longer keep the opening target in place.
    _pager->entered();
    _enterInFlight = false;
    emit enterStateChanged();
    emit enterFinished();
}

std::vector<GlobalEventHandler> ConversationController::eventHandlers()
{
    using enum GlobalEventType;
    std::vector<GlobalEventHandler> handlers = {
        onGlobalEvent<chatMessageNew>(
            [this](const QList<Message> &messages) { _pager->mergeIncomingMessages(messages); }),
        onGlobalEvent<chatLoadFromDB>([this](const QString &chatId) {
            // A reload for another chat, or one during the historical view, is ignored.
            if (chatId == _chatId && !_pager->inHistoricalView())
                _pager->loadMessages();
        }),
        onGlobalEvent<wsConnectStatus>([this](const GlobalEvent &event) {
            // The status arrives as Json or as JSON text; text that does not parse gives a
            // non-object value and is ignored.
            Json status;
            if (event.data.canConvert<Json>())
                status = event.data.value<Json>();
            else
                status = Json::parse(event.data.toString().toStdString(), nullptr, false);
            if (status.is_object() && status.value("status", Json()) == Json(2))
                enter();
        }),
    };
    // The policy's handlers follow the controller's own in the list.
    for (GlobalEventHandler &h : _policy->policyEventHandlers())
        handlers.push_back(std::move(h));
    return handlers;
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
    // An empty part quotes the message's whole parsed text.
    QString text = part.isEmpty() ? m->parsedContent().text : part;
    // A selection's paragraph separators are line breaks in the quote.
    text.replace(QChar(0x2029), QLatin1Char('\n'));
    startReply(*m, text);
}

bool ConversationController::replyTargetGone() const
{
    // A reply whose message is no longer in the model counts as not gone.
    const Message *m = _composer.hasReply() ? _model.find(_composer.replyKey()) : nullptr;
    return m && (m->status == QLatin1String("recalled") || m->status == QLatin1String("burned"));
}

void ConversationController::closeReplyToGoneMessage()
{
    if (!replyTargetGone())
        return;
    // The row's text is read before the reply is cancelled and shown as an info toast when not
    // empty.
    const int row = _model.indexOf(_composer.replyKey());
    const QString said = _model.data(_model.index(row), ChatHistoryModel::TextRole).toString();
    cancelReply();
    if (!said.isEmpty())
        showInfo(said);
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
    // The coroutine is started and not awaited; _send keeps a second Return out until it ends.
    runSend();
}

QCoro::Task<> ConversationController::runSend()
{
    QPointer<ConversationController> self(this);
    const quint64 generation = _generation;
    // The historical view is left before the text is checked, so even an empty send returns to the
    // latest messages.
    if (_pager->inHistoricalView())
        _pager->exitHistoricalView();
    // The untrimmed field is kept to tell afterwards whether the reader typed during the send;
    // only the trimmed text is sent.
    const QString field = _composer.text();
    const QString text = field.trimmed();
    // Behind the disabled bar nothing is sent.
    if (text.isEmpty() || !_policy->disabledBarText().isEmpty() || !_policy->mayStartSend())
        co_return;

    // The ticket is shared between _send and this coroutine, which keeps using it after a switch
    // resets _send.
    auto ticket = std::make_shared<SendTicket>();
    ticket->chatId = _chatId;
    ticket->sentText = text;
    ticket->fieldAtStart = field;
    _send = ticket;
    _composer.setSending(true);

    CoreApi::Chat::TextMessage request;
    request.order = isGroup() ? CoreApi::Chat::TextMessage::KeyOrder::chatTypeText
                              : CoreApi::Chat::TextMessage::KeyOrder::chatTextType;
    request.chatId = _chatId;
    request.convType = _policy->convType();
    request.text = text;
    // Reply metadata is added only when both the composer's reply and the stored target exist.
    if (_composer.hasReply() && _replyTarget) {
        const Message &target = *_replyTarget;
        ticket->replyKey = _composer.replyKey();
        MessageMetadata meta;
        meta.replyMetadata.replyToSenderId = target.senderId;
        meta.replyMetadata.replyToClientMessageId = target.clientMessageId;
        meta.replyMetadata.replyToSenderName = _policy->replyNameForRequest(target.senderId);
        // Words of a message recalled meanwhile are not sent.
        if (!replyTargetGone()) {
            meta.replyMetadata.replyToContentSnippet = replySnippet(target);
            meta.replyMetadata.replyQuoteText = _composer.quoteText();
        }
        request.replyToMessageId = -1;
        request.messageMetadata = meta.toJson();
    }
    if (const std::optional<LinkPreview> preview = _linkPreview.takeForSend(text))
        request.linkPreview = preview->toJson();

    // Only the code and message are read: the message itself arrives as an event.
    const MessageSender::Result sent = co_await MessageSender::sendText(std::move(request));
    const RespData<Json> &result = sent.answer;

    // The screen closed, or shows another conversation now.
    if (!self || generation != self->_generation) {
        if (result.isSuccess())
            dropDraftAfterSend(*ticket);
        co_return;
    }
    // Clearing the ticket lets the next send start, before any outcome is handled.
    _send.reset();
    _composer.setSending(false);
    if (!result.isSuccess()) {
        tellSendRefused(result);
        emit _composer.focusRequested();
        emit sendFinished(false);
        co_return;
    }
    // The screen closed in the same generation: the field is left alone and only the stale draft
    // is dealt with.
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
    // The bar is cleared when the send carried no reply or still shows the replied message;
    // another reply chosen during a replied send stays.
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
    callSync("clearing the draft",
        [&] { return CoreApi::Conversations::updateDraft({ticket.chatId, QString()}); });
    KVStore::deleteChatDraft(ticket.chatId);
}

namespace {

// Each request restarts the single-shot timer, so a trim runs once, 3000 ms after the last request
// of a burst; count records how many runs happened.
struct HeapTrimmer
{
    QTimer timer;
    QPointer<QQmlEngine> engine;
    int count = 0;

    HeapTrimmer()
    {
        timer.setSingleShot(true);
        timer.setInterval(3000);
        QObject::connect(&timer, &QTimer::timeout, [this] { run(); });
    }

    void run()
    {
        // The engine pointer turns null if the engine was destroyed; garbage collection is then
        // skipped while the heap trim still runs.
        if (engine)
            engine->collectGarbage();
        ++count;
        // The heap's locks are taken arena by arena; the interface thread goes on meanwhile.
        QThreadPool::globalInstance()->start([] { malloc_trim(0); });
    }
};

HeapTrimmer &heapTrimmer()
{
    // Made on the interface thread at the first request; lives to the end of the process.
    static auto *t = new HeapTrimmer;
    return *t;
}

} // namespace

namespace HeapTrim {

void request(QQmlEngine *engine)
{
    // Without an application object the timer could not run, so the request is dropped.
    if (!QCoreApplication::instance())
        return;
    HeapTrimmer &t = heapTrimmer();
    // A null engine keeps the engine of an earlier request.
    if (engine)
        t.engine = engine;
    t.timer.start();
}

void setDelay(std::chrono::milliseconds delay)
{
    heapTrimmer().timer.setInterval(int(delay.count()));
}

bool pending()
{
    // True while a trim is scheduled and has not run yet.
    return heapTrimmer().timer.isActive();
}

int count()
{
    return heapTrimmer().count;
}

} // namespace HeapTrim
