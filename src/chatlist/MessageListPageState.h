#pragma once

#include "chatlist/ConversationListLoad.h"
#include "chatlist/ConversationListModel.h"
#include "chatlist/TopNewsList.h"
#include "common/GlobalEvent.h"
#include "models/Conversation.h"
#include "settings/SettingWriter.h"

#include <QHash>
#include <QObject>
#include <QPointer>
#include <QQmlParserStatus>
#include <QSet>
#include <QQuickItem>
#include <QTimer>
#include <QVariantList>
#include <QtQml/qqmlregistration.h>

#include <qcoro/qcorotask.h>

#include <functional>
#include <memory>

// State of the conversation list: the core's conversations with their pinned
// and muted flags, the announcements on show, and the row actions. A chat's
// flags are read from the store once, with the first load that lists it; after
// that the state follows the writes (its own and ConversationFlagEvents).
class MessageListPageState : public QObject, public QQmlParserStatus
{
    Q_OBJECT
    Q_INTERFACES(QQmlParserStatus)
    QML_ELEMENT
    Q_PROPERTY(QQuickItem *page READ page WRITE setPage NOTIFY pageChanged)
    Q_PROPERTY(bool loading READ loading NOTIFY loadingChanged)
    Q_PROPERTY(ConversationListModel *model READ model CONSTANT)
    // Each entry: {key, text, url}; url is "" without a link.
    Q_PROPERTY(QVariantList topNews READ topNewsEntries NOTIFY topNewsChanged)
    Q_PROPERTY(bool showEmptyView READ showEmptyView NOTIFY emptyViewChanged)
    // The chat whose removal waits for the confirmation, and its texts.
    Q_PROPERTY(QString removeConfirmationText READ removeConfirmationText NOTIFY
            removeConfirmationRequested)
public:
    explicit MessageListPageState(QObject *parent = nullptr);

    // Made by QML while the first load still runs on its worker: it is taken when the screen
    // is complete, so that the screen's other parts are made meanwhile.
    void classBegin() override { _madeByQml = true; }
    void componentComplete() override;

    QQuickItem *page() const { return _page; }
    void setPage(QQuickItem *page);
    bool loading() const { return _loading; }
    ConversationListModel *model() { return &_model; }
    QVariantList topNewsEntries() const { return _topNews.entries(); }
    const QList<TopNews> &topNews() const { return _topNews.items(); }
    const QList<Conversation> &conversations() const { return _conversations; }
    bool showEmptyView() const { return !_loading && _model.count() == 0 && _topNews.isEmpty(); }
    QString removeConfirmationText() const { return _removeText; }

    bool isPinned(const QString &chatId) const;
    bool isMuted(const QString &chatId) const;

    // Reads the list and its flags now, on this thread (the first load, and tests).
    void loadConversations();

    Q_INVOKABLE void openConversation(const QString &chatId);
    Q_INVOKABLE void openSearch();
    Q_INVOKABLE void openContacts();
    Q_INVOKABLE void openCreateChat();
    Q_INVOKABLE void togglePin(const QString &chatId, bool value);
    Q_INVOKABLE void toggleMute(const QString &chatId);
    // Asks for the confirmation; answerRemoveConfirmation carries the answer.
    Q_INVOKABLE void removeConversation(const QString &chatId);
    // true removes; false (cancel or a dismissed dialog) changes nothing.
    Q_INVOKABLE void answerRemoveConfirmation(bool confirmed);
    Q_INVOKABLE void dismissTopNews(const QString &key);
    // Opens an announcement's link in the browser (http and https only).
    Q_INVOKABLE void openTopNewsLink(const QString &url) { TopNewsList::openLink(url); }

