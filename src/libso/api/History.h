#pragma once

#include "libso/CoreCall.h"

#include <QList>

#include <tuple>

// A conversation's stored messages: pages of them, one message's details, local deletion.
namespace CoreApi::History {

// The newest messages, or those before a message.
struct Page
{
    static constexpr const quillmere::MethodSpec &method = CoreMethod::History::page;
    QString chatId;
    int limit = 0;
    // The message the page ends before.
    struct Before
    {
        qint64 timestamp = 0;
        QString clientMessageId;
    };
    std::optional<Before> before;
    Json toJson() const;
};

// The messages after a message.
struct Newer
{
    static constexpr const quillmere::MethodSpec &method = CoreMethod::History::newer;
    QString chatId;
    qint64 timestamp = 0;
    QString clientMessageId;
    int limit = 0;
    Json toJson() const;
};

// The messages around a message.
struct Context
{
    static constexpr const quillmere::MethodSpec &method = CoreMethod::History::context;
    QString chatId;
    QString senderId;
    QString clientMessageId;
    int halfWindow = 0;
    Json toJson() const;
};

struct DetailQuery
{
    static constexpr const quillmere::MethodSpec &method = CoreMethod::History::detail;
    QString senderId;
    QString chatId;
    QString clientMessageId;
    Json toJson() const;
};

struct DeleteLocal
{
    static constexpr const quillmere::MethodSpec &method = CoreMethod::History::deleteLocal;
    struct Key
    {
        QString senderId;
        QString clientMessageId;
    };
    QList<Key> messages;
    Json toJson() const;
};

using ParamTypes = std::tuple<Page, Newer, Context, DetailQuery, DeleteLocal>;

// The answers are envelopes ({code, message, data}) as the core wrote them; the synchronous ones
// throw what the bridge throws.
Json page(const Page &query);
Json newer(const Newer &query);
Json context(const Context &query);
Json detail(const DetailQuery &query);
QCoro::Task<Json> deleteLocal(const DeleteLocal &request);

} // namespace CoreApi::History
