#include "contacts/ContactsPageState.h"

#include "gen_l10n/L10n.h"
#include "libso/Handler.h"
#include "libso/HandlerAsync.h"
#include "models/JsonRead.h"
#include "models/RecordReuse.h"
#include "ui/Navigation.h"
#include "ui/Toast.h"

#include <algorithm>

namespace {

// Built outside coroutine bodies: GCC 12 rejects aggregate initialisers there.
PageSpec pageNamed(const char *component)
{
    PageSpec spec;
    spec.component = QString::fromLatin1(component);
    return spec;
}

bool sameUser(const Json &item, const UserSimpleInfo &u)
{
    return RecordReuse::sameMember(JsonRead::find(item, "user_id"), u.userId)
        && RecordReuse::sameMember(JsonRead::find(item, "nickname"), u.nickname)
        && RecordReuse::sameMember(JsonRead::find(item, "avatar_url"), u.avatarUrl)
        && RecordReuse::sameMember(JsonRead::find(item, "remark"), u.remark);
}

// Reads the core's list of users. An entry that reads as the record of the
// same user in `held` gives a copy of that record, which shares its texts, so
// that an unchanged friend costs no new texts; every other entry is read with
// UserSimpleInfo::fromJson.
QList<UserSimpleInfo> usersFromJson(const Json &data, const QList<UserSimpleInfo> &held = {})
{
    if (!data.is_array())
        throw RecordError("users are not a list");
    QList<UserSimpleInfo> out;
    out.reserve(qsizetype(data.size()));
    // The held record of a user: the one after the last found (the core keeps
    // its order), else an index made on the first miss.
    QHash<QString, qsizetype> byId;
    qsizetype next = 0;
    for (const Json &item : data) {
        const UserSimpleInfo *old = nullptr;
        const Json *id = item.is_object() ? JsonRead::find(item, "user_id") : nullptr;
        if (!held.isEmpty() && id && id->is_string()) {
            if (next < held.size() && RecordReuse::sameMember(id, held.at(next).userId)) {
                old = &held.at(next);
            } else {
                if (byId.isEmpty()) {
                    byId.reserve(held.size());
                    for (qsizetype i = held.size() - 1; i >= 0; --i)
                        byId.insert(held.at(i).userId, i);
                }
                const qsizetype at
                    = byId.value(QString::fromStdString(id->get_ref<const std::string &>()), -1);
                if (at >= 0)
                    old = &held.at(at);
            }
            if (old)
                next = (old - held.constData()) + 1;
        }
        if (old && sameUser(item, *old))
            out.append(*old);
        else
            out.append(UserSimpleInfo::fromJson(item));
    }
    return out;
}

} // namespace

ContactsPageState::ContactsPageState(QObject *parent) : QObject(parent)
{
    loadFriends(true);
    checkUnreadRequests();
    loadGroupApplications();
    _subscription = listenGlobalEvents(this, [this](const GlobalEvent &e) { onGlobalEvent(e); });
}

void ContactsPageState::setPage(QQuickItem *page)
{
    if (_page == page)
        return;
    _page = page;
    emit pageChanged();
}

QCoro::Task<> ContactsPageState::loadFriends(bool reset)
{
    if (reset) {
        if (_loading) {
            _reloadPending = true;
            co_return;
        }
        ++_generation;
        _loading = true;
        _hasMore = true;
        _nextPagePending = false;
        _model.clear();
        emit loadingChanged();
    } else {
        // During a refresh the offset of the next page is not yet known: it
        // is asked for when the refresh is in.
        if (_refreshing && !_loading)
            _nextPagePending = true;
        if (_loadingMore || !_hasMore || _loading || _refreshing)
            co_return;
        _loadingMore = true;
        emit loadingChanged();
    }
    const quint64 generation = _generation;
    const QString query = _query;
    Json params = Json::object();
    params["offset"] = query.isEmpty() ? _model.count() : 0;
    params["limit"] = query.isEmpty() ? pageSize : searchLimit;
    params["query"] = query.toStdString();

    QPointer<ContactsPageState> self(this);
    const Json answer = co_await HandlerAsync::callAsync(
        QStringLiteral("storage.http.getFriendsPaged"), QString::fromStdString(params.dump()));
    if (!self)
        co_return;
    if (generation != _generation) {
        // A reload started meanwhile: this page belongs to the old list.
        if (!reset)
            _loadingMore = false;
        emit loadingChanged();
        emit friendsAnswered();
        co_return;
    }
    RespData<QList<UserSimpleInfo>> resp = RespData<QList<UserSimpleInfo>>::read(
        answer, [](const Json &data) { return usersFromJson(data); });
    // Each load clears only its own flag: a next page of an older list may
    // still be outstanding.
    if (reset)
        _loading = false;
    else
        _loadingMore = false;
    if (!resp.isSuccess()) {
        showErrorToast(_page, resp.userText(L10n::instance().tr().pleaseTryAgainLater()));
    } else {
        const QList<UserSimpleInfo> page = resp.data.value_or(QList<UserSimpleInfo>());
        if (reset || !query.isEmpty())
            _model.replaceAll(page);
        else
            _model.append(page);
        _hasMore = query.isEmpty() && page.size() >= pageSize;
    }
    emit loadingChanged();
    emit friendsAnswered();
    if (!reset)
        co_return;
    if (std::exchange(_reloadPending, false) && _query != query)
        loadFriends(true);
    else if (std::exchange(_refreshPending, false))
        refreshFriends();
}

