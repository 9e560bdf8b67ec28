/*
 * Builds the list of people who can be invited into a group and sends the invitations. start loads
 * once: recent contacts and friends are merged, the group's members are taken from memberIds or
 * asked of the core in batches, and members are left out. filter and toggle only change the search
 * text and the selection, which shown and chips read on demand. sendInvites invites the selection
 * one user at a time, then either leaves the page or keeps only the failures selected.
 */
#include "groups/InviteMemberPageState.h"
#include "groups/GroupScreenReads.h"

#include "common/FixedTexts.h"
#include "gen_l10n/L10n.h"
#include "groups/ChatService.h"
#include "libso/RespData.h"
#include "libso/api/Groups.h"
#include "models/ContactSelectData.h"
#include "models/UserSimpleInfo.h"
#include "ui/Navigation.h"
#include "ui/Toast.h"

#include <QHash>
#include <QLoggingCategory>

Q_LOGGING_CATEGORY(lcInvite, "quillmere.groups.invite", QtWarningMsg)

using namespace GroupScreenReads;

InviteMemberPageState::InviteMemberPageState(QObject *parent) : QObject(parent) { }

void InviteMemberPageState::setPage(QQuickItem *page)
{
    if (_page == page)
        return;
    _page = page;
    emit pageChanged();
}

QString InviteMemberPageState::nicknameOf(const QString &userId) const
{
    // Falls back to the id for a selected user who has no candidate row.
    for (const Candidate &c : _candidates)
        if (c.userId == userId)
            return c.nickname;
    return userId;
}

QVariantList InviteMemberPageState::shown() const
{
    QVariantList out;
    // Matching is a case-insensitive substring test on nickname or id; an empty query shows every
    // candidate.
    const QString needle = _query.toLower();
    for (const Candidate &c : _candidates) {
        if (!needle.isEmpty() && !c.nickname.toLower().contains(needle)
            && !c.userId.toLower().contains(needle))
            continue;
        out.append(QVariantMap {{QStringLiteral("userId"), c.userId},
            {QStringLiteral("nickname"), c.nickname},
            {QStringLiteral("avatarUrl"), c.avatarUrl},
            {QStringLiteral("selected"), _selected.contains(c.userId)}});
    }
    return out;
}

QVariantList InviteMemberPageState::chips() const
{
    QVariantList out;
    // Chips follow the order in which users were selected.
    for (const QString &id : _selected)
        out.append(QVariantMap {{QStringLiteral("userId"), id}, {QStringLiteral("nickname"), nicknameOf(id)}});
    return out;
}

void InviteMemberPageState::start()
{
    // exchange returns the old flag, so only the first call loads.
    if (std::exchange(_started, true))
        return;
    loadCandidates();
}

// Which of these users are members of the group, asked a thousand at a time (whatever the
// group's size, only the candidates are read); nullopt when an answer cannot be read.
std::optional<QSet<QString>> InviteMemberPageState::membersAmong(const QStringList &userIds) const
{
    QSet<QString> members;
    // 2500 ids make three calls, 0–999, 1000–1999 and 2000–2499; an empty list makes none and
    // gives an empty set.
    for (qsizetype from = 0; from < userIds.size(); from += idsPerRead) {
        const Json answer
            = CoreApi::Groups::membersByIds({_localGroupId, userIds.mid(from, idsPerRead)});
        const RespData<Json> resp = RespData<Json>::read(answer, RespConvert::json);
        const auto found = resp.data && resp.data->is_object() ? resp.data->find("members")
                                                              : Json::const_iterator();
        // A failed, missing or malformed answer for any batch fails the whole read, so a partial
        // member set is never used.
        if (!resp.isSuccess() || !resp.data || !resp.data->is_object()
            || found == resp.data->end() || !found->is_object()) {
            qCWarning(lcInvite).noquote() << "the group's members cannot be read:" << resp.code
                                          << resp.message;
            return std::nullopt;
        }
        // Only the keys of "members" are used, as user ids.
        for (auto it = found->begin(); it != found->end(); ++it)
            members.insert(QString::fromStdString(it.key()));
    }
    return members;
}