    // Pause before a reload after a conversationUpdate, so that a burst of
    // events gives one reload (tests may set it). An event that names its chat re-reads that
    // chat's row alone; one without, or more than rowsReadAtMost chats at once, the whole list.
    void setReloadDelay(int ms) { _reloadTimer.setInterval(ms); }
    // Whether the reloads after conversationUpdate read the core's answer on a worker thread,
    // so that the interface thread only applies the records: on with the local core's bridge,
    // which may be called from any thread; off with other handlers (a test's fake), unless set.
    void setReloadOffThread(bool on) { _reloadOffThread = on; }
    bool reloadOffThread() const { return _reloadOffThread; }

signals:
    void pageChanged();
    // A load's records are in the model (tests, benchmarks).
    void conversationsApplied();
    void loadingChanged();
    void topNewsChanged();
    void emptyViewChanged();
    void removeConfirmationRequested();
    // The view animates the list to its top.
    void scrollToTopRequested();
    // A pin or mute write finished (tests).
    void flagWriteFinished();
    void topNewsLoaded();

public:
    using Load = ConversationListLoad;
    static constexpr int rowsReadAtMost = 32;
    // How many chats' flags the state holds (benchmarks).
    qsizetype flagsKnownCount() const { return _flagsKnown.size(); }

private:
    // A conversationUpdate: of its chat when it names one, else of the whole list.
    void noteChanged(const GlobalEvent &e);
    void reloadAllSoon();
    // Starts the reload timer unless it runs.
    void reloadSoon();
    // After the reload timer: one reload at a time; events during it give one more.
    void reload();
    // The rows of these chats, read here or on a worker, put into the list.
    void loadRows(const QStringList &chats);
    void rowsOnWorker(QStringList chats);
    void applyRows(Load load);
    // Shows a load made now: the first one, or one read here.
    void showLoad(Load load);
    void reloadOnWorker();
    // Runs a read on a worker, one at a time; its load is applied unless one made here since
    // is newer.
    QCoro::Task<> readOnWorker(std::function<Load()> read, void (MessageListPageState::*apply)(Load));
    void applyLoad(Load load);
    void setLoading(bool loading);
    // The first rows (the first load begun earlier, else read now), then the events.
    void startLoading();
    void refreshModel();
    // Puts the conversations with their flags into the model.
    void applyToModel();
    const Conversation *findConversation(const QString &chatId) const;
    qsizetype indexOfConversation(const QString &chatId) const;
    // The writer of one conversation's pinned or muted flag, made on first use.
    SettingWriter<bool> &pinWriter(const QString &chatId);
    SettingWriter<bool> &muteWriter(const QString &chatId);
    void showPinned(const QString &chatId, bool pinned);
    void showMuted(const QString &chatId, bool muted);
    // A flag stored elsewhere in the app (a conversation's settings).
    void onPinnedStored(const QString &chatId, bool pinned);
    void onMutedStored(const QString &chatId, bool muted);
    // Marks a chat's flags as newer than what a load under way read.
    void noteFlagsSet(const QString &chatId);
    // Flags still being written show as written, not as the last load read them.
    void overlayPendingFlags();

    QPointer<QQuickItem> _page;
    ConversationListModel _model;
    QList<Conversation> _conversations;
    // The update time of each chat's record, which finds the record by its place in the core's
    // order; made at the first row read after a load of the whole list.
    QHash<QString, qint64> _updateTimes;
    bool _updateTimesKnown = false;
    TopNewsList _topNews;
    QHash<QString, bool> _mutedFlags;
    QHash<QString, bool> _pinnedFlags;
    // The chats whose flags are in the two maps.
    QSet<QString> _flagsKnown;
    // Chats whose flags were set since the last load began; that load's reads of them are older.
    QSet<QString> _flagsSetDuringLoad;
    QHash<QString, std::shared_ptr<SettingWriter<bool>>> _pinWriters;
    QHash<QString, std::shared_ptr<SettingWriter<bool>>> _muteWriters;
    bool _loading = false;
    bool _madeByQml = false;
    // The first rows and the subscription to events are still to come (startLoading).
    bool _started = false;
    bool _emptyView = false;
    QString _pendingRemoveChatId;
    QString _removeText;
    QTimer _reloadTimer;
    bool _reloadOffThread = false;
    bool _reloadRunning = false;
    bool _reloadAgain = false;
    // What the next reload reads: the whole list, else the rows of these chats.
    bool _reloadAll = false;
    QStringList _changedChats;
    // Counts loads begun; a worker's answer older than a load applied since is dropped.
    quint64 _loadSerial = 0;
    GlobalEventSubscription _subscription;
};
