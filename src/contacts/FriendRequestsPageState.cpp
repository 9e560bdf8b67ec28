/*
 * Loads the friend requests into FriendRequestListModel, then fetches the details of the people
 * they name. The model's name roles are filled from those details once they arrive. Each load
 * carries a sequence number, so only the newest answer is applied. The accept, reject, ignore and
 * delete actions each send one call. After a success they toast and reload the requests, which
 * reloads the details in turn. A global friendRequest event also triggers a reload. timeAgo turns
 * a request's age into text through integer division into whole days, hours or minutes.
 */
#include "contacts/FriendRequestsPageState.h"
#include "common/Clock.h"

#include "models/Global.h"
#include "gen_l10n/L10n.h"
#include "libso/HandlerAsync.h"
#include "libso/api/Contacts.h"
#include "ui/Toast.h"

#include <QDateTime>
#include <QSet>

namespace {

// A non-array throws RecordError. An error from any single item also propagates, so one bad item
// fails the whole list.
QList<FriendRequest> requestsFromJson(const Json &data)
{
    if (!data.is_array())
        throw RecordError("friend requests are not a list");
    QList<FriendRequest> out;
    out.reserve(qsizetype(data.size()));
    for (const Json &item : data)
        out.append(FriendRequest::fromJson(item));
    return out;
}

// Entries are keyed by the object's keys, which are matched against request chatIds in data().
QHash<QString, UserSimpleInfo> sendersFromJson(const Json &data)
{
    if (!data.is_object())
        throw RecordError("user details are not an object");
    QHash<QString, UserSimpleInfo> out;
    for (auto it = data.begin(); it != data.end(); ++it)
        out.insert(QString::fromStdString(it.key()), UserSimpleInfo::fromJson(it.value()));
    return out;
}

} // namespace

FriendRequestListModel::FriendRequestListModel(QObject *parent) : QAbstractListModel(parent) { }

int FriendRequestListModel::rowCount(const QModelIndex &parent) const
{
    // The model is a flat list, so any valid parent has no children.
    return parent.isValid() ? 0 : int(_requests.size());
}

QString FriendRequestListModel::actionsOf(const FriendRequest &request)
{
    // The request counts as outgoing when the current user sent it. Any status other than
    // "pending" or "rejected" yields an empty string.
    const bool outgoing = request.senderId == Global::currentUserId;
    if (request.status == QLatin1String("pending"))
        return outgoing ? QStringLiteral("outgoingPending") : QStringLiteral("incomingPending");
    if (request.status == QLatin1String("rejected"))
        return outgoing ? QStringLiteral("outgoingRejected") : QStringLiteral("incomingRejected");
    return QString();
}

QVariant FriendRequestListModel::data(const QModelIndex &index, int role) const
{
    // A row past the end, such as a stale index after a reset, yields an empty QVariant.
    if (!index.isValid() || index.row() >= _requests.size())
        return {};
    const FriendRequest &r = _requests.at(index.row());
    // The person's details are found by the request's chatId. Until details arrive, or for an id
    // without them, the three name roles are empty strings.
    const auto sender = _senders.constFind(r.chatId);
    const bool known = sender != _senders.constEnd();
    switch (role) {
    case ChatIdRole:
        return r.chatId;
    case StatusRole:
        return r.status;
    case MessageRole:
        return r.message;
    case CreateTimeRole:
        return r.createTime;
    case OutgoingRole:
        return r.senderId == Global::currentUserId;
    case NicknameRole:
        return known ? sender->nickname : QString();
    case AvatarUrlRole:
        return known ? sender->avatarUrl : QString();
    case DisplayNameRole:
        return known ? sender->displayName() : QString();
    case ActionsRole:
        return actionsOf(r);
    default:
        return {};
    }
}

QHash<int, QByteArray> FriendRequestListModel::roleNames() const
{
    return {{ChatIdRole, "chatId"}, {StatusRole, "status"}, {MessageRole, "message"},
        {CreateTimeRole, "createTime"}, {OutgoingRole, "outgoing"}, {NicknameRole, "nickname"},
        {AvatarUrlRole, "avatarUrl"}, {DisplayNameRole, "displayName"}, {ActionsRole, "actions"}};
}

void FriendRequestListModel::replaceRequests(const QList<FriendRequest> &requests)
{
    // A full reset is used because the whole list is swapped. countChanged follows so that the
    // count property updates.
    beginResetModel();
    _requests = requests;
    endResetModel();
    emit countChanged();
}

void FriendRequestListModel::replaceSenders(const QHash<QString, UserSimpleInfo> &senders)
{
    _senders = senders;
    // Only the three detail roles are marked changed, across all rows. With no rows the range
    // would start at index 0 of an empty model, so it is skipped.
    if (!_requests.isEmpty())
        emit dataChanged(index(0), index(int(_requests.size()) - 1),
            {NicknameRole, AvatarUrlRole, DisplayNameRole});
}

FriendRequestsPageState::FriendRequestsPageState(QObject *parent) : QObject(parent)
{
    // The first load starts with the object. Later friendRequest events reload, and
    // friendRequestAccept only shows its text.
    loadRequests();
    _subscription = listenGlobalEvents(this,
        {
            onGlobalEvent<GlobalEventType::friendRequest>([this] { loadRequests(); }),
            onGlobalEvent<GlobalEventType::friendRequestAccept>(
                [this](const QString &text) { showInfoToast(_page, text); }),
        });
}

void FriendRequestsPageState::setPage(QQuickItem *page)
{
    if (_page == page)
        return;
    _page = page;
    emit pageChanged();
}

