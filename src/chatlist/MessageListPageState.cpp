/*
 * Drives the home screen's conversation list: it keeps the core's conversations in the core's
 * order, the pinned and muted flag maps, and feeds ConversationListModel from them. Loading starts
 * once, taking the first load begun at sign-in when it still holds and reading otherwise.
 * Afterwards conversationUpdate events collect changed chat ids, and a zero-interval single-shot
 * timer turns each burst into one reload, of those rows or of the whole list, on a worker when the
 * handler is a NativeHandler. A serial drops worker results overtaken by a later load, and flags
 * written during a load are laid over those it read. Pin and mute writes go through one
 * SettingWriter per chat.
 */
#include "chatlist/MessageListPageState.h"

#include "chatlist/FirstConversationLoad.h"

#include "gen_l10n/L10n.h"
#include "libso/Handler.h"
#include "libso/KVStore.h"
#include "libso/NativeHandler.h"
#include "libso/api/Conversations.h"
#include "ui/Navigation.h"
#include "ui/PageNames.h"
#include "ui/Toast.h"

#include <QSet>
#include <QThreadPool>

#include <algorithm>
#include <QtConcurrent/QtConcurrentRun>

#include <qcoro/qcorofuture.h>

namespace {

// A muted flag counts only when the stored value is the boolean true.
QString flagFailureText(const KVResult &r)
{
    // The failed write's user text, given pleaseTryAgainLater as the default, wrapped in
    // operationFailed.
    const AppLocalizations &tr = L10n::instance().tr();
    return tr.operationFailed(r.userText(tr.pleaseTryAgainLater()));
}

} // namespace

MessageListPageState::MessageListPageState(QObject *parent) : QObject(parent)
{
    // Zero interval and single shot: every change noted in the same turn of the event loop ends in
    // one reload.
    _reloadTimer.setSingleShot(true);
    _reloadTimer.setInterval(0);
    connect(&_reloadTimer, &QTimer::timeout, this, &MessageListPageState::reload);
    // Reads run on a worker only with a NativeHandler; any other handler is read on this thread.
    _reloadOffThread = dynamic_cast<NativeHandler *>(&handler()) != nullptr;
    connect(
        &_model, &ConversationListModel::countChanged, this, &MessageListPageState::refreshModel);
    connect(&L10n::instance(), &L10n::languageChanged, this, &MessageListPageState::topNewsChanged);
    connect(&_topNews, &TopNewsList::changed, this, [this] {
        emit topNewsChanged();
        refreshModel();
    });
    connect(&_topNews, &TopNewsList::loaded, this, &MessageListPageState::topNewsLoaded);
    // Flags written by other screens reach this list through these signals.
    connect(&ConversationFlagEvents::instance(), &ConversationFlagEvents::pinnedChanged, this,
        &MessageListPageState::onPinnedStored);
    connect(&ConversationFlagEvents::instance(), &ConversationFlagEvents::mutedChanged, this,
        &MessageListPageState::onMutedStored);

    if (!FirstConversationLoad::pending()) {
        startLoading();
        return;
    }
    // The first load still runs: taken when the screen made by QML is complete, or, made
    // elsewhere, once the event loop turns.
    setLoading(true);
    // Queued, so it runs once creation has finished; the _started guard makes a second start from
    // componentComplete do nothing.
    QMetaObject::invokeMethod(
        this, [this] {
            if (!_madeByQml)
                startLoading();
        },
        Qt::QueuedConnection);
}

void MessageListPageState::componentComplete()
{
    startLoading();
}

