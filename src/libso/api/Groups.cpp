/*
 * Serializes the group requests and forwards them to the core through CoreCall under
 * CoreMethod::Groups. Each struct's toJson builds a Params object for its own spec, using the wire
 * keys the core reads. Each call passes one of three things: that object, a bare local group id,
 * or an empty string for methods that take nothing. Most calls return an awaitable task.
 * contactSelectData, pageInfo, membersPaged and membersByIds block, and the last two also have an
 * Async form on the same spec. The invite-link, join-request and admin calls carry a timeout
 * chosen by the caller through to the bridge.
 */
#include "libso/api/Groups.h"

namespace CoreApi::Groups {

using CoreCall::Params;
namespace M = CoreMethod::Groups;

Json NewGroup::toJson() const
{
    // Invited member ids go in the same create request as an id list, so creating the group and
    // naming its first invitees is one call.
    return Params<M::create>()
        .set("group_name", groupName)
        .set("group_avatar", groupAvatar)
        .set("description", description)
        .set("invited_members", invitedMembers)
        .json();
}

Json Invite::toJson() const
{
    return Params<M::inviteMember>()
        .set("local_group_id", localGroupId)
        .set("invitee_user_id", inviteeUserId)
        .json();
}

Json DeleteApplication::toJson() const
{
    // The single and batch deletes key the applications by local group id alone. The batch form
    // sends a list under local_group_ids.
    return Params<M::deleteMyApplication>()
        .set("local_group_id", localGroupId)
        .json();
}

Json DeleteApplications::toJson() const
{
    return Params<M::batchDeleteMyApplications>()
        .set("local_group_ids", localGroupIds)
        .json();
}

Json ContactSelectQuery::toJson() const
{
    return Params<M::contactSelectData>()
        .set("include_groups", includeGroups)
        .json();
}

Json MembersPage::toJson() const
{
    // The same object serves both membersPaged and membersPagedAsync. query is an optional here,
    // while FriendsPage carries a plain string.
    return Params<M::membersPaged>()
        .set("local_group_id", localGroupId)
        .set("offset", offset)
        .set("limit", limit)
        .set("query", query)
        .json();
}

Json MembersByIds::toJson() const
{
    // Every given user id goes in one request, and nothing here splits the list. A caller with
    // more ids than the limit stated in the header must split them itself.
    return Params<M::membersByIds>()
        .set("local_group_id", localGroupId)
        .set("user_ids", userIds)
        .json();
}

Json MemberListPage::toJson() const
{
    // Each call asks for one page. The caller continues from the returned next_offset by setting
    // offset again.
    return Params<M::memberList>()
        .set("local_group_id", localGroupId)
        .set("offset", offset)
        .set("limit", limit)
        .json();
}

Json PullBefore::toJson() const
{
    // The cursor is a pair, before_server_ts and before_uuid, sent together with the page limit;
    // both halves travel in every request.
    return Params<M::pullMessagesBefore>()
        .set("local_group_id", localGroupId)
        .set("before_server_ts", beforeServerTs)
        .set("before_uuid", beforeUuid)
        .set("limit", limit)
        .json();
}

Json InfoChange::toJson() const
{
    // The three optional fields are set on every call. Whether an unset one is written at all
    // depends on how Params treats an empty optional.
    return Params<M::updateInfo>()
        .set("local_group_id", localGroupId)
        .set("avatar_url", avatarUrl)
        .set("description", description)
        .set("group_name", groupName)
        .json();
}

Json InviteLinkRequest::toJson() const
{
    // link_type is free text and expiry_seconds is the int given; zero is what the struct holds
    // unless the caller sets it.
    return Params<M::createInviteLink>()
        .set("local_group_id", localGroupId)
        .set("link_type", linkType)
        .set("expiry_seconds", expirySeconds)
        .json();
}

Json JoinApplication::toJson() const
{
    // The invitation is carried as a string inside the object and is not parsed into JSON here.
    return Params<M::applyToJoin>()
        .set("link_json", linkJson)
        .json();
}

Json JoinRequestsQuery::toJson() const
{
    return Params<M::pendingJoinRequests>()
        .set("local_group_id", localGroupId)
        .json();
}

Json ApproveJoin::toJson() const
{
    // Approve and reject both name the group and the request id.
    return Params<M::approveJoinRequest>()
        .set("local_group_id", localGroupId)
        .set("request_id", requestId)
        .json();
}

Json RejectJoin::toJson() const
{
    return Params<M::rejectJoinRequest>()
        .set("local_group_id", localGroupId)
        .set("request_id", requestId)
        .json();
}

Json IgnoreJoin::toJson() const
{
    // Ignore names only the request id, with no group id, unlike approve and reject.
    return Params<M::ignoreJoinRequest>()
        .set("request_id", requestId)
        .json();
}

Json Promote::toJson() const
{
    return Params<M::promoteToAdmin>()
        .set("local_group_id", localGroupId)
        .set("target_user_id", targetUserId)
        .json();
}

Json Revoke::toJson() const
{
    return Params<M::revokeAdmin>()
        .set("local_group_id", localGroupId)
        .set("target_user_id", targetUserId)
        .json();
}

Json RemoveMembers::toJson() const
{
    // All listed members are removed in one request, and the single permanent_ban flag applies to
    // every one of them.
    return Params<M::removeMember>()
        .set("local_group_id", localGroupId)
        .set("member_user_ids", memberUserIds)
        .set("permanent_ban", permanentBan)
        .json();
}

Json UnblockMembers::toJson() const
{
    return Params<M::unblockMembers>()
        .set("local_group_id", localGroupId)
        .set("member_user_ids", memberUserIds)
        .json();
}

Json SlowMode::toJson() const
{
    // interval_seconds is sent as given; zero is the struct default.
    return Params<M::setSlowMode>()
        .set("local_group_id", localGroupId)
        .set("interval_seconds", intervalSeconds)
        .json();
}

QCoro::Task<Json> create(const NewGroup &group)
{
    return CoreCall::async<M::create>(group.toJson());
}

QCoro::Task<Json> inviteMember(const Invite &invite)
{
    return CoreCall::async<M::inviteMember>(invite.toJson());
}

QCoro::Task<Json> myApplications()
{
    static_assert(CoreCall::takesNothing<M::myApplications>);
    // The empty string fills the argument slot of a method whose spec takes nothing.
    return CoreCall::async<M::myApplications>("");
}

QCoro::Task<Json> deleteMyApplication(const DeleteApplication &request)
{
    return CoreCall::async<M::deleteMyApplication>(request.toJson());
}

QCoro::Task<Json> batchDeleteMyApplications(const DeleteApplications &request)
{
    return CoreCall::async<M::batchDeleteMyApplications>(request.toJson());
}

Json contactSelectData(const ContactSelectQuery &query)
{
    // Blocking: the caller's thread waits for the core's envelope.
    return CoreCall::sync<M::contactSelectData>(query.toJson());
}

Json pageInfo(const QString &localGroupId)
{
    static_assert(CoreCall::takesText<M::pageInfo>);
    // This is the blocking raw form. The template overload in the header reaches the same spec
    // asynchronously and parses the data.
    return CoreCall::sync<M::pageInfo>(localGroupId);
}

QCoro::Task<Json> enter(const QString &localGroupId)
{
    static_assert(CoreCall::takesText<M::enter>);
    return CoreCall::async<M::enter>(localGroupId);
}

QCoro::Task<Json> unsubscribe(const QString &localGroupId)
{
    static_assert(CoreCall::takesText<M::unsubscribe>);
    return CoreCall::async<M::unsubscribe>(localGroupId);
}

QCoro::Task<Json> joinedMemberMap(const QString &localGroupId)
{
    static_assert(CoreCall::takesText<M::joinedMemberMap>);
    return CoreCall::async<M::joinedMemberMap>(localGroupId);
}

Json membersPaged(const MembersPage &page)
{
    // membersPaged and membersPagedAsync send identical JSON to the same spec. They differ only in
    // blocking versus returning a task, and the same holds for the membersByIds pair.
    return CoreCall::sync<M::membersPaged>(page.toJson());
}

QCoro::Task<Json> membersPagedAsync(const MembersPage &page)
{
    return CoreCall::async<M::membersPaged>(page.toJson());
}

Json membersByIds(const MembersByIds &request)
{
    return CoreCall::sync<M::membersByIds>(request.toJson());
}

QCoro::Task<Json> membersByIdsAsync(const MembersByIds &request)
{
    return CoreCall::async<M::membersByIds>(request.toJson());
}

QCoro::Task<Json> pullMessagesBefore(const PullBefore &request)
{
    return CoreCall::async<M::pullMessagesBefore>(request.toJson());
}

QCoro::Task<Json> updateInfo(const InfoChange &change)
{
    return CoreCall::async<M::updateInfo>(change.toJson());
}

QCoro::Task<Json> createInviteLink(const InviteLinkRequest &request, std::optional<int> timeoutSeconds)
{
    // From here through revokeAdmin, each call forwards the caller's timeout to the bridge; the
    // calls without one leave it to CoreCall.
    return CoreCall::async<M::createInviteLink>(request.toJson(), timeoutSeconds);
}

QCoro::Task<Json> applyToJoin(const JoinApplication &application, std::optional<int> timeoutSeconds)
{
    return CoreCall::async<M::applyToJoin>(application.toJson(), timeoutSeconds);
}

QCoro::Task<Json> pendingJoinRequests(const JoinRequestsQuery &query, std::optional<int> timeoutSeconds)
{
    return CoreCall::async<M::pendingJoinRequests>(query.toJson(), timeoutSeconds);
}

QCoro::Task<Json> approveJoinRequest(const ApproveJoin &request, std::optional<int> timeoutSeconds)
{
    return CoreCall::async<M::approveJoinRequest>(request.toJson(), timeoutSeconds);
}

QCoro::Task<Json> rejectJoinRequest(const RejectJoin &request, std::optional<int> timeoutSeconds)
{
    return CoreCall::async<M::rejectJoinRequest>(request.toJson(), timeoutSeconds);
}

QCoro::Task<Json> ignoreJoinRequest(const IgnoreJoin &request, std::optional<int> timeoutSeconds)
{
    return CoreCall::async<M::ignoreJoinRequest>(request.toJson(), timeoutSeconds);
}

QCoro::Task<Json> promoteToAdmin(const Promote &request, std::optional<int> timeoutSeconds)
{
    return CoreCall::async<M::promoteToAdmin>(request.toJson(), timeoutSeconds);
}

QCoro::Task<Json> revokeAdmin(const Revoke &request, std::optional<int> timeoutSeconds)
{
    return CoreCall::async<M::revokeAdmin>(request.toJson(), timeoutSeconds);
}

QCoro::Task<Json> removeMember(const RemoveMembers &request)
{
    return CoreCall::async<M::removeMember>(request.toJson());
}

QCoro::Task<Json> bannedMembers(const QString &localGroupId)
{
    static_assert(CoreCall::takesText<M::bannedMembers>);
    // The group id goes bare, checked by takesText. unblockMembers needs a struct because it also
    // carries an id list.
    return CoreCall::async<M::bannedMembers>(localGroupId);
}

QCoro::Task<Json> unblockMembers(const UnblockMembers &request)
{
    return CoreCall::async<M::unblockMembers>(request.toJson());
}

QCoro::Task<Json> memberList(const MemberListPage &page)
{
    // Returns one page; the header's comment gives the shape the caller loops on.
    return CoreCall::async<M::memberList>(page.toJson());
}

QCoro::Task<Json> myGroups()
{
    static_assert(CoreCall::takesNothing<M::myGroups>);
    return CoreCall::async<M::myGroups>("");
}

QCoro::Task<Json> leave(const QString &localGroupId)
{
    static_assert(CoreCall::takesText<M::leave>);
    return CoreCall::async<M::leave>(localGroupId);
}

QCoro::Task<Json> dismiss(const QString &localGroupId)
{
    static_assert(CoreCall::takesText<M::dismiss>);
    // leave and dismiss send the same bare group id and differ only in the spec.
    return CoreCall::async<M::dismiss>(localGroupId);
}

QCoro::Task<Json> setSlowMode(const SlowMode &request)
{
    // Slow mode is set through the same awaitable path as the other group changes.
    return CoreCall::async<M::setSlowMode>(request.toJson());
}

} // namespace CoreApi::Groups
