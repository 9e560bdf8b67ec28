/*
 * Loads a group's polls from the core and shows each one with a name and avatar. start runs
 * loadPolls, which asks for one page of at most limit polls and keeps the sender, poll and creator
 * identifiers of each entry. It then fetches a profile for each distinct creator through
 * loadCreators before signalling changed. rows looks up each row's sender identifier among those
 * profiles when it is read. openCreator pushes a user detail page onto the page item.
 */
#include "groups/polls/GroupPollListPageState.h"

#include "libso/RespData.h"
#include "libso/api/Polls.h"
#include "libso/api/Contacts.h"
#include "ui/Navigation.h"
#include "ui/PageNames.h"

namespace {

// Yields an empty string when the key is absent or holds a non-string value such as null or a
// number, so a malformed entry still becomes a row.
QString pollText(const Json &object, const char *key)
{
    const auto it = object.find(key);
    return it != object.end() && it->is_string() ? QString::fromStdString(it->get<std::string>())
                                                 : QString();
}

} // namespace

GroupPollListPageState::GroupPollListPageState(QObject *parent) : QObject(parent) { }

void GroupPollListPageState::setPage(QQuickItem *page)
{
    if (_page == page)
        return;
    _page = page;
    emit pageChanged();
}

void GroupPollListPageState::setLocalGroupId(const QString &id)
{
    if (_localGroupId == id)
        return;
    _localGroupId = id;
    emit localGroupIdChanged();
}

QString GroupPollListPageState::nameFor(const QString &senderId, const UserSimpleInfo *info)
{
    if (info)
        return info->displayName();
    // QString::left returns the whole string when it is shorter, so an identifier of 5 characters
    // shows in full and one of 20 shows its first 8.
    return senderId.left(8);
}

QVariantList GroupPollListPageState::rows() const
{
    QVariantList out;
    for (const Row &r : _polls) {
        const auto it = _creators.constFind(r.senderId);
        // A sender with no fetched profile gets a null info, which nameFor and the empty avatar
        // URL both handle.
        const UserSimpleInfo *info = it == _creators.constEnd() ? nullptr : &*it;
        out.append(QVariantMap {{QStringLiteral("senderId"), r.senderId},
            {QStringLiteral("pollId"), r.pollId},
            {QStringLiteral("name"), nameFor(r.senderId, info)},
            {QStringLiteral("avatarUrl"), info ? info->avatarUrl : QString()}});
    }
    return out;
}

void GroupPollListPageState::start()
{
    // The returned task is not kept; results arrive through changed and answered.
    loadPolls();
}

QCoro::Task<> GroupPollListPageState::loadPolls()
{
    _loading = true;
    emit changed();
    // After the co_await the state may have been destroyed with its page, so members are touched
    // only while the guard still holds it.
    QPointer<GroupPollListPageState> self(this);
    const CoreApi::Polls::PollListQuery parameters {_localGroupId, 0, limit};
    const Json answer = co_await CoreApi::Polls::list(parameters);
    if (!self)
        co_return;
    const RespData<Json> resp = RespData<Json>::read(answer, RespConvert::json);
    // On a refusal or missing data the earlier rows and profiles stay as they were; only loading
    // is cleared.
    if (resp.isSuccess() && resp.hasData()) {
        // Cleared only after a successful answer; data that is not an array leaves the list empty.
        _polls.clear();
        if (resp.data->is_array()) {
            for (const Json &p : *resp.data) {
                if (!p.is_object())
                    continue;
                _polls.append({pollText(p, "sender_id"), pollText(p, "client_message_id"),
                    pollText(p, "creator_id")});
            }
        }
        // Runs synchronously, so the single changed below carries both the polls and the profiles.
        loadCreators();
    }
    _loading = false;
    emit changed();
    emit answered();
}

void GroupPollListPageState::loadCreators()
{
    QStringList ids;
    // Each non-empty creator is taken once, in first-seen order; creators a, b, a give two
    // lookups.
    for (const Row &r : std::as_const(_polls))
        if (!r.creatorId.isEmpty() && !ids.contains(r.creatorId))
            ids.append(r.creatorId);
    // With no creator identifiers the earlier profiles are left in place.
    if (ids.isEmpty())
        return;
    // Filled locally and swapped in at the end, so a creator whose lookup fails or throws simply
    // has no profile.
    QHash<QString, UserSimpleInfo> found;
    for (const QString &id : std::as_const(ids)) {
        try {
            const RespData<UserSimpleInfo> resp = CoreApi::Contacts::simpleInfo(id);
            if (resp.isSuccess() && resp.hasData())
                found.insert(id, *resp.data);
        } catch (const std::exception &) {
        }
    }
    _creators = found;
}

void GroupPollListPageState::openCreator(const QString &senderId, const QString &name)
{
    // Without a page item there is nowhere to push, and an empty sender opens nothing.
    if (!_page || senderId.isEmpty())
        return;
    PageSpec spec;
    spec.component = QString::fromLatin1(PageName::UserDetailPage);
    spec.properties.insert(QStringLiteral("userId"), senderId);
    spec.properties.insert(QStringLiteral("name"), name);
    Navigation::pushPage(_page, spec);
}
