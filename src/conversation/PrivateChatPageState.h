#pragma once

#include "conversation/ConversationController.h"
#include "models/UserSimpleInfo.h"

#include <QtQml/qqmlregistration.h>

#include <optional>

// State of the private conversation screen: the shared controller with the
// peer, the relationship (a blocked peer closes the composer) and the entry
// through CoreApi::Contacts::checkUserUpdated.
class PrivateChatPageState : public ConversationController, private ConversationPolicy
{
    Q_OBJECT
    QML_ELEMENT
    // The remark, else the nickname, else the shortened id; the title until
    // the peer has loaded.
    Q_PROPERTY(QString peerDisplayName READ peerDisplayName NOTIFY peerChanged)
    // The peer's avatar, else the one the opener passed (openedAvatarUrl).
    Q_PROPERTY(QString peerAvatarUrl READ peerAvatarUrl NOTIFY peerChanged)
    Q_PROPERTY(QString openedAvatarUrl READ openedAvatarUrl WRITE setOpenedAvatarUrl NOTIFY
            peerChanged)
    Q_PROPERTY(bool peerLoaded READ peerLoaded NOTIFY peerChanged)
    // The body (list and composer) shows: the peer has loaded, or its load
    // ended without one (then the title stands in for the name).
    Q_PROPERTY(bool ready READ ready NOTIFY peerChanged)
    // The body shows and sends may start: ready, or the opener's title stands
    // for the name while the peer loads (the first frame has the messages).
    Q_PROPERTY(bool bodyShown READ bodyShown NOTIFY peerChanged)
    // 0 none, 1 friend, 2 blocked.
    Q_PROPERTY(int relationshipStatus READ relationshipStatus NOTIFY peerChanged)

public:
    explicit PrivateChatPageState(QObject *parent = nullptr);
    ~PrivateChatPageState() override;

    QString peerDisplayName() const;
    QString peerAvatarUrl() const { return _peer ? _peer->avatarUrl : _openedAvatarUrl; }
    QString openedAvatarUrl() const { return _openedAvatarUrl; }
    void setOpenedAvatarUrl(const QString &url);
    bool peerLoaded() const { return _peer.has_value(); }
    bool ready() const { return _peer.has_value() || _peerLoadEnded; }
    bool bodyShown() const { return ready() || !title().isEmpty(); }
    int relationshipStatus() const { return _relationship; }

    void loadPeerInfo();
    void loadRelationshipStatus();
    // The peer's remark read again from the store; the header and the names follow a change.
    void readRemark();

    // The time-out of the entry call, in seconds (tests).
    void setEnterTimeoutSeconds(int s) { _enterTimeout = s; }

signals:
    void peerChanged();

private:
    QCoro::Task<> runLoadPeer();

    // ConversationPolicy
    QString convType() const override { return QStringLiteral("P"); }
    void openPolicy() override;
    QCoro::Task<EnterOutcome> enterCall() override;
    bool enterBannerAllowed() const override { return true; }
    QString enterBannerText(const QString &error) const override;
    bool dropsBelowFloor() const override { return false; }
    QCoro::Task<int> pullOlderHistory(Message) override;
    bool endLabelNeedsOlderRequest() const override { return false; }
    std::vector<GlobalEventHandler> policyEventHandlers() override;
    QString senderName(const QString &senderId) const override;
    QString avatarUrl(const QString &) const override { return QString(); }
    QString quoteSenderName(const QString &senderId) const override;
    QString replyNameForRequest(const QString &senderId) const override;
    QString replyBarName(const QString &senderId) const override;
    QString disabledBarText() const override;
    bool mayStartSend() override { return bodyShown(); }
    void afterTextSent() override { }
    void closePolicy() override { }
    void resetPolicy() override;
    void reopenPolicy(const QVariantMap &properties) override;

    std::optional<UserSimpleInfo> _peer;
    QString _openedAvatarUrl;
    bool _peerLoadEnded = false;
    int _relationship = 0;
    int _enterTimeout = 30;
};
