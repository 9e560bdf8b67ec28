#pragma once

#include "common/GlobalEvent.h"
#include "groups/GroupAvatarUpload.h"
#include "groups/GroupSettingsTexts.h"
#include "models/GroupPageInfo.h"
#include "settings/SettingWriter.h"
#include "ui/PageNames.h"

#include <QObject>
#include <QPointer>
#include <QQuickItem>
#include <QTimer>
#include <QUrl>
#include <QtQml/qqmlregistration.h>

#include <qcoro/qcorotask.h>

#include <memory>
#include <optional>

// State of a group's settings screen: the page information and the role
// flags drawn from it, the owner's edits of the name, description and avatar,
// the mute switch, slow mode, invite links, and leaving or disbanding.
class GroupSettingsPageState : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QQuickItem *page READ page WRITE setPage NOTIFY pageChanged)
    Q_PROPERTY(QString localGroupId READ localGroupId WRITE setLocalGroupId NOTIFY inputChanged)
    Q_PROPERTY(QString groupName READ groupName WRITE setGroupName NOTIFY inputChanged)
    Q_PROPERTY(bool loading READ loading NOTIFY loadingChanged)
    Q_PROPERTY(bool canManage READ canManage NOTIFY infoChanged)
    Q_PROPERTY(bool isOwner READ isOwner NOTIFY infoChanged)
    // The group is no longer the user's: disbanded, or the user is no member (removed, left).
    Q_PROPERTY(bool groupGone READ groupGone NOTIFY infoChanged)
    // Why: "Group has been disbanded" or "You are not a member of this group"; "" otherwise.
    Q_PROPERTY(QString goneText READ goneText NOTIFY infoChanged)
    Q_PROPERTY(QString avatarUrl READ avatarUrl NOTIFY infoChanged)
    Q_PROPERTY(QString memberCountText READ memberCountText NOTIFY infoChanged)
    Q_PROPERTY(QString loadedDescription READ loadedDescription NOTIFY infoChanged)
    Q_PROPERTY(QString pendingBadge READ pendingBadge NOTIFY infoChanged)
    Q_PROPERTY(QString slowModeSubtitle READ slowModeSubtitle NOTIFY infoChanged)
    // The loaded group's interval in seconds; 0 before loading.
    Q_PROPERTY(int slowModeInterval READ slowModeInterval NOTIFY infoChanged)
    Q_PROPERTY(QString nameText READ nameText WRITE setNameText NOTIFY editsChanged)
    // The name as the members read it, whatever direction controls it holds.
    Q_PROPERTY(QString shownNameText READ shownNameText NOTIFY editsChanged)
    Q_PROPERTY(QString descriptionText READ descriptionText WRITE setDescriptionText NOTIFY editsChanged)
    Q_PROPERTY(bool dirty READ dirty NOTIFY editsChanged)
    Q_PROPERTY(bool showSave READ showSave NOTIFY editsChanged)
    Q_PROPERTY(bool uploading READ uploading NOTIFY busyChanged)
    // The picture just picked, shown in place of the group's while it uploads and until
    // the screen closes; "" when none was picked or its upload failed.
    Q_PROPERTY(QString pickedAvatarPath READ pickedAvatarPath NOTIFY pickedAvatarChanged)
    Q_PROPERTY(bool busy READ busy NOTIFY busyChanged)
    Q_PROPERTY(bool muted READ muted NOTIFY mutedChanged)
    Q_PROPERTY(QVariantList slowModeChoices READ slowModeChoices NOTIFY choicesChanged)
    Q_PROPERTY(QVariantList expiryChoices READ expiryChoices NOTIFY choicesChanged)
