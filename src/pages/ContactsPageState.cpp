/*
 * Holds the contacts page's state: the friends list model, the search query, two badge flags and
 * navigation away from the page. Construction starts a first friends load, an unread-request check
 * and a group-applications load, and subscribes to global events that rerun the matching one.
 * Friend loads are coroutines that share _loading, _loadingMore, _hasMore and a generation
 * counter. A reset therefore turns next-page answers still in flight into no-ops, and a reset
 * asked for during a reset is queued instead of run twice. Outcomes are reported through
 * loadingChanged, friendsAnswered and applicationsAnswered, and errors appear as toasts on the
 * page.
 */
#include "ContactsPageState.h"

#include "libso/Handler.h"
#include "libso/HandlerAsync.h"
#include "widgets/Navigation.h"
#include "widgets/Toast.h"

namespace {

// Built outside coroutine bodies: GCC 12 rejects aggregate initialisers there.
PageSpec pageNamed(const char *component)
{
    PageSpec spec;
    spec.component = QString::fromLatin1(component);
    return spec;
}

// A non-array throws, and so does any element that UserSimpleInfo::fromJson rejects, so one bad
// element fails the whole page; loadFriends catches the throw and treats it as a failed response.
QList<UserSimpleInfo> usersFromJson(const Json &data)
{
    if (!data.is_array())
        throw RecordError("users are not a list");
    QList<UserSimpleInfo> out;
    out.reserve(qsizetype(data.size()));
    for (const Json &item : data)
        out.append(UserSimpleInfo::fromJson(item));
    return out;
}

} // namespace

// The three loads are started without being awaited, so their answers arrive later through their
// own coroutines; the subscription held in _subscription feeds onGlobalEvent.
ContactsPageState::ContactsPageState(QObject *parent) : QObject(parent)
{
    loadFriends(true);
    checkUnreadRequests();
    loadGroupApplications();
    _subscription = listenGlobalEvents(this, [this](const GlobalEvent &e) { onGlobalEvent(e); });
}

// The page is the anchor for toasts and navigation; setting the same item again emits nothing.
void ContactsPageState::setPage(QQuickItem *page)
{
    if (_page == page)
        return;
    _page = page;
    emit pageChanged();
}

// With reset the list is cleared and fetched again from the start; without it the next page is
// appended. A reset asked for while a reset is loading only sets _reloadPending, which is handled
// when that load ends. A next page is skipped while any load runs or once the last page has been
// seen.
QCoro::Task<> ContactsPageState::loadFriends(bool reset)
{
    if (reset) {
        if (_loading) {
            _reloadPending = true;
            co_return;
        }
        // Bumping the generation marks every request still in flight, including an outstanding
        // next page, as belonging to the old list.
        ++_generation;
        _loading = true;
        _hasMore = true;
        _model.clear();
        emit loadingChanged();
    } else {
        if (_loadingMore || !_hasMore || _loading)
            co_return;
        _loadingMore = true;
        emit loadingChanged();
    }
    const quint64 generation = _generation;
    const QString query = _query;
    Json params = Json::object();
    // Without a query the list is fetched page by page from the current row count: with 40 rows
    // shown, the next call asks from offset 40. With a query it always asks once, from 0 up to
    // searchLimit.
    params["offset"] = query.isEmpty() ? _model.count() : 0;
    params["limit"] = query.isEmpty() ? pageSize : searchLimit;
    params["query"] = query.toStdString();

    // The object can be destroyed while the call is pending, so members are touched after resuming
    // only once this guard has been checked.
    QPointer<ContactsPageState> self(this);
    const Json answer = co_await HandlerAsync::callAsync(
        QStringLiteral("storage.http.getFriendsPaged"), QString::fromStdString(params.dump()));
    if (!self)
        co_return;
    // _loading is left alone here, because it belongs to the reset that bumped the generation.
    if (generation != _generation) {
        // A reload started meanwhile: this page belongs to the old list.
        if (!reset)
            _loadingMore = false;
        emit loadingChanged();
        emit friendsAnswered();
        co_return;
    }
    // Parse errors, including those thrown by usersFromJson, become a failure with
    // bridgeFailureCode, so both kinds of failure take the same toast path below.
    RespData<QList<UserSimpleInfo>> resp;
    try {
        resp = RespData<QList<UserSimpleInfo>>::fromJson(answer, usersFromJson);
    } catch (const std::exception &e) {
        resp = RespData<QList<UserSimpleInfo>>::failure(
            RespData<Json>::bridgeFailureCode, QString::fromUtf8(e.what()));
    }
    // Each load clears only its own flag: a next page of an older list may
    // still be outstanding.
    if (reset)
        _loading = false;
    else
        _loadingMore = false;
    // On failure the model and _hasMore stay as they were.
    if (!resp.isSuccess()) {
        showErrorToast(_page, resp.message);
    } else {
        const QList<UserSimpleInfo> page = resp.data.value_or(QList<UserSimpleInfo>());
        // A reset or a search result replaces the whole list, which replaceAll applies as moves,
        // inserts and removals; only a plain next page is appended.
        if (reset || !query.isEmpty())
            _model.replaceAll(page);
        else
            _model.append(page);
        // More pages are expected only without a query and after a full page: a page shorter than
        // pageSize ends paging, and search results never page.
        _hasMore = query.isEmpty() && page.size() >= pageSize;
    }
    emit loadingChanged();
    emit friendsAnswered();
    // std::exchange reads and clears the queued reset in one step; the queued reload runs only
    // when the query now differs from the one this load used.
    if (reset && std::exchange(_reloadPending, false) && _query != query)
        loadFriends(true);
}

