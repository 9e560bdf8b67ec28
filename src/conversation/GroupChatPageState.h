#pragma once

#include "conversation/ConversationController.h"
#include "conversation/GroupSenderNames.h"
#include "models/GroupPageInfo.h"

#include <QTimer>
#include <QtQml/qqmlregistration.h>

#include <functional>
#include <optional>

// State of the group conversation screen: the shared controller with the
// group's page information, the senders' names (GroupSenderNames) and the member count,
// the entry through CoreApi::Groups::enter, the server history pull and the
// unsubscribe on closing.
class GroupChatPageState : public ConversationController, private ConversationPolicy
{
    Q_OBJECT
    QML_ELEMENT
    // The page information's name once loaded (even ""), else the title.
    Q_PROPERTY(QString groupName READ groupName NOTIFY groupChanged)
    Q_PROPERTY(QString groupAvatarUrl READ groupAvatarUrl NOTIFY groupChanged)
    // "{count} members", the core's count of the joined members; 0 once the group is disbanded.
    Q_PROPERTY(QString memberCountText READ memberCountText NOTIFY groupChanged)
    Q_PROPERTY(int memberCount READ memberCount NOTIFY groupChanged)
    Q_PROPERTY(bool pageInfoLoaded READ pageInfoLoaded NOTIFY groupChanged)
    // Loaded, "active", and the user has joined (member and settings buttons).
    Q_PROPERTY(bool activeAndJoined READ activeAndJoined NOTIFY groupChanged)
    Q_PROPERTY(QString pageInfoError READ pageInfoError NOTIFY groupChanged)
    // The settings button's badge: "" below 1 pending join request, "99+" from 100.
    Q_PROPERTY(QString settingsBadge READ settingsBadge NOTIFY groupChanged)
    // Why the member sheet lists nobody ("" while the user is a member of the active group):
    // the disabled bar's text.
    Q_PROPERTY(QString membersClosedText READ membersClosedText NOTIFY groupChanged)
    // Slow mode: the interval (0 = off or not loaded), the seconds left, whether
    // they hold the user back, the ring's fill and the timer icon's tooltip.
    Q_PROPERTY(int slowModeInterval READ slowModeInterval NOTIFY groupChanged)
    Q_PROPERTY(bool isAdminOrOwner READ isAdminOrOwner NOTIFY groupChanged)
    Q_PROPERTY(int slowModeRemaining READ slowModeRemainingShown NOTIFY slowModeChanged)
    Q_PROPERTY(bool slowModeHeld READ slowModeHeld NOTIFY slowModeChanged)
    Q_PROPERTY(qreal slowModeProgress READ slowModeProgress NOTIFY slowModeChanged)
    Q_PROPERTY(QString slowModeTooltipText READ slowModeTooltipText NOTIFY groupChanged)
    // "Slow Mode", a blank, and the tooltip text.
    Q_PROPERTY(QString slowModeTooltip READ slowModeTooltip NOTIFY groupChanged)

public:
    explicit GroupChatPageState(QObject *parent = nullptr);
    ~GroupChatPageState() override;

    QString groupName() const;
    QString groupAvatarUrl() const;
    QString memberCountText() const;
    int memberCount() const { return _names.total(); }
    bool pageInfoLoaded() const { return _pageInfo.has_value(); }
    bool activeAndJoined() const;
    QString pageInfoError() const { return _pageInfoError; }
    QString settingsBadge() const;
    const std::optional<GroupPageInfo> &pageInfo() const { return _pageInfo; }
    QString membersClosedText() const { return disabledBarText(); }
    // The joined members read so far: those whose names the rows show.
    const QHash<QString, GroupMemberSimpleInfo> &members() const { return _names.members(); }

    QCoro::Task<> loadGroupPageInfo();
    // The warning banner's Retry.
    Q_INVOKABLE void reloadPageInfo() { loadGroupPageInfo(); }
    // The warning banner shows: a reload failed after the group loaded as active.
    Q_PROPERTY(bool pageInfoWarning READ pageInfoWarning NOTIFY groupChanged)
    bool pageInfoWarning() const
    {
        return !_pageInfoError.isEmpty() && _pageInfo
            && _pageInfo->groupInfo.status == QLatin1String("active");
    }

    // --- slow mode ---
    int slowModeInterval() const;
    bool isAdminOrOwner() const;
    // The seconds left now, read from the stored last send (0 = free).
    int slowModeRemaining() const;
    // The observed value the composer shows (updated by the countdown).
    int slowModeRemainingShown() const { return _slowModeRemaining; }
    bool slowModeHeld() const;
    qreal slowModeProgress() const;
    QString slowModeTooltipText() const;
    QString slowModeTooltip() const;
    qint64 lastSlowModeSend() const;
    void startSlowModeCountdown();
    // The check of the picture sends (the picture sheet's Send, pastes, inserted
    // pictures): false, with a warning, while held back.
    bool sendCheck() override;
    // Records a send now and restarts the countdown.
    void afterSent();
    bool countdownRunning() const { return _slowModeTimer.isActive(); }
    // Tests: the tick of the countdown.
    void setSlowModeTickMs(int ms) { _slowModeTimer.setInterval(ms); }
    // Opens the group's settings screen.
    Q_INVOKABLE void openGroupSettings();

    // How many pulls in a row may bring nothing readable before the older
    // paging ends.
    static constexpr int maxEmptyPulls = 1;
    static constexpr int pullLimit = 50;

signals:
    void groupChanged();
    void slowModeChanged();
    // The count and the members shown were read again (tests).
    void memberMapRead();

private:
    // ConversationPolicy
    QString convType() const override { return QStringLiteral("G"); }
    void openPolicy() override;
    QCoro::Task<EnterOutcome> enterCall() override;
    bool enterBannerAllowed() const override;
    QString enterBannerText(const QString &error) const override;
    bool dropsBelowFloor() const override { return true; }
    QCoro::Task<int> pullOlderHistory(Message oldest) override;
    bool endLabelNeedsOlderRequest() const override { return true; }
    std::vector<GlobalEventHandler> policyEventHandlers() override;
    void prepareNames(const QList<Message> &messages) override;
    QString senderName(const QString &senderId) const override;
    QString avatarUrl(const QString &senderId) const override;
    QString quoteSenderName(const QString &senderId) const override;
    QString replyNameForRequest(const QString &senderId) const override;
    QString replyBarName(const QString &senderId) const override;
    QString disabledBarText() const override;
    bool mayStartSend() override;
    void afterTextSent() override;
    bool sendHeldBack() const override { return slowModeHeld(); }
    bool tookSendRefusal(const RespData<Json> &answer) override;
    void closePolicy() override;
    void resetPolicy() override;

    std::optional<GroupPageInfo> _pageInfo;
    QString _pageInfoError;
    quint64 _pageInfoSerial = 0;
    GroupSenderNames _names;
    bool joined() const;
    bool disbanded() const;

    void setSlowModeRemaining(int seconds);
    // The slow-mode wait, said as a warning.
    void sayHeldBack(int seconds) const;
    bool coreHoldsBack() const;
    void forgetSlowModeSends(bool turnedOff);
    // The core's refusal of a send held back by slow mode (with "seconds_left" in its data).
    static constexpr int slowModeRefusalCode = 429;
    // The end of the wait the core told at its last refusal (epoch seconds), and its length.
    qint64 _coreHoldUntil = 0;
    qint64 _coreHoldSeconds = 0;
    void slowModeTick();
    int _slowModeRemaining = 0;
    QTimer _slowModeTimer;
};