void MessageListPageState::startLoading()
{
    // Loading starts once, whichever of componentComplete and the queued call comes first.
    if (_started)
        return;
    _started = true;
    // The list read while the home screen was made, if it still holds; else read now.
    std::optional<Load> first = FirstConversationLoad::take(this, [this] { reloadAllSoon(); });
    if (first)
        showLoad(std::move(*first));
    else
        loadConversations();
    _topNews.load();
    // Subscribed only after take: an event published before this is passed on by the first load's
    // watch, which calls reloadAllSoon.
    _subscription = listenGlobalEvents(this,
        {
            onGlobalEvent<GlobalEventType::conversationUpdate>(
                [this](const GlobalEvent &e) { noteChanged(e); }),
            // The core words the previews in the language of the moment.
            onGlobalEvent<GlobalEventType::uiLanguageUpdate>([this] { reloadAllSoon(); }),
            onGlobalEvent<GlobalEventType::scrollToTopChat>([this] { emit scrollToTopRequested(); }),
        });
}

void MessageListPageState::setPage(QQuickItem *page)
{
    if (_page == page)
        return;
    _page = page;
    emit pageChanged();
}

bool MessageListPageState::isPinned(const QString &chatId) const
{
    // Both maps are keyed by the KVKeys key, not by the chat id; an absent key reads as false.
    return _pinnedFlags.value(KVKeys::pinnedConvKey(chatId), false);
}

bool MessageListPageState::isMuted(const QString &chatId) const
{
    return _mutedFlags.value(KVKeys::mutedConvKey(chatId), false);
}

void MessageListPageState::setLoading(bool loading)
{
    if (_loading == loading)
        return;
    _loading = loading;
    emit loadingChanged();
    refreshModel();
}

void MessageListPageState::refreshModel()
{
    // emptyViewChanged is emitted only when the value really changes.
    const bool empty = showEmptyView();
    if (empty != _emptyView) {
        _emptyView = empty;
        emit emptyViewChanged();
    }
}

void MessageListPageState::loadConversations()
{
    showLoad(ConversationListLoad::read(_conversations, _flagsKnown, L10n::instance().tr()));
}

void MessageListPageState::showLoad(Load load)
{
    // Bumping the serial makes any worker read begun earlier be dropped when it returns.
    ++_loadSerial;
    _flagsSetDuringLoad.clear();
    setLoading(true);
    applyLoad(std::move(load));
    setLoading(false);
}

void MessageListPageState::noteChanged(const GlobalEvent &e)
{
    // A chat id comes as a QString in the event's data; any other data, or an empty id, means the
    // whole list.
    const QString chatId
        = e.data.metaType() == QMetaType::fromType<QString>() ? e.data.toString() : QString();
    if (chatId.isEmpty()) {
        reloadAllSoon();
        return;
    }
    // Once a whole reload is due, ids are no longer collected, and a repeated id is kept once; the
    // first distinct chat past rowsReadAtMost turns the batch into a whole reload.
    if (!_reloadAll && !_changedChats.contains(chatId)) {
        if (_changedChats.size() < rowsReadAtMost) {
            _changedChats << chatId;
        } else {
            // A burst over many chats: one read of the list costs less.
            _reloadAll = true;
            _changedChats.clear();
        }
    }
    reloadSoon();
}

void MessageListPageState::reloadAllSoon()
{
    // A whole reload covers every row, so the ids collected so far are dropped.
    _reloadAll = true;
    _changedChats.clear();
    reloadSoon();
}

void MessageListPageState::reloadSoon()
{
    // An active timer is not restarted, so a steady stream of events cannot keep postponing the
    // reload.
    if (!_reloadTimer.isActive())
        _reloadTimer.start();
}

void MessageListPageState::reload()
{
    // One worker read at a time; the work stays collected in _reloadAll and _changedChats, and
    // readOnWorker schedules it again when its read ends.
    if (_reloadRunning) {
        _reloadAgain = true;
        return;
    }
    const bool all = std::exchange(_reloadAll, false);
    const QStringList chats = std::exchange(_changedChats, {});
    // Nothing pending, for example when an earlier run already took the ids: no read.
    if (!all && chats.isEmpty())
        return;
    if (all && _reloadOffThread)
        reloadOnWorker();
    else if (all)
        loadConversations();
    else if (_reloadOffThread)
        rowsOnWorker(chats);
    else
        loadRows(chats);
}

