#include "conversation/PrivateChatPageState.h"
#include "common/FixedTexts.h"

#include "models/Global.h"
#include "gen_l10n/L10n.h"
#include "libso/Handler.h"
#include "libso/HandlerAsync.h"
#include "libso/api/Contacts.h"

#include <QPointer>

PrivateChatPageState::PrivateChatPageState(QObject *parent)
    : ConversationController(this, parent)
{
    // The name shown falls back to the title.
    connect(this, &ConversationController::titleChanged, this, &PrivateChatPageState::peerChanged);
}

void PrivateChatPageState::setOpenedAvatarUrl(const QString &url)
{
    if (_openedAvatarUrl == url)
        return;
    _openedAvatarUrl = url;
    emit peerChanged();
}

PrivateChatPageState::~PrivateChatPageState()
{
    // While the policy part still exists.
    close();
}

QString PrivateChatPageState::peerDisplayName() const
{
    return _peer ? _peer->displayName() : title();
}

void PrivateChatPageState::openPolicy()
{
    loadPeerInfo();
    // Read at once, so that a blocked peer never shows the composer.
    loadRelationshipStatus();
}

void PrivateChatPageState::loadPeerInfo()
{
    runLoadPeer();
}

void PrivateChatPageState::resetPolicy()
{
    _peer.reset();
    _peerLoadEnded = false;
    _relationship = 0;
    emit peerChanged();
    policyStateChanged();
}

QCoro::Task<> PrivateChatPageState::runLoadPeer()
{
    QPointer<PrivateChatPageState> self(this);
    const quint64 opened = generation();
    RespData<UserSimpleInfo> answer;
    try {
        answer = co_await CoreApi::Contacts::simpleInfoFetched(chatId());
    } catch (const std::exception &e) {
        answer = RespData<UserSimpleInfo>::failure(
            RespData<Json>::bridgeFailureCode, QString::fromUtf8(e.what()));
    }
    // The screen may show another peer by now.
    if (!self || opened != generation())
        co_return;
    if (answer.isSuccess() && answer.data)
        _peer = *answer.data;
    // A failed load leaves the title as the name, but the conversation opens.
    _peerLoadEnded = true;
    emit peerChanged();
    namesChanged();
}

void PrivateChatPageState::loadRelationshipStatus()
{
    int status = 0;
    try {
        const Json answer
            = CoreApi::Contacts::relationshipStatus(chatId());
        const auto code = answer.find("code");
        const auto data = answer.find("data");
        if ((code == answer.end() || *code == Json(0)) && data != answer.end()
            && data->is_number_integer())
            status = data->get<int>();
    } catch (const std::exception &) {
        status = 0;
    }
    if (status == _relationship)
        return;
    _relationship = status;
    emit peerChanged();
    policyStateChanged();
}

namespace {

// Made outside the coroutine: GCC 12 cannot keep braced lists in a coroutine frame.
CoreApi::Contacts::UpdateCheck updateCheckOf(const QString &userId)
{
    CoreApi::Contacts::UpdateCheck check;
    check.userIds.append(userId);
    return check;
}

} // namespace

QString PrivateChatPageState::enterBannerText(const QString &) const
{
    // The error itself is not shown here.
    return L10n::instance().tr().syncFailedPleaseRetry();
}

QCoro::Task<ConversationPolicy::EnterOutcome> PrivateChatPageState::enterCall()
{
    const Json answer
        = co_await CoreApi::Contacts::checkUserUpdated(updateCheckOf(chatId()), _enterTimeout);
    const RespData<Json> result = RespData<Json>::read(answer, RespConvert::json);
    // The banner shows its own fixed text; the reason is kept for diagnostics.
    co_return EnterOutcome {true, result.isSuccess() ? QString() : result.message};
}

QCoro::Task<int> PrivateChatPageState::pullOlderHistory(Message)
{
    co_return 0;
}

void PrivateChatPageState::reopenPolicy(const QVariantMap &properties)
{
    // The page's avatarUrl feeds openedAvatarUrl until the peer loads.
    const QVariant url = properties.value(QStringLiteral("avatarUrl"));
    if (page())
        page()->setProperty("avatarUrl",
            url.metaType() == QMetaType::fromType<QString>() ? url.toString() : QString());
}

std::vector<GlobalEventHandler> PrivateChatPageState::policyEventHandlers()
{
    using enum GlobalEventType;
    return {
        onGlobalEvent<friendRequest, friendRelationshipChanged, friendRequestAccept>(
            [this] { loadRelationshipStatus(); }),
        onGlobalEvent<userReloadUserInfo>([this](const QString &userId) {
            if (userId == chatId())
                loadPeerInfo();
        }),
        // A remark saved for the peer (User Details) reaches the header at once.
        onGlobalEvent<conversationUpdate>([this](const QString &id) {
            if (id == chatId())
                readRemark();
        }),
    };
}

void PrivateChatPageState::readRemark()
{
    if (!_peer)
        return;
    Json answer;
    try {
        answer = CoreApi::Contacts::remark(chatId());
    } catch (const std::exception &) {
        return;
    }
    const auto code = answer.find("code");
    const auto data = answer.find("data");
    if ((code != answer.end() && *code != Json(0)) || data == answer.end() || !data->is_string())
        return;
    const QString remark = QString::fromStdString(data->get<std::string>());
    if (remark == _peer->remark)
        return;
    _peer->remark = remark;
    emit peerChanged();
    namesChanged();
}

QString PrivateChatPageState::senderName(const QString &) const
{
    // Every message carries the conversation's title; names show only in groups.
    return title();
}

QString PrivateChatPageState::quoteSenderName(const QString &senderId) const
{
    if (senderId == Global::currentUserId && Global::currentUser)
        return Global::currentUser->nickname;
    // The peer as the conversation names them: the remark when the user gave one.
    if (_peer)
        return _peer->displayName();
    return QString();
}

QString PrivateChatPageState::replyNameForRequest(const QString &senderId) const
{
    if (senderId == chatId())
        return peerDisplayName();
    return Global::currentUser ? Global::currentUser->nickname : QString();
}

QString PrivateChatPageState::replyBarName(const QString &senderId) const
{
    if (senderId == chatId())
        return peerDisplayName();
    return L10n::instance().tr().meSender();
}

QString PrivateChatPageState::disabledBarText() const
{
    // Fixed text: "you have blocked the other side".
    return _relationship == 2 ? FixedTexts::youBlockedThePeer() : QString();
}
