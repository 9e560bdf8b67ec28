#pragma once

#include <cstddef>
#include <string_view>

// The kinds of mailbox items, named once: what the outbox posts and the receive table (each
// family's handlers, see methods/receivers.h) handles.
namespace qmcore::kinds {

inline constexpr const char *kMessage = "message";
// chat_kinds.cpp: the recipient's core stored a message; the sender's copy is delivered.
inline constexpr const char *kDelivered = "delivered";
inline constexpr const char *kFriendRequest = "friend_request";
inline constexpr const char *kFriendAccept = "friend_accept";
inline constexpr const char *kFriendReject = "friend_reject";
inline constexpr const char *kFriendDeleted = "friend_deleted";
inline constexpr const char *kProfile = "profile";
inline constexpr const char *kGroupInvite = "group_invite";
inline constexpr const char *kGroupUpdate = "group_update";
inline constexpr const char *kReaction = "reaction";
inline constexpr const char *kRecall = "recall";
inline constexpr const char *kEdit = "edit";
inline constexpr const char *kGroupSlowMode = "group_slow_mode";
// Group administration (methods/groupadmin.cpp, groupadmin_kinds.cpp).
inline constexpr const char *kGroupJoinRequest = "group_join_request";
inline constexpr const char *kGroupJoinAnswer = "group_join_answer";
inline constexpr const char *kGroupJoinProcessed = "group_join_processed";
inline constexpr const char *kGroupRemoved = "group_removed";
inline constexpr const char *kGroupLeft = "group_left";
inline constexpr const char *kGroupDisbanded = "group_disbanded";
// polls.cpp: a poll of a group changed (a vote, a close); it names the poll, never a vote.
inline constexpr const char *kPollUpdate = "poll_update";
// calls.cpp: one call signal (offer, answer, candidate, hang-up, reject, busy).
inline constexpr const char *kCallSignal = "call_signal";
// calls.cpp: the line a call left in the private conversation, kept the same on both sides.
inline constexpr const char *kCallLine = "call_line";

// burn.cpp: the recipient read a burn-after-reading message; its sender's copy starts to burn.
inline constexpr const char *kBurnRead = "burn_read";

// The content types of a message (kMessage) that users send: what the send methods make. A
// group's, a friendship's or a call's line ("system") is written by each core itself from the
// notices and signals it checks, never taken from a message.
inline bool isUserContent(std::string_view contentType)
{
    return contentType == "text" || contentType == "contact" || contentType == "image"
        || contentType == "video" || contentType == "voice" || contentType == "file"
        || contentType == "poll";
}

// Whether a received message of this content type is kept: a kind users send here, or one that
// a newer client may send, which the conversation shows as its text. Such a kind is a word of
// ASCII letters, digits, '.', '_' and '-' (nothing around it, nothing that only looks like
// those). A line ("system", "call") and a kind of the core's own notices (the wire names of the
// message types: "friend_accepted", "group.created", "recalled", ...) never come as a message,
// whatever their letters' case.
inline bool isReceivableContent(std::string_view contentType)
{
    if (isUserContent(contentType))
        return true;
    if (contentType.empty() || contentType.size() > 32)
        return false;
    char lower[32] = {};
    for (std::size_t i = 0; i < contentType.size(); ++i) {
        const char c = contentType[i];
        const bool plain = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9')
            || c == '.' || c == '_' || c == '-';
        if (!plain)
            return false;
        lower[i] = c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c;
    }
    const std::string_view folded(lower, contentType.size());
    static constexpr std::string_view kNeverMessages[] = {"system", "call", "friend_request",
        "friend_accepted", "friend_rejected", "friend_deleted", "group.created", "group_invite",
        "group_accepted", "group_rejected", "group_kicked", "group_left", "group_disbanded",
        "typing", "read", "recalled"};
    for (const std::string_view never : kNeverMessages)
        if (folded == never)
            return false;
    return true;
}

} // namespace qmcore::kinds