void MessageListPageState::loadRows(const QStringList &chats)
{
    // Same bookkeeping as showLoad, without toggling the loading flag, since only some rows are
    // read.
    ++_loadSerial;
    _flagsSetDuringLoad.clear();
    applyRows(ConversationListLoad::readRows(chats, _flagsKnown, L10n::instance().tr()));
}

void MessageListPageState::rowsOnWorker(QStringList chats)
{
    // Everything the worker needs is captured by value (the tables by pointer), so the read
    // touches no member of this object.
    readOnWorker(
        [chats = std::move(chats), known = _flagsKnown, l10n = &L10n::instance().tr()] {
            return ConversationListLoad::readRows(chats, known, *l10n);
        },
        &MessageListPageState::applyRows);
}

void MessageListPageState::applyRows(Load load)
{
    if (!load.ok) {
        // A core that does not read one row, or a failed read: the whole list, as it is now.
        reloadAllSoon();
        return;
    }
    ConversationListLoad::mergeFlags(load, _flagsSetDuringLoad, _mutedFlags, _pinnedFlags, &_flagsKnown);
    // Values of writes still in flight are laid over what the read found, so a tap not yet stored
    // is not undone.
    overlayPendingFlags();
    // The chat id to update time index is rebuilt lazily after a whole load made it stale;
    // indexOfConversation uses it to binary-search.
    if (!_updateTimesKnown) {
        _updateTimes.clear();
        _updateTimes.reserve(_conversations.size());
        for (const Conversation &c : std::as_const(_conversations))
            _updateTimes.insert(c.chatId, c.updateTime);
        _updateTimesKnown = true;
    }
    bool readAll = false;
    for (qsizetype i = 0; i < load.chats.size(); ++i) {
        const QString &chatId = load.chats.at(i);
        const std::optional<Conversation> &row = load.rows.at(i);
        const qsizetype at = indexOfConversation(chatId);
        const Conversation *before = at >= 0 ? &_conversations.at(at) : nullptr;
        // Not a chat of the list: a person whose name other rows' previews may show.
        if (!row && !before) {
            readAll = true;
            continue;
        }
        // A person's new name or picture may show in other rows too (who recalled a message).
        if (row && before && !row->isGroup()
            && (row->displayName != before->displayName || row->displayAvatar != before->displayAvatar))
            readAll = true;
        // The row's old update time lets applyOne find it in the model without a scan.
        const std::optional<qint64> shownTime
            = before ? std::optional<qint64>(before->updateTime) : std::nullopt;
        // Removal and reinsertion keep _conversations sorted as the core sorts. With x at 9, a at
        // 5 and c at 5, b at 5 lands before c, since the predicate holds for x (9 > 5) and a (a <
        // b) but not for c.
        if (at >= 0) {
            _conversations.removeAt(at);
            _updateTimes.remove(chatId);
        }
        if (row) {
            // In the core's order: newest update first, then by chat id.
            const auto to = std::partition_point(_conversations.cbegin(), _conversations.cend(),
                [&row](const Conversation &c) {
                    return c.updateTime != row->updateTime ? c.updateTime > row->updateTime
                                                           : c.chatId < row->chatId;
                });
            // The offset is taken from the iterator before the insert runs, as the insert may
            // invalidate it.
            _conversations.insert(to - _conversations.cbegin(), *row);
            _updateTimes.insert(chatId, row->updateTime);
        }
        // A null record makes applyOne remove the row.
        _model.applyOne(chatId, row ? &*row : nullptr, isPinned(chatId), isMuted(chatId), shownTime);
    }
    emit conversationsApplied();
    // Deferred until every row is applied, so that one whole reload follows the batch.
    if (readAll)
        reloadAllSoon();
}

