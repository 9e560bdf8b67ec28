#include "abi/dispatch.h"

#include <atomic>
#include <new>
#include <unordered_map>

#include <sodium.h>

#include "events/events.h"
#include "infra/log.h"
#include "methods/backup.h"
#include "methods/burn.h"
#include "methods/config.h"
#include "methods/methods.h"
#include "methods/receivers.h"
#include "methods/slowmode.h"
#include "infra/wording.h"
#include "infra/pool.h"
#include "infra/store.h"
#include "infra/text.h"
#include "net/inbox.h"
#include "net/kinds.h"
#include "net/outbox.h"

namespace qmcore {

namespace {

struct Method
{
    Handler handler;
    // Asynchronous calls of one lane run one at a time, in the order they came.
    const char *lane;
};

// The one table from method name to method.
const std::unordered_map<std::string_view, Method> &methods()
{
    static const auto *table = new std::unordered_map<std::string_view, Method> {
        // kv.cpp
        {"kv.get", {kv::get, "kv"}},
        {"kv.set", {kv::set, "kv"}},
        {"kv.del", {kv::del, "kv"}},
        {"kv.getBatch", {kv::getBatch, "kv"}},
        {"kv.compact", {kv::compact, "kv"}},
        {"public.kv.get", {kv::publicGet, "public.kv"}},
        {"public.kv.set", {kv::publicSet, "public.kv"}},
        {"public.kv.del", {kv::publicDel, "public.kv"}},
        {"public.kv.compact", {kv::publicCompact, "public.kv"}},
        // user.cpp
        {"getCurrentUser", {user::getCurrentUser, ""}},
        {"security.getPrekeyInfo", {user::getPrekeyInfo, ""}},
        {"security.rotatePrekey", {user::rotatePrekey, "net"}},
        // chat.cpp
        {"net.sendPlainTextChat", {chat::sendPlainTextChat, "net"}},
        {"net.forwardLocalMsgs", {chat::forwardLocalMsgs, "net"}},
        {"net.resendLocalMsgChat", {chat::resendLocalMsgChat, "net"}},
        {"net.updateReceivedVideoThumbnail", {chat::updateReceivedVideoThumbnail, "storage"}},
        {"storage.getConversations", {chat::getConversations, ""}},
        {"storage.removeConversation", {chat::removeConversation, "storage"}},
        {"storage.clearUnread", {chat::clearUnread, "storage"}},
        {"storage.updateDraft", {chat::updateDraft, "storage"}},
        {"storage.searchMessages", {chat::searchMessages, ""}},
        {"storage.hasUnreadMessages", {chat::hasUnreadMessages, ""}},
        // history.cpp
        {"storage.getMessages", {history::getMessages, ""}},
        {"storage.getMessagesNewer", {history::getMessagesNewer, ""}},
        {"storage.getMessageContext", {history::getMessageContext, ""}},
        {"storage.getMessageDetail", {history::getMessageDetail, ""}},
        {"chat.deleteLocal", {history::deleteLocal, "storage"}},
        // actions.cpp
        {"chat.react", {actions::react, "net"}},
        {"chat.recallMessage", {actions::recallMessage, "net"}},
        {"chat.editMessage", {actions::editMessage, "net"}},
        // slowmode.cpp
        {"chat.setGroupSlowMode", {slowmode::setGroupSlowMode, "net"}},
        // profiles.cpp
        {"storage.getUserSimpleInfo", {profiles::getUserSimpleInfo, ""}},
        {"storage.http.getUserSimpleInfo", {profiles::getUserSimpleInfoRemote, ""}},
        // assets.cpp
        {"net.startSendAsset", {assets::startSendAsset, "net"}},
        {"net.startSendAssetImageRawBytes", {assets::startSendAssetImageRawBytes, "net"}},
        {"net.retryDownload", {assets::retryDownload, "net"}},
        // video.cpp
        {"net.initVideoMessage", {video::initVideoMessage, "net"}},
        {"net.finalizeVideoMessage", {video::finalizeVideoMessage, "net"}},
        {"net.failVideoMessage", {video::failVideoMessage, "net"}},
        {"net.updateVideoThumbnail", {video::updateVideoThumbnail, "storage"}},
        // contacts.cpp
        {"http.searchUser", {contacts::searchUser, ""}},
        {"http.addFriend", {contacts::addFriend, "net"}},
        {"http.acceptFriend", {contacts::acceptFriend, "net"}},
        {"http.rejectFriend", {contacts::rejectFriend, "net"}},
        {"http.ignoreFriend", {contacts::ignoreFriend, "net"}},
        {"http.deleteFriendRequest", {contacts::deleteFriendRequest, "net"}},
        {"storage.getFriendRequests", {contacts::getFriendRequests, ""}},
        {"storage.hasUnreadFriendRequests", {contacts::hasUnreadFriendRequests, ""}},
        {"storage.http.getFriendsPaged", {contacts::getFriendsPaged, ""}},
        {"storage.http.getBlockedUsersPaged", {contacts::getBlockedUsersPaged, ""}},
        {"storage.http.getUserSimpleInfos", {contacts::getUserSimpleInfos, ""}},
        {"storage.http.getUserInfo", {contacts::getUserInfo, ""}},
        {"http.checkUserUpdated", {contacts::checkUserUpdated, ""}},
        {"storage.getRelationshipStatus", {contacts::getRelationshipStatus, ""}},
        {"storage.changeRelationshipStatus", {contacts::changeRelationshipStatus, "net"}},
        {"storage.batchUnblockUsers", {contacts::batchUnblockUsers, "net"}},
        {"user.getRemark", {contacts::getRemark, ""}},
        {"user.setRemark", {contacts::setRemark, "storage"}},
        {"user.getDisplayName", {contacts::getDisplayName, ""}},
        {"storage.http.updateMyProfile", {contacts::updateMyProfile, "net"}},
        // groups.cpp
        {"storage.http.createGroup", {groups::createGroup, "net"}},
        {"chat.inviteMember", {groups::inviteMember, "net"}},
        {"chat.getMyGroupApplications", {groups::getMyGroupApplications, ""}},
        {"chat.deleteMyGroupApplication", {groups::deleteMyGroupApplication, "storage"}},
        {"chat.batchDeleteMyGroupApplications",
            {groups::batchDeleteMyGroupApplications, "storage"}},
        {"storage.getContactSelectData", {groups::getContactSelectData, ""}},
        {"storage.getGroupPageInfo", {groups::getGroupPageInfo, ""}},
        {"chat.enterGroup", {groups::enterGroup, "net"}},
        {"ws.unsubscribeGroup", {groups::unsubscribeGroup, "net"}},
        {"storage.http.getGroupJoinedMemberMap", {groups::getGroupJoinedMemberMap, ""}},
        {"storage.getGroupMembersPaged", {groups::getGroupMembersPaged, ""}},
        {"chat.pullGroupMessagesBefore", {groups::pullGroupMessagesBefore, "net"}},
        // groupadmin.cpp
        {"chat.updateGroupInfo", {groupadmin::updateGroupInfo, "net"}},
        {"chat.createInviteLink", {groupadmin::createInviteLink, "net"}},
        {"chat.applyToJoinGroup", {groupadmin::applyToJoinGroup, "net"}},
        {"chat.getPendingJoinRequests", {groupadmin::getPendingJoinRequests, ""}},
        {"chat.approveJoinRequest", {groupadmin::approveJoinRequest, "net"}},
        {"chat.rejectJoinRequest", {groupadmin::rejectJoinRequest, "net"}},
        {"chat.ignoreJoinRequest", {groupadmin::ignoreJoinRequest, "net"}},
        {"chat.promoteToAdmin", {groupadmin::promoteToAdmin, "net"}},
        {"chat.revokeAdmin", {groupadmin::revokeAdmin, "net"}},
        {"storage.http.removeMember", {groupadmin::removeMember, "net"}},
        {"storage.http.getBannedGroupMembers", {groupadmin::getBannedGroupMembers, ""}},
        {"storage.http.unblockGroupMembers", {groupadmin::unblockGroupMembers, "net"}},
        {"storage.http.getGroupMemberList", {groupadmin::getGroupMemberList, ""}},
        {"http.getMyGroups", {groupadmin::getMyGroups, ""}},
        {"chat.leaveGroup", {groupadmin::leaveGroup, "net"}},
        {"chat.dismissGroup", {groupadmin::dismissGroup, "net"}},
        // config.cpp
        {"http.appConfig", {config::appConfig, ""}},
        {"http.topNews", {config::topNews, ""}},
        {"ws.getConnectionStatus", {config::connectionStatus, ""}},
        {"ws.getConnectedNode", {config::connectedNode, ""}},
        // debug.cpp
        {"debug.describeBytes", {debug::describeBytes, ""}},
        {"debug.routes", {debug::routes, ""}},
        // links.cpp
        {"http.fetchLinkPreview", {links::fetchLinkPreview, ""}},
        {"public.downloadAndKVStoreAvatars", {links::downloadAvatar, ""}},
        // avatars.cpp
        {"http.uploadAvatar", {avatars::uploadAvatar, "net"}},
        {"public.downloadAndKVStorePreview", {links::downloadPreview, ""}},
        // system.cpp
        {"public.setClientMeta", {system::setClientMeta, "public.kv"}},
        {"system.goBuildInfo", {system::goBuildInfo, ""}},
        {"dangerous.nukeLocalData", {system::nukeLocalData, "storage"}},
        // polls.cpp
        {"net.sendPollChat", {polls::sendPollChat, "net"}},
        {"poll.vote", {polls::vote, "net"}},
        {"poll.close", {polls::close, "net"}},
        {"poll.getDetail", {polls::getDetail, ""}},
        {"poll.getVoters", {polls::getVoters, ""}},
        {"storage.pollList", {polls::pollList, ""}},
        // backup.cpp
        {"storage.getMnemonic", {backup::getMnemonic, ""}},
        {"storage.verifyMnemonic", {backup::verifyMnemonic, ""}},
        {"storage.clearMnemonic", {backup::clearMnemonic, "storage"}},
        {"storage.backupSize", {backup::backupSize, ""}},
        {"storage.backupAccount", {backup::backupAccount, "backup"}},
        {"public.getBackupHint", {backup::getBackupHint, ""}},
        {"public.restoreAccount", {backup::restoreAccount, "backup"}},
        // audio.cpp
        {"public.audio.pitchShift", {audio::pitchShift, "audio"}},
        // calls.cpp
        {"call.signal", {calls::signal, "call"}},
        {"call.systemMessage", {calls::systemMessage, "call"}},
        // burn.cpp
        {"burn.markRead", {burn::markRead, "net"}},
        {"burn.cleanup", {burn::cleanup, "storage"}},
    };
    return *table;
}

// The one table from mailbox kind to the family's handler (receivers.h).
constexpr inbox::Kind kReceiveKinds[] = {
    // chat_kinds.cpp
    {kinds::kMessage, chat::receiveMessage},
    {kinds::kDelivered, chat::receiveDelivered},
    // contacts_kinds.cpp
    {kinds::kFriendRequest, contacts::receiveFriendRequest},
    {kinds::kFriendAccept, contacts::receiveFriendAccept},
    {kinds::kFriendReject, contacts::receiveFriendReject},
    {kinds::kFriendDeleted, contacts::receiveFriendDeleted},
    {kinds::kProfile, contacts::receiveProfile},
    // groupadmin_kinds.cpp
    {kinds::kGroupInvite, groupadmin::receiveGroupInvite},
    {kinds::kGroupUpdate, groupadmin::receiveGroupUpdate},
    {kinds::kGroupJoinRequest, groupadmin::receiveJoinRequest},
    {kinds::kGroupJoinAnswer, groupadmin::receiveJoinAnswer},
    {kinds::kGroupJoinProcessed, groupadmin::receiveJoinProcessed},
    {kinds::kGroupRemoved, groupadmin::receiveRemoved},
    {kinds::kGroupLeft, groupadmin::receiveLeft},
    {kinds::kGroupDisbanded, groupadmin::receiveDisbanded},
    // slowmode.cpp
    {kinds::kGroupSlowMode, slowmode::receiveSlowMode},
    // actions_kinds.cpp
    {kinds::kReaction, actions::receiveReaction},
    {kinds::kRecall, actions::receiveRecall},
    {kinds::kEdit, actions::receiveEdit},
    // polls_kinds.cpp
    {kinds::kPollUpdate, polls::receivePollUpdate},
    // calls_kinds.cpp
    {kinds::kCallSignal, calls::receiveCallSignal},
    {kinds::kCallLine, calls::receiveCallLine},
    // burn.cpp
    {kinds::kBurnRead, burn::receiveRead},
};

// What the families give the inbox and the outbox, installed as the library loads (before any
// account opens).
[[maybe_unused]] const bool kFamiliesInstalled = [] {
    inbox::Families families;
    families.kinds = kReceiveKinds;
    // burn.cpp
    families.nextDue = burn::nextDue;
    families.runDue = [](const session::Account &account) { burn::sweepIfDue(account); };
    families.accountOpened = burn::dueNow;
    // config.cpp
    families.forcedUpgrade = config::forcedUpgradeOf;
    inbox::install(families);
    outbox::SendRules rules;
    // slowmode.cpp
    rules.holdBack = slowmode::requireFree;
    rules.recordGroupSend = slowmode::recordSendLocked;
    // burn.cpp
    rules.withChatSettings = [](Database &db, const std::string &chatId, const std::string &content) {
        return burn::withTtl(content, burn::chosenTtl(db, chatId));
    };
    outbox::installSendRules(rules);
    return true;
}();

Reply run(const Call &call)
{
    if (call.method.empty())
        return Reply::error(CodeBadParams, "the method name is missing");
    if (!isValidUtf8(call.method))
        return Reply::error(CodeBadParams, "the method name is not valid UTF-8");
    const auto it = methods().find(call.method);
    if (it == methods().end())
        return Reply::error(CodeUnknownMethod, "unknown method: " + clipUtf8(call.method, 200));
    return it->second.handler(call);
}

std::string laneOf(const std::string &method)
{
    const auto it = methods().find(method);
    return it == methods().end() ? std::string() : std::string(it->second.lane);
}

// A failure of the core itself: the detail goes to the log, the user reads a sentence.
Reply internalFailure(const Call &call, const char *detail) noexcept
{
    try {
        debugLog("call %s failed: %s", clipUtf8(call.method, 64).c_str(), detail);
        return Reply::error(CodeInternal,
            wording::refusal(wording::clientLanguage(), wording::Refusal::InternalFailure));
    } catch (...) {
        return Reply::error(CodeInternal, "internal error");
    }
}

} // namespace

Reply dispatch(const Call &call) noexcept
{
    Reply reply;
    try {
        reply = run(call);
    } catch (const MethodError &e) {
        reply = Reply::error(e.code(), e.what());
    } catch (const StoreError &e) {
        reply = internalFailure(call, e.what());
    } catch (const std::bad_alloc &) {
        reply = internalFailure(call, "out of memory");
    } catch (const std::exception &e) {
        reply = internalFailure(call, e.what());
    } catch (...) {
        reply = internalFailure(call, "unknown exception");
    }
    if (debugEnabled()) {
        const std::string name = clipUtf8(call.method, 64);
        debugLog("call %s: code %d", name.c_str(), reply.code);
    }
    return reply;
}

std::string newRequestId()
{
    // A random prefix per process, then a counter. Never destroyed (see WorkerPool).
    static const std::string *prefix = [] {
        if (sodium_init() < 0)
            return new std::string("r");
        unsigned char random[6];
        randombytes_buf(random, sizeof random);
        return new std::string(toHex(random));
    }();
    static std::atomic<std::uint64_t> counter {0};
    return *prefix + "-" + std::to_string(++counter);
}

void dispatchAsync(const std::string &requestId, Call call)
{
    const std::string lane = laneOf(call.method);
    WorkerPool::instance().submit(lane, [requestId, call = std::move(call)] {
        const Reply reply = dispatch(call);
        events::pushApiResponse(requestId, call.method, reply);
    });
}

void dispatchNoResp(Call call)
{
    const std::string lane = laneOf(call.method);
    WorkerPool::instance().submit(lane, [call = std::move(call)] { dispatch(call); });
}

} // namespace qmcore
