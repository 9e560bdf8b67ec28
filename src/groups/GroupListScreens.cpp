/*
 * Backs four QML pages about groups with QObject state classes: one group's pending join requests,
 * the user's groups, the user's own join applications, and inviting contacts into a group. Each
 * class reads JSON answers from the core through the helpers in the anonymous namespace, keeps the
 * loaded objects in a member list and builds QVariantMap rows on each property read. start loads
 * once, and for requests and applications it also subscribes to global events that trigger
 * reloads. Awaiting steps are coroutines holding a QPointer to the object and stopping if it was
 * destroyed; listChanged and selectionChanged tell the page what to re-read.
 */
#include "groups/GroupListScreens.h"
#include "common/FixedTexts.h"
#include "common/TimeFormat.h"

#include "gen_l10n/L10n.h"
#include "groups/ChatService.h"
#include "libso/Handler.h"
#include "libso/HandlerAsync.h"
#include "libso/RespData.h"
#include "libso/api/Contacts.h"
#include "libso/api/Groups.h"
#include "models/ContactSelectData.h"
#include "models/GroupMemberSimpleInfo.h"
#include "models/ShownName.h"
#include "models/UserSimpleInfo.h"
#include "ui/Navigation.h"
#include "ui/PageNames.h"
#include "ui/Toast.h"

#include <QDateTime>
#include <QLocale>
#include <QLoggingCategory>

// With QtWarningMsg as the default level, debug and info messages in this category are off unless
// logging rules turn them on.
Q_LOGGING_CATEGORY(lcInvite, "quillmere.groups.invite", QtWarningMsg)

namespace {


// A missing or null key gives an empty string, and a string gives its text. Any other value gives
// its JSON text, so the number 42 reads as "42" and an object as its dumped form.
QString textOf(const Json &object, const char *key)
{
    const auto it = object.find(key);
    if (it == object.end() || it->is_null())
        return {};
    return it->is_string() ? QString::fromStdString(it->get<std::string>())
                           : QString::fromStdString(it->dump());
}

// Gives 0 for a missing key or for a value that is not an integer number, so 1.5 and the string
// "7" both give 0.
qint64 integerOf(const Json &object, const char *key)
{
    const auto it = object.find(key);
    return it != object.end() && it->is_number_integer() ? it->get<qint64>() : 0;
}

// Keeps only the object items of an array, in order. A non-array gives an empty list rather than
// an error, so callers treat an odd answer as no rows.
QList<Json> objectsOf(const Json &data)
{
    QList<Json> out;
    if (data.is_array())
        for (const Json &item : data)
            if (item.is_object())
                out.append(item);
    return out;
}

// An answer's list; anything else is an unreadable answer.
QList<Json> listOrThrow(const Json &data)
{
    if (!data.is_array())
        throw RecordError("the answer is not a list");
    return objectsOf(data);
}

// Direction controls are stripped so the initial is a visible character. A leading high surrogate
// takes two code units, so a character outside the basic plane, such as many emoji, is not cut in
// half.
QString initialOf(const QString &shown)
{
    const QString text = withoutDirectionControls(shown);
    if (text.isEmpty())
        return {};
    return text.left(text.at(0).isHighSurrogate() ? 2 : 1).toUpper();
}

} // namespace

QString shortRequestTime(qint64 ms)
{
    // Zero and negatives give no text, which also covers integerOf's 0 for a missing time.
    if (ms < 1)
        return {};
    return TimeFormat::monthDayClock(QDateTime::fromMSecsSinceEpoch(ms));
}

QString shortRequesterId(const QString &id)
{
    // For example, the 21-character "abcdefghijklmnopqrstu" becomes "abcdefgh...pqrstu", while 16
    // characters or fewer pass unchanged.
    if (id.size() <= 16)
        return id;
    return id.left(8) + QStringLiteral("...") + id.right(6);
}

// --- join requests ---

GroupJoinRequestsPageState::GroupJoinRequestsPageState(QObject *parent) : QObject(parent) { }

void GroupJoinRequestsPageState::setPage(QQuickItem *page)
{
    if (_page == page)
        return;
    _page = page;
    emit pageChanged();
}

