/*
 * Wraps the core's conversation-list methods as blocking calls. Draft and Search build their JSON
 * with Params. The single-chat calls pass the chat id as bare text, and list and hasUnread pass an
 * empty string because their specs take nothing.
 */
#include "libso/api/Conversations.h"

namespace CoreApi::Conversations {

using CoreCall::Params;
namespace M = CoreMethod::Conversations;

Json Draft::toJson() const
{
    return Params<M::updateDraft>().set("chat_id", chatId).set("draft", draft).json();
}

Json Search::toJson() const
{
    return Params<M::search>()
        .set("keyword", keyword)
        .set("limit", limit)
        .set("offset", offset)
        .json();
}

Json list()
{
    static_assert(CoreCall::takesNothing<M::list>);
    return CoreCall::sync<M::list>("");
}

Json one(const QString &chatId)
{
    static_assert(CoreCall::takesText<M::one>);
    return CoreCall::sync<M::one>(chatId);
}

Json remove(const QString &chatId)
{
    static_assert(CoreCall::takesText<M::remove>);
    return CoreCall::sync<M::remove>(chatId);
}

Json clearUnread(const QString &chatId)
{
    static_assert(CoreCall::takesText<M::clearUnread>);
    return CoreCall::sync<M::clearUnread>(chatId);
}

Json updateDraft(const Draft &draft)
{
    return CoreCall::sync<M::updateDraft>(draft.toJson());
}

Json search(const Search &search)
{
    return CoreCall::sync<M::search>(search.toJson());
}

RespData<bool> hasUnread(const std::function<bool(const Json &)> &reader)
{
    static_assert(CoreCall::takesNothing<M::hasUnread>);
    // The caller's reader turns the data into the flag; syncResp returns it in a RespData rather
    // than the raw envelope.
    return CoreCall::syncResp<M::hasUnread, bool>("", reader);
}

} // namespace CoreApi::Conversations
