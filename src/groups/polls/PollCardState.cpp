/*
 * Backs one poll card, which takes its poll either from a bound message or from a fetch by sender
 * and poll identifiers. Every displayed property is computed from currentPoll when it is read, and
 * changed is the one notification for all of them. It is raised on source and language changes,
 * after fetches and when the busy flags flip. Voting and closing run as coroutines: each sets a
 * busy flag, calls the core, clears the flag and, for a card without a message, fetches the poll
 * again to show the new counts. Each step after a co_await first checks a QPointer guard.
 */
#include "groups/polls/PollCardState.h"

#include "models/Global.h"
#include "gen_l10n/L10n.h"
#include "groups/polls/PollDetailFetch.h"
#include "groups/polls/PollFormat.h"
#include "libso/api/Polls.h"
#include "ui/Navigation.h"
#include "ui/PageNames.h"

PollCardState::PollCardState(QObject *parent) : QObject(parent)
{
    // Every derived property depends on the source, so sourceChanged is forwarded as changed.
    connect(this, &PollCardState::sourceChanged, this, &PollCardState::changed);
    // The state, votes and deadline are worded here, in the language of the moment.
    connect(&L10n::instance(), &L10n::languageChanged, this, &PollCardState::changed);
}

void PollCardState::setPage(QQuickItem *page)
{
    if (_page == page)
        return;
    _page = page;
    emit pageChanged();
}

QVariant PollCardState::message() const
{
    return _message ? QVariant::fromValue(*_message) : QVariant();
}

void PollCardState::setMessage(const QVariant &message)
{
    // Only a QVariant holding exactly a Message is kept; anything else, null included, clears it,
    // and the card falls back to its sender and poll identifiers.
    if (message.canConvert<Message>() && message.metaType() == QMetaType::fromType<Message>())
        _message = message.value<Message>();
    else
        _message.reset();
    // Emitted on every call, unlike the other setters, since the Message is not compared.
    emit sourceChanged();
}

void PollCardState::setSenderId(const QString &id)
{
    if (_senderId == id)
        return;
    _senderId = id;
    emit sourceChanged();
}

void PollCardState::setPollId(const QString &id)
{
    if (_pollId == id)
        return;
    _pollId = id;
    emit sourceChanged();
}

std::optional<PollContent> PollCardState::currentPoll() const
{
    // A message wins even when it carries no poll; a fetched poll is then ignored.
    if (_message)
        return _message->parsedContent().poll;
    return _fetched;
}

QString PollCardState::pollSenderId() const
{
    // These identify the poll in the core calls: taken from the message when there is one, else
    // from the properties set by the poll list.
    return _message ? _message->senderId : _senderId;
}

QString PollCardState::currentPollId() const
{
    return _message ? _message->clientMessageId : _pollId;
}

QString PollCardState::localGroupId() const
{
    // A card without a message has no group identifier, so its vote and close send an empty one.
    return _message ? _message->chatId : QString();
}

QString PollCardState::title() const
{
    const auto p = currentPoll();
    return p ? p->title : QString();
}

QString PollCardState::description() const
{
    const auto p = currentPoll();
    return p ? p->description : QString();
}

QString PollCardState::stateText() const
{
    const auto p = currentPoll();
    if (!p)
        return {};
    // Closed wins over expired: a closed poll past its deadline shows as closed.
    if (p->isClosed())
        return L10n::instance().tr().pollClosed();
    if (p->isPastDeadline(PollFormat::now()))
        return L10n::instance().tr().pollExpired();
    return {};
}

bool PollCardState::isOpen() const
{
    const auto p = currentPoll();
    // Reads the clock, so it can turn false without any signal until refresh or another change.
    return p && !p->isClosed() && !p->isPastDeadline(PollFormat::now());
}

bool PollCardState::isCreator() const
{
    const auto p = currentPoll();
    if (!p)
        return false;
    // A fetched poll with no creatorId has no creator, so its card never shows close.
    const QString creator = !p->creatorId.isEmpty() ? p->creatorId
        : _message                                  ? _message->senderId
                                                    : QString();
    return !creator.isEmpty() && creator == Global::currentUserId;
}

bool PollCardState::hasVoted() const
{
    const auto p = currentPoll();
    return p && !p->myVotes.isEmpty();
}

