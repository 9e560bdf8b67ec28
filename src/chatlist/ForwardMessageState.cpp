#include "chatlist/ForwardMessageState.h"

#include "gen_l10n/L10n.h"
#include "libso/HandlerAsync.h"
#include "libso/RespData.h"
#include "ui/Navigation.h"
#include "ui/Toast.h"

namespace {

Json textArray(const QStringList &values)
{
    Json out = Json::array();
    for (const QString &v : values)
        out.push_back(v.toStdString());
    return out;
}

} // namespace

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
    if (targetCount() == 0 || _sending)
        return;
    runForward();
}

QCoro::Task<> ForwardMessageState::runForward()
{
    _sending = true;
    emit sendingChanged();
    Json params = Json::object();
    Json messages = Json::array();
    for (const Message &m : _messages)
        messages.push_back(m.toJson());
    params["messages"] = std::move(messages);
    params["user_ids"] = textArray(_userIds);
    params["local_group_ids"] = textArray(_groupIds);
    QPointer<ForwardMessageState> self(this);
    const Json answer = co_await HandlerAsync::callAsync(
        QStringLiteral("net.forwardLocalMsgs"), QString::fromStdString(params.dump()));
    if (!self)
        co_return;
    RespData<Json> resp = RespData<Json>::read(answer, RespConvert::json);
    _sending = false;
    emit sendingChanged();
    emit finished(resp.isSuccess());
    if (!resp.isSuccess()) {
        showErrorToast(_page, resp.userText(L10n::instance().tr().pleaseTryAgainLater()));
        co_return;
    }
    showSuccessToast(_page, L10n::instance().tr().forwarded());
    Navigation::popPage(_page, true);
}