void MessageListPageState::reloadOnWorker()
{
    // The worker also plans the model's apply from the rows of now, so that the interface
    // thread only makes the changes. What it was given is freed there too.
    readOnWorker(
        [previous = _conversations, known = _flagsKnown, rows = _model.rows(),
            revision = _model.revision(), muted = _mutedFlags, pinned = _pinnedFlags,
            l10n = &L10n::instance().tr()]() mutable {
            const QList<Conversation> before = std::move(previous);
            const QList<ConversationListModel::Row> shown = std::move(rows);
            // Besides the list, the load carries a plan for the model's rows at this revision and
            // the flag maps it used, which applyLoad checks.
            return ConversationListLoad::readPlanned(
                before, known, *l10n, shown, revision, std::move(muted), std::move(pinned));
        },
        &MessageListPageState::applyLoad);
}

QCoro::Task<> MessageListPageState::readOnWorker(
    std::function<Load()> read, void (MessageListPageState::*apply)(Load))
{
    QPointer<MessageListPageState> self(this);
    // _reloadAgain is cleared: this read covers what was asked for up to now.
    _reloadRunning = true;
    _reloadAgain = false;
    // Any load that bumps the serial while this read runs makes its result stale.
    const quint64 serial = ++_loadSerial;
    // Flags set from now until the result is applied are recorded, so that the merge keeps them.
    _flagsSetDuringLoad.clear();
    // A named future: GCC 12 ends a temporary awaited in place before the coroutine resumes.
    QFuture<Load> reading = QtConcurrent::run(std::move(read));
    Load load = co_await reading;
    if (!self)
        co_return;
    // Cleared even when the result is dropped, so later reloads can start.
    _reloadRunning = false;
    // A load made here since began later and shows a list as new as this one.
    if (serial == _loadSerial)
        (this->*apply)(std::move(load));
    // Reloads asked for during the read run now, through the timer.
    if (_reloadAgain)
        reloadSoon();
}

void MessageListPageState::applyLoad(Load load)
{
    // A failed load leaves the list and the model as they were.
    if (!load.ok)
        return;
    // The old list is freed on a worker: its records are mostly shared with the new one's.
    QList<Conversation> old = std::exchange(_conversations, std::move(load.conversations));
    // The index describes the old list; applyRows rebuilds it when it next needs it.
    _updateTimesKnown = false;
    QThreadPool::globalInstance()->start([old = std::move(old)]() mutable { old = {}; });
    ConversationListLoad::mergeFlags(load, _flagsSetDuringLoad, _mutedFlags, _pinnedFlags, &_flagsKnown);
    overlayPendingFlags();
    // The plan holds while the flags are the ones it was made with and the rows have not
    // changed since; else the apply is worked out here.
    const bool planHolds = load.planned && _mutedFlags == load.plannedMuted
        && _pinnedFlags == load.plannedPinned && _model.apply(_conversations, load.plan);
    if (!planHolds)
        applyToModel();
    emit conversationsApplied();
}

void MessageListPageState::applyToModel()
{
    // The plan is made here from the current rows and revision, so the apply cannot find them
    // changed; the assert checks that.
    const bool applied = _model.apply(_conversations,
        ConversationListLoad::planApply(_model.rows(), _model.revision(), _conversations, _mutedFlags, _pinnedFlags));
    Q_ASSERT(applied);
    Q_UNUSED(applied);
}

qsizetype MessageListPageState::indexOfConversation(const QString &chatId) const
{
    // The fast path needs an index that is current and holds the chat; it binary-searches in the
    // core's order and falls back to a linear scan when the index is stale or misses.
    if (const auto time = _updateTimes.constFind(chatId); _updateTimesKnown && time != _updateTimes.cend()) {
        const auto it = std::partition_point(_conversations.cbegin(), _conversations.cend(),
            [&](const Conversation &c) {
                return c.updateTime != *time ? c.updateTime > *time : c.chatId < chatId;
            });
        if (it != _conversations.cend() && it->chatId == chatId)
            return it - _conversations.cbegin();
    }
    for (qsizetype i = 0; i < _conversations.size(); ++i) {
        if (_conversations.at(i).chatId == chatId)
            return i;
    }
    return -1;
}