QString PollCardState::votesText() const
{
    const auto p = currentPoll();
    // With no poll this reads as zero votes.
    return L10n::instance().tr().votes(int(p ? p->totalVotes : 0));
}

bool PollCardState::hasDeadline() const
{
    const auto p = currentPoll();
    // A closeTime of zero or less means the poll has no deadline.
    return p && p->closeTime > 0;
}

QString PollCardState::deadlineText() const
{
    const auto p = currentPoll();
    if (!p || p->closeTime <= 0)
        return {};
    return PollFormat::deadlineText(p->closeTime, PollFormat::now());
}

QVariantList PollCardState::options() const
{
    QVariantList out;
    const auto p = currentPoll();
    if (!p)
        return out;
    for (int i = 0; i < p->options.size(); ++i) {
        const qint64 count = p->votesFor(i);
        QVariantMap row;
        row.insert(QStringLiteral("text"), p->options.at(i));
        row.insert(QStringLiteral("chosen"), p->myVotes.contains(i));
        // Results appear on every row once any vote exists; PollFormat::percent gets the option's
        // count and the total, for example 3 and 8.
        row.insert(QStringLiteral("showResults"), p->totalVotes > 0);
        row.insert(QStringLiteral("percentText"),
            QString::number(PollFormat::percent(count, p->totalVotes)) + QLatin1Char('%'));
        row.insert(QStringLiteral("countText"), QString::number(count));
        out.append(row);
    }
    return out;
}

void PollCardState::start()
{
    // A message-bound card already has its poll, and one without a poll identifier has nothing to
    // fetch.
    if (!_message && !_pollId.isEmpty())
        fetchPoll();
}

QCoro::Task<> PollCardState::fetchPoll()
{
    QPointer<PollCardState> self(this);
    std::optional<PollContent> poll = co_await PollDetailFetch::fetch(pollSenderId(), currentPollId());
    if (!self)
        co_return;
    // A failed fetch keeps the poll shown before, yet answered still fires.
    if (poll) {
        _fetched = std::move(poll);
        emit changed();
    }
    emit answered();
}

void PollCardState::vote(int index)
{
    const auto p = currentPoll();
    // One vote at a time: a second tap before the answer would be a second vote.
    if (!p || !canVote() || index < 0 || index >= p->options.size())
        return;
    // The task is not kept; the busy state and the new counts arrive through changed.
    runVote(index);
}

QCoro::Task<> PollCardState::runVote(int index)
{
    // _voting makes busy true, which makes canVote false until the core answers.
    _voting = true;
    emit changed();
    QPointer<PollCardState> self(this);
    const CoreApi::Polls::Vote parameters {localGroupId(), pollSenderId(), currentPollId(), index};
    // The answer is not inspected; success and failure both clear the flag.
    co_await CoreApi::Polls::vote(parameters);
    if (!self)
        co_return;
    _voting = false;
    emit changed();
    // A message-bound card keeps its message's poll; a listed card fetches again to show its new
    // counts.
    if (!_message)
        co_await fetchPoll();
    // The refetch suspends again, so the guard is checked once more before signalling.
    if (self)
        emit answered();
}

void PollCardState::closePoll()
{
    // Only an open poll created by the current user can be closed, one close at a time.
    if (!showClose() || _closing)
        return;
    runClose();
}

QCoro::Task<> PollCardState::runClose()
{
    // _closing also makes busy true, which blocks voting while the close is pending.
    _closing = true;
    emit changed();
    QPointer<PollCardState> self(this);
    const CoreApi::Polls::ClosePoll parameters {localGroupId(), pollSenderId(), currentPollId()};
    co_await CoreApi::Polls::close(parameters);
    if (!self)
        co_return;
    _closing = false;
    emit changed();
    // As with voting, only a card without a message fetches its poll again.
    if (!_message)
        co_await fetchPoll();
    if (self)
        emit answered();
}

void PollCardState::openDetail()
{
    // Without a page item there is nowhere to push the detail page.
    if (!_page)
        return;
    PageSpec spec;
    spec.component = QString::fromLatin1(PageName::PollDetailPage);
    // The detail page gets the same sender and poll identifiers the card uses.
    spec.properties.insert(QStringLiteral("senderId"), pollSenderId());
    spec.properties.insert(QStringLiteral("pollId"), currentPollId());
    Navigation::pushPage(_page, spec);
}
