/*
 * Maps each poll request onto its core method. Each toJson writes the request's fields under the
 * core's snake_case keys through Params of that method. Each free function sends the result with
 * CoreCall::async and returns the task without waiting. A poll is named by its sender id and poll
 * id; voting and closing also carry the local group id.
 */
#include "libso/api/Polls.h"

namespace CoreApi::Polls {

using CoreCall::Params;
namespace M = CoreMethod::Polls;

Json NewPoll::toJson() const
{
    // Every field is always sent, so an unset closeTime or multiSelect goes out as its default 0,
    // and multiSelect travels as an int, not a bool.
    return Params<M::send>()
        .set("local_group_id", localGroupId)
        .set("title", title)
        .set("description", description)
        .set("options", options)
        .set("mode", mode)
        .set("multi_select", multiSelect)
        .set("close_time", closeTime)
        .json();
}

Json PollRef::toJson() const
{
    return Params<M::detail>().set("sender_id", senderId).set("poll_id", pollId).json();
}

Json VotersQuery::toJson() const
{
    // optionIndex selects the option whose voters are listed, and offset with limit page through
    // them; for example, offset 20 and limit 20 ask for the second page of twenty.
    return Params<M::voters>()
        .set("sender_id", senderId)
        .set("poll_id", pollId)
        .set("option_index", optionIndex)
        .set("offset", offset)
        .set("limit", limit)
        .json();
}

Json PollListQuery::toJson() const
{
    // Group polls are paged the same way, by offset and limit within one local group.
    return Params<M::list>()
        .set("local_group_id", localGroupId)
        .set("offset", offset)
        .set("limit", limit)
        .json();
}

Json Vote::toJson() const
{
    return Params<M::vote>()
        .set("local_group_id", localGroupId)
        .set("sender_id", senderId)
        .set("poll_id", pollId)
        .set("option_index", optionIndex)
        .json();
}

Json ClosePoll::toJson() const
{
    return Params<M::close>()
        .set("local_group_id", localGroupId)
        .set("sender_id", senderId)
        .set("poll_id", pollId)
        .json();
}

QCoro::Task<Json> send(const NewPoll &poll)
{
    return CoreCall::async<M::send>(poll.toJson());
}

QCoro::Task<Json> detail(const PollRef &poll)
{
    return CoreCall::async<M::detail>(poll.toJson());
}

QCoro::Task<Json> voters(const VotersQuery &query)
{
    return CoreCall::async<M::voters>(query.toJson());
}

QCoro::Task<Json> list(const PollListQuery &query)
{
    return CoreCall::async<M::list>(query.toJson());
}

QCoro::Task<Json> vote(const Vote &vote)
{
    return CoreCall::async<M::vote>(vote.toJson());
}

QCoro::Task<Json> close(const ClosePoll &poll)
{
    return CoreCall::async<M::close>(poll.toJson());
}

} // namespace CoreApi::Polls
