/*
 * Keeps the state behind the page of pending join requests for the group named by _localGroupId.
 * start subscribes to processed-request events for that group and makes the first load.
 * loadRequests keeps the raw request objects in _requests, and requests turns them into QML rows
 * on each read. The approve, reject and ignore calls go through runAction, which uses _inFlight to
 * hold each request id while its call is pending, shows a toast for the outcome and reloads after
 * a success. listChanged tells the page to re-read rows and the loading flag, and answered fires
 * when a call to the core has come back.
 */
#include "groups/GroupJoinRequestsPageState.h"
#include "groups/GroupScreenReads.h"

#include "gen_l10n/L10n.h"
#include "libso/RespData.h"
#include "libso/api/Contacts.h"
#include "libso/api/Groups.h"
#include "models/ShownName.h"
#include "ui/Navigation.h"
#include "ui/PageNames.h"
#include "ui/Toast.h"

using namespace GroupScreenReads;

GroupJoinRequestsPageState::GroupJoinRequestsPageState(QObject *parent) : QObject(parent) { }

void GroupJoinRequestsPageState::setPage(QQuickItem *page)
{
    // Setting the same item again emits nothing, so bindings are not woken for no change.
    if (_page == page)
        return;
    _page = page;
    emit pageChanged();
}

// The rows are rebuilt on every read of the property, so requesterName asks the core for each
// applicant's name again each time.
QVariantList GroupJoinRequestsPageState::requests() const
{
    QVariantList out;
    for (const Json &r : _requests) {
        const qint64 id = integerOf(r, "id");
        const QString requester = textOf(r, "requester_id");
        out.append(QVariantMap {{QStringLiteral("requestId"), id},
            {QStringLiteral("requesterId"), requester},
            {QStringLiteral("displayName"), requesterName(r, requester)},
            {QStringLiteral("shortId"), shortRequesterId(requester)},
            {QStringLiteral("timeText"), shortRequestTime(integerOf(r, "request_time"))},
            {QStringLiteral("inFlight"), _inFlight.contains(id)}});
    }
    return out;
}

QString GroupJoinRequestsPageState::requesterName(const Json &request, const QString &requester)
{
    // The name as this user knows the applicant (a remark, a friend's nickname), asked of the
    // core each time; the core answers the bare identifier for someone it cannot name.
    const Json answer = CoreApi::Contacts::displayName(requester);
    const QString known = answer.is_object() && answer.contains("data") && answer["data"].is_string()
        ? QString::fromStdString(answer["data"].get<std::string>())
        : QString();
    // A known name equal to the id is treated as no name: for requester "u123" with the answer
    // "u123", the card falls through to the nickname.
    if (!known.isEmpty() && known != requester)
        return shownName(known);
    // Someone who is no friend: her nickname as the directory gives it with the request.
    const QString nickname = textOf(request, "nickname");
    // A nickname made only of direction controls or spaces counts as blank, so the card would
    // otherwise show an invisible name.
    if (!withoutDirectionControls(nickname).trimmed().isEmpty())
        return shownName(nickname);
    return requester;
}

void GroupJoinRequestsPageState::start()
{
    // std::exchange returns the old flag, so only the first call subscribes and loads, and later
    // calls do nothing.
    if (std::exchange(_started, true))
        return;
    _subscription = listenGlobalEvents(this,
        {onGlobalEvent<GlobalEventType::groupJoinRequestProcessed>([this](const Json &payload) {
            // Events for other groups are ignored, and so is a payload that is not an object.
            if (payload.is_object() && textOf(payload, "local_group_id") == _localGroupId)
                loadRequests();
        })});
    loadRequests();
}

void GroupJoinRequestsPageState::reload()
{
    loadRequests();
}

QCoro::Task<> GroupJoinRequestsPageState::loadRequests()
{
    QPointer self(this);
    // The flag is raised and announced before the wait so the page can show progress while the
    // core answers.
    _loading = true;
    emit listChanged();
    const CoreApi::Groups::JoinRequestsQuery parameters {_localGroupId};
    const Json answer
        = co_await CoreApi::Groups::pendingJoinRequests(parameters, loadTimeoutSeconds);
    // The QPointer reads null if the object was destroyed during the wait, and then no member is
    // touched.
    if (!self)
        co_return;
    const RespData<QList<Json>> resp = RespData<QList<Json>>::read(answer, objectsOf);
    // On a failed answer the previous rows stay, while a success without data empties the list.
    if (resp.isSuccess())
        _requests = resp.data.value_or(QList<Json>());
    _loading = false;
    emit listChanged();
    emit answered();
}

void GroupJoinRequestsPageState::approveRequest(qint64 id)
{
    runAction(id, Action::approve);
}

void GroupJoinRequestsPageState::rejectRequest(qint64 id)
{
    runAction(id, Action::reject);
}

void GroupJoinRequestsPageState::ignoreRequest(qint64 id)
{
    runAction(id, Action::ignore);
}

QCoro::Task<> GroupJoinRequestsPageState::runAction(qint64 id, Action action)
{
    // A second tap on the same request while its call is pending is dropped, and other requests
    // can still run in parallel.
    if (_inFlight.contains(id))
        co_return;
    QPointer self(this);
    _inFlight.insert(id);
    emit listChanged();
    // Ignoring names the request alone.
    QCoro::Task<Json> call = action == Action::approve
        ? CoreApi::Groups::approveJoinRequest({_localGroupId, id}, actionTimeoutSeconds)
        : action == Action::reject
        ? CoreApi::Groups::rejectJoinRequest({_localGroupId, id}, actionTimeoutSeconds)
        : CoreApi::Groups::ignoreJoinRequest({id}, actionTimeoutSeconds);
    const Json answer = co_await std::move(call);
    if (!self)
        co_return;
    // The id is released before the answer is read, so the row's buttons come back whether the
    // call worked or not.
    _inFlight.remove(id);
    emit listChanged();
    const RespData<Json> resp = RespData<Json>::read(answer, RespConvert::json);
    if (!resp.isSuccess()) {
        showErrorToast(_page, resp.userText(msg().pleaseTryAgainLater()));
    } else {
        // Ignoring succeeds silently, with no toast.
        if (action == Action::approve)
            showSuccessToast(_page, msg().groupJoinRequestApproved());
        else if (action == Action::reject)
            showInfoToast(_page, msg().requestRejected());
        // The list is reloaded only after a success, so a handled request drops out of the list.
        loadRequests();
    }
    // Fires on both outcomes, after the id is released.
    emit answered();
}

void GroupJoinRequestsPageState::openRequester(const QString &userId, const QString &name)
{
    Navigation::pushPage(_page, PageSpec {QString::fromLatin1(PageName::UserDetailPage),
                                    {{QStringLiteral("userId"), userId}, {QStringLiteral("name"), name}}});
}
