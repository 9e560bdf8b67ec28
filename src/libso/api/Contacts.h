/*
 * Declares the request structs and the calls for the contacts side of the core. Each struct names
 * its spec through a static method reference, builds its JSON in Contacts.cpp, and is listed in
 * the ParamTypes tuple. A call that needs only a single id or query takes it as a plain QString. A
 * call that needs several fields takes a struct. The user lookups come in both blocking and
 * awaitable forms.
 */
#pragma once

#include "libso/CoreCall.h"
#include "models/UserSimpleInfo.h"

#include <tuple>

// Other users: finding them, friend requests, friends, blocking, remarks and their profiles.
namespace CoreApi::Contacts {

struct AddFriend
{
    // This binds the struct to its spec at compile time; toJson builds Params from the same spec.
    static constexpr const quillmere::MethodSpec &method = CoreMethod::Contacts::addFriend;
    QString chatId;
    QString message;
    Json toJson() const;
};

// A received request by its message.
struct IgnoreRequest
{
    static constexpr const quillmere::MethodSpec &method = CoreMethod::Contacts::ignoreFriend;
    QString requestMessageId;
    Json toJson() const;
};

struct DeleteRequest
{
    static constexpr const quillmere::MethodSpec &method = CoreMethod::Contacts::deleteFriendRequest;
    QString requestMessageId;
    Json toJson() const;
};

struct FriendsPage
{
    static constexpr const quillmere::MethodSpec &method = CoreMethod::Contacts::friendsPaged;
    int offset = 0;
    // Zero by default, and nothing in the struct supplies a page size, so the caller must set one.
    int limit = 0;
    QString query;
    Json toJson() const;
};

struct BlockedPage
{
    static constexpr const quillmere::MethodSpec &method = CoreMethod::Contacts::blockedUsersPaged;
    int offset = 0;
    int limit = 0;
    Json toJson() const;
};

struct UpdateCheck
{
    static constexpr const quillmere::MethodSpec &method = CoreMethod::Contacts::checkUserUpdated;
    QStringList userIds;
    Json toJson() const;
};

struct RelationshipChange
{
    static constexpr const quillmere::MethodSpec &method
        = CoreMethod::Contacts::changeRelationshipStatus;
    QString userId;
    // 0 none, 2 blocked.
    int status = 0;
    Json toJson() const;
};

struct Unblock
{
    static constexpr const quillmere::MethodSpec &method = CoreMethod::Contacts::batchUnblock;
    QStringList userIds;
    Json toJson() const;
};

struct RemarkChange
{
    static constexpr const quillmere::MethodSpec &method = CoreMethod::Contacts::setRemark;
    QString userId;
    QString remark;
    Json toJson() const;
};

using ParamTypes = std::tuple<AddFriend, IgnoreRequest, DeleteRequest, FriendsPage, BlockedPage,
    UpdateCheck, RelationshipChange, Unblock, RemarkChange>;

using BoolReader = std::function<bool(const Json &)>;

// The answers are envelopes ({code, message, data}) as the core wrote them, unless read into a
// RespData; the synchronous ones throw what the bridge throws.
QCoro::Task<Json> search(const QString &query);
QCoro::Task<Json> addFriend(const AddFriend &request);
QCoro::Task<Json> acceptFriend(const QString &userId);
QCoro::Task<Json> rejectFriend(const QString &userId);
QCoro::Task<Json> ignoreFriend(const IgnoreRequest &request);
QCoro::Task<Json> deleteFriendRequest(const DeleteRequest &request);
QCoro::Task<Json> friendRequests();
// Blocking: the flag comes back parsed by the caller's reader, wrapped in a RespData.
RespData<bool> hasUnreadFriendRequests(const BoolReader &reader);
QCoro::Task<Json> friendsPaged(const FriendsPage &page);
QCoro::Task<Json> blockedUsersPaged(const BlockedPage &page);
QCoro::Task<Json> userSimpleInfos(const QStringList &userIds);
Json userSimpleInfosSync(const QStringList &userIds);
QCoro::Task<Json> userInfo(const QString &userId);
// The timeout defaults to an empty optional, so callers may leave it out. The Groups calls that
// take a timeout have no such default.
QCoro::Task<Json> checkUserUpdated(const UpdateCheck &check, std::optional<int> timeoutSeconds = {});
// Blocking and raw: the envelope comes back as the core wrote it.
Json relationshipStatus(const QString &userId);
QCoro::Task<Json> changeRelationshipStatus(const RelationshipChange &change);
QCoro::Task<Json> batchUnblock(const Unblock &request);
Json remark(const QString &userId);
// Blocking even though it changes state, so the caller waits for the core's answer.
Json setRemark(const RemarkChange &change);
Json displayName(const QString &userId);
RespData<QString> displayNameText(const QString &userId);
// This is one of three forms of the profile lookup: parsed and blocking here, raw and blocking in
// simpleInfoAnswer, and parsed and awaitable in simpleInfoFetched on its own spec.
RespData<UserSimpleInfo> simpleInfo(const QString &userId);
Json simpleInfoAnswer(const QString &userId);
QCoro::Task<RespData<UserSimpleInfo>> simpleInfoFetched(const QString &userId);

} // namespace CoreApi::Contacts
