#pragma once

#include "libso/CoreCall.h"

#include <tuple>

// The conversation list: its rows, their drafts and unread counts, and the message search.
namespace CoreApi::Conversations {

struct Draft
{
    static constexpr const quillmere::MethodSpec &method = CoreMethod::Conversations::updateDraft;
    QString chatId;
    QString draft;
    Json toJson() const;
};

struct Search
{
    static constexpr const quillmere::MethodSpec &method = CoreMethod::Conversations::search;
    QString keyword;
    int limit = 0;
    int offset = 0;
    Json toJson() const;
};

using ParamTypes = std::tuple<Draft, Search>;

// Synchronous: the answers are envelopes ({code, message, data}) as the core wrote them, or read
// into a RespData; they throw what the bridge throws.
Json list();
template<typename T> RespData<T> list(const std::function<T(const Json &)> &converter)
{
    return RespData<T>::fromJson(list(), converter);
}
// One conversation's row as list() gives it, or null data when the chat has none.
Json one(const QString &chatId);
Json remove(const QString &chatId);
Json clearUnread(const QString &chatId);
Json updateDraft(const Draft &draft);
Json search(const Search &search);
RespData<bool> hasUnread(const std::function<bool(const Json &)> &reader);

} // namespace CoreApi::Conversations