QCoro::Task<> ContactsPageState::refreshFriends()
{
    if (_loading || _refreshing) {
        _refreshPending = true;
        co_return;
    }
    _refreshing = true;
    // An outstanding next page belongs to the list before the change: it is
    // dropped and asked for again after the refresh.
    if (_loadingMore)
        _nextPagePending = true;
    const quint64 generation = ++_generation;
    const QString query = _query;
    const int pages = std::max(1, int((_model.count() + pageSize - 1) / pageSize));
    const int limit = query.isEmpty() ? pages * pageSize : searchLimit;
    Json params = Json::object();
    params["offset"] = 0;
    params["limit"] = limit;
    params["query"] = query.toStdString();

    QPointer<ContactsPageState> self(this);
    const Json answer = co_await HandlerAsync::callAsync(
        QStringLiteral("storage.http.getFriendsPaged"), QString::fromStdString(params.dump()));
    if (!self)
        co_return;
    _refreshing = false;
    if (generation != _generation) {
        // A full load started meanwhile and reads the list itself.
        emit friendsAnswered();
        if (std::exchange(_refreshPending, false))
            refreshFriends();
        co_return;
    }
    RespData<QList<UserSimpleInfo>> resp = RespData<QList<UserSimpleInfo>>::read(
        answer, [this](const Json &data) { return usersFromJson(data, _model.users()); });
    if (!resp.isSuccess()) {
        showErrorToast(_page, resp.userText(L10n::instance().tr().pleaseTryAgainLater()));
    } else {
        const QList<UserSimpleInfo> list = resp.data.value_or(QList<UserSimpleInfo>());
        _model.replaceAll(list);
        _hasMore = query.isEmpty() && list.size() >= limit;
    }
    emit loadingChanged();
    emit friendsAnswered();
    if (std::exchange(_refreshPending, false))
        refreshFriends();
    else if (std::exchange(_nextPagePending, false))
        loadFriends(false);
}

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

void ContactsPageState::onSearchChanged(const QString &text)
{
    if (text != _query) {
        _query = text;
        emit queryChanged();
    }
    loadFriends(true);
}

void ContactsPageState::onNearEnd()
{
    if (!_loadingMore && _hasMore && _query.isEmpty())
        loadFriends(false);
}

void ContactsPageState::onMenuSelected(const QString &value)
{
    if (value == QLatin1String("create_group"))
        Navigation::pushPage(_page,
            PageSpec {QStringLiteral("CreateChatPage"),
                {{QStringLiteral("initialMemberIds"), QStringList()}}});
    else if (value == QLatin1String("add_friend"))
        Navigation::pushPage(_page, PageSpec {QStringLiteral("AddFriendPage"), {}});
    else if (value == QLatin1String("scan_qr"))
        Navigation::pushPage(_page, PageSpec {QStringLiteral("ScanQrPage"), {}});
}

void ContactsPageState::openFriend(const QString &userId)
{
    const int row = _model.indexOf(userId);
    if (row < 0)
        return;
    Navigation::pushPage(_page,
        PageSpec {QStringLiteral("PrivateChatPage"),
            {{QStringLiteral("chatId"), userId},
                {QStringLiteral("title"), _model.users().at(row).displayName()},
                {QStringLiteral("targetSenderId"), QString()},
                {QStringLiteral("targetClientMessageId"), QString()}}});
}

void ContactsPageState::openNewFriends()
{
    Navigation::pushPage(_page, PageSpec {QStringLiteral("FriendRequestsPage"), {}});
}

void ContactsPageState::openMyGroups()
{
    Navigation::pushPage(_page, PageSpec {QStringLiteral("GroupListPage"), {}});
}

void ContactsPageState::openMyGroupApplications()
{
    openApplications();
}

QCoro::Task<> ContactsPageState::openApplications()
{
    QPointer<ContactsPageState> self(this);
    co_await Navigation::pushPage(_page, pageNamed("MyGroupApplicationsPage"));
    if (self)
        loadGroupApplications();
}

void ContactsPageState::onGlobalEvent(const GlobalEvent &event)
{
    switch (event.type) {
    case GlobalEventType::friendContactsUpdate:
        // The rows shown stay and change in place.
        refreshFriends();
        break;
    case GlobalEventType::conversationUpdate:
        // A changed remark comes as an update of the person's conversation.
        if (event.data.metaType() == QMetaType::fromType<QString>()
            && _model.indexOf(event.data.toString()) >= 0)
            refreshFriends();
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
