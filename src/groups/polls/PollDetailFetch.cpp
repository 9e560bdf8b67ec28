/*
 * Asks the core for one poll's current detail by sender and poll identifier and returns it parsed,
 * or nullopt when the answer is a refusal or has no data.
 */
#include "groups/polls/PollDetailFetch.h"

#include "libso/api/Polls.h"
#include "libso/RespData.h"

namespace PollDetailFetch {

QCoro::Task<std::optional<PollContent>> fetch(QString senderId, QString pollId)
{
    const CoreApi::Polls::PollRef parameters {senderId, pollId};
    const Json answer = co_await CoreApi::Polls::detail(parameters);
    const RespData<PollContent> resp = RespData<PollContent>::read(answer, PollContent::fromJson);
    if (resp.isSuccess() && resp.hasData())
        co_return *resp.data;
    co_return std::nullopt;
}

} // namespace PollDetailFetch