const Conversation *MessageListPageState::findConversation(const QString &chatId) const
{
    const qsizetype at = indexOfConversation(chatId);
    return at >= 0 ? &_conversations.at(at) : nullptr;
}

void MessageListPageState::openConversation(const QString &chatId)
{
    const Conversation *c = findConversation(chatId);
    // A chat no longer in the list opens nothing.
    if (!c)
        return;
    PageSpec spec;
    // Groups open the group chat page, everything else the private one.
    spec.component = c->isGroup() ? QString::fromLatin1(PageName::GroupChatPage)
                                  : QString::fromLatin1(PageName::PrivateChatPage);
    spec.properties = {{QStringLiteral("chatId"), c->chatId},
        {QStringLiteral("title"), ConversationListModel::shownName(*c)},
        {QStringLiteral("targetSenderId"), QString()},
        {QStringLiteral("targetClientMessageId"), QString()}};
    // The peer's avatar shows from the first frame, before the peer has loaded.
    if (!c->isGroup())
        spec.properties.insert(QStringLiteral("avatarUrl"), c->displayAvatar);
    Navigation::pushPage(_page, spec);
}

void MessageListPageState::openSearch()
{
    Navigation::pushPage(_page, PageSpec {QString::fromLatin1(PageName::MessageSearchPage), {}});
}

void MessageListPageState::openContacts()
{
    Navigation::pushPage(_page, PageSpec {QString::fromLatin1(PageName::ContactsPage), {}});
}

void MessageListPageState::openCreateChat()
{
    Navigation::pushPage(_page,
        PageSpec {QString::fromLatin1(PageName::CreateChatPage),
            {{QStringLiteral("initialMemberIds"), QStringList()}}});
}

void MessageListPageState::togglePin(const QString &chatId, bool value)
{
    pinWriter(chatId).write(value, isPinned(chatId), _page);
}

void MessageListPageState::toggleMute(const QString &chatId)
{
    // The new value is the opposite of the one now shown, which may be a pending write's.
    const bool muted = isMuted(chatId);
    muteWriter(chatId).write(!muted, muted, _page);
}

SettingWriter<bool> &MessageListPageState::pinWriter(const QString &chatId)
{
    // One writer per chat, made on first use and kept, so every tap on the chat reaches the same
    // writer and its busy and pending state.
    std::shared_ptr<SettingWriter<bool>> &w = _pinWriters[chatId];
    if (!w) {
        w = std::make_shared<SettingWriter<bool>>(
            this, [chatId](bool on) { return KVStore::setConversationPinned(chatId, on); },
            [this, chatId](const bool &on) { showPinned(chatId, on); });
        w->setFailureText(&flagFailureText);
        w->setFinished([this](bool) { emit flagWriteFinished(); });
    }
    return *w;
}

SettingWriter<bool> &MessageListPageState::muteWriter(const QString &chatId)
{
    std::shared_ptr<SettingWriter<bool>> &w = _muteWriters[chatId];
    if (!w) {
        w = std::make_shared<SettingWriter<bool>>(
            this, [chatId](bool on) { return KVStore::setConversationMuted(chatId, on); },
            [this, chatId](const bool &on) { showMuted(chatId, on); });
        w->setFailureText(&flagFailureText);
        w->setFinished([this](bool) { emit flagWriteFinished(); });
    }
    return *w;
}

void MessageListPageState::noteFlagsSet(const QString &chatId)
{
    // Marks the chat so that a load in flight keeps this flag rather than the one it read.
    _flagsSetDuringLoad.insert(chatId);
}

