#include "groups/polls/PollDetailFetch.h"

#include "libso/HandlerAsync.h"
#include "libso/RespData.h"

namespace PollDetailFetch {

QCoro::Task<std::optional<PollContent>> fetch(QString senderId, QString pollId)
{
    Json params = Json::object();
    params["sender_id"] = senderId.toStdString();
    params["poll_id"] = pollId.toStdString();
    const Json answer = co_await HandlerAsync::callAsync(
        QStringLiteral("poll.getDetail"), QString::fromStdString(params.dump()));
    const RespData<PollContent> resp = RespData<PollContent>::read(answer, PollContent::fromJson);
    if (resp.isSuccess() && resp.hasData())
        co_return *resp.data;
    co_return std::nullopt;
}

} // namespace PollDetailFetch
