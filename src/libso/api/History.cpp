/*
 * Turns each history query into the JSON parameters of its core method and sends it. Each toJson
 * builds its parameters through Params of that method, and each free function hands them to
 * CoreCall. The reads (page, newer, context, detail) are synchronous and return the answer
 * directly; deleteLocal returns a task to await.
 */
#include "libso/api/History.h"

namespace CoreApi::History {

using CoreCall::Params;
namespace M = CoreMethod::History;

Json Page::toJson() const
{
    Params<M::page> p;
    p.set("chat_id", chatId).set("limit", limit);
    // Without before, only chat_id and limit are sent, which asks for the newest messages; with
    // it, the timestamp and the client message id always go together.
    if (before)
        p.set("less_than_ts", before->timestamp).set("less_than_client_message_id", before->clientMessageId);
    return p.json();
}

Json Newer::toJson() const
{
    return Params<M::newer>()
        .set("chat_id", chatId)
        .set("timestamp", timestamp)
        .set("client_message_id", clientMessageId)
        .set("limit", limit)
        .json();
}

Json Context::toJson() const
{
    return Params<M::context>()
        .set("chat_id", chatId)
        .set("sender_id", senderId)
        .set("client_message_id", clientMessageId)
        .set("half_window", halfWindow)
        .json();
}

Json DetailQuery::toJson() const
{
    return Params<M::detail>()
        .set("sender_id", senderId)
        .set("chat_id", chatId)
        .set("client_message_id", clientMessageId)
        .json();
}

Json DeleteLocal::toJson() const
{
    // Each key becomes an object of two std::string fields; an empty messages list still sends an
    // empty array under "messages".
    Json list = Json::array();
    for (const Key &m : messages) {
        Json key = Json::object();
        key["sender_id"] = m.senderId.toStdString();
        key["client_message_id"] = m.clientMessageId.toStdString();
        list.push_back(std::move(key));
    }
    return Params<M::deleteLocal>().set("messages", list).json();
}

Json page(const Page &query)
{
    return CoreCall::sync<M::page>(query.toJson());
}

Json newer(const Newer &query)
{
    return CoreCall::sync<M::newer>(query.toJson());
}

Json context(const Context &query)
{
    return CoreCall::sync<M::context>(query.toJson());
}

Json detail(const DetailQuery &query)
{
    return CoreCall::sync<M::detail>(query.toJson());
}

// Unlike the reads in this namespace, deletion goes through CoreCall::async, so the caller awaits
// the task for the answer.
QCoro::Task<Json> deleteLocal(const DeleteLocal &request)
{
    return CoreCall::async<M::deleteLocal>(request.toJson());
}

} // namespace CoreApi::History
