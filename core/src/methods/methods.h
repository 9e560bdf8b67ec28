#pragma once

// Every method of the core, by family; one source file per family. The name of each method, the
// lane it runs in (asynchronously) and its parameters are given by the method table,
// core/include/quillmere_methods.inc, which the dispatch (abi/dispatch.cpp) reads.

#include "events/events.h"
#include "infra/call.h"
#include "infra/reply.h"

namespace qmcore::session {
struct Account;
}

namespace qmcore {

class Database;

// kv.cpp: the account's ("kv.") and the public ("public.kv.") key-value stores.
namespace kv {
Reply get(const Call &call);
Reply set(const Call &call);
Reply del(const Call &call);
Reply getBatch(const Call &call);
Reply compact(const Call &call);
Reply publicGet(const Call &call);
Reply publicSet(const Call &call);
Reply publicDel(const Call &call);
Reply publicCompact(const Call &call);
} // namespace kv

// user.cpp: the signed-in user.
namespace user {
Reply getCurrentUser(const Call &call);
// The pre-key: its public key and creation time, and a rotation by hand.
Reply getPrekeyInfo(const Call &call);
Reply rotatePrekey(const Call &call);
} // namespace user

// chat.cpp: messages and conversations.
namespace chat {
Reply sendPlainTextChat(const Call &call);
Reply forwardLocalMsgs(const Call &call);
Reply resendLocalMsgChat(const Call &call);
Reply getConversations(const Call &call);
// One conversation as the list shows it, or null when there is none of that chat id.
Reply getConversation(const Call &call);
Reply removeConversation(const Call &call);
Reply clearUnread(const Call &call);
Reply updateDraft(const Call &call);
Reply searchMessages(const Call &call);
Reply updateReceivedVideoThumbnail(const Call &call);
Reply hasUnreadMessages(const Call &call);
} // namespace chat

// history.cpp: a conversation's pages, the window around a message, details, local deletion.
namespace history {
Reply getMessages(const Call &call);
Reply getMessagesNewer(const Call &call);
Reply getMessageContext(const Call &call);
Reply getMessageDetail(const Call &call);
Reply deleteLocal(const Call &call);
// Local deletion's removal of one message by its sender (?1) and its own id (?2).
inline constexpr const char *kDeleteByKeyQuery
    = "DELETE FROM messages WHERE sender_id = ?1 AND client_message_id = ?2 RETURNING chat_id";
} // namespace history

// actions.cpp: reactions, recalls and edits of sent messages.
namespace actions {
Reply react(const Call &call);
Reply recallMessage(const Call &call);
Reply editMessage(const Call &call);
} // namespace actions

// slowmode.cpp: the owner's slow-mode interval of a group (the gate is in slowmode.h).
namespace slowmode {
Reply setGroupSlowMode(const Call &call);
} // namespace slowmode

// profiles.cpp: one user as the conversation screens show them.
namespace profiles {
Reply getUserSimpleInfo(const Call &call);
Reply getUserSimpleInfoRemote(const Call &call);
} // namespace profiles

// avatars.cpp: pictures uploaded for profiles and groups.
namespace avatars {
Reply uploadAvatar(const Call &call);
} // namespace avatars

// attachments.cpp: files attached to messages.
namespace assets {
Reply startSendAsset(const Call &call);
Reply startSendAssetImageRawBytes(const Call &call);
Reply retryDownload(const Call &call);
} // namespace assets

// contacts.cpp: users, friend requests, friends, remarks, blocking.
namespace contacts {
Reply searchUser(const Call &call);
Reply addFriend(const Call &call);
Reply acceptFriend(const Call &call);
Reply rejectFriend(const Call &call);
Reply ignoreFriend(const Call &call);
Reply deleteFriendRequest(const Call &call);
Reply getFriendRequests(const Call &call);
Reply hasUnreadFriendRequests(const Call &call);
Reply getFriendsPaged(const Call &call);
Reply getBlockedUsersPaged(const Call &call);
Reply getUserSimpleInfos(const Call &call);
Reply getUserInfo(const Call &call);
Reply checkUserUpdated(const Call &call);
Reply getRelationshipStatus(const Call &call);
Reply changeRelationshipStatus(const Call &call);
Reply batchUnblockUsers(const Call &call);
Reply getRemark(const Call &call);
Reply setRemark(const Call &call);
Reply getDisplayName(const Call &call);
Reply updateMyProfile(const Call &call);
} // namespace contacts

// groups.cpp: groups, join applications, the contact selector.
namespace groups {
Reply createGroup(const Call &call);
Reply inviteMember(const Call &call);
Reply getMyGroupApplications(const Call &call);
Reply deleteMyGroupApplication(const Call &call);
Reply batchDeleteMyGroupApplications(const Call &call);
Reply getContactSelectData(const Call &call);
Reply getGroupPageInfo(const Call &call);
Reply enterGroup(const Call &call);
Reply unsubscribeGroup(const Call &call);
Reply getGroupJoinedMemberMap(const Call &call);
Reply getGroupMembersPaged(const Call &call);
Reply getGroupMembersByIds(const Call &call);
// Its refusal by the text's size, before anything reads the text (the dispatch's check too).
void boundMembersByIds(const Params &params);
Reply pullGroupMessagesBefore(const Call &call);
} // namespace groups

// groupadmin.cpp: group details, invite links, join requests, administrators, removals and
// bans, the member list, leaving and disbanding.
namespace groupadmin {
Reply updateGroupInfo(const Call &call);
Reply createInviteLink(const Call &call);
Reply applyToJoinGroup(const Call &call);
Reply getPendingJoinRequests(const Call &call);
Reply approveJoinRequest(const Call &call);
Reply rejectJoinRequest(const Call &call);
Reply ignoreJoinRequest(const Call &call);
Reply promoteToAdmin(const Call &call);
Reply revokeAdmin(const Call &call);
Reply removeMember(const Call &call);
Reply getBannedGroupMembers(const Call &call);
Reply unblockGroupMembers(const Call &call);
Reply getGroupMemberList(const Call &call);
Reply getMyGroups(const Call &call);
Reply leaveGroup(const Call &call);
Reply dismissGroup(const Call &call);
// The pending join requests of a group the user manages; 0 for a plain member.
std::int64_t pendingRequestCount(const session::Account &account, const std::string &groupId);
} // namespace groupadmin

// config.cpp: app configuration, announcements, connection state.
namespace config {
Reply appConfig(const Call &call);
Reply topNews(const Call &call);
Reply connectionStatus(const Call &call);
Reply connectedNode(const Call &call);
} // namespace config

// debug.cpp: developer checks of the interface and the debug server's routes.
namespace debug {
Reply describeBytes(const Call &call);
Reply routes(const Call &call);
} // namespace debug

// links.cpp: link previews and images fetched from the web.
namespace links {
Reply fetchLinkPreview(const Call &call);
Reply downloadAvatar(const Call &call);
Reply downloadPreview(const Call &call);
} // namespace links

// system.cpp: the client's description of itself, the core's build, deleting the account.
namespace system {
Reply setClientMeta(const Call &call);
Reply goBuildInfo(const Call &call);
Reply nukeLocalData(const Call &call);
} // namespace system

// polls.cpp: polls of group conversations, their votes and voters.
namespace polls {
Reply sendPollChat(const Call &call);
Reply vote(const Call &call);
Reply close(const Call &call);
Reply getDetail(const Call &call);
Reply getVoters(const Call &call);
Reply pollList(const Call &call);
} // namespace polls

// audio.cpp: voice effects on recorded WAV files.
namespace audio {
Reply pitchShift(const Call &call);
} // namespace audio

// calls.cpp: call signalling between friends and the call lines of the conversation.
namespace calls {
Reply signal(const Call &call);
Reply systemMessage(const Call &call);
// What the inbox pushes for a received call signal (event name and payload); throws to drop it.
using Signalled = std::vector<std::pair<Event, std::string>>;
Signalled receiveSignal(int relationship, const std::string &sender, std::int64_t sentAtMs,
    const Json &body);
// Stores the call line a friend's side of a call made (inside the inbox's transaction, db's lock
// held): the stored Message, or nothing when it was stored before. Throws to drop it.
std::optional<Json> receiveLine(
    Database &db, int relationship, const std::string &sender, std::int64_t sentAtMs, const Json &body);
} // namespace calls

// video.cpp: video messages sent in two steps, and the thumbnails of sent videos.
namespace video {
Reply initVideoMessage(const Call &call);
Reply finalizeVideoMessage(const Call &call);
Reply failVideoMessage(const Call &call);
Reply updateVideoThumbnail(const Call &call);
// A video message of this user's by its sender (?1) and its own id (?2).
inline constexpr const char *kVideoMessageQuery = "SELECT id FROM messages WHERE sender_id = ?1"
                                                  " AND client_message_id = ?2 AND content_type = 'video'";
} // namespace video

// burn.cpp: burn-after-reading: the read report and the sweep of what expired (rules in burn.h).
namespace burn {
Reply markRead(const Call &call);
Reply cleanup(const Call &call);
} // namespace burn

} // namespace qmcore
