/*
 * Builds the parameters for each contacts request and passes them to the core bridge through
 * CoreCall, keyed by a method spec in CoreMethod::Contacts. A request struct turns its fields into
 * a JSON object with Params bound to its own spec. Each wrapper then hands CoreCall one of four
 * things: that object, a bare text id, an array made by valueOf, or an empty string for methods
 * that take nothing. Most wrappers return an awaitable task. The blocking ones (sync, syncResp)
 * return the envelope or a RespData at once. The static_asserts check each bare-argument wrapper
 * against its spec's argument kind at compile time, so a spec that changes shape stops the build
 * instead of sending the wrong payload.
 */
#include "libso/api/Contacts.h"

namespace CoreApi::Contacts {

using CoreCall::Params;
namespace M = CoreMethod::Contacts;

// Params is bound to M::addFriend, the same spec AddFriend::method names. The struct and the call
// it feeds therefore cannot drift onto different methods.
Json AddFriend::toJson() const
{
    return Params<M::addFriend>().set("chat_id", chatId).set("message", message).json();
}

Json IgnoreRequest::toJson() const
{
    return Params<M::ignoreFriend>().set("request_message_id", requestMessageId).json();
}

Json DeleteRequest::toJson() const
{
    return Params<M::deleteFriendRequest>().set("request_message_id", requestMessageId).json();
}

Json FriendsPage::toJson() const
{
    // Offset, limit and query travel in one object, so paging and filtering are a single call to
    // friendsPaged rather than separate requests.
    return Params<M::friendsPaged>()
        .set("offset", offset)
        .set("limit", limit)
        .set("query", query)
        .json();
}

Json BlockedPage::toJson() const
{
    return Params<M::blockedUsersPaged>().set("offset", offset).set("limit", limit).json();
}

Json UpdateCheck::toJson() const
{
    return Params<M::checkUserUpdated>().set("user_ids", userIds).json();
}

Json RelationshipChange::toJson() const
{
    // The status is passed through as the int the caller set; this function does not check it
    // against the values listed in the header.
    return Params<M::changeRelationshipStatus>().set("user_id", userId).set("status", status).json();
}

Json Unblock::toJson() const
{
    return Params<M::batchUnblock>().set("user_ids", userIds).json();
}

Json RemarkChange::toJson() const
{
    return Params<M::setRemark>().set("user_id", userId).set("remark", remark).json();
}

QCoro::Task<Json> search(const QString &query)
{
    // The query goes as the raw argument, not wrapped in an object, so the build fails here if the
    // search spec stops taking a bare text.
    static_assert(CoreCall::takesText<M::search>);
    return CoreCall::async<M::search>(query);
}

QCoro::Task<Json> addFriend(const AddFriend &request)
{
    return CoreCall::async<M::addFriend>(request.toJson());
}

QCoro::Task<Json> acceptFriend(const QString &userId)
{
    static_assert(CoreCall::takesText<M::acceptFriend>);
    return CoreCall::async<M::acceptFriend>(userId);
}

QCoro::Task<Json> rejectFriend(const QString &userId)
{
    static_assert(CoreCall::takesText<M::rejectFriend>);
    return CoreCall::async<M::rejectFriend>(userId);
}

QCoro::Task<Json> ignoreFriend(const IgnoreRequest &request)
{
    return CoreCall::async<M::ignoreFriend>(request.toJson());
}

QCoro::Task<Json> deleteFriendRequest(const DeleteRequest &request)
{
    return CoreCall::async<M::deleteFriendRequest>(request.toJson());
}

QCoro::Task<Json> friendRequests()
{
    static_assert(CoreCall::takesNothing<M::friendRequests>);
    // A method that takes nothing still gets an argument slot; the empty string fills it, and
    // takesNothing confirms the spec expects no payload.
    return CoreCall::async<M::friendRequests>("");
}

RespData<bool> hasUnreadFriendRequests(const BoolReader &reader)
{
    static_assert(CoreCall::takesNothing<M::hasUnreadFriendRequests>);
    // syncResp blocks, reads the envelope's data through the caller's reader and returns a
    // RespData instead of the raw envelope.
    return CoreCall::syncResp<M::hasUnreadFriendRequests, bool>("", reader);
}

QCoro::Task<Json> friendsPaged(const FriendsPage &page)
{
    return CoreCall::async<M::friendsPaged>(page.toJson());
}

QCoro::Task<Json> blockedUsersPaged(const BlockedPage &page)
{
    return CoreCall::async<M::blockedUsersPaged>(page.toJson());
}

QCoro::Task<Json> userSimpleInfos(const QStringList &userIds)
{
    static_assert(CoreCall::takesArray<M::userSimpleInfos>);
    // valueOf turns the id list into the array value that the takesArray check above requires.
    return CoreCall::async<M::userSimpleInfos>(CoreCall::valueOf(userIds));
}

Json userSimpleInfosSync(const QStringList &userIds)
{
    // This is the blocking form of userSimpleInfos on the same spec, so that function's
    // static_assert also covers this argument.
    return CoreCall::sync<M::userSimpleInfos>(CoreCall::valueOf(userIds));
}

QCoro::Task<Json> userInfo(const QString &userId)
{
    static_assert(CoreCall::takesText<M::userInfo>);
    return CoreCall::async<M::userInfo>(userId);
}

QCoro::Task<Json> checkUserUpdated(const UpdateCheck &check, std::optional<int> timeoutSeconds)
{
    // The optional timeout is forwarded to CoreCall untouched; an empty one leaves the limit to
    // CoreCall.
    return CoreCall::async<M::checkUserUpdated>(check.toJson(), timeoutSeconds);
}

Json relationshipStatus(const QString &userId)
{
    static_assert(CoreCall::takesText<M::relationshipStatus>);
    return CoreCall::sync<M::relationshipStatus>(userId);
}

QCoro::Task<Json> changeRelationshipStatus(const RelationshipChange &change)
{
    return CoreCall::async<M::changeRelationshipStatus>(change.toJson());
}

QCoro::Task<Json> batchUnblock(const Unblock &request)
{
    return CoreCall::async<M::batchUnblock>(request.toJson());
}

Json remark(const QString &userId)
{
    static_assert(CoreCall::takesText<M::remark>);
    return CoreCall::sync<M::remark>(userId);
}

Json setRemark(const RemarkChange &change)
{
    // Unlike most setters here this is synchronous, so the caller holds the envelope, and any
    // error the bridge throws, before it returns.
    return CoreCall::sync<M::setRemark>(change.toJson());
}

Json displayName(const QString &userId)
{
    static_assert(CoreCall::takesText<M::displayName>);
    return CoreCall::sync<M::displayName>(userId);
}

RespData<QString> displayNameText(const QString &userId)
{
    // Uses the displayName spec already checked above, reading the data into a QString with
    // RespConvert::text.
    return CoreCall::syncResp<M::displayName, QString>(userId, RespConvert::text);
}

RespData<UserSimpleInfo> simpleInfo(const QString &userId)
{
    static_assert(CoreCall::takesText<M::simpleInfo>);
    // UserSimpleInfo::fromJson turns the data into the model; simpleInfoAnswer makes the same call
    // but keeps the raw envelope.
    return CoreCall::syncResp<M::simpleInfo, UserSimpleInfo>(userId, UserSimpleInfo::fromJson);
}

Json simpleInfoAnswer(const QString &userId)
{
    return CoreCall::sync<M::simpleInfo>(userId);
}

QCoro::Task<RespData<UserSimpleInfo>> simpleInfoFetched(const QString &userId)
{
    static_assert(CoreCall::takesText<M::simpleInfoFetched>);
    // The awaitable counterpart runs on a separate spec, simpleInfoFetched, which has its own
    // takesText check.
    return CoreCall::asyncResp<M::simpleInfoFetched, UserSimpleInfo>(userId, UserSimpleInfo::fromJson);
}

} // namespace CoreApi::Contacts
