#pragma once

#include "common/GlobalEvent.h"
#include "conversation/ChatComposer.h"
#include "conversation/ChatHistoryModel.h"
#include "conversation/ChatHistoryPager.h"
#include "services/ConversationContext.h"
#include "conversation/ConversationPolicy.h"
#include "conversation/ConversationSettings.h"
#include "conversation/MessageActions.h"
#include "conversation/MessageSelection.h"
#include "conversation/attachments/ChatAttachments.h"
#include "conversation/composer/LinkPreviewState.h"
#include "conversation/sheets/MessageSheets.h"
#include "models/Message.h"

#include <QObject>
#include <QPointer>
#include <QQuickItem>
#include <QString>
#include <QtQml/qqmlregistration.h>

#include <qcoro/qcorotask.h>

#include <memory>
#include <optional>

// The shared state of a conversation screen: opening, closing and switching
// the conversation, the entry on the core's side, and the composer with its
// draft and the send. The history's paging (pager), the actions on a message
// (actions) and the conversation's own settings (settings) are objects of
// their own that live as long as the state. PrivateChatPageState and
// GroupChatPageState are this controller with their policy
// (ConversationPolicy) and their own few properties.
//
// The view sets page and chatId (and title, targetSenderId,
// targetClientMessageId as the opener passed them), then calls start() once
// (Component.onCompleted). Destroying the state closes the conversation:
// draft saved, unread cleared, subscription ended. switchConversation closes
// the conversation shown and opens another in the same screen.
class ConversationController : public ConversationContext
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
    Q_PROPERTY(ChatHistoryPager *pager READ pager CONSTANT)
    Q_PROPERTY(MessageActions *actions READ actions CONSTANT)
    Q_PROPERTY(ConversationSettings *settings READ settings CONSTANT)
    Q_PROPERTY(ChatComposer *composer READ composer CONSTANT)
    Q_PROPERTY(MessageSelection *selection READ selection CONSTANT)
    // The entry on the core's side is under way (the thin progress bar).
    Q_PROPERTY(bool entering READ entering NOTIFY enterStateChanged)
    // The enter-error banner: shown after a failed entry when the conversation's kind
    // allows it, with the kind's text.
    Q_PROPERTY(bool enterBannerShown READ enterBannerShown NOTIFY enterBannerChanged)
    Q_PROPERTY(QString enterBannerText READ enterBannerText NOTIFY enterBannerChanged)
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
    // A message's detail sheet, failed-send sheet, text page and quote selector.
    Q_PROPERTY(MessageSheets *sheets READ sheets CONSTANT)

public:
    ~ConversationController() override;

    QQuickItem *page() const override { return _page; }
    void setPage(QQuickItem *page);
    QString chatId() const override { return _chatId; }
    void setChatId(const QString &chatId);
    QString title() const { return _title; }
    void setTitle(const QString &title);
    QString targetSenderId() const { return _targetSenderId; }
    void setTargetSenderId(const QString &id);
    QString targetClientMessageId() const { return _targetClientMessageId; }
    void setTargetClientMessageId(const QString &id);

    ChatHistoryModel *model() { return &_model; }
    const ChatHistoryModel &history() const { return _model; }
    ChatHistoryPager *pager() { return _pager; }
    MessageActions *actions() { return _actions; }
    ConversationSettings *settings() { return _settings; }
    ChatComposer *composer() { return &_composer; }
    MessageSelection *selection() { return &_selection; }
    bool entering() const { return _entering; }
    QString enterError() const { return _enterError; }
    bool enterBannerShown() const;
    QString enterBannerText() const;
    QString composerDisabledText() const;
    bool sendHeld() const override;
    bool mayStartOtherSend() override;
    bool mayStartPictureSend() override;
    void recordSend() override;
    void tellSendRefused(const RespData<Json> &answer) override;
    bool isGroup() const override;
    ChatAttachments *attachments() { return _attachments; }
    LinkPreviewState *linkPreview() { return &_linkPreview; }
    MessageSheets *sheets() { return _sheets; }
    bool started() const { return _started; }
    bool closed() const override { return _closed; }

    // Opening: the policy's steps, clearUnread, the subscription, the entry
    // (which reads the latest page at once), the draft, the settings, and
    // the target when one was given. Runs once.
    Q_INVOKABLE void start();
    // Closing (also run by the destructor): the draft to the core, unread
    // cleared, the subscription ended, the policy's steps.
    Q_INVOKABLE void close();
    // Another conversation of the same kind in this screen: the shown one is
    // closed as the destructor would (draft saved, subscription ended), every
    // state of it dropped (history, reply, selection, historical view, banners,
    // sheets, link preview, pasted picture, work still under way for it), and
    // the new one opened as start() does; conversationSwitched tells the view.
    // False, and nothing changes, for an empty chatId.
    bool switchConversation(const QString &chatId, const QString &title,
        const QString &targetSenderId = QString(), const QString &targetClientMessageId = QString());
    // Navigation's reopen of this page with another conversation of its kind: the texts of
    // properties (chatId, title, targetSenderId, targetClientMessageId; anything not a text
    // reads as "") go to switchConversation, and the page's properties of those names follow.
    // False, and nothing changes, without a chatId.
    Q_INVOKABLE bool reopen(const QVariantMap &properties);
    // Bumped by every switch: work started for an earlier conversation checks it.
    quint64 generation() const { return _generation; }

    // The entry on the core's side, then the latest page again; a second one
    // while one runs is dropped. Also the enter-error banner's Retry.
    Q_INVOKABLE void enter();

    // --- composer ---
    Q_INVOKABLE void send();
    void replyTo(const QString &key);
    // A quote reply with the chosen part of the text (all of it when empty).
    void quote(const QString &key, const QString &part = QString());
    Q_INVOKABLE void cancelReply();

signals:
    void pageChanged();
    void chatIdChanged();
    void titleChanged();
    void targetChanged();
    void enterStateChanged();
    void enterBannerChanged();
    void composerDisabledTextChanged();
    void sendHeldChanged();
    // (conversationSwitched, of the context: the view closes its popups and forgets its
    // scroll position.)
    // Test hooks: a send or an entry finished.
    void sendFinished(bool ok);
    void enterFinished();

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
        emit enterBannerChanged();
    }
    void sendHoldChanged() { emit sendHeldChanged(); }
    const Message *findMessage(const QString &key) const { return _model.find(key); }

private:
    void updateListed();
    // The open conversation's events: its messages, its reconnection, and the policy's.
    std::vector<GlobalEventHandler> eventHandlers();
    QCoro::Task<> runEnter();
    QCoro::Task<> runSend();
    void startReply(const Message &m, const QString &quote);
    QString replySnippet(const Message &m) const;
    // The replied message was recalled or burned while the bar showed: the bar closes and
    // says so, and none of its words are sent.
    void closeReplyToGoneMessage();
    bool replyTargetGone() const;
    void saveDraftToCore();
    void resetConversationState();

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
    ChatHistoryPager *_pager;
    MessageSheets *_sheets;
    MessageActions *_actions;
    ConversationSettings *_settings;
    ChatAttachments *_attachments;
    GlobalEventSubscription _subscription;

    quint64 _generation = 0;
    bool _started = false;
    bool _closed = false;
    // The conversation this screen marks in the list now, "" while none.
    QString _listedChatId;
    bool _entering = true;
    bool _enterInFlight = false;
    QString _enterError;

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
