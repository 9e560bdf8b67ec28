/*
 * Keeps the state behind the page that lists the user's groups. loadGroups fetches the list from
 * the core into _groups, and shownGroups filters it by _query into QML rows on each read.
 * listChanged covers the loading flag, the query, the count and the rows, and it also fires when
 * the language changes. openGroup and createGroup push pages, and a finished creation page
 * triggers a fresh load.
 */
#include "groups/GroupListPageState.h"
#include "groups/GroupScreenReads.h"

#include "gen_l10n/L10n.h"
#include "libso/RespData.h"
#include "libso/api/Groups.h"
#include "models/ShownName.h"
#include "ui/Navigation.h"
#include "ui/PageNames.h"

using namespace GroupScreenReads;

GroupListPageState::GroupListPageState(QObject *parent) : QObject(parent)
{
    // The rows' member counts are worded here, in the language of the moment.
    connect(&L10n::instance(), &L10n::languageChanged, this, &GroupListPageState::listChanged);
}

void GroupListPageState::setPage(QQuickItem *page)
{
    if (_page == page)
        return;
    _page = page;
    emit pageChanged();
}

void GroupListPageState::setQuery(const QString &query)
{
    // An unchanged query emits nothing.
    if (_query == query)
        return;
    _query = query;
    emit listChanged();
}

QVariantList GroupListPageState::shownGroups() const
{
    QVariantList out;
    // Matching ignores case: the query "Team" becomes "team" and matches a group named "My TEAM",
    // and an empty query keeps every group.
    const QString needle = _query.toLower();
    for (const Json &g : _groups) {
        const QString name = textOf(g, "name");
        // Found by what the user reads, shown as written.
        if (!needle.isEmpty() && !withoutDirectionControls(name).toLower().contains(needle))
            continue;
        out.append(QVariantMap {{QStringLiteral("localGroupId"), textOf(g, "local_group_id")},
            {QStringLiteral("name"), shownName(name)}, {QStringLiteral("avatar"), textOf(g, "avatar")},
            {QStringLiteral("membersText"), msg().members(int(integerOf(g, "member_count")))}});
    }
    return out;
}

void GroupListPageState::start()
{
    if (std::exchange(_started, true))
        return;
    loadGroups();
}

QCoro::Task<> GroupListPageState::loadGroups()
{
    QPointer self(this);
    // Raised before the wait so the page shows progress, and lowered on both outcomes.
    _loading = true;
    emit listChanged();
    const Json answer = co_await CoreApi::Groups::myGroups();
    if (!self)
        co_return;
    const RespData<QList<Json>> resp = RespData<QList<Json>>::read(answer, listOrThrow);
    // Only a successful answer that carries a list replaces the groups, so a failed or unreadable
    // answer leaves the previous list shown.
    if (resp.isSuccess() && resp.data)
        _groups = *resp.data;
    _loading = false;
    emit listChanged();
    emit answered();
}

void GroupListPageState::openGroup(const QString &localGroupId, const QString &name)
{
    // The group's local id is passed as the chat id, with empty target sender and message ids.
    Navigation::pushPage(_page, PageSpec {QString::fromLatin1(PageName::GroupChatPage),
                                    {{QStringLiteral("chatId"), localGroupId}, {QStringLiteral("title"), name},
                                        {QStringLiteral("targetSenderId"), QString()},
                                        {QStringLiteral("targetClientMessageId"), QString()}}});
}

void GroupListPageState::createGroup()
{
    runCreate();
}

QCoro::Task<> GroupListPageState::runCreate()
{
    QPointer self(this);
    PageSpec spec;
    spec.component = QString::fromLatin1(PageName::CreateChatPage);
    spec.properties.insert(QStringLiteral("initialMemberIds"), QVariantList());
    // The reload waits for the pushed page to finish, and the QPointer check below skips it if
    // this object was destroyed meanwhile.
    co_await Navigation::pushOnStack(Navigation::nearestStack(_page), spec);
    // However the creation screen closed.
    if (self)
        loadGroups();
}
