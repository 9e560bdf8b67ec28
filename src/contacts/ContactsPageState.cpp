/*
 * Drives the contacts screen. The constructor wires a PagedUserList to the core's paged friends
 * call and starts the first load. It also reads the two header dots: unread friend requests
 * through a synchronous call, and pending group applications through an awaited one. Global events
 * then keep the list and dots current. Menu and row actions push pages onto the navigation stack
 * of _page. The applications page, once closed, triggers a fresh read of its dot.
 */
#include "contacts/ContactsPageState.h"

#include "gen_l10n/L10n.h"
#include "libso/Handler.h"
#include "libso/HandlerAsync.h"
#include "libso/api/Contacts.h"
#include "libso/api/Groups.h"
#include "ui/Navigation.h"
#include "ui/PageNames.h"
#include "ui/Toast.h"

ContactsPageState::ContactsPageState(QObject *parent)
    : QObject(parent)
    , _list({[](int offset, int limit, const QString &query) {
                 return CoreApi::Contacts::friendsPaged({offset, limit, query});
             },
          pageSize, searchLimit})
{
    // Forwarding the list's signals lets the getters, which read from _list, notify QML.
    connect(&_list, &PagedUserList::loadingChanged, this, &ContactsPageState::loadingChanged);
    connect(&_list, &PagedUserList::answered, this, &ContactsPageState::friendsAnswered);
    // A reset load with an empty query asks for the first pageSize friends.
    _list.load(true);
    checkUnreadRequests();
    loadGroupApplications();
    using enum GlobalEventType;
    // The subscription is kept in _subscription, and this is given as the context object of the
    // handlers.
    _subscription = listenGlobalEvents(this,
        {
            // The rows shown stay and change in place.
            onGlobalEvent<friendContactsUpdate>([this] { _list.refresh(); }),
            // A changed remark comes as an update of the person's conversation.
            onGlobalEvent<conversationUpdate>([this](const GlobalEvent &e) {
                // A refresh runs only when the payload is a QString naming a row that is shown. An
                // id that is absent gives indexOf -1, so the list stays as it is.
                if (e.data.metaType() == QMetaType::fromType<QString>()
                    && _list.model()->indexOf(e.data.toString()) >= 0)
                    _list.refresh();
            }),
            onGlobalEvent<friendRequest>([this] { checkUnreadRequests(); }),
            onGlobalEvent<groupJoinApproved, groupJoinRejected>([this] { loadGroupApplications(); }),
        });
}

void ContactsPageState::setPage(QQuickItem *page)
{
    if (_page == page)
        return;
    _page = page;
    // The list gets the page as well, because it shows its own error toasts on it.
    _list.setPage(page);
    emit pageChanged();
}

void ContactsPageState::checkUnreadRequests()
{
    try {
        // The converter throws RecordError on a non-boolean answer. The catch below absorbs that
        // along with any other std::exception.
        const auto resp = CoreApi::Contacts::hasUnreadFriendRequests([](const Json &v) {
                if (!v.is_boolean())
                    throw RecordError("not a bool");
                return v.get<bool>();
            });
        if (resp.isSuccess()) {
            // A success answer with no data counts as no unread requests.
            _unreadRequests = resp.data.value_or(false);
            emit badgesChanged();
        }
    } catch (const std::exception &) {
        // The dot keeps its state.
    }
}

QCoro::Task<> ContactsPageState::loadGroupApplications()
{
    // The object may be destroyed while the call is awaited. The guard lets the coroutine return
    // without touching members.
    QPointer<ContactsPageState> self(this);
    const Json answer = co_await CoreApi::Groups::myApplications();
    if (!self)
        co_return;
    try {
        const auto resp = RespData<Json>::fromJson(answer, RespConvert::json);
        if (resp.isSuccess()) {
            bool pending = false;
            // The dot turns on if any array entry is an object whose "status" is the string
            // "pending". For example, [{"status":"approved"},{"status":"pending"}] gives true, and
            // non-array data gives false.
            if (resp.data && resp.data->is_array()) {
                for (const Json &a : *resp.data) {
                    const auto it = a.is_object() ? a.find("status") : a.end();
                    if (a.is_object() && it != a.end() && it->is_string() && *it == "pending")
                        pending = true;
                }
            }
            // A successful answer always sets the dot, clearing it when nothing is pending. A
            // failed or unreadable answer leaves it unchanged.
            _pendingApplications = pending;
            emit badgesChanged();
        }
    } catch (const std::exception &) { }
    // This is reached on success, on failure codes and on read errors, but not when the object was
    // destroyed.
    emit applicationsAnswered();
}

void ContactsPageState::onSearchChanged(const QString &text)
{
    // The comparison must come before search(), which overwrites the query. The list reloads even
    // for the same text, but queryChanged fires only on a real change.
    const bool changed = text != _list.query();
    _list.search(text);
    if (changed)
        emit queryChanged();
}

void ContactsPageState::onNearEnd()
{
    // The list only asks for a next page when none is loading, more are expected and no search is
    // active.
    _list.nearEnd();
}

void ContactsPageState::onMenuSelected(const QString &value)
{
    // Any other value does nothing. Create group opens with an empty initialMemberIds list.
    if (value == QLatin1String("create_group"))
        Navigation::pushPage(_page,
            PageSpec {QString::fromLatin1(PageName::CreateChatPage),
                {{QStringLiteral("initialMemberIds"), QStringList()}}});
    else if (value == QLatin1String("add_friend"))
        Navigation::pushPage(_page, PageSpec {QString::fromLatin1(PageName::AddFriendPage), {}});
    else if (value == QLatin1String("scan_qr"))
        Navigation::pushPage(_page, PageSpec {QString::fromLatin1(PageName::ScanQrPage), {}});
}

void ContactsPageState::openFriend(const QString &userId)
{
    // Ids not in the loaded list are ignored. The row found supplies the title of the chat.
    const int row = _list.model()->indexOf(userId);
    if (row < 0)
        return;
    Navigation::pushPage(_page,
        PageSpec {QString::fromLatin1(PageName::PrivateChatPage),
            {{QStringLiteral("chatId"), userId},
                {QStringLiteral("title"), _list.model()->users().at(row).displayName()},
                {QStringLiteral("targetSenderId"), QString()},
                {QStringLiteral("targetClientMessageId"), QString()}}});
}

void ContactsPageState::openNewFriends()
{
    Navigation::pushPage(_page, PageSpec {QString::fromLatin1(PageName::FriendRequestsPage), {}});
}

void ContactsPageState::openMyGroups()
{
    Navigation::pushPage(_page, PageSpec {QString::fromLatin1(PageName::GroupListPage), {}});
}

void ContactsPageState::openMyGroupApplications()
{
    // The returned task is not awaited, so the call returns as soon as the page is pushed.
    openApplications();
}

QCoro::Task<> ContactsPageState::openApplications()
{
    QPointer<ContactsPageState> self(this);
    // Named outside the co_await: GCC 12 destroys such temporaries twice.
    const PageSpec spec = PageSpec::named(PageName::MyGroupApplicationsPage);
    QCoro::Task<QVariant> closed = Navigation::pushPage(_page, spec);
    // This resumes when the pushed page closes. Its result is ignored, and the dot is read again
    // only if this object still exists.
    co_await closed;
    if (self)
        loadGroupApplications();
}

