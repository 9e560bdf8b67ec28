#include "conversation/GroupSenderNames.h"

#include "libso/HandlerAsync.h"
#include "libso/api/Contacts.h"
#include "libso/api/Groups.h"
#include "models/Global.h"
#include "models/ShownName.h"

#include <QPointer>

#include <algorithm>

namespace {

// The members of an answer of the members-by-id read, and its count; false when it
// failed or holds no such object.
bool readMembersAnswer(
    const Json &answer, QHash<QString, GroupMemberSimpleInfo> &members, int *total = nullptr)
{
    const auto code = answer.find("code");
    if (code != answer.end() && *code != Json(0))
        return false;
    const auto data = answer.find("data");
    if (data == answer.end() || !data->is_object())
        return false;
    const auto map = data->find("members");
    if (map != data->end() && map->is_object()) {
        for (auto it = map->begin(); it != map->end(); ++it) {
            try {
                members.insert(QString::fromStdString(it.key()),
                    GroupMemberSimpleInfo::fromJson(it.value()));
            } catch (const std::exception &) {
                // an entry that is no member record is left out
            }
        }
    }
    const auto count = data->find("total");
    if (total && count != data->end() && count->is_number_integer())
        *total = int(std::clamp<qint64>(count->get<qint64>(), 0, 1 << 30));
    return true;
}

} // namespace

GroupSenderNames::GroupSenderNames(std::function<QString()> groupId, QObject *parent)
    : QObject(parent), _groupId(std::move(groupId))
{
}

void GroupSenderNames::setStanding(bool joined, bool disbanded)
{
    _joined = joined;
    _disbanded = disbanded;
    if (disbanded)
        forgetMembers();
    else if (!joined && (_total > 0 || !_members.isEmpty()))
        reload();
}

void GroupSenderNames::reset()
{
    _joined = true;
    _disbanded = false;
    _members.clear();
    _asked.clear();
    _total = 0;
    _formerMembers.clear();
    _remarks.clear();
    _keptUsers.clear();
    ++_serial;
}

void GroupSenderNames::forgetMembers()
{
    if (_members.isEmpty() && _total == 0)
        return;
    for (auto it = _members.constBegin(); it != _members.constEnd(); ++it)
        _formerMembers.insert(it.key(), it.value());
    _members.clear();
    _total = 0;
    ++_serial;
    emit membersChanged();
}

// Only while the user may still be a member of a group that is not disbanded.
bool GroupSenderNames::mayRead() const
{
    return !_groupId().isEmpty() && _joined && !_disbanded;
}

void GroupSenderNames::lookUp(const QStringList &userIds) const
{
    QStringList ask;
    for (const QString &id : userIds)
        if (!id.isEmpty() && !_asked.contains(id) && !_members.contains(id) && !ask.contains(id))
            ask << id;
    if (ask.isEmpty() || !mayRead())
        return;
    const QString groupId = _groupId();
    for (qsizetype from = 0; from < ask.size(); from += idsPerRead) {
        const QStringList part = ask.mid(from, idsPerRead);
        for (const QString &id : part)
            _asked.insert(id);
        Json answer;
        try {
            answer = CoreApi::Groups::membersByIds({groupId, part});
        } catch (const std::exception &) {
            continue;
        }
        QHash<QString, GroupMemberSimpleInfo> found;
        if (!readMembersAnswer(answer, found))
            continue;
        for (auto it = found.constBegin(); it != found.constEnd(); ++it) {
            _members.insert(it.key(), it.value());
            _formerMembers.remove(it.key());
        }
    }
}

void GroupSenderNames::prepare(const QList<Message> &messages)
{
    QStringList senders;
    QSet<QString> seen;
    for (const Message &m : messages)
        if (!m.senderId.isEmpty() && !seen.contains(m.senderId)) {
            seen.insert(m.senderId);
            senders << m.senderId;
        }
    lookUp(senders);
}