// Rebuilt on every read of the property, and every row asks the core for the applicant's name
// again. An empty name from the core falls back to the raw id.
QVariantList GroupJoinRequestsPageState::requests() const
{
    QVariantList out;
    for (const Json &r : _requests) {
        const qint64 id = integerOf(r, "id");
        const QString requester = textOf(r, "requester_id");
        // The name as this user knows the applicant, asked of the core each time.
        const Json answer = CoreApi::Contacts::displayName(requester);
        const QString name = answer.is_object() && answer.contains("data") && answer["data"].is_string()
            ? QString::fromStdString(answer["data"].get<std::string>())
            : QString();
        out.append(QVariantMap {{QStringLiteral("requestId"), id},
            {QStringLiteral("requesterId"), requester},
            {QStringLiteral("displayName"), name.isEmpty() ? requester : name},
            {QStringLiteral("shortId"), shortRequesterId(requester)},
            {QStringLiteral("timeText"), shortRequestTime(integerOf(r, "request_time"))},
            {QStringLiteral("inFlight"), _inFlight.contains(id)}});
    }
    return out;
}

void GroupJoinRequestsPageState::start()
{
    // std::exchange returns the previous flag, so only the first call subscribes and loads.
    if (std::exchange(_started, true))
        return;
    _subscription = listenGlobalEvents(this,
        {onGlobalEvent<GlobalEventType::groupJoinRequestProcessed>([this](const Json &payload) {
            // Only events for this group reload the list.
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
    // Raised and announced before the wait so the page can show progress during the call, which is
    // limited by loadTimeoutSeconds.
    _loading = true;
    emit listChanged();
    const CoreApi::Groups::JoinRequestsQuery parameters {_localGroupId};
    const Json answer
        = co_await CoreApi::Groups::pendingJoinRequests(parameters, loadTimeoutSeconds);
    if (!self)
        co_return;
    const RespData<QList<Json>> resp = RespData<QList<Json>>::read(answer, objectsOf);
    // A failed answer keeps the previous rows, while a success without data empties the list.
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
    // A second action on a request whose call is still pending is dropped, and other requests are
    // not blocked.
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
    // Released before the answer is read, so the row comes back to life on success and on failure.
    _inFlight.remove(id);
    emit listChanged();
    const RespData<Json> resp = RespData<Json>::read(answer, RespConvert::json);
    if (!resp.isSuccess()) {
        showErrorToast(_page, resp.userText(msg().pleaseTryAgainLater()));
    } else {
        // Ignoring shows no toast on success.
        if (action == Action::approve)
            showSuccessToast(_page, msg().groupJoinRequestApproved());
        else if (action == Action::reject)
            showInfoToast(_page, msg().requestRejected());
        // Only a success reloads, which drops the handled request from the list.
        loadRequests();
    }
    emit answered();
}

void GroupJoinRequestsPageState::openRequester(const QString &userId, const QString &name)
{
    Navigation::pushPage(_page, PageSpec {QString::fromLatin1(PageName::UserDetailPage),
                                    {{QStringLiteral("userId"), userId}, {QStringLiteral("name"), name}}});
}

// --- the user's groups ---

GroupListPageState::GroupListPageState(QObject *parent) : QObject(parent) { }

void GroupListPageState::setPage(QQuickItem *page)
{
    if (_page == page)
        return;
    _page = page;
    emit pageChanged();
}

void GroupListPageState::setQuery(const QString &query)
{
    if (_query == query)
        return;
    _query = query;
    emit listChanged();
}

// Rows are worded on each read, so membersText follows whatever language msg() gives at that
// moment. The filter is a case-insensitive substring match on the name without direction controls.
QVariantList GroupListPageState::shownGroups() const
{
    QVariantList out;
    const QString needle = _query.toLower();
    for (const Json &g : _groups) {
        const QString name = textOf(g, "name");
        // Found by what the user reads, shown as written.
        if (!needle.isEmpty() && !withoutDirectionControls(name).toLower().contains(needle))
            continue;
        out.append(QVariantMap {{QStringLiteral("localGroupId"), textOf(g, "local_group_id")},
            {QStringLiteral("name"), shownName(name)}, {QStringLiteral("avatar"), textOf(g, "avatar")},
            {QStringLiteral("membersText"), msg().members(int(integerOf(g, "member_count")))}});
    }
    return out;
}

void GroupListPageState::start()
{
    if (std::exchange(_started, true))
        return;
    loadGroups();
}

QCoro::Task<> GroupListPageState::loadGroups()
{
    QPointer self(this);
    _loading = true;
    emit listChanged();
    const Json answer = co_await CoreApi::Groups::myGroups();
    if (!self)
        co_return;
    const RespData<QList<Json>> resp = RespData<QList<Json>>::read(answer, listOrThrow);
    // Only a successful answer that carries a list replaces the groups. A non-list answer is
    // turned into an error by listOrThrow, and the old list stays.
    if (resp.isSuccess() && resp.data)
        _groups = *resp.data;
    _loading = false;
    emit listChanged();
    emit answered();
}

void GroupListPageState::openGroup(const QString &localGroupId, const QString &name)
{
    Navigation::pushPage(_page, PageSpec {QString::fromLatin1(PageName::GroupChatPage),
                                    {{QStringLiteral("chatId"), localGroupId}, {QStringLiteral("title"), name},
                                        {QStringLiteral("targetSenderId"), QString()},
                                        {QStringLiteral("targetClientMessageId"), QString()}}});
}

void GroupListPageState::createGroup()
{
    runCreate();
}

QCoro::Task<> GroupListPageState::runCreate()
{
    QPointer self(this);
    PageSpec spec;
    spec.component = QString::fromLatin1(PageName::CreateChatPage);
    spec.properties.insert(QStringLiteral("initialMemberIds"), QVariantList());
    // Waits until the pushed creation page finishes, then reloads only if this object still
    // exists.
    co_await Navigation::pushOnStack(Navigation::nearestStack(_page), spec);
    // However the creation screen closed.
    if (self)
        loadGroups();
}

// --- the user's applications ---

MyGroupApplicationsPageState::MyGroupApplicationsPageState(QObject *parent) : QObject(parent) { }

void MyGroupApplicationsPageState::setPage(QQuickItem *page)
{
    if (_page == page)
        return;
    _page = page;
    emit pageChanged();
}

QVariantList MyGroupApplicationsPageState::applications() const
{
    QVariantList out;
    for (const Json &a : _apps) {
        const QString id = textOf(a, "local_group_id");
        QString status = textOf(a, "status");
        // Any status other than the two final ones, including a missing one, is shown as
        // "pending".
        if (status != QLatin1String("approved") && status != QLatin1String("rejected"))
            status = QStringLiteral("pending");
        // A missing or non-positive request time falls back to the creation time, and if both are
        // missing the time text is empty.
        qint64 time = integerOf(a, "request_time");
        if (time < 1)
            time = integerOf(a, "create_time");
        out.append(QVariantMap {{QStringLiteral("localGroupId"), id},
            {QStringLiteral("groupName"), shownName(textOf(a, "group_name"))},
            {QStringLiteral("status"), status},
            {QStringLiteral("timeText"), shortRequestTime(time)},
            {QStringLiteral("selected"), _selected.contains(id)}});
    }
    return out;
}

void MyGroupApplicationsPageState::start()
{
    if (std::exchange(_started, true))
        return;
    // Either answer to one of the user's applications reloads the whole list.
    _subscription = listenGlobalEvents(this,
        {onGlobalEvent<GlobalEventType::groupJoinApproved, GlobalEventType::groupJoinRejected>(
            [this] { load(); })});
    load();
}

void MyGroupApplicationsPageState::reload()
{
    load();
}

QCoro::Task<> MyGroupApplicationsPageState::load()
{
    QPointer self(this);
    const Json answer = co_await CoreApi::Groups::myApplications();
    if (!self)
        co_return;
    // The answer is read without a success check: a non-object answer, or one without data, gives
    // no rows, so a failure empties the list.
    const Json data = answer.is_object() && answer.contains("data") ? answer["data"] : Json();
    _apps = objectsOf(data);
    _loading = false;
    // The selection is pruned to ids still present. With [g1, g3] selected and the list now
    // holding g1 and g2, only [g1] stays selected.
    QStringList kept;
    for (const QString &id : std::as_const(_selected))
        for (const Json &a : _apps)
            if (textOf(a, "local_group_id") == id) {
                kept.append(id);
                break;
            }
    _selected = kept;
    // Selection mode ends by itself once nothing stays selected.
    if (_selected.isEmpty())
        _selectionMode = false;
    emit listChanged();
    // The rows notify on selectionChanged, so this emit is what makes the page redraw them.
    emit selectionChanged();
    emit answered();
}

void MyGroupApplicationsPageState::enterSelection(const QString &localGroupId)
{
    _selectionMode = true;
    // An empty id only turns selection mode on, and an id already selected is not added twice.
    if (!localGroupId.isEmpty() && !_selected.contains(localGroupId))
        _selected.append(localGroupId);
    emit selectionChanged();
}

void MyGroupApplicationsPageState::toggle(const QString &localGroupId)
{
    // Removing the last selected item also leaves selection mode, while adding never turns it on.
    if (_selected.removeAll(localGroupId) > 0) {
        if (_selected.isEmpty())
            _selectionMode = false;
    } else {
        _selected.append(localGroupId);
    }
    emit selectionChanged();
}

void MyGroupApplicationsPageState::selectAll()
{
    // Acts as a switch: when the count equals the number of applications, everything is cleared
    // and selection mode ends. Otherwise every application with a non-empty id is selected.
    if (selectedCount() == int(_apps.size())) {
        _selected.clear();
        _selectionMode = false;
    } else {
        _selected.clear();
        for (const Json &a : _apps)
            if (const QString id = textOf(a, "local_group_id"); !id.isEmpty())
                _selected.append(id);
    }
    emit selectionChanged();
}

void MyGroupApplicationsPageState::endSelection()
{
    _selected.clear();
    _selectionMode = false;
    emit selectionChanged();
}

void MyGroupApplicationsPageState::deleteApplication(const QString &localGroupId)
{
    // Single deletes bypass the selection and go straight to the core.
    runDelete(CoreApi::Groups::deleteMyApplication({localGroupId}));
}

void MyGroupApplicationsPageState::batchDelete()
{
    if (_selected.isEmpty())
        return;
    QStringList ids;
    for (const QString &id : std::as_const(_selected))
        ids.append(id);
    // The selection is cleared before the call, so the page leaves selection mode at once instead
    // of waiting for the answer.
    _selected.clear();
    _selectionMode = false;
    emit selectionChanged();
    runDelete(CoreApi::Groups::batchDeleteMyApplications({ids}));
}

QCoro::Task<> MyGroupApplicationsPageState::runDelete(QCoro::Task<Json> call)
{
    QPointer self(this);
    // The answer is not read; the reload that follows shows what is left.
    co_await std::move(call);
    if (self)
        co_await load();
}

// --- inviting ---

InviteMemberPageState::InviteMemberPageState(QObject *parent) : QObject(parent) { }

void InviteMemberPageState::setPage(QQuickItem *page)
{
    if (_page == page)
        return;
    _page = page;
    emit pageChanged();
}

QString InviteMemberPageState::nicknameOf(const QString &userId) const
{
    for (const Candidate &c : _candidates)
        if (c.userId == userId)
            return c.nickname;
    // An id not among the candidates is shown as itself.
    return userId;
}

QVariantList InviteMemberPageState::shown() const
{
    QVariantList out;
    const QString needle = _query.toLower();
    for (const Candidate &c : _candidates) {
        // The query matches either the nickname or the user id, ignoring case, and an empty query
        // shows all candidates.
        if (!needle.isEmpty() && !c.nickname.toLower().contains(needle)
            && !c.userId.toLower().contains(needle))
            continue;
        out.append(QVariantMap {{QStringLiteral("userId"), c.userId},
            {QStringLiteral("nickname"), c.nickname}, {QStringLiteral("initial"), initialOf(c.nickname)},
            {QStringLiteral("avatarUrl"), c.avatarUrl},
            {QStringLiteral("selected"), _selected.contains(c.userId)}});
    }
    return out;
}

QVariantList InviteMemberPageState::chips() const
{
    QVariantList out;
    // Chips follow selection order.
    for (const QString &id : _selected)
        out.append(QVariantMap {{QStringLiteral("userId"), id}, {QStringLiteral("nickname"), nicknameOf(id)}});
    return out;
}

void InviteMemberPageState::start()
{
    if (std::exchange(_started, true))
        return;
    loadCandidates();
}

// Every member of the group, read page by page; nullopt when a page cannot be read.
std::optional<QSet<QString>> InviteMemberPageState::readAllMembers() const
{
    QSet<QString> members;
    // Pages are asked for one after another with direct calls. With 2300 members, calls at offsets
    // 0, 1000 and 2000 return 1000, 1000 and 300 ids, and the short third page ends the loop.
    for (int offset = 0;; offset += memberPageSize) {
        const Json answer
            = CoreApi::Groups::membersPaged({_localGroupId, offset, memberPageSize, std::nullopt});
        const RespData<QList<Json>> resp = RespData<QList<Json>>::read(answer, listOrThrow);
        if (!resp.isSuccess() || !resp.data) {
            qCWarning(lcInvite).noquote() << "the group's members cannot be read:" << resp.code
                                          << resp.message;
            // One unreadable page discards everything read so far.
            return std::nullopt;
        }
        for (const Json &m : *resp.data)
            members.insert(textOf(m, "user_id"));
        // With exactly 2000 members, a third call at offset 2000 returns an empty page, which ends
        // the loop.
        if (resp.data->size() < memberPageSize)
            return members;
    }
}

void InviteMemberPageState::loadCandidates()
{
    // Everything below runs without awaiting, so the loading flag is lowered before the method
    // returns.
    _loading = true;
    emit listChanged();
    // Member ids handed in by the page are used when present; only an empty list makes the core
    // read every member.
    QSet<QString> members(_memberIds.begin(), _memberIds.end());
    if (members.isEmpty()) {
        const std::optional<QSet<QString>> all = readAllMembers();
        if (!all) {
            // Without the members, members would be offered: nothing is offered instead.
            _loadFailed = true;
            showErrorToast(_page, msg().pleaseTryAgainLater());
            _loading = false;
            emit listChanged();
            emit selectionChanged();
            return;
        }
        members = *all;
    }
    const Json answer = CoreApi::Groups::contactSelectData({false});
    const RespData<ContactSelectData> resp = RespData<ContactSelectData>::read(
        answer, [](const Json &j) { return ContactSelectData::fromJson(j); });
    if (!resp.isSuccess() || !resp.data) {
        qCWarning(lcInvite).noquote() << "the contacts cannot be read:" << resp.code << resp.message;
        _loadFailed = true;
        showErrorToast(_page, msg().pleaseTryAgainLater());
    } else {
        // Recent contacts come first, then friends, keyed by user id. A later record replaces an
        // earlier one in its first position, so recent [B, A] and friends [A, C] give [B, A as a
        // friend, C].
        QList<UserSimpleInfo> merged;
        QHash<QString, int> at;
        for (const QList<UserSimpleInfo> *list : {&resp.data->recentContacts, &resp.data->allFriends})
            for (const UserSimpleInfo &u : *list) {
                if (const auto it = at.constFind(u.userId); it != at.constEnd()) {
                    merged[*it] = u;
                } else {
                    at.insert(u.userId, int(merged.size()));
                    merged.append(u);
                }
            }
        _candidates.clear();
        // Anyone already in the group is left out of the candidates.
        for (const UserSimpleInfo &u : merged)
            if (!members.contains(u.userId))
                _candidates.append({u.userId, u.displayName(), u.avatarUrl});
    }
    _loading = false;
    emit listChanged();
    emit selectionChanged();
}

void InviteMemberPageState::filter(const QString &text)
{
    _query = text;
    // Both signals are emitted because the rows notify on selectionChanged while the query
    // notifies on listChanged.
    emit listChanged();
    emit selectionChanged();
}

void InviteMemberPageState::toggle(const QString &userId)
{
    // removeAll returns 0 for an id not yet selected, and then the id is added, so one call both
    // selects and deselects.
    if (_selected.removeAll(userId) == 0)
        _selected.append(userId);
    emit selectionChanged();
}

void InviteMemberPageState::sendInvites()
{
    // A tap while invitations are still being sent is ignored.
    if (_sending)
        return;
    if (_selected.isEmpty()) {
        showWarningToast(_page, msg().pleaseSelectAtLeastOne());
        return;
    }
    runSend();
}

QCoro::Task<> InviteMemberPageState::runSend()
{
    QPointer self(this);
    _sending = true;
    emit listChanged();
    int succeeded = 0;
    QStringList failed;
    // The loop works on a copy, so taps on the selection during the awaits do not change who is
    // invited.
    const QStringList picked = _selected;
    for (const QString &id : picked) {
        // Invitations go out one at a time, and each waits for the previous one.
        const bool ok = co_await ChatService::inviteMember(_localGroupId, id);
        if (!self)
            co_return;
        if (ok)
            ++succeeded;
        else
            failed.append(id);
    }
    _sending = false;
    emit listChanged();
    emit answered();
    if (!failed.isEmpty()) {
        // With 5 picked and 2 failing, the toast reports 3 invited and 2 skipped, and the
        // selection becomes those 2.
        showWarningToast(_page, FixedTexts::invitedAndSkipped(succeeded, int(failed.size())));
        // Those invited stay invited: only the failed ones are left to try again.
        _selected = failed;
        emit selectionChanged();
        co_return;
    }
    showSuccessToast(_page, msg().successfullyInvitedFriends(succeeded));
    // The page closes only when every invitation succeeded.
    Navigation::popPage(_page, true);
}
