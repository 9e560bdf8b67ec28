/*
 * Group conversation state, built on ConversationController with this object serving as its
 * ConversationPolicy. loadGroupPageInfo fetches the group's page information through
 * CoreApi::Groups::pageInfo, and a serial counter makes sure only the latest answer is applied.
 * GroupSenderNames resolves the senders' names and the member count. Slow mode joins two waits
 * into one countdown: the last send stored in KVStore against the interval, and the hold the core
 * reports when it refuses a send. A one-second timer recomputes that countdown from the clock.
 * enterCall loads the page information before entering. closePolicy stops the timer and
 * unsubscribes from the group, and resetPolicy clears everything when another group is shown.
 */
#include "conversation/GroupChatPageState.h"
#include "common/Clock.h"

#include "models/Global.h"
#include "gen_l10n/L10n.h"
#include "libso/Handler.h"
#include "libso/HandlerAsync.h"
#include "libso/KVStore.h"
#include "libso/api/Groups.h"
#include "models/ShownName.h"
#include "ui/PageNames.h"
#include "ui/Toast.h"
#include "ui/Navigation.h"

#include <QDateTime>
#include <QTimer>

#include <algorithm>
#include <QPointer>

// The names object gets a function rather than an id, so it always reads the chat id that is
// current.
GroupChatPageState::GroupChatPageState(QObject *parent)
    : ConversationController(this, parent), _names([this] { return chatId(); })
{
    connect(&_names, &GroupSenderNames::membersChanged, this, &GroupChatPageState::groupChanged);
    connect(&_names, &GroupSenderNames::membersRead, this, &GroupChatPageState::memberMapRead);
    connect(&_names, &GroupSenderNames::namesChanged, this, [this] { namesChanged(); });
    // The countdown recomputes once a second; tests change this through setSlowModeTickMs.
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
    return L10n::instance().tr().members(_names.total());
}

bool GroupChatPageState::activeAndJoined() const
{
    return _pageInfo && _pageInfo->groupInfo.status == QLatin1String("active")
        && _pageInfo->myMemberInfo.status == QLatin1String("joined");
}

QString GroupChatPageState::settingsBadge() const
{
    // For example, 0 pending requests gives "", 5 gives "5", 99 gives "99", and 150 gives "99+".
    const qint64 count = _pageInfo ? _pageInfo->pendingRequestCount : 0;
    if (count < 1)
        return QString();
    return count >= 100 ? QStringLiteral("99+") : QString::number(count);
}

void GroupChatPageState::openPolicy()
{
    _names.reload();
    loadGroupPageInfo();
}

QCoro::Task<> GroupChatPageState::loadGroupPageInfo()
{
    // Guards against the object being destroyed during the co_await. An exception from the bridge
    // is turned into an ordinary failed answer, so both paths below treat it the same way.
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
    // Read before _pageInfo is replaced, so that a switch of slow mode from on to off can be
    // detected.
    const bool wasOn = slowModeInterval() >= 1;
    // A failure keeps the old page information and sets only the error, which is what
    // pageInfoWarning shows. A success without data returns without emitting anything.
    if (!answer.isSuccess()) {
        _pageInfoError = answer.message;
    } else if (answer.data) {
        _pageInfo = *answer.data;
        _pageInfoError.clear();
    } else {
        co_return;
    }
    _names.setStanding(joined(), disbanded());
    emit groupChanged();
    policyStateChanged();
    // Only a successful answer changes slow mode. When the interval is now 0, the stored sends are
    // forgotten, and the core's hold is dropped as well if slow mode was on before this answer.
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
    // Writes only when something is stored, which avoids a needless store.
    if (lastSlowModeSend() != 0)
        KVStore::setSlowModeLastSent(chatId(), 0);
}

bool GroupChatPageState::joined() const
{
    // Counts as joined until the page information has loaded, so names can be read before then.
    return !_pageInfo || _pageInfo->myMemberInfo.status == QLatin1String("joined");
}

bool GroupChatPageState::disbanded() const
{
    return _pageInfo && _pageInfo->groupInfo.status == QLatin1String("disbanded");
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

QCoro::Task<ConversationPolicy::EnterOutcome> GroupChatPageState::enterCall()
{
    QPointer<GroupChatPageState> self(this);
    // The generation is captured before the load so that a switch to another group during the
    // awaits can be detected.
    const quint64 opened = generation();
    co_await loadGroupPageInfo();
    // Another group in the screen by now: this one is not entered (it was unsubscribed).
    if (!self || opened != generation())
        co_return EnterOutcome {false, QString()};
    _names.reload();
    // Entry is refused only when the page information is known to show a disbanded group or a user
    // who is not joined. A failed load still goes on to enter.
    if (_pageInfo && (disbanded() || _pageInfo->myMemberInfo.status != QLatin1String("joined")))
        co_return EnterOutcome {false, QString()};
    const Json answer = co_await CoreApi::Groups::enter(chatId());
    const RespData<Json> result = RespData<Json>::read(answer, RespConvert::json);
    // Entry counts as attempted even when the core refuses it; the refusal's message is carried
    // along in the outcome.
    co_return EnterOutcome {true, result.isSuccess() ? QString() : result.message};
}

QCoro::Task<int> GroupChatPageState::pullOlderHistory(Message oldest)
{
    const CoreApi::Groups::PullBefore parameters {
        chatId(), oldest.timestamp, oldest.serverMessageId, pullLimit};
    // Returns the count the core reports. A non-zero code or non-integer data gives 0. The count
    // is clamped to 0 through 1048576, so for example -3 becomes 0.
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
                _names.reload();
        }),
        onGlobalEvent<groupJoinRequest, groupJoinRequestProcessed>([this](const Json &payload) {
            // The payload is matched by its local_group_id string, not by a typed argument.
            if (payload.is_object()
                && payload.value("local_group_id", std::string()) == chatId().toStdString())
                loadGroupPageInfo();
        }),
        onGlobalEvent<groupMigrated>([this](const QString &groupId) {
            // A migrated group is entered again.
            if (groupId == chatId())
                enter();
        }),
        // A remark set on a sender (the core names the user): read it again.
        onGlobalEvent<conversationUpdate>([this](const QString &userId) { _names.userChanged(userId); }),
    };
}

