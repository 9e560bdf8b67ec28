#pragma once

#include "common/GlobalEvent.h"
#include "conversation/ChatComposer.h"
#include "conversation/ChatHistoryModel.h"
#include "conversation/ConversationPolicy.h"
#include "conversation/MessageSelection.h"
#include "conversation/attachments/ChatAttachments.h"
#include "conversation/composer/LinkPreviewState.h"
#include "conversation/sheets/MessageSheets.h"
#include "models/Message.h"

#include <QHash>
#include <QObject>
#include <QPointer>
#include <QQuickItem>
#include <QString>
#include <QTimer>
#include <QVariantList>
#include <QtQml/qqmlregistration.h>

#include <qcoro/qcorotask.h>

#include <memory>
#include <optional>

template<typename T> class SettingWriter;

// The shared state of a conversation screen: the history and its paging,
// the historical view, jumps to a message, pushed messages merged in, the
// composer with its draft and the send, and the actions on a message.
// PrivateChatPageState and GroupChatPageState are this controller with their
// policy (ConversationPolicy) and their own few properties.
//
// The view sets page and chatId (and title, targetSenderId,
// targetClientMessageId as the opener passed them), then calls start() once
// (Component.onCompleted). Destroying the state closes the conversation:
// draft saved, unread cleared, subscription ended. switchConversation closes
// the conversation shown and opens another in the same screen.
class ConversationController : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("use PrivateChatPageState or GroupChatPageState")
    Q_PROPERTY(QQuickItem *page READ page WRITE setPage NOTIFY pageChanged)
    Q_PROPERTY(QString chatId READ chatId WRITE setChatId NOTIFY chatIdChanged)
    Q_PROPERTY(QString title READ title WRITE setTitle NOTIFY titleChanged)
    Q_PROPERTY(QString targetSenderId READ targetSenderId WRITE setTargetSenderId NOTIFY
            targetChanged)
    Q_PROPERTY(QString targetClientMessageId READ targetClientMessageId WRITE
            setTargetClientMessageId NOTIFY targetChanged)

    Q_PROPERTY(ChatHistoryModel *model READ model CONSTANT)
    Q_PROPERTY(ChatComposer *composer READ composer CONSTANT)
    Q_PROPERTY(MessageSelection *selection READ selection CONSTANT)
    // The first page is being read (a spinner instead of the list).
    Q_PROPERTY(bool loading READ loading NOTIFY historyStateChanged)
    Q_PROPERTY(bool loadingMore READ loadingMore NOTIFY historyStateChanged)
    Q_PROPERTY(bool hasMore READ hasMore NOTIFY historyStateChanged)
    // The end item above the oldest message: "" or "No more messages", shown
    // only when no older page remains.
    Q_PROPERTY(QString endText READ endText NOTIFY historyStateChanged)
    Q_PROPERTY(bool inHistoricalView READ inHistoricalView NOTIFY historyStateChanged)
    Q_PROPERTY(int newMessageCount READ newMessageCount NOTIFY historyStateChanged)
    // The pill's first part: "{count} new messages", "" at 0.
    Q_PROPERTY(QString pillText READ pillText NOTIFY historyStateChanged)
    // "Back to latest".
    Q_PROPERTY(QString pillActionText READ pillActionText NOTIFY historyStateChanged)
    // The entry on the core's side is under way (the thin progress bar).
    Q_PROPERTY(bool entering READ entering NOTIFY enterStateChanged)
    Q_PROPERTY(QString enterError READ enterError NOTIFY enterStateChanged)
    // "" while the composer shows, else the text of the disabled bar.
    Q_PROPERTY(QString composerDisabledText READ composerDisabledText NOTIFY
            composerDisabledTextChanged)
    // True while the disabled bar shows or slow mode holds the user back:
    // every way of sending (text, files, pastes, drops) checks it.
    Q_PROPERTY(bool sendHeld READ sendHeld NOTIFY sendHeldChanged)
    Q_PROPERTY(bool isGroup READ isGroup CONSTANT)
    // Pictures and files: the attachment menu, the pickers, the paste.
    Q_PROPERTY(ChatAttachments *attachments READ attachments CONSTANT)
    // The link preview above the composer.
    Q_PROPERTY(LinkPreviewState *linkPreview READ linkPreview CONSTANT)
    Q_PROPERTY(bool muted READ muted NOTIFY mutedChanged)
    // A message's detail sheet, failed-send sheet, text page and quote selector.
    Q_PROPERTY(MessageSheets *sheets READ sheets CONSTANT)
    // The conversation's burn-after-reading time in seconds (kv "chatBurnTtl:<id>"), 0 = off;
    // the button's label ("15s", "" when off) and the sheet's six choices {label, seconds}.
    Q_PROPERTY(int burnTtl READ burnTtl NOTIFY burnTtlChanged)
    Q_PROPERTY(QString burnTtlLabel READ burnTtlLabel NOTIFY burnTtlChanged)
    Q_PROPERTY(QVariantList burnChoices READ burnChoices NOTIFY burnChoicesChanged)
    // Until the first frame that shows the latest rows: only the rows that fill
    // the view are read, and the list makes no items beyond them.
    Q_PROPERTY(bool firstScreen READ firstScreen NOTIFY historyStateChanged)

