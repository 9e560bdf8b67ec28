/*
 * Loads recent contacts, friends and, if asked, groups once, filters them into three list models,
 * and tracks which users and groups are picked. The selection is kept as two id sets, ordered id
 * lists and one combined key list whose entries carry a U_ or G_ prefix. The recent and friends
 * models read the user set, and the groups model reads the group set, so a toggle only has to
 * refresh the selected role of the matching rows. start reads includeGroups and view once, so set
 * them before calling it.
 */
#include "ContactSelectorState.h"

#include "gen_l10n/L10n.h"
#include "libso/Handler.h"
#include "libso/api/Groups.h"
#include "models/ContactSelectData.h"
#include "models/ShownName.h"
#include "ui/Toast.h"

namespace {

// Both prefixes are two characters long; chipLabel and removeChip strip them with mid(2).
const QString userPrefix = QStringLiteral("U_");
const QString groupPrefix = QStringLiteral("G_");

// Expects a query that is already lower-cased; an empty query keeps every user. Names are matched
// with direction controls removed, so an isolate around a name does not block a match.
QList<SelectorTargetModel::Row> userRows(const QList<UserSimpleInfo> &users, const QString &query)
{
    QList<SelectorTargetModel::Row> out;
    for (const UserSimpleInfo &u : users) {
        const QString name = u.displayName();
        // Identifiers keep their case; names are compared lower-cased, as the user reads them.
        if (query.isEmpty() || withoutDirectionControls(name).toLower().contains(query)
            || u.userId.contains(query))
            out.append({u.userId, name, u.avatarUrl});
    }
    return out;
}

// Groups are matched by name only: the row shows the name through shownName, while matching uses
// the stripped, lower-cased raw name.
QList<SelectorTargetModel::Row> groupRows(
    const QList<GroupSimpleInfo> &groups, const QString &query)
{
    QList<SelectorTargetModel::Row> out;
    for (const GroupSimpleInfo &g : groups) {
        if (query.isEmpty() || withoutDirectionControls(g.name).toLower().contains(query))
            out.append({g.localGroupId, shownName(g.name), g.avatar});
    }
    return out;
}

} // namespace

// The model does not own selected; it reads the set on every SelectedRole query, so the set must
// outlive the model.
SelectorTargetModel::SelectorTargetModel(const QSet<QString> *selected, QObject *parent)
    : QAbstractListModel(parent), _selected(selected)
{ }

int SelectorTargetModel::rowCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : int(_rows.size());
}

QVariant SelectorTargetModel::data(const QModelIndex &index, int role) const
{
    if (!index.isValid() || index.row() >= _rows.size())
        return {};
    const Row &r = _rows.at(index.row());
    switch (role) {
    case TargetIdRole:
        return r.id;
    case NameRole:
        return r.name;
    case AvatarUrlRole:
        return r.avatarUrl;
    case SelectedRole:
        return _selected->contains(r.id);
    default:
        return {};
    }
}

QHash<int, QByteArray> SelectorTargetModel::roleNames() const
{
    return {{TargetIdRole, "targetId"}, {NameRole, "name"}, {AvatarUrlRole, "avatarUrl"},
        {SelectedRole, "selected"}};
}

// Rebuilds the id index so that selectionChangedFor can find every row of an id; one id may have
// several rows, hence a list of positions.
void SelectorTargetModel::replaceAll(QList<Row> rows)
{
    beginResetModel();
    _rows = std::move(rows);
    _rowsById.clear();
    for (int i = 0; i < _rows.size(); ++i)
        _rowsById[_rows.at(i).id].append(i);
    endResetModel();
    emit countChanged();
}

void SelectorTargetModel::selectionChangedFor(const QString &id)
{
    for (int row : _rowsById.value(id))
        emit dataChanged(index(row), index(row), {SelectedRole});
}

ContactSelectorState::ContactSelectorState(QObject *parent) : QObject(parent) { }

void ContactSelectorState::setView(QQuickItem *view)
{
    if (_view == view)
        return;
    _view = view;
    emit viewChanged();
}

void ContactSelectorState::setIncludeGroups(bool include)
{
    if (_includeGroups == include)
        return;
    _includeGroups = include;
    emit includeGroupsChanged();
}

// Ids already selected are skipped, so repeated ids or calls add nothing twice; unlike a toggle,
// this emits no selectionReported.
void ContactSelectorState::setInitialUserIds(const QStringList &userIds)
{
    for (const QString &id : userIds) {
        if (_userSet.contains(id))
            continue;
        _userSet.insert(id);
        _selectedUserIds.append(id);
        _selectedKeys.append(userPrefix + id);
    }
    emit selectionUpdated();
}