// Asks the core synchronously, and the converter throws on a non-boolean answer. The badge flag
// changes only on a successful answer; failures and throws leave it as it was.
void ContactsPageState::checkUnreadRequests()
{
    try {
        const auto resp = handler().callFuncResp<bool>(
            QStringLiteral("storage.hasUnreadFriendRequests"), QString(), [](const Json &v) {
                if (!v.is_boolean())
                    throw RecordError("not a bool");
                return v.get<bool>();
            });
        if (resp.isSuccess()) {
            _unreadRequests = resp.data.value_or(false);
            emit badgesChanged();
        }
    } catch (const std::exception &) {
        // The dot keeps its state.
    }
}

// Sets the applications badge when any element of the answer is an object whose status is the
// string "pending"; missing or non-array data clears it. A failed response or a throw keeps the
// badge, but applicationsAnswered is emitted in every case as long as the object still exists.
QCoro::Task<> ContactsPageState::loadGroupApplications()
{
    QPointer<ContactsPageState> self(this);
    const Json answer = co_await HandlerAsync::callAsync(
        QStringLiteral("chat.getMyGroupApplications"), QString());
    if (!self)
        co_return;
    try {
        const auto resp = RespData<Json>::fromJson(answer, RespConvert::json);
        if (resp.isSuccess()) {
            bool pending = false;
            if (resp.data && resp.data->is_array()) {
                for (const Json &a : *resp.data) {
                    const auto it = a.is_object() ? a.find("status") : a.end();
                    if (a.is_object() && it != a.end() && it->is_string() && *it == "pending")
                        pending = true;
                }
            }
            _pendingApplications = pending;
            emit badgesChanged();
        }
    } catch (const std::exception &) { }
    emit applicationsAnswered();
}

// The reload runs even when the text is the same, so submitting an unchanged query refreshes the
// list.
void ContactsPageState::onSearchChanged(const QString &text)
{
    if (text != _query) {
        _query = text;
        emit queryChanged();
    }
    loadFriends(true);
}

// Paging applies only to the unfiltered list; loadFriends repeats the other checks itself.
void ContactsPageState::onNearEnd()
{
    if (!_loadingMore && _hasMore && _query.isEmpty())
        loadFriends(false);
}

// Values other than the three handled ones are ignored.
void ContactsPageState::onMenuSelected(const QString &value)
{
    if (value == QLatin1String("create_group"))
        Navigation::pushPage(_page,
            PageSpec {QStringLiteral("CreateGroupChatPage.qml"),
                {{QStringLiteral("initialMemberIds"), QStringList()}}});
    else if (value == QLatin1String("add_friend"))
        Navigation::pushPage(_page, PageSpec {QStringLiteral("AddFriendPage.qml"), {}});
    else if (value == QLatin1String("scan_qr"))
        Navigation::pushPage(_page, PageSpec {QStringLiteral("ScanQrPage.qml"), {}});
}

// Only a friend present in the model opens. The chat title is that row's display name, and the two
// target fields are passed as empty strings.
void ContactsPageState::openFriend(const QString &userId)
{
    const int row = _model.indexOf(userId);
    if (row < 0)
        return;
    Navigation::pushPage(_page,
        PageSpec {QStringLiteral("PrivateChatPage.qml"),
            {{QStringLiteral("chatId"), userId},
                {QStringLiteral("title"), _model.users().at(row).displayName()},
                {QStringLiteral("targetSenderId"), QString()},
                {QStringLiteral("targetClientMessageId"), QString()}}});
}

void ContactsPageState::openNewFriends()
{
    Navigation::pushPage(_page, PageSpec {QStringLiteral("FriendRequestsPage.qml"), {}});
}

void ContactsPageState::openMyGroups()
{
    Navigation::pushPage(_page, PageSpec {QStringLiteral("GroupListPage.qml"), {}});
}

void ContactsPageState::openMyGroupApplications()
{
    // The coroutine is started without being awaited.
    openApplications();
}

// Once the awaited navigation resumes, the applications badge is reloaded, but only if this object
// still exists.
QCoro::Task<> ContactsPageState::openApplications()
{
    QPointer<ContactsPageState> self(this);
    co_await Navigation::pushPage(_page, pageNamed("MyGroupApplicationsPage.qml"));
    if (self)
        loadGroupApplications();
}

// Each event reruns only the load it affects; other event types are ignored.
void ContactsPageState::onGlobalEvent(const GlobalEvent &event)
{
    switch (event.type) {
    case GlobalEventType::friendContactsUpdate:
        loadFriends(true);
        break;
    case GlobalEventType::friendRequest:
        checkUnreadRequests();
        break;
    case GlobalEventType::groupJoinApproved:
    case GlobalEventType::groupJoinRejected:
        loadGroupApplications();
        break;
    default:
        break;
    }
}
