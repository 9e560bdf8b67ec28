/*
 * Holds the state of the group settings screen. start reads the page information synchronously,
 * takes the mute flag from KVStore and subscribes to group events, which schedule a refresh
 * through a zero-interval single-shot timer so that events of one turn give one read. Edits to
 * name and description and an uploaded avatar set _dirty; runSave sends only fields that differ
 * from what was loaded and reloads on success. Changes this screen starts are counted in
 * _ownChanges, so refreshes asked for meanwhile wait until they end. Leaving or disbanding emits
 * groupClosed and pops the group's screens.
 */
#include "groups/GroupSettingsPageState.h"

#include "gen_l10n/L10n.h"
#include "groups/GroupInviteLink.h"
#include "groups/GroupSettingsTexts.h"
#include "libso/KVStore.h"
#include "libso/RespData.h"
#include "libso/api/Groups.h"
#include "models/ShownName.h"
#include "ui/Navigation.h"
#include "ui/PageNames.h"
#include "ui/Toast.h"

#include <QLoggingCategory>

// With QtWarningMsg as the default, the debug line for a failed load is hidden unless the category
// is enabled.
Q_LOGGING_CATEGORY(lcGroupSettings, "quillmere.groups.settings", QtWarningMsg)

namespace {


QString stringOf(const Json &object, const char *key)
{
    // Only string values count here; a number, null or missing key gives an empty string, unlike
    // GroupScreenReads::textOf.
    const auto it = object.find(key);
    return it != object.end() && it->is_string() ? QString::fromStdString(it->get<std::string>())
                                                 : QString();
}

} // namespace

// The mute writer gets two callbacks: the first stores the flag in KVStore under this group's id,
// and the second sets _muted and emits mutedChanged.
GroupSettingsPageState::GroupSettingsPageState(QObject *parent)
    : QObject(parent)
    , _muteWriter(this,
          [this](bool muted) { return KVStore::setConversationMuted(_localGroupId, muted); },
          [this](const bool &muted) {
              _muted = muted;
              emit mutedChanged();
          })
{
    // The counts and subtitles are worded here, in the language of the moment.
    connect(&L10n::instance(), &L10n::languageChanged, this, &GroupSettingsPageState::infoChanged);
    // The slow-mode choices are worded here too, so a language change rewords them.
    connect(&L10n::instance(), &L10n::languageChanged, this, &GroupSettingsPageState::choicesChanged);
    // A single-shot timer with interval 0 fires once control returns to the event loop; several
    // events in one turn restart the same timer and give a single refreshInfo.
    _refreshTimer.setSingleShot(true);
    _refreshTimer.setInterval(0);
    connect(&_refreshTimer, &QTimer::timeout, this, &GroupSettingsPageState::refreshInfo);
    // An avatar upload in progress shows as busy.
    connect(&_avatar, &GroupAvatarUpload::uploadingChanged, this, &GroupSettingsPageState::busyChanged);
    connect(&_avatar, &GroupAvatarUpload::pickedChanged, this,
        &GroupSettingsPageState::pickedAvatarChanged);
    connect(&_avatar, &GroupAvatarUpload::uploaded, this, [this](const QString &url) {
        // The uploaded URL is shown at once and counts as an edit, but reaches the group only
        // through runSave.
        _newAvatarUrl = url;
        _dirty = true;
        emit infoChanged();
        emit editsChanged();
    });
    connect(&_avatar, &GroupAvatarUpload::finished, this, &GroupSettingsPageState::answered);
    // Only a flag actually stored is announced to the rest of the app; answered is emitted either
    // way.
    _muteWriter.setFinished([this](bool stored) {
        // The conversation list shows the new flag now, not at the group's next message.
        if (stored)
            emitGlobalEvent(GlobalEventType::conversationUpdate, _localGroupId);
        emit answered();
    });
}

void GroupSettingsPageState::setPage(QQuickItem *page)
{
    if (_page == page)
        return;
    _page = page;
    emit pageChanged();
}

void GroupSettingsPageState::setLocalGroupId(const QString &id)
{
    if (_localGroupId == id)
        return;
    _localGroupId = id;
    emit inputChanged();
}

