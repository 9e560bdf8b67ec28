#include "conversation/MemberListSheetState.h"
#include "common/FixedTexts.h"

#include <algorithm>

#include "libso/HandlerAsync.h"
#include "models/MiddleEllipsis.h"
#include "models/ShownName.h"

#include <QPointer>

MemberListSheetState::MemberListSheetState(QObject *parent) : QAbstractListModel(parent)
{
    _debounce.setSingleShot(true);
    _debounce.setInterval(300);
    connect(&_debounce, &QTimer::timeout, this, &MemberListSheetState::startQuery);
    _subscription = listenGlobalEvents(this,
        {onGlobalEvent<GlobalEventType::groupMemberLoadFromDB>([this](const QString &groupId) {
            if (!_groupId.isEmpty() && groupId == _groupId)
                refreshShown();
        })});
}

void MemberListSheetState::setLocalGroupId(const QString &id)
{
    if (id == _groupId)
        return;
    _groupId = id;
    emit localGroupIdChanged();
}

void MemberListSheetState::setMemberCount(int count)
{
    if (count == _memberCount)
        return;
    _memberCount = count;
    emit titleChanged();
}

QString MemberListSheetState::title() const
{
    return FixedTexts::groupMembersTitle(_memberCount);
}

int MemberListSheetState::rowCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : int(_members.size());
}

QHash<int, QByteArray> MemberListSheetState::roleNames() const
{
    return {{UserIdRole, "userId"}, {NameRole, "name"}, {NicknameLineRole, "nicknameLine"},
        {ShortIdRole, "shortId"}, {AvatarUrlRole, "avatarUrl"}, {InitialRole, "initial"},
        {RoleBadgeRole, "roleBadge"}, {IsOwnerRole, "isOwner"}};
}

QVariant MemberListSheetState::data(const QModelIndex &index, int role) const
{
    if (!index.isValid() || index.row() < 0 || index.row() >= _members.size())
        return {};
    const GroupMemberSimpleInfo &m = _members.at(index.row());
    switch (role) {
    case UserIdRole:
        return m.userId;
    case NameRole:
        return m.displayName();
    case NicknameLineRole:
        return !m.groupNickname.isEmpty() && m.groupNickname != m.nickname ? shownName(m.nickname)
                                                                            : QString();
    case ShortIdRole:
        return middleEllipsis(m.userId, 8, 8);
    case AvatarUrlRole:
        return m.avatarUrl;
    case InitialRole: {
        const QString name = withoutDirectionControls(m.displayName());
        return name.isEmpty() ? QStringLiteral("?") : name.left(1).toUpper();
    }
    case RoleBadgeRole:
        return m.role == QLatin1String("owner") ? FixedTexts::ownerRole()
            : m.role == QLatin1String("admin")  ? FixedTexts::adminRole()
                                                : QString();
    case IsOwnerRole:
        return m.role == QLatin1String("owner");
    default:
        return {};
    }
}

void MemberListSheetState::loadMembers()
{
    if (_loading || !_hasMore || _groupId.isEmpty())
        return;
    runLoad();
}

void MemberListSheetState::scrolled(qreal position, qreal extent)
{
    if (position >= extent - nearEndPixels)
        loadMembers();
}

void MemberListSheetState::searchTextChanged(const QString &text)
{
    _typed = text;
    _debounce.start();
}

void MemberListSheetState::startQuery()
{
    if (_typed == _query)
        return;
    _query = _typed;
    ++_serial; // a page of the old query still on its way is dropped
    beginResetModel();
    _members.clear();
    endResetModel();
    _offset = 0;
    _hasMore = true;
    _loading = false;
    emit pagingChanged();
    loadMembers();
}

namespace {

QString pageParams(const QString &groupId, int offset, const QString &query)
{
    Json params = Json::object();
    params["local_group_id"] = groupId.toStdString();
    params["offset"] = offset;
    params["limit"] = MemberListSheetState::pageSize;
    params["query"] = query.toStdString();
    return QString::fromStdString(params.dump());
}

} // namespace

QCoro::Task<> MemberListSheetState::refreshShown()
{
    if (_offset == 0)
        co_return;
    QPointer<MemberListSheetState> self(this);
    const quint64 serial = ++_serial; // a page on its way belongs to the old list
    _loading = false;
    Json params = Json::parse(pageParams(_groupId, 0, _query).toStdString());
    params["limit"] = std::min(_offset, 1000);
    const Json answer = co_await HandlerAsync::callAsync(
        QStringLiteral("storage.getGroupMembersPaged"), QString::fromStdString(params.dump()));
    if (!self || serial != _serial)
        co_return;
    const auto data = answer.find("data");
    if (answer.value("code", -1) != 0 || data == answer.end() || !data->is_array())
        co_return;
    QHash<QString, GroupMemberSimpleInfo> now;
    for (const Json &entry : *data) {
        try {
            const GroupMemberSimpleInfo m = GroupMemberSimpleInfo::fromJson(entry);
            now.insert(m.userId, m);
        } catch (const std::exception &) {
        }
    }
    for (int i = int(_members.size()) - 1; i >= 0; --i) {
        const auto it = now.constFind(_members.at(i).userId);
        if (it == now.constEnd()) {
            beginRemoveRows(QModelIndex(), i, i);
            _members.removeAt(i);
            endRemoveRows();
        } else if (!(*it == _members.at(i))) {
            _members[i] = *it;
            emit dataChanged(index(i), index(i));
        }
    }
    // The next page starts after what is shown now.
    _offset = int(_members.size());
    _hasMore = _hasMore || int(data->size()) > int(_members.size());
    emit pagingChanged();
    emit pageLoaded(true);
}

QCoro::Task<> MemberListSheetState::runLoad()
{
    QPointer<MemberListSheetState> self(this);
    const quint64 serial = _serial;
    _loading = true;
    emit pagingChanged();
    const Json answer = co_await HandlerAsync::callAsync(
        QStringLiteral("storage.getGroupMembersPaged"), pageParams(_groupId, _offset, _query));
    if (!self || serial != _serial)
        co_return;
    _loading = false;
    const auto code = answer.find("code");
    const auto data = answer.find("data");
    if ((code != answer.end() && *code != Json(0)) || data == answer.end() || !data->is_array()) {
        // The sheet keeps what it has and pages no further until the query changes.
        _hasMore = false;
        emit pagingChanged();
        emit pageLoaded(false);
        co_return;
    }
    QList<GroupMemberSimpleInfo> page;
    for (const Json &entry : *data) {
        try {
            page << GroupMemberSimpleInfo::fromJson(entry);
        } catch (const std::exception &) {
            // an entry that is no member record is left out
        }
    }
    if (!page.isEmpty()) {
        beginInsertRows(QModelIndex(), int(_members.size()), int(_members.size() + page.size()) - 1);
        _members += page;
        endInsertRows();
    }
    _offset += int(data->size());
    _hasMore = int(data->size()) >= pageSize;
    emit pagingChanged();
    emit pageLoaded(true);
}

void MemberListSheetState::dragHandle(qreal fromFraction, qreal dy, qreal windowHeight)
{
    if (windowHeight <= 0)
        return;
    setHeightFraction(fromFraction - dy / windowHeight);
}

void MemberListSheetState::setHeightFraction(qreal f)
{
    f = std::clamp(f, minFraction, maxFraction);
    if (qFuzzyCompare(f, _fraction))
        return;
    _fraction = f;
    emit heightFractionChanged();
}