void InviteMemberPageState::loadCandidates()
{
    _loading = true;
    emit listChanged();
    const Json answer = CoreApi::Groups::contactSelectData({false});
    const RespData<ContactSelectData> resp = RespData<ContactSelectData>::read(
        answer, [](const Json &j) { return ContactSelectData::fromJson(j); });
    if (!resp.isSuccess() || !resp.data) {
        qCWarning(lcInvite).noquote() << "the contacts cannot be read:" << resp.code << resp.message;
        _loadFailed = true;
        showErrorToast(_page, msg().pleaseTryAgainLater());
    } else {
        QList<UserSimpleInfo> merged;
        QHash<QString, int> at;
        for (const QList<UserSimpleInfo> *list : {&resp.data->recentContacts, &resp.data->allFriends})
            for (const UserSimpleInfo &u : *list) {
                // A user in both lists keeps the place of the first entry and takes the later
                // entry's data, so friend data replaces recent-contact data.
                if (const auto it = at.constFind(u.userId); it != at.constEnd()) {
                    merged[*it] = u;
                } else {
                    at.insert(u.userId, int(merged.size()));
                    merged.append(u);
                }
            }
        // The core is asked only when no member ids were passed in and there is someone to check.
        std::optional<QSet<QString>> members = QSet<QString>(_memberIds.begin(), _memberIds.end());
        if (members->isEmpty() && !merged.isEmpty()) {
            QStringList ids;
            for (const UserSimpleInfo &u : std::as_const(merged))
                ids << u.userId;
            members = membersAmong(ids);
        }
        _candidates.clear();
        if (!members) {
            // Without the members, members would be offered: nothing is offered instead.
            _loadFailed = true;
            showErrorToast(_page, msg().pleaseTryAgainLater());
        } else {
            for (const UserSimpleInfo &u : merged)
                if (!members->contains(u.userId))
                    _candidates.append({u.userId, u.displayName(), u.avatarUrl});
        }
    }
    _loading = false;
    emit listChanged();
    emit selectionChanged();
}

void InviteMemberPageState::filter(const QString &text)
{
    _query = text;
    emit listChanged();
    emit selectionChanged();
}

void InviteMemberPageState::toggle(const QString &userId)
{
    // removeAll returns how many were removed: zero means the user was not selected, so the user
    // is added.
    if (_selected.removeAll(userId) == 0)
        _selected.append(userId);
    emit selectionChanged();
}

void InviteMemberPageState::sendInvites()
{
    // A second tap while invitations go out starts nothing.
    if (_sending)
        return;
    if (_selected.isEmpty()) {
        showWarningToast(_page, msg().pleaseSelectAtLeastOne());
        return;
    }
    runSend();
}

QCoro::Task<> InviteMemberPageState::runSend()
{
    // The page can be destroyed during any await; self then turns null and the loop stops without
    // touching members.
    QPointer self(this);
    _sending = true;
    emit listChanged();
    int succeeded = 0;
    QStringList failed;
    // The loop runs over a copy, so toggles during the awaits do not change who is invited.
    const QStringList picked = _selected;
    for (const QString &id : picked) {
        const bool ok = co_await ChatService::inviteMember(_localGroupId, id);
        if (!self)
            co_return;
        if (ok)
            ++succeeded;
        else
            failed.append(id);
    }
    _sending = false;
    emit listChanged();
    emit answered();
    // With three picked and one failing, the toast counts two invited and one skipped, and the
    // page stays open.
    if (!failed.isEmpty()) {
        showWarningToast(_page, FixedTexts::invitedAndSkipped(succeeded, int(failed.size())));
        // Those invited stay invited: only the failed ones are left to try again.
        _selected = failed;
        emit selectionChanged();
        co_return;
    }
    showSuccessToast(_page, msg().successfullyInvitedFriends(succeeded));
    Navigation::popPage(_page, true);
}
