#pragma once

#include "common/GlobalEvent.h"
#include "libso/RespData.h"
#include "models/Message.h"

#include <QString>
#include <QVariantMap>

#include <qcoro/qcorotask.h>

// What differs between a group and a private conversation. The controller
// runs the shared behaviour and asks its policy only these questions; the
// two state classes answer them.
class ConversationPolicy
{
public:
    virtual ~ConversationPolicy() = default;

    // "G" or "P".
    virtual QString convType() const = 0;
    // Steps of opening before the entry: the member map and page information,
    // or the peer.
    virtual void openPolicy() = 0;

    // The entry into the conversation on the core's side, after the first
    // load. entered false: nothing was sent (a disbanded group, a group the
    // user is not in) and the history is not read again.
    struct EnterOutcome
    {
        bool entered = true;
        QString error; // "" on success
    };
    virtual QCoro::Task<EnterOutcome> enterCall() = 0;

    // The enter-error banner: whether it may show now (the group's only while the group
    // is active), and its text for the entry's error.
    virtual bool enterBannerAllowed() const = 0;
    virtual QString enterBannerText(const QString &error) const = 0;

    // Group: pushed messages older than the oldest loaded one are dropped.
    virtual bool dropsBelowFloor() const = 0;
    // Group: asks the core for older history below the oldest loaded
    // message; answers how many messages it stored (0 on any failure).
    virtual QCoro::Task<int> pullOlderHistory(Message oldest) = 0;
    // Group: the end label needs an older page to have been asked for.
    virtual bool endLabelNeedsOlderRequest() const = 0;

    // The events of this kind of conversation that the open conversation follows.
    virtual std::vector<GlobalEventHandler> policyEventHandlers() = 0;

    // Rows of these messages are about to be made: their senders' names may be read at once.
    virtual void prepareNames(const QList<Message> &) { }
    // The bubble's inputs for a sender.
    virtual QString senderName(const QString &senderId) const = 0;
    virtual QString avatarUrl(const QString &senderId) const = 0;
    // The replied message's sender name as the bubble's quote shows it ("" falls back).
    virtual QString quoteSenderName(const QString &senderId) const = 0;
    // The name sent as reply_to_sender_name.
    virtual QString replyNameForRequest(const QString &senderId) const = 0;
    // The reply bar's name line.
    virtual QString replyBarName(const QString &senderId) const = 0;

    // "" while the composer shows, else the disabled bar's text.
    virtual QString disabledBarText() const = 0;
    // Whether a text may be sent now; false stops the send (a toast is the
    // policy's own).
    virtual bool mayStartSend() = 0;
    // The check of the picture sends (pasted, inserted, the picture sheet): false stops
    // the send, with the policy's warning.
    virtual bool sendCheck() { return true; }
    // After a successful text send, and after the picture sends that are recorded.
    virtual void afterTextSent() = 0;
    // The user is held back from sending for now (the group's slow mode).
    virtual bool sendHeldBack() const { return false; }
    // A refusal of the core that this kind says itself (the group's slow-mode wait); false
    // leaves it to the shared error toast.
    virtual bool tookSendRefusal(const RespData<Json> &) { return false; }

    // A reopen with these properties is about to switch conversations: what only this kind
    // takes from the opener (the private page's avatar).
    virtual void reopenPolicy(const QVariantMap &) { }
    // Closing steps of this kind (the group's unsubscribe).
    virtual void closePolicy() = 0;
    // After closePolicy, before another conversation opens in the same screen:
    // everything loaded for the old one is dropped.
    virtual void resetPolicy() = 0;
};
