#pragma once

#include "chatlist/ConversationListModel.h"
#include "common/GlobalEvent.h"
#include "models/Conversation.h"
#include "models/TopNews.h"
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

#include <memory>

class AppLocalizations;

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
    QVariantList topNewsEntries() const;
    const QList<TopNews> &topNews() const { return _topNews; }
    const QList<Conversation> &conversations() const { return _conversations; }
    bool showEmptyView() const { return !_loading && _model.count() == 0 && _topNews.isEmpty(); }
    QString removeConfirmationText() const { return _removeText; }

    bool isPinned(const QString &chatId) const;
    bool isMuted(const QString &chatId) const;

    // Reads the list and its flags now, on this thread (the first load, and tests).
    void loadConversations();
    QCoro::Task<> loadTopNews();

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
    Q_INVOKABLE void openTopNewsLink(const QString &url);

    // Pause before a reload after a conversationUpdate, so that a burst of
    // events gives one reload (tests may set it).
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
    // What one load reads: the conversations, and the flags of the chats in `flagsRead`.
    // Made on any thread.
    struct Load
    {
        bool ok = false;
        QList<Conversation> conversations;
        QStringList flagsRead;
        // false when a batch read failed: the chats show no flag and are read again next time.
        bool flagsOk = true;
        QHash<QString, bool> muted;
        QHash<QString, bool> pinned;
        // Made on the worker beside the read: the model's apply, planned with the flags the
        // state would hold after this load (valid while they and the model's rows are so).
        bool planned = false;
        ConversationListModel::Plan plan;
        QHash<QString, bool> plannedMuted;
        QHash<QString, bool> plannedPinned;
    };
    // Reads the list, and the flags of its chats not in `flagsKnown` (two batch reads, none
    // when every chat is known); records of entries that did not change since `previous`
    // are reused. A system line's preview that a name could reorder is worded from the line
    // in `l10n`'s language (newestSystemLine).
    static Load readLoad(const QList<Conversation> &previous, const QSet<QString> &flagsKnown,
        const AppLocalizations &l10n);
    // A new state's first load, with the apply planned for its empty model (any thread).
    static Load readFirstLoad(const AppLocalizations *l10n);
    // How many chats' flags the state holds (benchmarks).
    qsizetype flagsKnownCount() const { return _flagsKnown.size(); }

private:
    // After the reload timer: one reload at a time; events during it give one more.
    void reload();
    // Shows a load made now: the first one, or one read here.
    void showLoad(Load load);
    QCoro::Task<> reloadOnWorker();
    void applyLoad(Load load);
    // The flags a load read, put into the state's: those set since the load began
    // (`setDuringLoad`) stay as they are. `known` gains the chats read in full.
    static void mergeFlags(const Load &load, const QSet<QString> &setDuringLoad,
        QHash<QString, bool> &muted, QHash<QString, bool> &pinned, QSet<QString> *known);
    // The model's apply for the conversations with these flags, planned from the rows
    // (any thread).
    static ConversationListModel::Plan planApply(const QList<ConversationListModel::Row> &rows,
        quint64 revision, const QList<Conversation> &conversations,
        const QHash<QString, bool> &muted, const QHash<QString, bool> &pinned);
    void setLoading(bool loading);
    // The first rows (the first load begun earlier, else read now), then the events.
    void startLoading();
    void refreshModel();
    // Puts the conversations with their flags into the model.
    void applyToModel();
    const Conversation *findConversation(const QString &chatId) const;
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
    QCoro::Task<> writeDismiss(TopNews news);

    QPointer<QQuickItem> _page;
    ConversationListModel _model;
    QList<Conversation> _conversations;
    QList<TopNews> _topNews;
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
    // Counts loads begun; a worker's answer older than a load applied since is dropped.
    quint64 _loadSerial = 0;
    GlobalEventSubscription _subscription;
};
