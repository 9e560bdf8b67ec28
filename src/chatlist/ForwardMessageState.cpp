/*
 * Holds what the forward screen sends: the messages, the picked friends and groups, and one
 * request at a time. QML sets the messages as variants and the selection as lists of ids, then
 * calls doForward, which runs runForward only when there is a target and no request in flight.
 * runForward marks the state as sending, serialises each message to JSON for the core's forward
 * call, and on its answer clears sending, emits finished and shows a toast; only success pops the
 * page.
 */
#include "chatlist/ForwardMessageState.h"

#include "gen_l10n/L10n.h"
#include "libso/HandlerAsync.h"
#include "libso/RespData.h"
#include "libso/api/Chat.h"
#include "ui/Navigation.h"
#include "ui/Toast.h"

ForwardMessageState::ForwardMessageState(QObject *parent) : QObject(parent) { }

void ForwardMessageState::setPage(QQuickItem *page)
{
    if (_page == page)
        return;
    _page = page;
    emit pageChanged();
}

QVariantList ForwardMessageState::messageValues() const
{
    QVariantList out;
    for (const Message &m : _messages)
        out.append(QVariant::fromValue(m));
    return out;
}

void ForwardMessageState::setMessageValues(const QVariantList &values)
{
    QList<Message> messages;
    // Values that do not convert to Message are dropped, so three values of which one is a string
    // give two messages.
    for (const QVariant &v : values) {
        if (v.canConvert<Message>())
            messages.append(v.value<Message>());
    }
    setMessages(messages);
}

void ForwardMessageState::setMessages(const QList<Message> &messages)
{
    _messages = messages;
    emit messagesChanged();
}

void ForwardMessageState::setSelection(const QStringList &userIds, const QStringList &groupIds)
{
    _userIds = userIds;
    _groupIds = groupIds;
    emit selectionChanged();
}

void ForwardMessageState::doForward()
{
    // A second tap while the request runs is ignored, so one forward is sent per screen at a time.
    if (targetCount() == 0 || _sending)
        return;
    runForward();
}

QCoro::Task<> ForwardMessageState::runForward()
{
    // Set before the first await, so that the guard in doForward already sees it on reentry.
    _sending = true;
    emit sendingChanged();
    CoreApi::Chat::Forward params;
    for (const Message &m : _messages)
        params.messages.push_back(m.toJson());
    params.userIds = _userIds;
    params.localGroupIds = _groupIds;
    // The state may be destroyed while the call is awaited; the guard pointer lets the resumed
    // coroutine return without touching its members.
    QPointer<ForwardMessageState> self(this);
    const Json answer = co_await CoreApi::Chat::forward(params);
    if (!self)
        co_return;
    RespData<Json> resp = RespData<Json>::read(answer, RespConvert::json);
    // Cleared before finished is emitted, so a handler of finished already reads sending as false.
    _sending = false;
    emit sendingChanged();
    emit finished(resp.isSuccess());
    if (!resp.isSuccess()) {
        showErrorToast(_page, resp.userText(L10n::instance().tr().pleaseTryAgainLater()));
        co_return;
    }
    showSuccessToast(_page, L10n::instance().tr().forwarded());
    // Only a success leaves the screen; after a failure it stays, with its selection, for another
    // try.
    Navigation::popPage(_page, true);
}
