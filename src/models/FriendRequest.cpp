/*
 * Reads a friend request strictly: texts must be JSON strings and times integers.
 */
#include "models/FriendRequest.h"

#include "models/JsonRead.h"

using namespace JsonRead;

FriendRequest FriendRequest::fromJson(const Json &json)
{
    requireObject(json, "friend request");
    FriendRequest r;
    r.chatId = text(json, "chat_id");
    r.senderId = text(json, "sender_id");
    r.status = text(json, "status");
    r.message = text(json, "message");
    r.createTime = integer(json, "create_time");
    // Read only so that a non-integer value throws; both results are dropped.
    integer(json, "id");
    integer(json, "update_time");
    return r;
}