QCoro::Task<> FriendRequestsPageState::loadRequests()
{
    // Each load increments the counter. If loads 1 and 2 overlap and 1 answers last, its seq 1 no
    // longer equals 2 and it is dropped. loading then stays true until the answer of load 2.
    const quint64 seq = ++_requestsSeq;
    _loading = true;
    emit loadingChanged();
    QPointer<FriendRequestsPageState> self(this);
    const Json answer = co_await CoreApi::Contacts::friendRequests();
    if (!self || seq != _requestsSeq)
        co_return;
    const auto resp = RespData<QList<FriendRequest>>::read(answer, requestsFromJson);
    _loading = false;
    // A failed answer empties the list without a toast. A successful one replaces the rows and
    // starts a fresh details load.
    if (!resp.isSuccess()) {
        _model.replaceRequests({});
    } else {
        _model.replaceRequests(resp.data.value_or(QList<FriendRequest>()));
        loadSenders();
    }
    emit loadingChanged();
    emit requestsAnswered();
}

QCoro::Task<> FriendRequestsPageState::loadSenders()
{
    const quint64 seq = ++_sendersSeq;
    // Ids are deduplicated in first-seen order: chatIds a, b, a give [a, b]. The request is sent
    // even when the list is empty.
    QStringList ids;
    QSet<QString> seen;
    for (const FriendRequest &r : _model.requests()) {
        if (seen.contains(r.chatId))
            continue;
        seen.insert(r.chatId);
        ids.append(r.chatId);
    }
    QPointer<FriendRequestsPageState> self(this);
    const Json answer = co_await CoreApi::Contacts::userSimpleInfos(ids);
    if (!self || seq != _sendersSeq)
        co_return;
    const auto resp = RespData<QHash<QString, UserSimpleInfo>>::read(answer, sendersFromJson);
    // On failure the details already held are kept and a toast is shown.
    if (!resp.isSuccess())
        showErrorToast(_page, resp.userText(L10n::instance().tr().pleaseTryAgainLater()));
    else
        _model.replaceSenders(resp.data.value_or(QHash<QString, UserSimpleInfo>()));
    emit sendersAnswered();
}

void FriendRequestsPageState::accept(const QString &chatId)
{
    runAction(Action::accept, chatId);
}

void FriendRequestsPageState::reject(const QString &chatId)
{
    runAction(Action::reject, chatId);
}

void FriendRequestsPageState::ignore(const QString &chatId)
{
    runAction(Action::ignore, chatId);
}

void FriendRequestsPageState::deleteRequest(const QString &chatId)
{
    runAction(Action::remove, chatId);
}

QCoro::Task<> FriendRequestsPageState::runAction(Action action, QString chatId)
{
    // The lambda runs inside the co_await below. The coroutine frame holds action and chatId, so
    // the captured references are live. Action::remove leaves the switch and falls through to the
    // delete call.
    const auto start = [&]() -> QCoro::Task<Json> {
        switch (action) {
        case Action::accept:
            return CoreApi::Contacts::acceptFriend(chatId);
        case Action::reject:
            return CoreApi::Contacts::rejectFriend(chatId);
        case Action::ignore:
            return CoreApi::Contacts::ignoreFriend({chatId});
        case Action::remove:
            break;
        }
        return CoreApi::Contacts::deleteFriendRequest({chatId});
    };
    QPointer<FriendRequestsPageState> self(this);
    const Json answer = co_await start();
    if (!self)
        co_return;
    const auto resp = RespData<Json>::read(answer, RespConvert::json);
    const auto &tr = L10n::instance().tr();
    if (resp.isSuccess()) {
        switch (action) {
        case Action::accept:
            showSuccessToast(_page, tr.friendRequestAccepted());
            break;
        case Action::reject:
            showSuccessToast(_page, tr.friendRequestRejected());
            break;
        case Action::ignore:
            showSuccessToast(_page, tr.ignored());
            break;
        case Action::remove:
            showSuccessToast(_page, tr.deleted());
            break;
        }
        // After a success the list is read again, which also reloads the details. A failure only
        // toasts and leaves the rows as they are.
        loadRequests();
    } else {
        switch (action) {
        case Action::accept:
            showErrorToast(_page, tr.acceptFailed(resp.userText(tr.pleaseTryAgainLater())));
            break;
        case Action::reject:
            showErrorToast(_page, tr.rejectFailed(resp.userText(tr.pleaseTryAgainLater())));
            break;
        case Action::ignore:
            showErrorToast(_page, tr.operationFailed(resp.userText(tr.pleaseTryAgainLater())));
            break;
        case Action::remove:
            showErrorToast(_page, tr.deleteFailed(resp.userText(tr.pleaseTryAgainLater())));
            break;
        }
    }
    // This is emitted after success or failure, but not if the object was destroyed.
    emit actionAnswered();
}

QString FriendRequestsPageState::timeAgo(qint64 createTimeMs, qint64 nowMs)
{
    // Integer division truncates. 5,400,000 ms gives 1 hour, 90,000,000 gives 1 day, and 59,999
    // gives 0 minutes and "just now". A time in the future makes every unit at most 0, which also
    // gives "just now".
    const qint64 diff = nowMs - createTimeMs; // truncated towards zero below
    const auto &tr = L10n::instance().tr();
    const qint64 minutes = diff / 60000;
    const qint64 hours = diff / 3600000;
    const qint64 days = diff / 86400000;
    if (days > 0)
        return tr.daysAgo(int(days));
    if (hours > 0)
        return tr.hoursAgo(int(hours));
    if (minutes <= 0)
        return tr.justNow();
    return tr.minutesAgo(int(minutes));
}

QString FriendRequestsPageState::timeAgo(qint64 createTimeMs) const
{
    // The two-argument overload does the work. This one supplies the current time from
    // Clock::nowMs.
    return timeAgo(createTimeMs, Clock::nowMs());
}

