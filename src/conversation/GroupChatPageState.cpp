#include "conversation/GroupChatPageState.h"
#include "common/Clock.h"

#include "models/Global.h"
#include "gen_l10n/L10n.h"
#include "libso/Handler.h"
#include "libso/HandlerAsync.h"
#include "libso/KVStore.h"
#include "libso/api/Contacts.h"
#include "libso/api/Groups.h"
#include "models/ShownName.h"
#include "ui/PageNames.h"
#include "ui/Toast.h"
#include "ui/Navigation.h"

#include <QDateTime>
#include <QTimer>

#include <algorithm>
#include <QPointer>
#include <QSet>

GroupChatPageState::GroupChatPageState(QObject *parent) : ConversationController(this, parent)
{
    _slowModeTimer.setInterval(1000);
    connect(&_slowModeTimer, &QTimer::timeout, this, &GroupChatPageState::slowModeTick);
    connect(this, &GroupChatPageState::groupChanged, this,
        &ConversationController::enterBannerChanged);
    connect(&L10n::instance(), &L10n::languageChanged, this, [this] {
        emit groupChanged();
        // The disabled bar's text is in the language too.
        policyStateChanged();
    });
}

GroupChatPageState::~GroupChatPageState()
{
    // While the policy part still exists.
    close();
}

QString GroupChatPageState::groupName() const
{
    return _pageInfo ? shownName(_pageInfo->groupInfo.name) : title();
}

QString GroupChatPageState::groupAvatarUrl() const
{
    return _pageInfo ? _pageInfo->groupInfo.avatar : QString();
}

QString GroupChatPageState::memberCountText() const
{
    return L10n::instance().tr().members(_memberTotal);
}

bool GroupChatPageState::activeAndJoined() const
{
    return _pageInfo && _pageInfo->groupInfo.status == QLatin1String("active")
        && _pageInfo->myMemberInfo.status == QLatin1String("joined");
}

QString GroupChatPageState::settingsBadge() const
{
    const qint64 count = _pageInfo ? _pageInfo->pendingRequestCount : 0;
    if (count < 1)
        return QString();
    return count >= 100 ? QStringLiteral("99+") : QString::number(count);
}

void GroupChatPageState::openPolicy()
{
    loadMemberMap();
    loadGroupPageInfo();
}

QCoro::Task<> GroupChatPageState::loadGroupPageInfo()
{
    QPointer<GroupChatPageState> self(this);
    // Only the answer of the latest request is applied.
    const quint64 serial = ++_pageInfoSerial;
    RespData<GroupPageInfo> answer;
    try {
        answer = co_await CoreApi::Groups::pageInfo<GroupPageInfo>(chatId(), GroupPageInfo::fromJson);
    } catch (const std::exception &e) {
        answer = RespData<GroupPageInfo>::failure(
            RespData<Json>::bridgeFailureCode, QString::fromUtf8(e.what()));
    }
    if (!self || serial != _pageInfoSerial)
        co_return;
    const bool wasOn = slowModeInterval() >= 1;
    if (!answer.isSuccess()) {
        _pageInfoError = answer.message;
    } else if (answer.data) {
        _pageInfo = *answer.data;
        _pageInfoError.clear();
    } else {
        co_return;
    }
    // A disbanded group has no members to count; no longer a member (removed, say): the
    // members are read again, which tells.
    if (disbanded())
        forgetMembers();
    else if (!joined() && (_memberTotal > 0 || !_members.isEmpty()))
        loadMemberMap();
    emit groupChanged();
    policyStateChanged();
    if (answer.isSuccess()) {
        if (slowModeInterval() < 1)
            forgetSlowModeSends(wasOn);
        startSlowModeCountdown();
    }
}

void GroupChatPageState::forgetSlowModeSends(bool turnedOff)
{
    // Slow mode is off: the sends made under it no longer count when it is turned on again.
    // The wait the core told holds until then, unless it was seen turned off.
    if (turnedOff) {
        _coreHoldUntil = 0;
        _coreHoldSeconds = 0;
    }
    if (lastSlowModeSend() != 0)
        KVStore::setSlowModeLastSent(chatId(), 0);
}

bool GroupChatPageState::joined() const
{
    return !_pageInfo || _pageInfo->myMemberInfo.status == QLatin1String("joined");
}

bool GroupChatPageState::disbanded() const
{
    return _pageInfo && _pageInfo->groupInfo.status == QLatin1String("disbanded");
}