QCoro::Task<> GroupSenderNames::reload()
{
    QPointer<GroupSenderNames> self(this);
    const quint64 serial = ++_serial;
    // The count, and the members the rows name read again (up to one read's worth; those beyond
    // keep what was read of them): no more, whatever the group's size.
    QStringList ids = _members.keys();
    for (const QString &id : std::as_const(_asked))
        if (!_members.contains(id))
            ids.append(id);
    if (ids.size() > idsPerRead)
        ids.resize(idsPerRead);
    const CoreApi::Groups::MembersByIds request {_groupId(), ids};
    const Json answer = co_await CoreApi::Groups::membersByIdsAsync(request);
    if (!self || serial != _serial)
        co_return;
    QHash<QString, GroupMemberSimpleInfo> members;
    int total = 0;
    if (!readMembersAnswer(answer, members, &total)) {
        // No longer a member: the members are not the user's to count any more. Any other
        // failed refresh keeps the names already shown.
        if (!_joined)
            forgetMembers();
        co_return;
    }
    // The core may still keep the members of a disbanded group: they are no count any more.
    if (_disbanded) {
        forgetMembers();
        co_return;
    }
    for (const QString &id : std::as_const(ids)) {
        if (members.contains(id))
            continue;
        if (const auto gone = _members.constFind(id); gone != _members.constEnd())
            _formerMembers.insert(id, *gone);
        _members.remove(id);
    }
    for (auto it = members.constBegin(); it != members.constEnd(); ++it) {
        _formerMembers.remove(it.key());
        _members.insert(it.key(), it.value());
    }
    for (const QString &id : std::as_const(ids))
        _asked.insert(id);
    _total = total;
    _remarks.clear();
    emit membersChanged();
    emit membersRead();
    emit namesChanged();
}

void GroupSenderNames::userChanged(const QString &userId)
{
    const bool remark = _remarks.remove(userId) > 0;
    const bool kept = _keptUsers.remove(userId) > 0;
    if (remark || kept)
        emit namesChanged();
}

const GroupMemberSimpleInfo *GroupSenderNames::memberOrFormer(const QString &userId) const
{
    if (!_members.contains(userId) && !_asked.contains(userId))
        lookUp({userId});
    if (const auto it = _members.constFind(userId); it != _members.constEnd())
        return &*it;
    if (const auto it = _formerMembers.constFind(userId); it != _formerMembers.constEnd())
        return &*it;
    return nullptr;
}

// A sender no member read holds (one who left before the conversation was opened): the record
// the core keeps of every user it has met, asked once per sender.
const UserSimpleInfo *GroupSenderNames::keptUser(const QString &userId) const
{
    if (userId.isEmpty())
        return nullptr;
    auto it = _keptUsers.find(userId);
    if (it == _keptUsers.end()) {
        std::optional<UserSimpleInfo> info;
        const Json answer = CoreApi::Contacts::simpleInfoAnswer(userId);
        const auto data = answer.find("data");
        if (answer.value("code", -1) == 0 && data != answer.end() && data->is_object()) {
            try {
                info = UserSimpleInfo::fromJson(*data);
            } catch (const std::exception &) {
            }
        }
        it = _keptUsers.insert(userId, info);
    }
    return it->has_value() ? &**it : nullptr;
}

QString GroupSenderNames::remarkOf(const QString &userId) const
{
    if (userId.isEmpty() || userId == Global::currentUserId)
        return QString();
    if (const auto it = _remarks.constFind(userId); it != _remarks.constEnd())
        return *it;
    const Json answer = CoreApi::Contacts::remark(userId);
    QString remark;
    const auto code = answer.find("code");
    const auto data = answer.find("data");
    if (code != answer.end() && *code == Json(0) && data != answer.end() && data->is_string())
        remark = QString::fromStdString(data->get<std::string>()).trimmed();
    _remarks.insert(userId, remark);
    return remark;
}

// A member the user gave a remark is shown by the remark, as the conversation list and the
// contacts show them; others by their name in the group, else their nickname.
QString GroupSenderNames::senderName(const QString &senderId) const
{
    const GroupMemberSimpleInfo *m = memberOrFormer(senderId);
    if (!m) {
        const UserSimpleInfo *kept = keptUser(senderId);
        if (!kept || (kept->remark.isEmpty() && kept->nickname.isEmpty()))
            return QString();
        return kept->displayName();
    }
    const QString remark = remarkOf(senderId);
    return remark.isEmpty() ? m->displayName() : shownName(remark);
}

QString GroupSenderNames::avatarUrl(const QString &senderId) const
{
    if (senderId == Global::currentUserId && Global::currentUser)
        return Global::currentUser->avatarUrl;
    if (const GroupMemberSimpleInfo *m = memberOrFormer(senderId))
        return m->avatarUrl;
    const UserSimpleInfo *kept = keptUser(senderId);
    return kept ? kept->avatarUrl : QString();
}

QString GroupSenderNames::replyNameForRequest(const QString &senderId) const
{
    const GroupMemberSimpleInfo *m = memberOrFormer(senderId);
    if (!m)
        return senderId;
    return m->groupNickname.isEmpty() ? m->nickname : m->groupNickname;
}
