/*
 * Declares the group request structs and the calls over the core's group methods. Each struct
 * holds one request's fields, points at its spec through method, and builds its JSON in
 * Groups.cpp. ParamTypes gathers every struct in one tuple type. Calls with only a group id take
 * it as a plain string and the others take a struct. pageInfo, membersPaged and membersByIds each
 * come in a blocking Json form and an awaitable one.
 */
#pragma once

#include "libso/CoreCall.h"

#include <tuple>

// Groups: creating, joining and entering them, their members, administrators, invitations, join
// requests and settings.
namespace CoreApi::Groups {

struct NewGroup
{
    // Groups.cpp builds Params for this same spec, so the struct and its call stay on one method.
    static constexpr const quillmere::MethodSpec &method = CoreMethod::Groups::create;
    QString groupName;
    QString groupAvatar;
    QString description;
    // These user ids are invited within the create request itself.
    QStringList invitedMembers;
    Json toJson() const;
};

struct Invite
{
    static constexpr const quillmere::MethodSpec &method = CoreMethod::Groups::inviteMember;
    QString localGroupId;
    QString inviteeUserId;
    Json toJson() const;
};

struct DeleteApplication
{
    static constexpr const quillmere::MethodSpec &method = CoreMethod::Groups::deleteMyApplication;
    QString localGroupId;
    Json toJson() const;
};

struct DeleteApplications
{
    static constexpr const quillmere::MethodSpec &method
        = CoreMethod::Groups::batchDeleteMyApplications;
    // A list of the same ids DeleteApplication takes one at a time.
    QStringList localGroupIds;
    Json toJson() const;
};

struct ContactSelectQuery
{
    static constexpr const quillmere::MethodSpec &method = CoreMethod::Groups::contactSelectData;
    bool includeGroups = false;
    Json toJson() const;
};

struct MembersPage
{
    static constexpr const quillmere::MethodSpec &method = CoreMethod::Groups::membersPaged;
    QString localGroupId;
    int offset = 0;
    int limit = 0;
    // Optional, unlike the plain query string of FriendsPage.
    std::optional<QString> query;
    Json toJson() const;
};

// The joined members among some users (at most 1,000), with the group's member count.
struct MembersByIds
{
    static constexpr const quillmere::MethodSpec &method = CoreMethod::Groups::membersByIds;
    QString localGroupId;
    // Nothing here cuts a longer list down, so a caller with more ids than the stated limit has to
    // split them.
    QStringList userIds;
    Json toJson() const;
};

// One page of the member list; the core cuts it shorter when the page would not fit a frame.
struct MemberListPage
{
    static constexpr const quillmere::MethodSpec &method = CoreMethod::Groups::memberList;
    QString localGroupId;
    int offset = 0;
    // Defaults to 1,000 members per page. The core may return fewer, and next_offset tells where
    // to continue.
    int limit = 1000;
    Json toJson() const;
};

struct PullBefore
{
    static constexpr const quillmere::MethodSpec &method = CoreMethod::Groups::pullMessagesBefore;
    QString localGroupId;
    // Paired with beforeUuid as one cursor. Both start at zero or empty unless the caller sets
    // them.
    qint64 beforeServerTs = 0;
    QString beforeUuid;
    int limit = 0;
    Json toJson() const;
};

// What changes; a field left empty stays as it is.
struct InfoChange
{
    static constexpr const quillmere::MethodSpec &method = CoreMethod::Groups::updateInfo;
    QString localGroupId;
    std::optional<QString> avatarUrl;
    std::optional<QString> description;
    std::optional<QString> groupName;
    Json toJson() const;
};

struct InviteLinkRequest
{
    static constexpr const quillmere::MethodSpec &method = CoreMethod::Groups::createInviteLink;
    QString localGroupId;
    // Free text, sent as given; nothing here checks it against a set of link types.
    QString linkType;
    // Sent as expiry_seconds; zero unless the caller sets it.
    int expirySeconds = 0;
    Json toJson() const;
};

struct JoinApplication
{
    static constexpr const quillmere::MethodSpec &method = CoreMethod::Groups::applyToJoin;
    // The invitation exactly as it was resolved.
    QString linkJson;
    Json toJson() const;
};

struct JoinRequestsQuery
{
    static constexpr const quillmere::MethodSpec &method = CoreMethod::Groups::pendingJoinRequests;
    QString localGroupId;
    Json toJson() const;
};

struct ApproveJoin
{
    static constexpr const quillmere::MethodSpec &method = CoreMethod::Groups::approveJoinRequest;
    QString localGroupId;
    // A 64-bit id that, together with the group id, names the join request to approve.
    qint64 requestId = 0;
    Json toJson() const;
};

struct RejectJoin
{
    static constexpr const quillmere::MethodSpec &method = CoreMethod::Groups::rejectJoinRequest;
    QString localGroupId;
    qint64 requestId = 0;
    Json toJson() const;
};

struct IgnoreJoin
{
    static constexpr const quillmere::MethodSpec &method = CoreMethod::Groups::ignoreJoinRequest;
    // Only the request id is sent; there is no group id, unlike ApproveJoin and RejectJoin.
    qint64 requestId = 0;
    Json toJson() const;
};

struct Promote
{
    static constexpr const quillmere::MethodSpec &method = CoreMethod::Groups::promoteToAdmin;
    QString localGroupId;
    QString targetUserId;
    Json toJson() const;
};

struct Revoke
{
    static constexpr const quillmere::MethodSpec &method = CoreMethod::Groups::revokeAdmin;
    QString localGroupId;
    QString targetUserId;
    Json toJson() const;
};

struct RemoveMembers
{
    static constexpr const quillmere::MethodSpec &method = CoreMethod::Groups::removeMember;
    QString localGroupId;
    QStringList memberUserIds;
    // One flag for all the listed members; false by default.
    bool permanentBan = false;
    Json toJson() const;
};

struct UnblockMembers
{
    static constexpr const quillmere::MethodSpec &method = CoreMethod::Groups::unblockMembers;
    QString localGroupId;
    QStringList memberUserIds;
    Json toJson() const;
};

struct SlowMode
{
    static constexpr const quillmere::MethodSpec &method = CoreMethod::Groups::setSlowMode;
    QString localGroupId;
    // Sent as interval_seconds; zero by default.
    int intervalSeconds = 0;
    Json toJson() const;
};

using ParamTypes = std::tuple<NewGroup, Invite, DeleteApplication, DeleteApplications,
    ContactSelectQuery, MembersPage, MembersByIds, MemberListPage, PullBefore, InfoChange, InviteLinkRequest, JoinApplication,
    JoinRequestsQuery, ApproveJoin, RejectJoin, IgnoreJoin, Promote, Revoke, RemoveMembers,
    UnblockMembers, SlowMode>;

// The answers are envelopes ({code, message, data}) as the core wrote them; the synchronous ones
// throw what the bridge throws.
QCoro::Task<Json> create(const NewGroup &group);
QCoro::Task<Json> inviteMember(const Invite &invite);
QCoro::Task<Json> myApplications();
QCoro::Task<Json> deleteMyApplication(const DeleteApplication &request);
QCoro::Task<Json> batchDeleteMyApplications(const DeleteApplications &request);
Json contactSelectData(const ContactSelectQuery &query);
Json pageInfo(const QString &localGroupId);
// The awaitable, parsed overload of pageInfo. The converter is moved into asyncResp, which reads
// the envelope's data into a RespData<T>. As a template it has to be defined in the header.
template<typename T>
QCoro::Task<RespData<T>> pageInfo(const QString &localGroupId, std::function<T(const Json &)> converter)
{
    // Repeats the takesText check from the .cpp, so this template cannot compile against a spec
    // that takes another argument kind.
    static_assert(CoreCall::takesText<CoreMethod::Groups::pageInfo>);
    return CoreCall::asyncResp<CoreMethod::Groups::pageInfo, T>(localGroupId, std::move(converter));
}
QCoro::Task<Json> enter(const QString &localGroupId);
QCoro::Task<Json> unsubscribe(const QString &localGroupId);
QCoro::Task<Json> joinedMemberMap(const QString &localGroupId);
// Blocking; membersPagedAsync sends the same page JSON to the same spec and returns a task.
Json membersPaged(const MembersPage &page);
QCoro::Task<Json> membersPagedAsync(const MembersPage &page);
Json membersByIds(const MembersByIds &request);
QCoro::Task<Json> membersByIdsAsync(const MembersByIds &request);
QCoro::Task<Json> pullMessagesBefore(const PullBefore &request);
QCoro::Task<Json> updateInfo(const InfoChange &change);
// These timeouts have no default, so every caller must pass one explicitly, even an empty
// optional.
QCoro::Task<Json> createInviteLink(const InviteLinkRequest &request, std::optional<int> timeoutSeconds);
QCoro::Task<Json> applyToJoin(const JoinApplication &application, std::optional<int> timeoutSeconds);
QCoro::Task<Json> pendingJoinRequests(
    const JoinRequestsQuery &query, std::optional<int> timeoutSeconds);
QCoro::Task<Json> approveJoinRequest(const ApproveJoin &request, std::optional<int> timeoutSeconds);
QCoro::Task<Json> rejectJoinRequest(const RejectJoin &request, std::optional<int> timeoutSeconds);
QCoro::Task<Json> ignoreJoinRequest(const IgnoreJoin &request, std::optional<int> timeoutSeconds);
QCoro::Task<Json> promoteToAdmin(const Promote &request, std::optional<int> timeoutSeconds);
QCoro::Task<Json> revokeAdmin(const Revoke &request, std::optional<int> timeoutSeconds);
// No timeout parameter here; the removal goes through CoreCall's default path.
QCoro::Task<Json> removeMember(const RemoveMembers &request);
QCoro::Task<Json> bannedMembers(const QString &localGroupId);
QCoro::Task<Json> unblockMembers(const UnblockMembers &request);
// A page: {members, next_offset (absent after the last), total}.
QCoro::Task<Json> memberList(const MemberListPage &page);
QCoro::Task<Json> myGroups();
// leave and dismiss both take only the bare group id.
QCoro::Task<Json> leave(const QString &localGroupId);
QCoro::Task<Json> dismiss(const QString &localGroupId);
QCoro::Task<Json> setSlowMode(const SlowMode &request);

} // namespace CoreApi::Groups