void GroupChatPageState::prepareNames(const QList<Message> &messages)
{
    _names.prepare(messages);
}

QString GroupChatPageState::senderName(const QString &senderId) const
{
    return _names.senderName(senderId);
}

QString GroupChatPageState::avatarUrl(const QString &senderId) const
{
    return _names.avatarUrl(senderId);
}

QString GroupChatPageState::quoteSenderName(const QString &senderId) const
{
    return senderName(senderId);
}

QString GroupChatPageState::replyNameForRequest(const QString &senderId) const
{
    return _names.replyNameForRequest(senderId);
}

QString GroupChatPageState::replyBarName(const QString &senderId) const
{
    const QString name = senderName(senderId);
    // Falls back to the raw sender id when no name is known.
    return name.isEmpty() ? senderId : name;
}

QString GroupChatPageState::disabledBarText() const
{
    // Empty until the page information loads. A disbanded group takes precedence over the user not
    // being a member.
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
    // The scroll waits for the pager's merge delay, so it lands after the sent message has been
    // merged.
    QTimer::singleShot(pager()->timings().scrollAfterMerge, this,
        [this] { pager()->scrollToLatest(true); });
}

// --- slow mode ---

int GroupChatPageState::slowModeInterval() const
{
    if (!_pageInfo || _pageInfo->groupInfo.slowModeInterval < 1)
        return 0;
    // Capped at 2^30 so it fits in an int. Zero or negative values mean slow mode is off.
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
    // Each wait is clamped to its own length. For example, with an interval of 30 and a last send
    // 10 s ago, own is 20. A core hold of 45 s told 5 s ago gives told as 40. The larger value,
    // 40, is returned. A stored send time in the future cannot push own above the interval.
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
    // Admins and owners are exempt from the group's interval, but not from a hold the core
    // reported.
    return coreHoldsBack() || (slowModeInterval() >= 1 && !isAdminOrOwner());
}

qreal GroupChatPageState::slowModeProgress() const
{
    // The ring spans the longer of the two waits. For example, a span of 30 with 20 seconds
    // remaining gives about 0.33. With no span at all, the ring is full at 1.0.
    const qint64 span = std::max<qint64>(slowModeInterval(), coreHoldsBack() ? _coreHoldSeconds : 0);
    if (span < 1)
        return 1.0;
    return qBound(0.0, qreal(span - _slowModeRemaining) / qreal(span), 1.0);
}

QString GroupChatPageState::slowModeTooltipText() const
{
    const int interval = slowModeInterval();
    const AppLocalizations &tr = L10n::instance().tr();
    // Minutes use integer division, so an interval of 90 reads as one minute. While nothing is
    // loaded, the seconds form is used with 0.
    return interval < 60 ? tr.oneMessageEverySeconds(interval)
                         : tr.oneMessageEveryMinutes(interval / 60);
}

QString GroupChatPageState::slowModeTooltip() const
{
    return L10n::instance().tr().slowMode() + QLatin1Char(' ') + slowModeTooltipText();
}

void GroupChatPageState::setSlowModeRemaining(int seconds)
{
    // Emits only when the value actually changes, and also tells the controller that the send hold
    // changed.
    if (seconds == _slowModeRemaining)
        return;
    _slowModeRemaining = seconds;
    emit slowModeChanged();
    sendHoldChanged();
}

void GroupChatPageState::startSlowModeCountdown()
{
    // Stopping first restarts the tick phase. The timer does not start once the conversation is
    // closed.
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
    // Recomputed from the clock rather than decremented, so missed or late ticks do not drift.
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
    // Warns with the shown value, the same number the composer displays.
    sayHeldBack(_slowModeRemaining);
    return false;
}

bool GroupChatPageState::mayStartSend()
{
    return sendCheck();
}

bool GroupChatPageState::tookSendRefusal(const RespData<Json> &answer)
{
    // Handled only for code 429 with object data holding an integer seconds_left of at least 1;
    // anything else returns false. For example, seconds_left 12 at time 1000 sets the hold to end
    // at 1012.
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
    // The time is taken now, before the asynchronous store, so the recorded moment is the moment
    // of the send.
    const qint64 now = Clock::nowSecs();
    QPointer<GroupChatPageState> self(this);
    // The guard, the id and the time are passed by value, so they stay valid across the co_await.
    // The id is read now, so the send is recorded for the group it was sent in even if another
    // group opens meanwhile.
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
    // The signals are emitted with no page information, so the screen shows nothing of the old
    // group.
    _slowModeTimer.stop();
    _pageInfo.reset();
    _pageInfoError.clear();
    // Answers still on their way for the old group are dropped.
    ++_pageInfoSerial;
    _names.reset();
    _slowModeRemaining = 0;
    _coreHoldUntil = 0;
    _coreHoldSeconds = 0;
    emit groupChanged();
    emit slowModeChanged();
    policyStateChanged();
}

void GroupChatPageState::openGroupSettings()
{
    // Passes the group's local id and the current title as the new page's parameters.
    Navigation::pushPage(page(),
        PageSpec {QString::fromLatin1(PageName::GroupSettingsPage),
            {{QStringLiteral("localGroupId"), chatId()}, {QStringLiteral("groupName"), title()}}});
}
