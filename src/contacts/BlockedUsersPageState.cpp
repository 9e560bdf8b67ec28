#include "contacts/BlockedUsersPageState.h"

#include "gen_l10n/L10n.h"
#include "libso/HandlerAsync.h"
#include "ui/Toast.h"

namespace {

QList<UserSimpleInfo> usersFromJson(const Json &data)
{
    if (!data.is_array())
        throw RecordError("users are not a list");
    QList<UserSimpleInfo> out;
    for (const Json &item : data)
        out.append(UserSimpleInfo::fromJson(item));
    return out;
}

} // namespace

BlockedUsersPageState::BlockedUsersPageState(QObject *parent) : QObject(parent)
{
    connect(
        &_model, &UserListModel::selectionChanged, this, &BlockedUsersPageState::selectionChanged);
    connect(&_model, &UserListModel::countChanged, this, &BlockedUsersPageState::selectionChanged);
    loadPage(true);
}

void BlockedUsersPageState::setPage(QQuickItem *page)
{
    if (_page == page)
        return;
    _page = page;
    emit pageChanged();
}

QString BlockedUsersPageState::unblockConfirmText() const
{
    return L10n::instance().tr().unblockUsersConfirm(selectedCount());
}

QCoro::Task<> BlockedUsersPageState::loadPage(bool reset)
{
    if (reset) {
        if (_loading)
            co_return;
        ++_generation;
        _loading = true;
        _hasMore = true;
        _model.clearSelection();
        _model.clear();
    } else {
        if (_loadingMore || !_hasMore || _loading)
            co_return;
        _loadingMore = true;
    }
    emit loadingChanged();
    const quint64 generation = _generation;
    Json params = Json::object();
    params["offset"] = _model.count();
    params["limit"] = pageSize;
    QPointer<BlockedUsersPageState> self(this);
    const Json answer = co_await HandlerAsync::callAsync(
        QStringLiteral("storage.http.getBlockedUsersPaged"), QString::fromStdString(params.dump()));
    if (!self)
        co_return;
    if (reset)
        _loading = false;
    else
        _loadingMore = false;
    if (generation == _generation) {
        RespData<QList<UserSimpleInfo>> resp
            = RespData<QList<UserSimpleInfo>>::read(answer, usersFromJson);
        if (!resp.isSuccess()) {
            showErrorToast(_page, resp.userText(L10n::instance().tr().pleaseTryAgainLater()));
        } else {
            const QList<UserSimpleInfo> page = resp.data.value_or(QList<UserSimpleInfo>());
            if (reset)
                _model.replaceAll(page);
            else
                _model.append(page);
            _hasMore = page.size() >= pageSize;
        }
    }
    emit loadingChanged();
    emit answered();
}

void BlockedUsersPageState::onNearEnd()
{
    if (!_loadingMore && _hasMore)
        loadPage(false);
}

void BlockedUsersPageState::unblockOne(const QString &userId)
{
    if (_model.isBusy(userId))
        return;
    runUnblock({userId}, false);
}

void BlockedUsersPageState::unblockSelected()
{
    if (_model.selection().isEmpty())
        return;
    _confirmPending = true;
    emit unblockConfirmationRequested();
}

void BlockedUsersPageState::answerUnblockSelected(bool confirmed)
{
    if (!std::exchange(_confirmPending, false) || !confirmed || _model.selection().isEmpty())
        return;
    runUnblock(_model.selection(), true);
}

QCoro::Task<> BlockedUsersPageState::runUnblock(QStringList ids, bool batch)
{
    Json list = Json::array();
    for (const QString &id : ids) {
        list.push_back(id.toStdString());
        _model.setBusy(id, true);
    }
    Json params = Json::object();
    params["user_ids"] = std::move(list);
    QPointer<BlockedUsersPageState> self(this);
    const Json answer = co_await HandlerAsync::callAsync(
        QStringLiteral("storage.batchUnblockUsers"), QString::fromStdString(params.dump()));
    if (!self)
        co_return;
    for (const QString &id : ids)
        _model.setBusy(id, false);
    RespData<Json> resp = RespData<Json>::read(answer, RespConvert::json);
    if (!resp.isSuccess()) {
        showErrorToast(_page, resp.userText(L10n::instance().tr().pleaseTryAgainLater()));
    } else {
        const QSet<QString> gone(ids.begin(), ids.end());
        _model.removeUsers(gone);
        for (const QString &id : ids)
            _model.setSelected(id, false);
        if (batch && _selectMode) {
            _selectMode = false;
            _model.clearSelection();
            emit selectionChanged();
        }
        showInfoToast(_page, L10n::instance().tr().unblockedSuccessfully());
        afterRemoval();
    }
    emit answered();
}

void BlockedUsersPageState::afterRemoval()
{
    // Nothing left to scroll: without this the remaining blocked users could
    // never be reached and the screen would claim there are none.
    if (_model.count() == 0 && _hasMore)
        loadPage(false);
}

void BlockedUsersPageState::selectAll()
{
    if (allSelected()) {
        _model.clearSelection();
        return;
    }
    for (const UserSimpleInfo &u : _model.users())
        _model.setSelected(u.userId, true);
}

void BlockedUsersPageState::toggleSelectMode()
{
    _selectMode = !_selectMode;
    if (!_selectMode)
        _model.clearSelection();
    emit selectionChanged();
}

void BlockedUsersPageState::toggleRow(const QString &userId)
{
    _model.setSelected(userId, !_model.selection().contains(userId));
}