void GroupSettingsPageState::setGroupName(const QString &name)
{
    if (_groupName == name)
        return;
    _groupName = name;
    emit inputChanged();
}

QString GroupSettingsPageState::avatarUrl() const
{
    // A freshly uploaded avatar wins over the loaded one; before any load there is no avatar.
    if (!_newAvatarUrl.isEmpty())
        return _newAvatarUrl;
    return _info ? _info->groupInfo.avatar : QString();
}

QString GroupSettingsPageState::memberCountText() const
{
    // A disbanded group has no members to count: its line says it is disbanded instead.
    if (_info && _info->groupInfo.status == QLatin1String("disbanded"))
        return QString();
    // Before the page information is loaded, the count is worded for 0 members.
    return msg().members(_info ? int(_info->groupInfo.memberCount) : 0);
}

bool GroupSettingsPageState::groupGone() const
{
    // With no information yet the group is not gone; otherwise it is gone when disbanded or when
    // the user's own status is anything other than "joined".
    return _info
        && (_info->groupInfo.status == QLatin1String("disbanded")
            || _info->myMemberInfo.status != QLatin1String("joined"));
}

QString GroupSettingsPageState::goneText() const
{
    if (!groupGone())
        return QString();
    // Disbanding takes precedence: a disbanded group says so even if the user's status also
    // changed.
    return _info->groupInfo.status == QLatin1String("disbanded") ? msg().groupHasBeenDisbanded()
                                                                 : msg().youAreNotAMember();
}

QString GroupSettingsPageState::pendingBadge() const
{
    // Without loaded information the badge is worded for 0 pending requests.
    return GroupSettingsTexts::badgeText(_info ? _info->pendingRequestCount : 0);
}

QString GroupSettingsPageState::slowModeSubtitle() const
{
    return GroupSettingsTexts::slowModeText(_info ? _info->groupInfo.slowModeInterval : 0);
}

int GroupSettingsPageState::slowModeInterval() const
{
    // 0 before the information is loaded.
    return _info ? int(_info->groupInfo.slowModeInterval) : 0;
}

QString GroupSettingsPageState::shownNameText() const
{
    return shownName(_nameText);
}

void GroupSettingsPageState::setNameText(const QString &text)
{
    if (_nameText == text)
        return;
    _nameText = text;
    // Going back to the name the screen opened with keeps the flag as it is.
    if (_nameText.trimmed() != _groupName)
        _dirty = true;
    emit editsChanged();
}

void GroupSettingsPageState::setDescriptionText(const QString &text)
{
    if (_descriptionText == text)
        return;
    _descriptionText = text;
    // Any change sets the flag, even one that returns to the loaded text.
    _dirty = true;
    emit editsChanged();
}

void GroupSettingsPageState::start()
{
    if (_started)
        return;
    _started = true;
    // The name field starts with the name the screen was opened with; loadPageInfo may replace it
    // with the stored name.
    _nameText = _groupName;
    emit editsChanged();
    // The core's page information is read synchronously here, before the events are subscribed.
    loadPageInfo();
    // The mute flag comes from KVStore, not from the page information.
    _muted = KVStore::isConversationMuted(_localGroupId);
    emit mutedChanged();
    using enum GlobalEventType;
    // Events for other groups are ignored; each matching event asks for one coalesced refresh.
    _subscription = listenGlobalEvents(this,
        {
            onGlobalEvent<groupLoadFromDB, groupMemberLoadFromDB>([this](const QString &groupId) {
                if (groupId == _localGroupId)
                    scheduleRefresh();
            }),
            onGlobalEvent<groupJoinRequest, groupJoinRequestProcessed>([this](const Json &payload) {
                // A join-request payload counts only when it is an object whose local_group_id
                // matches this group.
                if (payload.is_object() && stringOf(payload, "local_group_id") == _localGroupId)
                    scheduleRefresh();
            }),
        });
}

void GroupSettingsPageState::scheduleRefresh()
{
    // While a change of this screen is awaited, the refresh is only remembered; ownChangeEnded
    // decides whether it still runs.
    if (_ownChanges > 0)
        _refreshWanted = true;
    else
        _refreshTimer.start();
}