// The members shown so far name their old messages from now on; the count goes.
void GroupChatPageState::forgetMembers()
{
    if (_members.isEmpty() && _memberTotal == 0)
        return;
    for (auto it = _members.constBegin(); it != _members.constEnd(); ++it)
        _formerMembers.insert(it.key(), it.value());
    _members.clear();
    _memberTotal = 0;
    ++_memberSerial;
    emit groupChanged();
}

namespace {

// The members of an answer of the members-by-id read, and its count; false when it
// failed or holds no such object.
bool readMembersAnswer(
    const Json &answer, QHash<QString, GroupMemberSimpleInfo> &members, int *total = nullptr)
{
    const auto code = answer.find("code");
    if (code != answer.end() && *code != Json(0))
        return false;
    const auto data = answer.find("data");
    if (data == answer.end() || !data->is_object())
        return false;
    const auto map = data->find("members");
    if (map != data->end() && map->is_object()) {
        for (auto it = map->begin(); it != map->end(); ++it) {
            try {
                members.insert(QString::fromStdString(it.key()),
                    GroupMemberSimpleInfo::fromJson(it.value()));
            } catch (const std::exception &) {
                // an entry that is no member record is left out
            }
        }
    }
    const auto count = data->find("total");
    if (total && count != data->end() && count->is_number_integer())
        *total = int(std::clamp<qint64>(count->get<qint64>(), 0, 1 << 30));
    return true;
}

} // namespace

// Only while the user may still be a member of a group that is not disbanded.
bool GroupChatPageState::mayReadMembers() const
{
    return !chatId().isEmpty() && joined() && !disbanded();
}

void GroupChatPageState::lookUp(const QStringList &userIds) const
{
    QStringList ask;
    for (const QString &id : userIds)
        if (!id.isEmpty() && !_asked.contains(id) && !_members.contains(id) && !ask.contains(id))
            ask << id;
    if (ask.isEmpty() || !mayReadMembers())
        return;
    for (qsizetype from = 0; from < ask.size(); from += idsPerRead) {
        const QStringList part = ask.mid(from, idsPerRead);
        for (const QString &id : part)
            _asked.insert(id);
        Json answer;
        try {
            answer = CoreApi::Groups::membersByIds({chatId(), part});
        } catch (const std::exception &) {
            continue;
        }
        QHash<QString, GroupMemberSimpleInfo> found;
        if (!readMembersAnswer(answer, found))
            continue;
        for (auto it = found.constBegin(); it != found.constEnd(); ++it) {
            _members.insert(it.key(), it.value());
            _formerMembers.remove(it.key());
        }
    }
}

void GroupChatPageState::prepareNames(const QList<Message> &messages)
{
    QStringList senders;
    QSet<QString> seen;
    for (const Message &m : messages)
        if (!m.senderId.isEmpty() && !seen.contains(m.senderId)) {
            seen.insert(m.senderId);
            senders << m.senderId;
        }
    lookUp(senders);
}

QCoro::Task<> GroupChatPageState::loadMemberMap()
{
    QPointer<GroupChatPageState> self(this);
    const quint64 serial = ++_memberSerial;
    // The count, and the members the rows name read again (up to one read's worth; those beyond
    // keep what was read of them): no more, whatever the group's size.
    QStringList ids = _members.keys();
    for (const QString &id : std::as_const(_asked))
        if (!_members.contains(id))
            ids.append(id);
    if (ids.size() > idsPerRead)
        ids.resize(idsPerRead);
    const CoreApi::Groups::MembersByIds request {chatId(), ids};
    const Json answer = co_await CoreApi::Groups::membersByIdsAsync(request);
    if (!self || serial != _memberSerial)
        co_return;
    QHash<QString, GroupMemberSimpleInfo> members;
    int total = 0;
    if (!readMembersAnswer(answer, members, &total)) {
        // No longer a member: the members are not the user's to count any more. Any other
        // failed refresh keeps the names already shown.
        if (!joined())
            forgetMembers();
        co_return;
    }
    // The core may still keep the members of a disbanded group: they are no count any more.
    if (disbanded()) {
        forgetMembers();
        co_return;
    }
    for (const QString &id : std::as_const(ids)) {
        if (members.contains(id))
            continue;
        if (const auto gone = _members.constFind(id); gone != _members.constEnd())
            _formerMembers.insert(id, *gone);
        _members.remove(id);
    }
    for (auto it = members.constBegin(); it != members.constEnd(); ++it) {
        _formerMembers.remove(it.key());
        _members.insert(it.key(), it.value());
    }
    for (const QString &id : std::as_const(ids))
        _asked.insert(id);
    _memberTotal = total;
    _remarks.clear();
    emit groupChanged();
    emit memberMapRead();
    namesChanged();
}

