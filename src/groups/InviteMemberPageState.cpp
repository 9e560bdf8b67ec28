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
    for (const Candidate &c : _candidates)
        if (c.userId == userId)
            return c.nickname;
    return userId;
}

QVariantList InviteMemberPageState::shown() const
{
    QVariantList out;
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
    for (const QString &id : _selected)
        out.append(QVariantMap {{QStringLiteral("userId"), id}, {QStringLiteral("nickname"), nicknameOf(id)}});
    return out;
}

void InviteMemberPageState::start()
{
    if (std::exchange(_started, true))
        return;
    loadCandidates();
}

// Every member of the group, read page by page; nullopt when a page cannot be read.
std::optional<QSet<QString>> InviteMemberPageState::readAllMembers() const
{
    QSet<QString> members;
    for (int offset = 0;; offset += memberPageSize) {
        const Json answer
            = CoreApi::Groups::membersPaged({_localGroupId, offset, memberPageSize, std::nullopt});
        const RespData<QList<Json>> resp = RespData<QList<Json>>::read(answer, listOrThrow);
        if (!resp.isSuccess() || !resp.data) {
            qCWarning(lcInvite).noquote() << "the group's members cannot be read:" << resp.code
                                          << resp.message;
            return std::nullopt;
        }
        for (const Json &m : *resp.data)
            members.insert(textOf(m, "user_id"));
        if (resp.data->size() < memberPageSize)
            return members;
    }
}

void InviteMemberPageState::loadCandidates()
{
    _loading = true;
    emit listChanged();
    QSet<QString> members(_memberIds.begin(), _memberIds.end());
    if (members.isEmpty()) {
        const std::optional<QSet<QString>> all = readAllMembers();
        if (!all) {
            // Without the members, members would be offered: nothing is offered instead.
            _loadFailed = true;
            showErrorToast(_page, msg().pleaseTryAgainLater());
            _loading = false;
            emit listChanged();
            emit selectionChanged();
            return;
        }
        members = *all;
    }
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
                if (const auto it = at.constFind(u.userId); it != at.constEnd()) {
                    merged[*it] = u;
                } else {
                    at.insert(u.userId, int(merged.size()));
                    merged.append(u);
                }
            }
        _candidates.clear();
        for (const UserSimpleInfo &u : merged)
            if (!members.contains(u.userId))
                _candidates.append({u.userId, u.displayName(), u.avatarUrl});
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
    if (_selected.removeAll(userId) == 0)
        _selected.append(userId);
    emit selectionChanged();
}

void InviteMemberPageState::sendInvites()
{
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
    QPointer self(this);
    _sending = true;
    emit listChanged();
    int succeeded = 0;
    QStringList failed;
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