public:
    static constexpr int nameLimit = 48;
    static constexpr int descriptionLimit = 3072;
    static constexpr const char *pollListPage = PageName::GroupPollListPage;

    explicit GroupSettingsPageState(QObject *parent = nullptr);

    QQuickItem *page() const { return _page; }
    void setPage(QQuickItem *page);
    const QString &localGroupId() const { return _localGroupId; }
    void setLocalGroupId(const QString &id);
    const QString &groupName() const { return _groupName; }
    void setGroupName(const QString &name);

    bool loading() const { return _loading; }
    bool canManage() const { return _info && !groupGone() && _info->myMemberInfo.canManage(); }
    bool isOwner() const { return _info && !groupGone() && _info->myMemberInfo.isOwner(); }
    bool groupGone() const;
    QString goneText() const;
    QString avatarUrl() const;
    QString memberCountText() const;
    QString loadedDescription() const { return _info ? _info->groupInfo.description : QString(); }
    QString pendingBadge() const;
    QString slowModeSubtitle() const;
    int slowModeInterval() const;
    const QString &nameText() const { return _nameText; }
    QString shownNameText() const;
    void setNameText(const QString &text);
    const QString &descriptionText() const { return _descriptionText; }
    void setDescriptionText(const QString &text);
    bool dirty() const { return _dirty; }
    bool showSave() const { return _dirty || !_newAvatarUrl.isEmpty(); }
    QString pickedAvatarPath() const { return _avatar.pickedPath(); }
    bool uploading() const { return _avatar.uploading(); }
    bool busy() const { return _busy; }
    bool muted() const { return _muted; }
    QVariantList slowModeChoices() const { return GroupSettingsTexts::slowModeChoices(); }
    QVariantList expiryChoices() const { return GroupSettingsTexts::expiryChoices(); }

    // Loads once the inputs are set.
    Q_INVOKABLE void start();
    // Reads the page information again.
    void loadPageInfo();
    Q_INVOKABLE void toggleMute(bool muted);
    Q_INVOKABLE void pickAvatar();
    Q_INVOKABLE void uploadAvatar(const QUrl &file);
    Q_INVOKABLE void saveGroupInfo();
    Q_INVOKABLE void setSlowMode(int seconds);
    Q_INVOKABLE void createInviteLink(const QString &linkType, int expirySeconds);
    Q_INVOKABLE void leaveGroup();
    Q_INVOKABLE void disbandGroup();
    Q_INVOKABLE void openInviteMembers();
    Q_INVOKABLE void openManageMembers();
    Q_INVOKABLE void openManageAdmins();
    Q_INVOKABLE void openBannedMembers();
    Q_INVOKABLE void openPendingRequests();
    Q_INVOKABLE void openPolls();

signals:
    void pickedAvatarChanged();
    void pageChanged();
    void inputChanged();
    void loadingChanged();
    void infoChanged();
    // The choices' labels are worded again (a new language).
    void choicesChanged();
    void editsChanged();
    void busyChanged();
    void mutedChanged();
    void avatarPickerRequested();
    // A leave or disband went through: the dialogs close.
    void groupClosed();
    void answered(); // a core answer was handled (tests)

private:
    QCoro::Task<> runSave();
    QCoro::Task<> runSetSlowMode(int seconds);
    QCoro::Task<> runCreateInviteLink(QString linkType, int expirySeconds);
    QCoro::Task<> runLeaveOrDisband(bool disband);
    QCoro::Task<> runPendingRequests();
    // The group changed elsewhere (members, roles, its information): what the screen shows
    // follows, and the owner's unsaved edits stay.
    void refreshInfo();
    // The group changed: one read of the page information for the events of one turn, and none
    // while the screen's own change is on its way (its answer reads it).
    void scheduleRefresh();
    void ownChangeStarted() { ++_ownChanges; }
    // The own change answered; ok: the screen reads the page information itself.
    void ownChangeEnded(bool ok);
    void applyInfo(const GroupPageInfo &info);
    void followGroupName();
    void open(const QString &component, const QVariantMap &properties);
    void setBusy(bool busy);

    QPointer<QQuickItem> _page;
    SettingWriter<bool> _muteWriter;
    QString _localGroupId;
    QString _groupName;
    std::optional<GroupPageInfo> _info;
    QString _nameText;
    QString _descriptionText;
    QString _newAvatarUrl;
    bool _loading = true;
    bool _busy = false;
    bool _dirty = false;
    bool _muted = false;
    bool _started = false;
    int _ownChanges = 0;
    bool _refreshWanted = false;
    QTimer _refreshTimer;
    GroupAvatarUpload _avatar;
    GlobalEventSubscription _subscription;
};