public:
    ~ConversationController() override;

    QQuickItem *page() const { return _page; }
    void setPage(QQuickItem *page);
    QString chatId() const { return _chatId; }
    void setChatId(const QString &chatId);
    QString title() const { return _title; }
    void setTitle(const QString &title);
    QString targetSenderId() const { return _targetSenderId; }
    void setTargetSenderId(const QString &id);
    QString targetClientMessageId() const { return _targetClientMessageId; }
    void setTargetClientMessageId(const QString &id);

    ChatHistoryModel *model() { return &_model; }
    const ChatHistoryModel &history() const { return _model; }
    ChatComposer *composer() { return &_composer; }
    MessageSelection *selection() { return &_selection; }
    bool loading() const { return _loading; }
    bool loadingMore() const { return _loadingMore; }
    bool hasMore() const { return _hasMore; }
    bool hasNewer() const { return _hasNewer; }
    QString endText() const;
    bool inHistoricalView() const { return _historical; }
    int newMessageCount() const { return _newMessageCount; }
    QString pillText() const;
    QString pillActionText() const;
    bool entering() const { return _entering; }
    QString enterError() const { return _enterError; }
    QString composerDisabledText() const;
    bool sendHeld() const;
    // For sends other than the composer's text (voice, drawings): whether one may start now,
    // showing why not (the disabled bar's text, the slow-mode wait); and its success, which
    // starts the slow-mode countdown as a text's does.
    Q_INVOKABLE bool mayStartOtherSend();
    Q_INVOKABLE void otherSendSucceeded();
    bool isGroup() const;
    ChatAttachments *attachments() { return _attachments; }
    LinkPreviewState *linkPreview() { return &_linkPreview; }
    bool muted() const { return _muted; }
    MessageSheets *sheets() { return _sheets; }
    bool started() const { return _started; }
    bool closed() const { return _closed; }

    // Opening: the policy's steps, clearUnread, the subscription, the entry
    // (which reads the latest page at once), the draft, the muted flag, and
    // the target when one was given. Runs once.
    Q_INVOKABLE void start();
    // Closing (also run by the destructor): the draft to the core, unread
    // cleared, the subscription ended, the policy's steps.
    Q_INVOKABLE void close();
    // Another conversation of the same kind in this screen: the shown one is
    // closed as the destructor would (draft saved, subscription ended), every
    // state of it dropped (history, reply, selection, historical view, banners,
    // sheets, link preview, pasted picture, work still under way for it), and
    // the new one opened as start() does. False, and nothing changes, for an
    // empty chatId.
    Q_INVOKABLE bool switchConversation(const QString &chatId, const QString &title,
        const QString &targetSenderId = QString(), const QString &targetClientMessageId = QString());
    // Bumped by every switch: work started for an earlier conversation checks it.
    quint64 generation() const { return _generation; }
    bool firstScreen() const { return _firstScreen; }
    // The rows read first while firstScreen holds, for a view of that height
    // (0: not known).
    static int firstScreenRows(qreal viewHeight);
    // The view's first frame with the rows is out: the rest of the first page
    // is read and the list fills its cache.
    Q_INVOKABLE void endFirstScreen();

    // --- history ---
    void loadMessages();
    void loadOlderMessages();
    void loadNewerMessages();
    // The view reports the smallest and greatest row index it shows.
    Q_INVOKABLE void visibleRangeChanged(int minIndex, int maxIndex);
    Q_INVOKABLE void scrollToLatest(bool animated = true);
    // The pill: leave the historical view and read the latest page.
    Q_INVOKABLE void backToLatest();
    void openAtMessage(const QString &senderId, const QString &clientMessageId);
    // A tap on a reply quote; key "<sender_id>:<client_message_id>".
    Q_INVOKABLE void jumpToMessage(const QString &key);
    void mergeIncomingMessages(const QList<Message> &messages);
    // The entry on the core's side, then the latest page again; a second one
    // while one runs is dropped. Also the enter-error banner's Retry.
    Q_INVOKABLE void enter();

    // --- composer ---
    Q_INVOKABLE void send();
    Q_INVOKABLE void replyTo(const QString &key);
    // A quote reply with the chosen part of the text (all of it when empty).
    Q_INVOKABLE void quote(const QString &key, const QString &part = QString());
    Q_INVOKABLE void cancelReply();

    // --- actions on a message ---
    // The actions the menu offers for a message, in menu order: "react",
    // "forward", "multiSelect", "reply", "quote", "copy", "save", "recall",
    // "edit". Empty for a recalled, burned or burn-after-reading message (no
    // menu: a long press enters multi-select).
    Q_INVOKABLE QVariantList actionsFor(const QString &key) const;
    // The twelve reaction emoji, in order.
    Q_INVOKABLE QStringList reactionEmoji() const;
    Q_INVOKABLE void react(const QString &key, const QString &emoji);
    Q_INVOKABLE void copy(const QString &key);
    Q_INVOKABLE void forward(const QString &key);
    Q_INVOKABLE void save(const QString &key);
    Q_INVOKABLE void recall(const QString &key);
    // Checks the window, then asks the view for the edit dialog (editRequested).
    Q_INVOKABLE void startEdit(const QString &key);
    // The dialog's Confirm.
    Q_INVOKABLE void edit(const QString &key, const QString &text);
    Q_INVOKABLE void resend(const QString &key);

    // --- burn after reading ---
    // A tap on a burn message (not a video) or on its whole-row cover: the read is reported
    // once (BurnState).
    Q_INVOKABLE void startBurn(const QString &key);
    // A tap on the cover of a burn image or video.
    Q_INVOKABLE void revealBurnMedia(const QString &key);
    int burnTtl() const { return int(_burnTtl); }
    QString burnTtlLabel() const;
    QVariantList burnChoices() const;
    // The sheet's choice: shown at once and stored without expiry (SettingWriter: a refused
    // store shows the stored time again with the failure toast; the last choice wins).
    Q_INVOKABLE void setBurnTtl(int seconds);
    // The countdown labels move once a second while a started burn counts down.
    bool burnTickerActive() const { return _burnTicker.isActive(); }
    // The tick itself (tests).
    void tickBurnCountdowns();

    // The options sheet's Mute / Unmute: shown at once, then stored (as setBurnTtl).
    Q_INVOKABLE void toggleMute();
    // The mute and burn-time writers kept (tests): the shown conversation's and those still writing.
    int settingWriterCount() const { return int(_muteWriters.size() + _burnTtlWriters.size()); }

    // Delays of the screen's timers, in ms (tests make them short).
    struct Timings
    {
        int scrollAfterLoad = 100;
        int scrollAfterMerge = 50;
        int scrollAnimation = 300;
        int openHighlight = 2000;
        int openAnimation = 300;
        int jumpHighlight = 1500;
        int jumpAnimation = 400;
        int newerPagesAfter = 500;
    };
    void setTimings(const Timings &t) { _timings = t; }
    const Timings &timings() const { return _timings; }

    // Page sizes.
    static constexpr int firstPageSize = 50;
    static constexpr int olderPageSize = 30;
    static constexpr int newerPageSize = 30;
    static constexpr int contextHalfWindow = 25;
    static constexpr int endLabelMinimum = 12;

