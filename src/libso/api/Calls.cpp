/*
 * Turns the two call structs into the JSON parameters of their core methods with Params, one key
 * per field; the optional duration is passed as it is.
 */
#include "libso/api/Calls.h"

namespace CoreApi::Calls {

using CoreCall::Params;
namespace M = CoreMethod::Calls;

Json Signal::toJson() const
{
    return Params<M::signal>()
        .set("type", type)
        .set("call_id", callId)
        .set("caller_id", callerId)
        .set("callee_id", calleeId)
        .set("payload", payload)
        .set("media_type", mediaType)
        .json();
}

Json SystemMessage::toJson() const
{
    return Params<M::systemMessage>()
        .set("chat_id", chatId)
        .set("type", type)
        .set("media_type", mediaType)
        .set("duration", duration)
        .json();
}

} // namespace CoreApi::Calls
