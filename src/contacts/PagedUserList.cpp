#include "contacts/PagedUserList.h"

#include "gen_l10n/L10n.h"
#include "libso/HandlerAsync.h"
#include "models/JsonRead.h"
#include "models/RecordReuse.h"
#include "ui/Toast.h"

#include <algorithm>

namespace {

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

PagedUserList::PagedUserList(Options options, QObject *parent)
    : QObject(parent), _options(std::move(options))
{
}

void PagedUserList::search(const QString &query)
{
    _query = query;
    load(true);
}

void PagedUserList::nearEnd()
{
    if (!_loadingMore && _hasMore && _query.isEmpty())
        load(false);
}

QCoro::Task<> PagedUserList::load(bool reset)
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
    QPointer<PagedUserList> self(this);
    QCoro::Task<Json> call = query.isEmpty()
        ? _options.fetch(int(_model.count()), _options.pageSize, query)
        : _options.fetch(0, _options.searchLimit, query);
    const Json answer = co_await std::move(call);
    if (!self)
        co_return;
    if (generation != _generation) {
        // A reload started meanwhile: this page belongs to the old list.
        if (!reset)
            _loadingMore = false;
        emit loadingChanged();
        emit answered();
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
        _hasMore = query.isEmpty() && page.size() >= _options.pageSize;
    }
    emit loadingChanged();
    emit answered();
    if (!reset)
        co_return;
    if (std::exchange(_reloadPending, false) && _query != query)
        load(true);
    else if (std::exchange(_refreshPending, false))
        refresh();
}

QCoro::Task<> PagedUserList::refresh()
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
    const int pages = std::max(1, int((_model.count() + _options.pageSize - 1) / _options.pageSize));
    const int limit = query.isEmpty() ? pages * _options.pageSize : _options.searchLimit;
    QPointer<PagedUserList> self(this);
    const Json answer = co_await _options.fetch(0, limit, query);
    if (!self)
        co_return;
    _refreshing = false;
    if (generation != _generation) {
        // A full load started meanwhile and reads the list itself.
        emit answered();
        if (std::exchange(_refreshPending, false))
            refresh();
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
    emit answered();
    if (std::exchange(_refreshPending, false))
        refresh();
    else if (std::exchange(_nextPagePending, false))
        load(false);
}