const GroupMemberSimpleInfo *GroupChatPageState::memberOrFormer(const QString &userId) const
{
    if (!_members.contains(userId) && !_asked.contains(userId))
        lookUp({userId});
    if (const auto it = _members.constFind(userId); it != _members.constEnd())
        return &*it;
    if (const auto it = _formerMembers.constFind(userId); it != _formerMembers.constEnd())
        return &*it;
    return nullptr;
}

bool GroupChatPageState::enterBannerAllowed() const
{
    // Not before the page information has loaded, and not for a disbanded group.
    return _pageInfo && _pageInfo->groupInfo.status == QLatin1String("active");
}

QString GroupChatPageState::enterBannerText(const QString &error) const
{
    return QLatin1Char('[') + error + QStringLiteral("] ")
        + L10n::instance().tr().failedToFetchMessages();
}

// A sender no member map holds (one who left before the conversation was opened): the record
// the core keeps of every user it has met, asked once per sender.
const UserSimpleInfo *GroupChatPageState::keptUser(const QString &userId) const
{
    if (userId.isEmpty())
        return nullptr;
    auto it = _keptUsers.find(userId);
    if (it == _keptUsers.end()) {
        std::optional<UserSimpleInfo> info;
        const Json answer = CoreApi::Contacts::simpleInfoAnswer(userId);
        const auto data = answer.find("data");
        if (answer.value("code", -1) == 0 && data != answer.end() && data->is_object()) {
            try {
                info = UserSimpleInfo::fromJson(*data);
            } catch (const std::exception &) {
            }
        }
        it = _keptUsers.insert(userId, info);
    }
    return it->has_value() ? &**it : nullptr;
}

QCoro::Task<ConversationPolicy::EnterOutcome> GroupChatPageState::enterCall()
{
    QPointer<GroupChatPageState> self(this);
    const quint64 opened = generation();
    co_await loadGroupPageInfo();
    // Another group in the screen by now: this one is not entered (it was unsubscribed).
    if (!self || opened != generation())
        co_return EnterOutcome {false, QString()};
    loadMemberMap();
    if (_pageInfo && (disbanded() || _pageInfo->myMemberInfo.status != QLatin1String("joined")))
        co_return EnterOutcome {false, QString()};
    const Json answer = co_await CoreApi::Groups::enter(chatId());
    const RespData<Json> result = RespData<Json>::read(answer, RespConvert::json);
    co_return EnterOutcome {true, result.isSuccess() ? QString() : result.message};
}

QCoro::Task<int> GroupChatPageState::pullOlderHistory(Message oldest)
{
    const CoreApi::Groups::PullBefore parameters {
        chatId(), oldest.timestamp, oldest.serverMessageId, pullLimit};
    const Json answer = co_await CoreApi::Groups::pullMessagesBefore(parameters);
    const auto code = answer.find("code");
    if (code != answer.end() && *code != Json(0))
        co_return 0;
    const auto data = answer.find("data");
    if (data == answer.end() || !data->is_number_integer())
        co_return 0;
    co_return int(std::clamp<qint64>(data->get<qint64>(), 0, 1 << 20));
}

std::vector<GlobalEventHandler> GroupChatPageState::policyEventHandlers()
{
    using enum GlobalEventType;
    return {
        onGlobalEvent<groupLoadFromDB>([this](const QString &groupId) {
            if (groupId != chatId())
                return;
            loadGroupPageInfo();
            // Slow mode turned off: the countdown ends now, before the reload answers.
            if (!_pageInfo || _pageInfo->groupInfo.slowModeInterval == 0) {
                _slowModeTimer.stop();
                setSlowModeRemaining(0);
            }
        }),
        onGlobalEvent<groupMemberLoadFromDB>([this](const QString &groupId) {
            if (groupId == chatId())
                loadMemberMap();
        }),
        onGlobalEvent<groupJoinRequest, groupJoinRequestProcessed>([this](const Json &payload) {
            if (payload.is_object()
                && payload.value("local_group_id", std::string()) == chatId().toStdString())
                loadGroupPageInfo();
        }),
        onGlobalEvent<groupMigrated>([this](const QString &groupId) {
            if (groupId == chatId())
                enter();
        }),
        // A remark set on a sender (the core names the user): read it again.
        onGlobalEvent<conversationUpdate>([this](const QString &userId) {
            const bool remark = _remarks.remove(userId) > 0;
            const bool kept = _keptUsers.remove(userId) > 0;
            if (remark || kept)
                namesChanged();
        }),
    };
}

