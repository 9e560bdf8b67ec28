/*
 * Keeps the multi-select state of a conversation screen as a set of message keys and pushes it
 * into the history model after each change through apply(). enter() turns the mode on, toggle()
 * edits the set only while it is on, and exit() clears both. Forward and delete read the ticked
 * messages from the loaded rows, so a key whose row is not loaded is counted in the title but not
 * acted on. A delete is a coroutine that holds the deleting flag until the core answers.
 */
#include "conversation/MessageSelection.h"

#include "conversation/ChatHistoryModel.h"
#include "gen_l10n/L10n.h"
#include "libso/HandlerAsync.h"
#include "libso/RespData.h"
#include "libso/api/History.h"
#include "ui/Navigation.h"
#include "ui/PageNames.h"
#include "ui/Toast.h"

MessageSelection::MessageSelection(ChatHistoryModel &model, QObject *parent)
    : QObject(parent), _model(model)
{
    connect(&L10n::instance(), &L10n::languageChanged, this, &MessageSelection::changed);
}

QString MessageSelection::title() const
{
    return L10n::instance().tr().selected(int(_keys.size()));
}

void MessageSelection::apply()
{
    // While the mode is off the model is handed an empty set, so no row shows ticked.
    _model.setSelectedKeys(_active ? _keys : QSet<QString>());
    emit changed();
}

bool MessageSelection::isSelectable(const QString &key) const
{
    // A recalled or burned message is only its placeholder: nothing of it to forward.
    const int row = _model.indexOf(key);
    // A key with no loaded row cannot be checked and is accepted.
    if (row < 0)
        return true;
    const QString &status = _model.at(row).status;
    return status != QLatin1String("recalled") && status != QLatin1String("burned");
}

void MessageSelection::enter(const QString &key)
{
    if (key.isEmpty() || !isSelectable(key))
        return;
    _active = true;
    // At 500 keys the mode still turns on, but the message is not ticked.
    if (_keys.size() < maxSelected)
        _keys.insert(key);
    apply();
}

void MessageSelection::toggle(const QString &key)
{
    if (!_active || key.isEmpty())
        return;
    // Removal comes first, so a message recalled after it was ticked can still be unticked.
    if (_keys.contains(key))
        _keys.remove(key);
    else if (!isSelectable(key))
        return;
    else if (_keys.size() < maxSelected)
        _keys.insert(key);
    else
        return;
    apply();
}

void MessageSelection::exit()
{
    _active = false;
    _keys.clear();
    apply();
}

QList<Message> MessageSelection::selectedMessages() const
{
    // Row 0 is the newest message.
    QList<Message> out;
    // Walking from the highest row down yields oldest first: rows 0, 1, 2 come out as 2, 1, 0.
    for (int row = _model.count() - 1; row >= 0; --row) {
        const Message &m = _model.at(row);
        if (_keys.contains(ChatHistoryModel::keyOf(m)))
            out << m;
    }
    return out;
}

void MessageSelection::forwardSelected()
{
    // A message recalled or burned since it was ticked is not sent on.
    QList<Message> messages = selectedMessages();
    messages.removeIf([](const Message &m) {
        return m.status == QLatin1String("recalled") || m.status == QLatin1String("burned");
    });
    // With nothing left to send or no page to push onto, the mode and the selection stay.
    if (messages.isEmpty() || !_page)
        return;
    // The messages were copied out above, so clearing the selection here does not empty the
    // forwarded list.
    exit();
    QVariantList list;
    for (const Message &m : messages)
        list << QVariant::fromValue(m);
    PageSpec spec;
    spec.component = QString::fromLatin1(PageName::ForwardMessage);
    spec.properties = {{QStringLiteral("messages"), list}};
    Navigation::pushPage(_page, spec);
}

namespace {

CoreApi::History::DeleteLocal deleteRequest(const QList<Message> &messages)
{
    CoreApi::History::DeleteLocal request;
    for (const Message &m : messages)
        request.messages.append({m.senderId, m.clientMessageId});
    return request;
}

} // namespace

void MessageSelection::deleteSelected()
{
    // A second delete while one waits for the core is ignored.
    if (_deleting)
        return;
    runDelete();
}

QCoro::Task<> MessageSelection::runDelete()
{
    // The screen may be destroyed during the await; self then turns null and no member is touched
    // after it.
    QPointer<MessageSelection> self(this);
    const QList<Message> messages = selectedMessages();
    if (messages.isEmpty())
        co_return; // multi-select stays on
    // The keys are taken before the await, so exactly the rows sent to the core are removed.
    QSet<QString> keys;
    for (const Message &m : messages)
        keys.insert(ChatHistoryModel::keyOf(m));
    _deleting = true;
    emit changed();
    const Json answer = co_await CoreApi::History::deleteLocal(deleteRequest(messages));
    if (!self)
        co_return;
    _deleting = false;
    const RespData<Json> result = RespData<Json>::read(answer, RespConvert::json);
    if (!result.isSuccess()) {
        // Nothing was deleted: the rows and the selection stay.
        if (_page)
            showErrorToast(_page, result.message);
        emit changed();
        emit deleteFinished(false);
        co_return;
    }
    // Rows leave the model only after the core reports success.
    _model.removeKeys(keys);
    exit();
    emit deleteFinished(true);
}