signals:
    void pageChanged();
    void chatIdChanged();
    void titleChanged();
    void targetChanged();
    void historyStateChanged();
    void enterStateChanged();
    void composerDisabledTextChanged();
    void sendHeldChanged();
    void mutedChanged();
    void burnTtlChanged();
    void burnChoicesChanged();
    // The view moves the list so that row index sits at alignment (a fraction
    // of the view's height from the bottom), by a jump or an animation.
    void positionRequested(int index, qreal alignment, bool animated, int durationMs);
    // The view opens the edit dialog pre-filled with text.
    void editRequested(const QString &key, const QString &text);
    // The screen shows another conversation: the view closes its popups and
    // forgets its scroll position.
    void conversationSwitched();
    // Test hooks: a send, an entry, a recall or an edit finished; for "mute" and "burnTtl",
    // the last of a run of writes.
    void sendFinished(bool ok);
    void enterFinished();
    void actionFinished(const QString &action, bool ok);

protected:
    ConversationController(ConversationPolicy *policy, QObject *parent);

    // For the policies.
    void setEnterStateChanged() { emit enterStateChanged(); }
    void showError(const QString &message) const;
    void showInfo(const QString &message) const;
    // The names of senders changed: rows and the reply bar are redrawn.
    void namesChanged();
    void policyStateChanged()
    {
        emit composerDisabledTextChanged();
        emit sendHeldChanged();
    }
    void sendHoldChanged() { emit sendHeldChanged(); }
    const Message *findMessage(const QString &key) const { return _model.find(key); }

