/*
 * Backs the poll detail screen, which loads one poll by sender and poll identifier and lists each
 * option's voters in pages. toggleOption selects or deselects an option. For a non-anonymous poll
 * it loads the first page of voters of an option that has votes; loadMore then appends further
 * pages. Voter lists, more-flags and loading flags are kept per option index, so switching options
 * keeps what was loaded. Each voter name is resolved once per identifier and cached while the
 * state lives.
 */
#include "groups/polls/PollDetailPageState.h"

#include "models/Global.h"
#include "gen_l10n/L10n.h"
#include "groups/polls/PollDetailFetch.h"
#include "models/User.h"
#include "models/UserSimpleInfo.h"
#include "groups/polls/PollFormat.h"
#include "libso/RespData.h"
#include "libso/api/Polls.h"
#include "libso/api/Contacts.h"
#include "ui/Navigation.h"
#include "ui/PageNames.h"

PollDetailPageState::PollDetailPageState(QObject *parent) : QObject(parent)
{
    // The mode, votes and closing time are worded here, in the language of the moment.
    connect(&L10n::instance(), &L10n::languageChanged, this, &PollDetailPageState::changed);
}

void PollDetailPageState::setPage(QQuickItem *page)
{
    if (_page == page)
        return;
    _page = page;
    emit pageChanged();
}

void PollDetailPageState::setSenderId(const QString &id)
{
    if (_senderId == id)
        return;
    _senderId = id;
    emit sourceChanged();
}

void PollDetailPageState::setPollId(const QString &id)
{
    if (_pollId == id)
        return;
    _pollId = id;
    emit sourceChanged();
}

QString PollDetailPageState::modeText() const
{
    return isAnonymous() ? L10n::instance().tr().anonymous() : L10n::instance().tr().public_();
}

QString PollDetailPageState::votesText() const
{
    // With no poll this reads as zero votes.
    return L10n::instance().tr().votes(int(_poll ? _poll->totalVotes : 0));
}

QString PollDetailPageState::closeTimeText() const
{
    // No poll, or a closeTime of zero or less, gives no closing text.
    if (!_poll || _poll->closeTime <= 0)
        return {};
    return L10n::instance().tr().closeTime() + QStringLiteral(": ")
        + PollFormat::detailCloseTime(_poll->closeTime);
}

QString PollDetailPageState::chipLabel(const QString &text, qint64 count)
{
    // Text Yes with 3 votes gives "Yes  (3)", with two spaces before the parenthesis.
    return text + QStringLiteral("  (") + QString::number(count) + QLatin1Char(')');
}

QVariantList PollDetailPageState::options() const
{
    QVariantList out;
    if (!_poll)
        return out;
    for (int i = 0; i < _poll->options.size(); ++i) {
        const qint64 count = _poll->votesFor(i);
        QVariantMap row;
        row.insert(QStringLiteral("text"), _poll->options.at(i));
        row.insert(QStringLiteral("chosen"), _poll->myVotes.contains(i));
        row.insert(QStringLiteral("count"), count);
        row.insert(QStringLiteral("fraction"), PollFormat::fraction(count, _poll->totalVotes));
        row.insert(QStringLiteral("percentText"),
            QString::number(PollFormat::percent(count, _poll->totalVotes)) + QLatin1Char('%'));
        row.insert(QStringLiteral("chipLabel"), chipLabel(_poll->options.at(i), count));
        out.append(row);
    }
    return out;
}

QString PollDetailPageState::selectedText() const
{
    // A selection outside the current options yields an empty string.
    if (!_poll || !_selected || *_selected < 0 || *_selected >= _poll->options.size())
        return {};
    return _poll->options.at(*_selected);
}

QVariantList PollDetailPageState::voters() const
{
    QVariantList out;
    if (!_selected)
        return out;
    // An option with nothing loaded yet yields no rows.
    const auto it = _voters.find(*_selected);
    if (it == _voters.end())
        return out;
    for (const Voter &v : it->second)
        out.append(QVariantMap {{QStringLiteral("voterId"), v.voterId}, {QStringLiteral("name"), v.name}});
    return out;
}

bool PollDetailPageState::votersLoaded() const
{
    if (!_selected)
        return false;
    const auto it = _voters.find(*_selected);
    // An option whose loaded page came back empty also reads as not loaded.
    return it != _voters.end() && !it->second.isEmpty();
}

bool PollDetailPageState::selectedHasMore() const
{
    if (!_selected)
        return false;
    const auto it = _hasMore.find(*_selected);
    // An option with no entry reads as having no more voters.
    return it != _hasMore.end() && it->second;
}

bool PollDetailPageState::selectedLoading() const
{
    if (!_selected)
        return false;
    const auto it = _loading.find(*_selected);
    return it != _loading.end() && it->second;
}

QString PollDetailPageState::noVotersText() const
{
    // The no-voters text reuses the vote-count wording with zero.
    return L10n::instance().tr().votes(0);
}

void PollDetailPageState::start()
{
    // The returned task is not kept; results arrive through changed and answered.
    loadPoll();
}

QCoro::Task<> PollDetailPageState::loadPoll()
{
    QPointer<PollDetailPageState> self(this);
    std::optional<PollContent> poll = co_await PollDetailFetch::fetch(_senderId, _pollId);
    if (!self)
        co_return;
    // A failed load keeps the poll shown before, yet answered still fires.
    if (poll) {
        _poll = std::move(poll);
        emit changed();
    }
    emit answered();
}