// The request returns its answer directly, so start blocks until it arrives. A failed or empty
// answer leaves the lists empty with no message; only an unreadable one raises a toast over view.
void ContactSelectorState::start()
{
    if (_started)
        return;
    _started = true;
    _loading = true;
    emit loadingChanged();
    try {
        const auto resp = RespData<ContactSelectData>::fromJson(
            CoreApi::Groups::contactSelectData({_includeGroups}), ContactSelectData::fromJson);
        if (resp.isSuccess() && resp.data) {
            _recent = resp.data->recentContacts;
            _friends = resp.data->allFriends;
            // Groups that arrive although none were asked for stay hidden.
            _groups = _includeGroups ? resp.data->groups : QList<GroupSimpleInfo>();
            applyFilter(QString());
        }
    } catch (const std::exception &e) {
        // The detail is for the log; the user reads a sentence in their language.
        qWarning().noquote() << "contact selector: answer unreadable:" << e.what();
        showErrorToast(_view, L10n::instance().tr().loadFailed(L10n::instance().tr().pleaseTryAgainLater()));
    }
    _loading = false;
    emit loadingChanged();
    // Chips of initial users get their labels now.
    emit selectionUpdated();
}

void ContactSelectorState::applyFilter(const QString &query)
{
    const QString q = query.toLower();
    _recentShown.replaceAll(userRows(_recent, q));
    _friendsShown.replaceAll(userRows(_friends, q));
    _groupsShown.replaceAll(groupRows(_groups, q));
}

void ContactSelectorState::toggleUser(const QString &userId)
{
    // QSet::remove reports whether the id was there, and that result picks between deselecting and
    // selecting.
    if (_userSet.remove(userId)) {
        _selectedUserIds.removeAll(userId);
        _selectedKeys.removeAll(userPrefix + userId);
    } else {
        _userSet.insert(userId);
        _selectedUserIds.append(userId);
        _selectedKeys.append(userPrefix + userId);
    }
    // Both user models share _userSet, so a user listed in both recent and friends gets its mark
    // refreshed in both.
    _recentShown.selectionChangedFor(userId);
    _friendsShown.selectionChangedFor(userId);
    emit selectionUpdated();
    emit selectionReported(_selectedUserIds, _selectedGroupIds);
}

void ContactSelectorState::toggleGroup(const QString &localGroupId)
{
    if (_groupSet.remove(localGroupId)) {
        _selectedGroupIds.removeAll(localGroupId);
        _selectedKeys.removeAll(groupPrefix + localGroupId);
    } else {
        _groupSet.insert(localGroupId);
        _selectedGroupIds.append(localGroupId);
        _selectedKeys.append(groupPrefix + localGroupId);
    }
    _groupsShown.selectionChangedFor(localGroupId);
    emit selectionUpdated();
    emit selectionReported(_selectedUserIds, _selectedGroupIds);
}

const UserSimpleInfo *ContactSelectorState::findUser(const QString &userId) const
{
    // Friends are searched before recent contacts; the result points into the stored list, not
    // into a copy.
    for (const auto *list : {&_friends, &_recent}) {
        for (const UserSimpleInfo &u : *list) {
            if (u.userId == userId)
                return &u;
        }
    }
    return nullptr;
}

const GroupSimpleInfo *ContactSelectorState::findGroup(const QString &localGroupId) const
{
    for (const GroupSimpleInfo &g : _groups) {
        if (g.localGroupId == localGroupId)
            return &g;
    }
    return nullptr;
}

// For the key U_abc the id is abc, which is looked up among users; any key without the U_ prefix
// is treated as a group. A target that is not loaded, such as an initial user before start, gets
// the localized unknown label.
QString ContactSelectorState::chipLabel(const QString &key) const
{
    const QString id = key.mid(2);
    if (key.startsWith(userPrefix)) {
        if (const UserSimpleInfo *u = findUser(id))
            return u->displayName();
    } else if (const GroupSimpleInfo *g = findGroup(id)) {
        return g->name;
    }
    return L10n::instance().tr().unknown();
}

QVariantList ContactSelectorState::chips() const
{
    QVariantList out;
    for (const QString &key : _selectedKeys)
        out.append(
            QVariantMap {{QStringLiteral("key"), key}, {QStringLiteral("label"), chipLabel(key)}});
    return out;
}

// Removal goes through the toggle, so the sets, lists, models and signals stay in step. A key
// whose target is not loaded stays selected, and false is returned.
bool ContactSelectorState::removeChip(const QString &key)
{
    const QString id = key.mid(2);
    if (key.startsWith(userPrefix)) {
        if (!findUser(id))
            return false;
        toggleUser(id);
        return true;
    }
    if (!findGroup(id))
        return false;
    toggleGroup(id);
    return true;
}
