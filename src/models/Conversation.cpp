/*
 * Reads and writes a conversation list entry: text keys are read in text form, so a numeric
 * "chat_id" of 42 becomes "42", while counters and times must be JSON integers, absent or null
 * ones reading as 0.
 */
#include "models/Conversation.h"

#include "models/JsonRead.h"

using namespace JsonRead;

Conversation Conversation::fromJson(const Json &json)
{
    requireObject(json, "conversation");
    Conversation c;
    c.chatId = textForm(json, "chat_id");
    c.conversationType = textForm(json, "conversation_type");
    c.displayName = textForm(json, "display_name");
    c.displayAvatar = textForm(json, "display_avatar");
    c.senderId = textForm(json, "sender_id");
    c.sendStatus = textForm(json, "send_status");
    c.lastMessage = optTextForm(json, "last_message");
    c.lastMessageId = optInteger(json, "last_message_id");
    // A float such as 3.0 throws RecordError here, unlike the text keys above, which would accept
    // it.
    c.unreadCount = integer(json, "unread_count");
    c.isDeleted = integer(json, "is_deleted");
    c.updateTime = integer(json, "update_time");
    c.lastMessageTime = integer(json, "last_message_time");
    return c;
}

Json Conversation::toJson() const
{
    Json j = Json::object();
    j["chat_id"] = chatId.toStdString();
    j["conversation_type"] = conversationType.toStdString();
    j["display_name"] = displayName.toStdString();
    j["display_avatar"] = displayAvatar.toStdString();
    j["sender_id"] = senderId.toStdString();
    j["send_status"] = sendStatus.toStdString();
    // Absent values go out as null rather than being left out; reading them back through fromJson
    // gives nullopt again.
    j["last_message"] = lastMessage ? Json((*lastMessage).toStdString()) : Json(nullptr);
    j["last_message_id"] = lastMessageId ? Json(*lastMessageId) : Json(nullptr);
    j["unread_count"] = unreadCount;
    j["is_deleted"] = isDeleted;
    j["update_time"] = updateTime;
    j["last_message_time"] = lastMessageTime;
    return j;
}