QString GroupChatPageState::remarkOf(const QString &userId) const
{
    if (userId.isEmpty() || userId == Global::currentUserId)
        return QString();
    if (const auto it = _remarks.constFind(userId); it != _remarks.constEnd())
        return *it;
    const Json answer = CoreApi::Contacts::remark(userId);
    QString remark;
    const auto code = answer.find("code");
    const auto data = answer.find("data");
    if (code != answer.end() && *code == Json(0) && data != answer.end() && data->is_string())
        remark = QString::fromStdString(data->get<std::string>()).trimmed();
    _remarks.insert(userId, remark);
    return remark;
}

// A member the user gave a remark is shown by the remark, as the conversation list and the
// contacts show them; others by their name in the group, else their nickname.
QString GroupChatPageState::senderName(const QString &senderId) const
{
    const GroupMemberSimpleInfo *m = memberOrFormer(senderId);
    if (!m) {
        const UserSimpleInfo *kept = keptUser(senderId);
        if (!kept || (kept->remark.isEmpty() && kept->nickname.isEmpty()))
            return QString();
        return kept->displayName();
    }
    const QString remark = remarkOf(senderId);
    return remark.isEmpty() ? m->displayName() : shownName(remark);
}

QString GroupChatPageState::avatarUrl(const QString &senderId) const
{
    if (senderId == Global::currentUserId && Global::currentUser)
        return Global::currentUser->avatarUrl;
    if (const GroupMemberSimpleInfo *m = memberOrFormer(senderId))
        return m->avatarUrl;
    const UserSimpleInfo *kept = keptUser(senderId);
    return kept ? kept->avatarUrl : QString();
}

QString GroupChatPageState::quoteSenderName(const QString &senderId) const
{
    return senderName(senderId);
}

// The name the other members know the sender by: the name in the group, else the nickname,
// as written (never the user's own remark); the user id of one the member maps do not hold.
QString GroupChatPageState::replyNameForRequest(const QString &senderId) const
{
    const GroupMemberSimpleInfo *m = memberOrFormer(senderId);
    if (!m)
        return senderId;
    return m->groupNickname.isEmpty() ? m->nickname : m->groupNickname;
}

QString GroupChatPageState::replyBarName(const QString &senderId) const
{
    const QString name = senderName(senderId);
    return name.isEmpty() ? senderId : name;
}

QString GroupChatPageState::disabledBarText() const
{
    if (!_pageInfo)
        return QString();
    const AppLocalizations &tr = L10n::instance().tr();
    if (disbanded())
        return tr.groupHasBeenDisbanded();
    if (_pageInfo->myMemberInfo.status == QLatin1String("joined"))
        return QString();
    return tr.youAreNotAMember();
}

void GroupChatPageState::afterTextSent()
{
    afterSent();
    QTimer::singleShot(pager()->timings().scrollAfterMerge, this,
        [this] { pager()->scrollToLatest(true); });
}

// --- slow mode ---

int GroupChatPageState::slowModeInterval() const
{
    if (!_pageInfo || _pageInfo->groupInfo.slowModeInterval < 1)
        return 0;
    return int(std::min<qint64>(_pageInfo->groupInfo.slowModeInterval, 1 << 30));
}

bool GroupChatPageState::isAdminOrOwner() const
{
    return _pageInfo && _pageInfo->myMemberInfo.canManage();
}

qint64 GroupChatPageState::lastSlowModeSend() const
{
    return KVStore::getSlowModeLastSent(chatId());
}

int GroupChatPageState::slowModeRemaining() const
{
    const qint64 now = Clock::nowSecs();
    // The wait the core told at its last refusal counts whatever this side knows.
    const qint64 told = std::clamp<qint64>(_coreHoldUntil - now, 0, _coreHoldSeconds);
    const int interval = slowModeInterval();
    const qint64 own = interval < 1
        ? 0
        : std::clamp<qint64>(lastSlowModeSend() + interval - now, 0, interval);
    const qint64 remaining = std::max(own, told);
    return remaining < 1 ? 0 : int(std::min<qint64>(remaining, 1 << 30));
}

bool GroupChatPageState::coreHoldsBack() const
{
    return _coreHoldUntil > Clock::nowSecs();
}

bool GroupChatPageState::slowModeHeld() const
{
    if (_slowModeRemaining < 1)
        return false;
    return coreHoldsBack() || (slowModeInterval() >= 1 && !isAdminOrOwner());
}