void GroupSettingsPageState::ownChangeEnded(bool ok)
{
    // The check keeps the counter from going below zero.
    if (_ownChanges > 0)
        --_ownChanges;
    if (_ownChanges > 0)
        return;
    // A successful change reads the page information right after this.
    if (!ok && std::exchange(_refreshWanted, false))
        _refreshTimer.start();
    if (ok)
        _refreshWanted = false;
}

void GroupSettingsPageState::applyInfo(const GroupPageInfo &info)
{
    // Taking the state before the assignment makes groupClosed fire only on the change from
    // present to gone.
    const bool wasGone = groupGone();
    _info = info;
    // The group is gone meanwhile: the dialogs that would act on it close.
    if (!wasGone && groupGone())
        emit groupClosed();
}

void GroupSettingsPageState::refreshInfo()
{
    _refreshTimer.stop();
    const Json answer = CoreApi::Groups::pageInfo(_localGroupId);
    const RespData<GroupPageInfo> resp
        = RespData<GroupPageInfo>::read(answer, [](const Json &j) { return GroupPageInfo::fromJson(j); });
    // A failed refresh keeps the information and edits as they are, without a message.
    if (!resp.isSuccess() || !resp.data)
        return;
    // Taken before applyInfo replaces _info, so the check below can tell whether the field still
    // shows what was loaded.
    const QString shownDescription = loadedDescription();
    applyInfo(*resp.data);
    followGroupName();
    // A description nobody is editing follows the group's.
    if (!_dirty && _descriptionText == shownDescription) {
        _descriptionText = _info->groupInfo.description;
        emit editsChanged();
    }
    emit infoChanged();
}

// The group's stored name, once read, is the name the screen compares edits with; a name field
// nobody is editing shows it (a rename made elsewhere, or after the screen was opened with an
// older name).
void GroupSettingsPageState::followGroupName()
{
    // Callers run this right after applyInfo, so _info is set.
    const QString stored = _info->groupInfo.name;
    if (stored == _groupName)
        return;
    const QString typed = _nameText.trimmed();
    // For example, opened with "A" and stored as "B": a field showing "A" or "B" becomes "B",
    // while a typed "C" stays, now compared with "B".
    const bool untouched = typed == _groupName || typed == stored;
    _groupName = stored;
    emit inputChanged();
    if (untouched && _nameText != stored) {
        _nameText = stored;
        emit editsChanged();
    }
}

void GroupSettingsPageState::loadPageInfo()
{
    // This read covers the changes of the events of this turn.
    _refreshTimer.stop();
    _loading = true;
    emit loadingChanged();
    // The read is synchronous; nothing is awaited here.
    const Json answer = CoreApi::Groups::pageInfo(_localGroupId);
    const RespData<GroupPageInfo> resp
        = RespData<GroupPageInfo>::read(answer, [](const Json &j) { return GroupPageInfo::fromJson(j); });
    if (resp.isSuccess() && resp.data) {
        applyInfo(*resp.data);
        followGroupName();
        // A full load, unlike refreshInfo, discards all edits: description, pending avatar and the
        // dirty flag.
        _descriptionText = _info->groupInfo.description;
        _newAvatarUrl.clear();
        _dirty = false;
        emit infoChanged();
        emit editsChanged();
    } else if (!resp.isSuccess()) {
        qCDebug(lcGroupSettings) << "Failed to load group info:" << resp.message;
    }
    _loading = false;
    emit loadingChanged();
}

void GroupSettingsPageState::toggleMute(bool muted)
{
    // Without a group id there is nothing to write under.
    if (!_localGroupId.isEmpty())
        _muteWriter.write(muted, _muted, _page);
}

// --- the owner's edits ---

void GroupSettingsPageState::pickAvatar()
{
    // Only the owner may pick, one upload at a time; the screen answers the signal with a file for
    // uploadAvatar.
    if (isOwner() && !_avatar.uploading())
        emit avatarPickerRequested();
}

