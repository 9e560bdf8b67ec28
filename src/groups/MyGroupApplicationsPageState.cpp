/*
 * Keeps the user's own applications to join groups as raw JSON objects and builds rows from them
 * for QML on each read. start subscribes to join approval and rejection events and loads once.
 * Each load replaces the list and trims the selection to ids still present. The selection is a
 * list of local group ids plus a mode flag that turns off whenever the list empties. Deletions
 * await the core call and then reload.
 */
#include "groups/MyGroupApplicationsPageState.h"
#include "groups/GroupScreenReads.h"

#include "libso/api/Groups.h"
#include "models/ShownName.h"

#include <utility>

using namespace GroupScreenReads;

MyGroupApplicationsPageState::MyGroupApplicationsPageState(QObject *parent) : QObject(parent) { }

void MyGroupApplicationsPageState::setPage(QQuickItem *page)
{
    if (_page == page)
        return;
    _page = page;
    emit pageChanged();
}

// Rows are rebuilt on every read, so "selected" follows _selected. Any status other than approved
// or rejected, including a missing one, becomes pending. A request_time below 1 falls back to
// create_time: 0 and 1700 give 1700.
QVariantList MyGroupApplicationsPageState::applications() const
{
    QVariantList out;
    for (const Json &a : _apps) {
        const QString id = textOf(a, "local_group_id");
        QString status = textOf(a, "status");
        if (status != QLatin1String("approved") && status != QLatin1String("rejected"))
            status = QStringLiteral("pending");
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
    // An approval or rejection reported elsewhere reloads the list, so the shown statuses follow
    // it.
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
    // The answer's success is not checked: any answer replaces the list and ends loading.
    const Json data = answer.is_object() && answer.contains("data") ? answer["data"] : Json();
    _apps = objectsOf(data);
    _loading = false;
    // Drops selected ids whose application is gone and keeps the others in the order they were
    // picked. If none remain, selection mode ends.
    QStringList kept;
    for (const QString &id : std::as_const(_selected))
        for (const Json &a : _apps)
            if (textOf(a, "local_group_id") == id) {
                kept.append(id);
                break;
            }
    _selected = kept;
    if (_selected.isEmpty())
        _selectionMode = false;
    emit listChanged();
    emit selectionChanged();
    emit answered();
}

// Enters selection mode, optionally with a first id. An empty id enters with nothing picked, and
// an id already picked is not added twice.
void MyGroupApplicationsPageState::enterSelection(const QString &localGroupId)
{
    _selectionMode = true;
    if (!localGroupId.isEmpty() && !_selected.contains(localGroupId))
        _selected.append(localGroupId);
    emit selectionChanged();
}

void MyGroupApplicationsPageState::toggle(const QString &localGroupId)
{
    // Removing the last selected id leaves selection mode. Adding does not check that the id is in
    // the list.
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
    // Acts as a toggle. When the selection count equals the list size everything is cleared and
    // selection mode ends, otherwise the selection is rebuilt from every non-empty id. With no
    // applications, 0 equals 0, so it just leaves selection mode.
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
    runDelete(CoreApi::Groups::deleteMyApplication({localGroupId}));
}

void MyGroupApplicationsPageState::batchDelete()
{
    if (_selected.isEmpty())
        return;
    // The selection is taken and cleared before the call, so the screen leaves selection mode at
    // once.
    const QStringList ids = std::exchange(_selected, {});
    _selectionMode = false;
    emit selectionChanged();
    runDelete(CoreApi::Groups::batchDeleteMyApplications({ids}));
}

QCoro::Task<> MyGroupApplicationsPageState::runDelete(QCoro::Task<Json> call)
{
    QPointer self(this);
    // The answer is not read. The reload shows whatever the core kept, and only runs if the state
    // still exists.
    co_await std::move(call);
    if (self)
        co_await load();
}
