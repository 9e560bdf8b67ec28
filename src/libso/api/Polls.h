#pragma once

#include "libso/CoreCall.h"

#include <tuple>

// The polls of a group: sending one, voting, closing, reading results and voters.
namespace CoreApi::Polls {

struct NewPoll
{
    static constexpr const quillmere::MethodSpec &method = CoreMethod::Polls::send;
    QString localGroupId;
    QString title;
    QString description;
    // As shown, label included ("A. Tea").
    QStringList options;
    // "public" or "anonymous".
    QString mode;
    int multiSelect = 0;
    qint64 closeTime = 0;
    Json toJson() const;
};

// A poll by its message.
struct PollRef
{
    static constexpr const quillmere::MethodSpec &method = CoreMethod::Polls::detail;
    QString senderId;
    QString pollId;
    Json toJson() const;
};

struct VotersQuery
{
    static constexpr const quillmere::MethodSpec &method = CoreMethod::Polls::voters;
    QString senderId;
    QString pollId;
    int optionIndex = 0;
    int offset = 0;
    int limit = 0;
    Json toJson() const;
};

struct PollListQuery
{
    static constexpr const quillmere::MethodSpec &method = CoreMethod::Polls::list;
    QString localGroupId;
    int offset = 0;
    int limit = 0;
    Json toJson() const;
};

struct Vote
{
    static constexpr const quillmere::MethodSpec &method = CoreMethod::Polls::vote;
    QString localGroupId;
    QString senderId;
    QString pollId;
    int optionIndex = 0;
    Json toJson() const;
};

struct ClosePoll
{
    static constexpr const quillmere::MethodSpec &method = CoreMethod::Polls::close;
    QString localGroupId;
    QString senderId;
    QString pollId;
    Json toJson() const;
};

using ParamTypes = std::tuple<NewPoll, PollRef, VotersQuery, PollListQuery, Vote, ClosePoll>;

// The answers are envelopes ({code, message, data}) as the core wrote them.
QCoro::Task<Json> send(const NewPoll &poll);
QCoro::Task<Json> detail(const PollRef &poll);
QCoro::Task<Json> voters(const VotersQuery &query);
QCoro::Task<Json> list(const PollListQuery &query);
QCoro::Task<Json> vote(const Vote &vote);
QCoro::Task<Json> close(const ClosePoll &poll);

} // namespace CoreApi::Polls