void GroupSettingsPageState::uploadAvatar(const QUrl &file)
{
    // Only local file URLs are uploaded; any other URL is ignored.
    if (!isOwner() || _avatar.uploading() || !file.isLocalFile())
        return;
    _avatar.upload(file.toLocalFile(), _page);
}

void GroupSettingsPageState::saveGroupInfo()
{
    // A save is not started while the screen is busy.
    if (!_busy)
        runSave();
}

QCoro::Task<> GroupSettingsPageState::runSave()
{
    CoreApi::Groups::InfoChange request;
    request.localGroupId = _localGroupId;
    bool changed = false;
    // The avatar is sent whenever one was uploaded since the last full load.
    if (!_newAvatarUrl.isEmpty()) {
        request.avatarUrl = _newAvatarUrl;
        changed = true;
    }
    const QString description = _descriptionText.trimmed();
    // The description is compared trimmed with the one loaded, so leading or trailing spaces alone
    // send nothing.
    if (description != loadedDescription()) {
        request.description = description;
        changed = true;
    }
    const QString name = _nameText.trimmed();
    // An empty name is never sent, nor the current one.
    if (!name.isEmpty() && name != _groupName) {
        request.groupName = name;
        changed = true;
    }
    if (!changed) {
        // Nothing differs: the edits count as saved without a call to the core, and answered is
        // still emitted.
        _dirty = false;
        emit editsChanged();
        emit answered();
        co_return;
    }
    QPointer self(this);
    setBusy(true);
    // Counted as this screen's own change, so group events during the call wait instead of
    // rereading.
    ownChangeStarted();
    const Json answer = co_await CoreApi::Groups::updateInfo(request);
    if (!self)
        co_return;
    setBusy(false);
    const RespData<Json> resp = RespData<Json>::read(answer, RespConvert::json);
    // The count is settled before loadPageInfo, so a remembered refresh does not run on top of it.
    ownChangeEnded(resp.isSuccess());
    if (!resp.isSuccess()) {
        // Here the core's message is shown as it is, with no fallback text.
        showErrorToast(_page, resp.message);
    } else {
        showSuccessToast(_page, msg().groupInfoUpdated());
        // Reloading also resets the edits, so the fields then show what was stored.
        loadPageInfo();
    }
    emit answered();
}

// --- slow mode and invite links ---

void GroupSettingsPageState::setSlowMode(int seconds)
{
    // Only the owner can set slow mode.
    if (isOwner())
        runSetSlowMode(seconds);
}

QCoro::Task<> GroupSettingsPageState::runSetSlowMode(int seconds)
{
    QPointer self(this);
    const CoreApi::Groups::SlowMode parameters {_localGroupId, seconds};
    ownChangeStarted();
    const Json answer = co_await CoreApi::Groups::setSlowMode(parameters);
    if (!self)
        co_return;
    const RespData<Json> resp = RespData<Json>::read(answer, RespConvert::json);
    // As with a save, the count is settled first and a success reloads.
    ownChangeEnded(resp.isSuccess());
    if (resp.isSuccess())
        loadPageInfo();
    emit answered();
}

void GroupSettingsPageState::createInviteLink(const QString &linkType, int expirySeconds)
{
    if (canManage())
        runCreateInviteLink(linkType, expirySeconds);
}

QCoro::Task<> GroupSettingsPageState::runCreateInviteLink(QString linkType, int expirySeconds)
{
    QPointer self(this);
    // The card carries the name field's text, and an avatar only once page information is loaded.
    GroupInviteLink::Card card {_localGroupId, _nameText, std::nullopt};
    if (_info)
        card.avatarUrl = _info->groupInfo.avatar;
    const GroupInviteLink::Outcome outcome
        = co_await GroupInviteLink::request(card, linkType, expirySeconds);
    if (!self)
        co_return;
    // An error is toasted, and a screen is pushed whenever the outcome has one.
    if (!outcome.error.isEmpty())
        showErrorToast(_page, outcome.error);
    emit answered();
    if (outcome.screen)
        Navigation::pushPage(_page, *outcome.screen);
}

// --- leaving and disbanding ---