private:
    void onGlobalEvent(const GlobalEvent &event);
    QCoro::Task<> runEnter();
    QCoro::Task<> runOlder();
    QCoro::Task<> runSend();
    QCoro::Task<> runRecall(Message m);
    QCoro::Task<> runEdit(Message m, QString text);
    SettingWriter<bool> &muteWriter();
    SettingWriter<qint64> &burnTtlWriter();
    // Drops the mute and burn-time writers with nothing under way, but the shown conversation's.
    void dropIdleSettingWriters();
    void showMuted(bool muted);
    void showBurnTtl(qint64 seconds);
    bool loadContext(const QString &senderId, const QString &clientMessageId);
    void exitHistoricalView();
    void setHistorical(bool on);
    void highlight(const QString &key, int ms);
    void requestPosition(int index, qreal alignment, bool animated, int durationMs);
    void changed() { emit historyStateChanged(); }
    void startReply(const Message &m, const QString &quote);
    QString replySnippet(const Message &m) const;
    void saveDraftToCore();
    void updateBurnTicker();
    void resetConversationState();
    int firstReadLimit() const;

    ConversationPolicy *_policy;
    QPointer<QQuickItem> _page;
    QString _chatId;
    QString _title;
    QString _targetSenderId;
    QString _targetClientMessageId;
    ChatHistoryModel _model;
    ChatComposer _composer;
    MessageSelection _selection {_model};
    LinkPreviewState _linkPreview;
    ChatAttachments *_attachments;
    MessageSheets *_sheets;
    GlobalEventSubscription _subscription;
    Timings _timings;
    QTimer _burnTicker;

    quint64 _generation = 0;
    bool _firstScreen = false;
    QTimer _firstFrameFallback;
    bool _started = false;
    bool _closed = false;
    bool _loading = false;
    bool _loadingMore = false;
    bool _hasMore = true;
    bool _olderPagesRequested = false;
    bool _historical = false;
    bool _hasNewer = false;
    bool _loadingNewer = false;
    int _newMessageCount = 0;
    bool _openingAtTarget = false;
    bool _entering = true;
    bool _enterInFlight = false;
    QString _enterError;
    bool _muted = false;
    qint64 _burnTtl = 0;
    // By conversation: a write still under way after a switch ends for its own conversation;
    // a writer is dropped once idle and its conversation is not the one shown.
    QHash<QString, std::shared_ptr<SettingWriter<bool>>> _muteWriters;
    QHash<QString, std::shared_ptr<SettingWriter<qint64>>> _burnTtlWriters;
    int _highlightSerial = 0;
    // Bumped by every jump to a message: a scroll to the latest message
    // scheduled before it is dropped.
    int _jumpSerial = 0;

    // A text send under way; it outlives the screen, so that a send that ends
    // after the screen closed still removes the draft it left behind.
    struct SendTicket
    {
        QString chatId;
        QString sentText; // trimmed
        QString fieldAtStart; // untrimmed
        QString replyKey;
        std::optional<QString> fieldAtClose;
    };
    std::shared_ptr<SendTicket> _send;
    // The message the composer replies to (it may leave the loaded list).
    std::optional<Message> _replyTarget;

    static void dropDraftAfterSend(const SendTicket &ticket);
};
