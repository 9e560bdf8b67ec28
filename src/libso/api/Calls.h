#pragma once

#include "libso/CoreCall.h"

#include <tuple>

// Call signalling and the call lines in conversations. The call service sends them through its
// own link (which tests replace).
namespace CoreApi::Calls {

struct Signal
{
    static constexpr const quillmere::MethodSpec &method = CoreMethod::Calls::signal;
    QString type;
    QString callId;
    QString callerId;
    QString calleeId;
    QString payload;
    QString mediaType;
    Json toJson() const;
};

struct SystemMessage
{
    static constexpr const quillmere::MethodSpec &method = CoreMethod::Calls::systemMessage;
    QString chatId;
    QString type;
    QString mediaType;
    std::optional<qint64> duration;
    Json toJson() const;
};

using ParamTypes = std::tuple<Signal, SystemMessage>;

} // namespace CoreApi::Calls
