#pragma once

#include "common/Json.h"

#include <QObject>
#include <QPointer>
#include <QString>
#include <QVariant>

#include <functional>
#include <memory>
#include <optional>
#include <utility>

// The 46 event types, in their fixed index order; the names are the event
// names on the socket.
enum class GlobalEventType {
    error,
    chatMessageNew,
    conversationUpdate,
    chatLoadFromDB,
    groupLoadFromDB,
    groupMemberLoadFromDB,
    assetVideoThumbnailUpdated,
    assetDownloadProgress,
    assetBurned,
    notificationPush,
    wsConnectStatus,
    toastWsConnected,
    toastWsFailed,
    toastGeneral,
    friendRequest,
    friendRelationshipChanged,
    friendRequestAccept,
    friendContactsUpdate,
    groupInvite,
    groupInviteReceived,
    groupMigrated,
    groupCreated,
    groupJoinRequest,
    groupJoinApproved,
    groupJoinRejected,
    groupJoinedViaLink,
    groupJoinRequestProcessed,
    userInfoUpdated,
    apiResponse,
    stateSet,
    refreshAppConfig,
    forceUpgrade,
    userReloadUserInfo,
    callIncoming,
    callAccepted,
    callRejected,
    callHangup,
    callICE,
    uiThemeUpdate,
    uiLanguageUpdate,
    uiProfileUpdate,
    appResumed,
    authStateChanged,
    authPinChanged,
    scrollToTopChat,
    pushRightPanel,
};

inline constexpr int globalEventTypeCount = 46;

// "chatMessageNew" for GlobalEventType::chatMessageNew.
QString globalEventTypeName(GlobalEventType type);
// "GlobalEventType.chatMessageNew".
QString globalEventTypeText(GlobalEventType type);
// Exact lookup of a socket event name.
std::optional<GlobalEventType> globalEventTypeFromName(QStringView name);
// Types that only the client itself makes; frames naming them are not taken from the socket.
bool isClientOnlyEvent(GlobalEventType type);

// One event of the in-app stream. The payload is, by type: a Json object
// (QVariant holding Json), a QList<Message>, a QString, a PageSpec, or invalid.
struct GlobalEvent
{
    GlobalEventType type = GlobalEventType::error;
    QVariant data;
};

// A live subscription; cancelling it (or destroying the handle, or destroying
// the owner it was bound to) stops delivery.
class GlobalEventSubscription
{
public:
    GlobalEventSubscription() = default;
    GlobalEventSubscription(GlobalEventSubscription &&other) noexcept
        : _id(std::exchange(other._id, 0))
    { }
    GlobalEventSubscription &operator=(GlobalEventSubscription &&) noexcept;
    GlobalEventSubscription(const GlobalEventSubscription &) = delete;
    GlobalEventSubscription &operator=(const GlobalEventSubscription &) = delete;
    ~GlobalEventSubscription();

    void cancel();
    bool isActive() const;

private:
    friend GlobalEventSubscription listenGlobalEvents(
        QObject *, std::function<void(const GlobalEvent &)>);
    friend GlobalEventSubscription listenGlobalEvents(std::function<void(const GlobalEvent &)>);
    explicit GlobalEventSubscription(quint64 id) : _id(id) { }
    quint64 _id = 0;
};

// Publishes an event; delivery is queued, after the publisher's current step,
// in publishing order, to the subscribers alive when it is published.
void emitGlobalEvent(GlobalEventType type, QVariant data = {});

// Subscribes a callback. With an owner, the subscription also ends when the
// owner is destroyed and the callback never runs after that.
[[nodiscard]] GlobalEventSubscription listenGlobalEvents(
    QObject *owner, std::function<void(const GlobalEvent &)> callback);
[[nodiscard]] GlobalEventSubscription listenGlobalEvents(
    std::function<void(const GlobalEvent &)> callback);