void GroupSettingsPageState::leaveGroup()
{
    // Leaving or disbanding is refused while busy or once the group is gone.
    if (!_busy && !groupGone())
        runLeaveOrDisband(false);
}

void GroupSettingsPageState::disbandGroup()
{
    if (!_busy && !groupGone())
        runLeaveOrDisband(true);
}

QCoro::Task<> GroupSettingsPageState::runLeaveOrDisband(bool disband)
{
    QPointer self(this);
    setBusy(true);
    // The task is made from the chosen call first and awaited below.
    QCoro::Task<Json> call
        = disband ? CoreApi::Groups::dismiss(_localGroupId) : CoreApi::Groups::leave(_localGroupId);
    const Json answer = co_await std::move(call);
    if (!self)
        co_return;
    setBusy(false);
    const RespData<Json> resp = RespData<Json>::read(answer, RespConvert::json);
    if (!resp.isSuccess()) {
        // A refusal shows the core's text, or a generic one when it has none.
        showErrorToast(_page, resp.userText(msg().pleaseTryAgainLater()));
        emit answered();
        co_return;
    }
    if (disband)
        showSuccessToast(_page, msg().groupDisbandedSuccessfully());
    // groupClosed comes before navigation, so open dialogs close before the pages go.
    emit groupClosed();
    emit answered();
    // The group's screens go: those of the stack that holds this page (in the desktop layout
    // the panel of the tab it was opened in, whichever tab shows now), and the root stack's.
    QQuickItem *holder = _page ? Navigation::nearestStack(_page) : nullptr;
    QQuickItem *root = _page ? Navigation::rootStackOf(_page) : nullptr;
    // The stack holding this page is popped only if it is not the root stack, so the root stack is
    // popped only once.
    if (holder && holder != root)
        Navigation::popToFirst(holder);
    if (root)
        Navigation::popToFirst(root);
}

// --- the tiles' screens ---

void GroupSettingsPageState::open(const QString &component, const QVariantMap &properties)
{
    // The screen is pushed onto the navigation of this page with the given properties.
    Navigation::pushPage(_page, PageSpec {component, properties});
}

void GroupSettingsPageState::openInviteMembers()
{
    open(QString::fromLatin1(PageName::InviteMemberPage),
        {{QStringLiteral("localGroupId"), _localGroupId}, {QStringLiteral("groupName"), _nameText},
            {QStringLiteral("memberIds"), QStringList()}});
}

void GroupSettingsPageState::openManageMembers()
{
    // canManage is passed on, so the manage screen's selection follows it.
    open(QString::fromLatin1(PageName::GroupMemberManagePage),
        {{QStringLiteral("localGroupId"), _localGroupId}, {QStringLiteral("canManage"), canManage()}});
}

void GroupSettingsPageState::openManageAdmins()
{
    open(QString::fromLatin1(PageName::GroupAdminManagePage), {{QStringLiteral("localGroupId"), _localGroupId}});
}

void GroupSettingsPageState::openBannedMembers()
{
    open(QString::fromLatin1(PageName::GroupBannedMembersPage), {{QStringLiteral("localGroupId"), _localGroupId}});
}

void GroupSettingsPageState::openPendingRequests()
{
    // The push is awaited so that the information can be read again afterwards.
    runPendingRequests();
}

QCoro::Task<> GroupSettingsPageState::runPendingRequests()
{
    QPointer self(this);
    PageSpec spec;
    spec.component = QString::fromLatin1(PageName::GroupJoinRequestsPage);
    spec.properties.insert(QStringLiteral("localGroupId"), _localGroupId);
    co_await Navigation::pushPage(_page, spec);
    // Once the awaited push completes, and only if this state still exists, the information is
    // reread so the pending badge follows requests handled there.
    if (self)
        loadPageInfo();
}

void GroupSettingsPageState::openPolls()
{
    // The poll list page name comes from PageNames.
    open(QString::fromLatin1(pollListPage), {{QStringLiteral("localGroupId"), _localGroupId}});
}

void GroupSettingsPageState::setBusy(bool busy)
{
    // busyChanged fires only when the value changes.
    if (_busy == busy)
        return;
    _busy = busy;
    emit busyChanged();
}