void PollDetailPageState::toggleOption(int index)
{
    if (!_poll || index < 0 || index >= _poll->options.size())
        return;
    // Tapping the selected option again clears the selection.
    if (_selected == index) {
        _selected.reset();
        emit changed();
        return;
    }
    _selected = index;
    emit changed();
    // Anonymous polls list no voters, and an option that already has a list, even an empty one, is
    // not fetched again.
    if (_poll->isAnonymous() || _voters.count(index))
        return;
    // An option with no votes fetches nothing and shows the no-voters text.
    if (_poll->votesFor(index) > 0)
        loadVoters(index, 0);
}

void PollDetailPageState::loadMore()
{
    // More is fetched only when the selected option's last page was full.
    if (!_selected || !selectedHasMore())
        return;
    const auto it = _voters.find(*_selected);
    // The offset is the count already held: after one full page the next request starts at
    // pageSize.
    loadVoters(*_selected, it == _voters.end() ? 0 : int(it->second.size()));
}

QCoro::Task<> PollDetailPageState::loadVoters(int index, int offset)
{
    // operator[] inserts false for an option not seen before; while a load for this option is
    // pending, further calls return at once.
    if (_loading[index])
        co_return;
    _loading[index] = true;
    QPointer<PollDetailPageState> self(this);
    // The identifiers are read now, so changing them during the wait does not affect this request.
    const CoreApi::Polls::VotersQuery parameters {_senderId, _pollId, index, offset, pageSize};
    const Json answer
        = co_await CoreApi::Polls::voters(parameters);
    if (!self)
        co_return;
    const RespData<Json> resp = RespData<Json>::read(answer, RespConvert::json);
    // On failure only the loading flag is cleared; the list and more-flag stay as they were, and
    // changed is not emitted.
    if (!resp.isSuccess() || !resp.hasData() || !resp.data->is_array()) {
        _loading[index] = false;
        emit answered();
        co_return;
    }
    QList<Voter> page;
    for (const Json &v : *resp.data) {
        Voter voter;
        // An entry without a string voter_id still becomes a row, with an empty identifier and
        // name.
        if (v.is_object() && v.contains("voter_id") && v["voter_id"].is_string())
            voter.voterId = QString::fromStdString(v["voter_id"].get<std::string>());
        // nameOf may block on contact lookups for each voter not yet cached.
        voter.name = nameOf(voter.voterId);
        page.append(voter);
    }
    // operator[] creates the list on the first load; offset 0 replaces it and later pages append.
    QList<Voter> &list = _voters[index];
    if (offset == 0)
        list = page;
    else
        list += page;
    // A short page marks the end, and a full one assumes more, so a total that is a multiple of
    // pageSize costs one extra empty request.
    _hasMore[index] = page.size() >= pageSize;
    _loading[index] = false;
    emit changed();
    emit answered();
}

QString PollDetailPageState::nameOf(const QString &voterId)
{
    // Looked up once per voter while the screen is open, not on every row build.
    if (const auto it = _names.constFind(voterId); it != _names.constEnd())
        return *it;
    QString name;
    if (voterId == Global::currentUserId && Global::currentUser) {
        // The own vote: the user's own nickname (the contacts' names do not hold it).
        name = Global::currentUser->nickname;
    } else {
        try {
            const Json answer = CoreApi::Contacts::displayName(voterId);
            // A code other than 0 or data that is missing or not a string leaves the name empty,
            // as does an exception from the call.
            if (answer.value("code", -1) == 0 && answer.contains("data") && answer["data"].is_string())
                name = QString::fromStdString(answer["data"].get<std::string>());
        } catch (const std::exception &) {
        }
        // Not a contact (a member of the group who is no friend): the user's own record.
        if (name.isEmpty() || name == voterId)
            name = knownUserName(voterId);
    }
    // As a last resort the identifier itself is shown; this fallback is cached too, so the lookup
    // is not retried while the state lives.
    if (name.isEmpty())
        name = voterId;
    _names.insert(voterId, name);
    return name;
}

QString PollDetailPageState::knownUserName(const QString &userId)
{
    try {
        // A blocking call for this one identifier; its data object is keyed by user identifier.
        const Json answer = CoreApi::Contacts::userSimpleInfosSync(QStringList {userId});
        const auto data = answer.find("data");
        if (answer.value("code", -1) != 0 || data == answer.end() || !data->is_object())
            return QString();
        const auto entry = data->find(userId.toStdString());
        if (entry == data->end() || !entry->is_object())
            return QString();
        const UserSimpleInfo info = UserSimpleInfo::fromJson(*entry);
        // The remark the user gave this person is preferred over their nickname.
        return !info.remark.isEmpty() ? info.remark : info.nickname;
    } catch (const std::exception &) {
        return QString();
    }
}

void PollDetailPageState::openVoter(const QString &voterId, const QString &name)
{
    // Without a page item there is nowhere to push, and an empty voter opens nothing.
    if (!_page || voterId.isEmpty())
        return;
    PageSpec spec;
    spec.component = QString::fromLatin1(PageName::UserDetailPage);
    spec.properties.insert(QStringLiteral("userId"), voterId);
    spec.properties.insert(QStringLiteral("name"), name);
    Navigation::pushPage(_page, spec);
}