qreal GroupChatPageState::slowModeProgress() const
{
    const qint64 span = std::max<qint64>(slowModeInterval(), coreHoldsBack() ? _coreHoldSeconds : 0);
    if (span < 1)
        return 1.0;
    return qBound(0.0, qreal(span - _slowModeRemaining) / qreal(span), 1.0);
}

QString GroupChatPageState::slowModeTooltipText() const
{
    const int interval = slowModeInterval();
    const AppLocalizations &tr = L10n::instance().tr();
    return interval < 60 ? tr.oneMessageEverySeconds(interval)
                         : tr.oneMessageEveryMinutes(interval / 60);
}

QString GroupChatPageState::slowModeTooltip() const
{
    return L10n::instance().tr().slowMode() + QLatin1Char(' ') + slowModeTooltipText();
}

void GroupChatPageState::setSlowModeRemaining(int seconds)
{
    if (seconds == _slowModeRemaining)
        return;
    _slowModeRemaining = seconds;
    emit slowModeChanged();
    sendHoldChanged();
}

void GroupChatPageState::startSlowModeCountdown()
{
    _slowModeTimer.stop();
    const int remaining = slowModeRemaining();
    setSlowModeRemaining(remaining);
    if (remaining > 0 && !closed())
        _slowModeTimer.start();
}

void GroupChatPageState::slowModeTick()
{
    if (closed()) {
        _slowModeTimer.stop();
        return;
    }
    const int remaining = slowModeRemaining();
    setSlowModeRemaining(remaining);
    if (remaining == 0)
        _slowModeTimer.stop();
}

void GroupChatPageState::sayHeldBack(int seconds) const
{
    // One wording and one level, whichever way the send was tried and whoever refused it.
    if (page())
        showWarningToast(page(), L10n::instance().tr().pleaseWaitSecondsBeforeSending(seconds));
}

bool GroupChatPageState::sendCheck()
{
    if (!slowModeHeld())
        return true;
    sayHeldBack(_slowModeRemaining);
    return false;
}

bool GroupChatPageState::mayStartSend()
{
    return sendCheck();
}

bool GroupChatPageState::tookSendRefusal(const RespData<Json> &answer)
{
    if (answer.code != slowModeRefusalCode || !answer.data || !answer.data->is_object())
        return false;
    const auto left = answer.data->find("seconds_left");
    if (left == answer.data->end() || !left->is_number_integer() || left->get<qint64>() < 1)
        return false;
    const qint64 seconds = std::min<qint64>(left->get<qint64>(), 1 << 30);
    _coreHoldSeconds = seconds;
    _coreHoldUntil = Clock::nowSecs() + seconds;
    startSlowModeCountdown();
    sayHeldBack(int(seconds));
    // The core knows an interval this side may not have read yet.
    loadGroupPageInfo();
    return true;
}

void GroupChatPageState::afterSent()
{
    // Recorded for every role, but only under slow mode: a send made before it was turned on
    // holds no one back. A failed store is not reported; the countdown then reads the
    // previous value.
    if (slowModeInterval() < 1)
        return;
    const qint64 now = Clock::nowSecs();
    QPointer<GroupChatPageState> self(this);
    [](QPointer<GroupChatPageState> self, QString id, qint64 now) -> QCoro::Task<> {
        co_await KVStore::setSlowModeLastSent(id, now);
        if (self)
            self->startSlowModeCountdown();
    }(self, chatId(), now);
}

void GroupChatPageState::closePolicy()
{
    _slowModeTimer.stop();
    // This group only: a screen of another group opened meanwhile keeps its subscription.
    CoreApi::Groups::unsubscribe(chatId());
}

void GroupChatPageState::resetPolicy()
{
    _slowModeTimer.stop();
    _pageInfo.reset();
    _pageInfoError.clear();
    // Answers still on their way for the old group are dropped.
    ++_pageInfoSerial;
    _members.clear();
    _asked.clear();
    _memberTotal = 0;
    _formerMembers.clear();
    _remarks.clear();
    _keptUsers.clear();
    ++_memberSerial;
    _slowModeRemaining = 0;
    _coreHoldUntil = 0;
    _coreHoldSeconds = 0;
    emit groupChanged();
    emit slowModeChanged();
    policyStateChanged();
}

void GroupChatPageState::openGroupSettings()
{
    Navigation::pushPage(page(),
        PageSpec {QString::fromLatin1(PageName::GroupSettingsPage),
            {{QStringLiteral("localGroupId"), chatId()}, {QStringLiteral("groupName"), title()}}});
}