void MessageListPageState::onPinnedStored(const QString &chatId, bool pinned)
{
    // A write of this list's own shows through its writer, which knows the last tap.
    const auto own = _pinWriters.constFind(chatId);
    if (own != _pinWriters.cend() && own.value()->busy())
        return;
    // Applied only on a real change, which spares a model apply.
    if (isPinned(chatId) != pinned)
        showPinned(chatId, pinned);
}

void MessageListPageState::onMutedStored(const QString &chatId, bool muted)
{
    const auto own = _muteWriters.constFind(chatId);
    if (own != _muteWriters.cend() && own.value()->busy())
        return;
    if (isMuted(chatId) != muted)
        showMuted(chatId, muted);
}

void MessageListPageState::showPinned(const QString &chatId, bool pinned)
{
    noteFlagsSet(chatId);
    // The maps hold only true entries, so a cleared flag compares equal however it was cleared;
    // applyLoad compares them with the plan's maps.
    if (pinned)
        _pinnedFlags[KVKeys::pinnedConvKey(chatId)] = true;
    else
        _pinnedFlags.remove(KVKeys::pinnedConvKey(chatId));
    // The model is re-sorted, as pinned rows come first.
    applyToModel();
}

void MessageListPageState::showMuted(const QString &chatId, bool muted)
{
    noteFlagsSet(chatId);
    if (muted)
        _mutedFlags[KVKeys::mutedConvKey(chatId)] = true;
    else
        _mutedFlags.remove(KVKeys::mutedConvKey(chatId));
    applyToModel();
}

void MessageListPageState::overlayPendingFlags()
{
    for (auto it = _pinWriters.cbegin(); it != _pinWriters.cend(); ++it) {
        // pending() holds the value of a write still running, if any.
        if (const std::optional<bool> v = it.value()->pending()) {
            if (*v)
                _pinnedFlags[KVKeys::pinnedConvKey(it.key())] = true;
            else
                _pinnedFlags.remove(KVKeys::pinnedConvKey(it.key()));
        }
    }
    for (auto it = _muteWriters.cbegin(); it != _muteWriters.cend(); ++it) {
        if (const std::optional<bool> v = it.value()->pending()) {
            if (*v)
                _mutedFlags[KVKeys::mutedConvKey(it.key())] = true;
            else
                _mutedFlags.remove(KVKeys::mutedConvKey(it.key()));
        }
    }
}

void MessageListPageState::removeConversation(const QString &chatId)
{
    const Conversation *c = findConversation(chatId);
    if (!c)
        return;
    // Kept until the answer; the exchange in answerRemoveConfirmation clears it, so a second
    // answer does nothing.
    _pendingRemoveChatId = chatId;
    _removeText
        = L10n::instance().tr().removeConversationConfirm(ConversationListModel::shownName(*c));
    emit removeConfirmationRequested();
}

void MessageListPageState::answerRemoveConfirmation(bool confirmed)
{
    const QString chatId = std::exchange(_pendingRemoveChatId, QString());
    if (!confirmed || chatId.isEmpty())
        return;
    RespData<Json> answer;
    // An exception from the call becomes a failure with the bridge failure code, so it shows as
    // the same toast.
    try {
        answer = RespData<Json>::fromJson(CoreApi::Conversations::remove(chatId), RespConvert::json);
    } catch (const std::exception &e) {
        answer = RespData<Json>::failure(
            RespData<Json>::bridgeFailureCode, QString::fromUtf8(e.what()));
    }
    if (!answer.isSuccess()) {
        showInfoToast(_page, L10n::instance().tr().removeFailed(answer.userText(L10n::instance().tr().pleaseTryAgainLater())));
        return;
    }
    // The row is removed here without waiting for an event, and the update time index is kept in
    // step with the list.
    _conversations.removeIf([&chatId](const Conversation &c) { return c.chatId == chatId; });
    _updateTimes.remove(chatId);
    applyToModel();
}

void MessageListPageState::dismissTopNews(const QString &key)
{
    _topNews.dismiss(key, _page);
}
