/*
 * Creates a group from a name, a description and the picked members, then opens the new group's
 * chat. createChat rejects repeated presses and blank names before runCreate sends the request.
 * The _creating and _created flags, published through creatingChanged, make canCreate false both
 * during the request and after success. An answer that reads badly but carries code 0 still counts
 * as created.
 */
#include "contacts/CreateChatPageState.h"
#include "common/FixedTexts.h"

#include "gen_l10n/L10n.h"
#include "libso/HandlerAsync.h"
#include "libso/RespData.h"
#include "libso/api/Groups.h"
#include "models/GroupInfo.h"
#include "models/ShownName.h"
#include "ui/Navigation.h"
#include "ui/PageNames.h"
#include "ui/Toast.h"

namespace {

// Built outside the coroutine body: GCC 12 rejects aggregate initialisers there.
PageSpec groupChatPage(const GroupInfo &group)
{
    PageSpec spec;
    spec.component = QString::fromLatin1(PageName::GroupChatPage);
    spec.properties = {{QStringLiteral("chatId"), group.localGroupId},
        {QStringLiteral("title"), shownName(group.name)}, {QStringLiteral("targetSenderId"), QString()},
        {QStringLiteral("targetClientMessageId"), QString()}};
    return spec;
}

} // namespace

CreateChatPageState::CreateChatPageState(QObject *parent) : QObject(parent) { }

void CreateChatPageState::setPage(QQuickItem *page)
{
    if (_page == page)
        return;
    _page = page;
    emit pageChanged();
}

void CreateChatPageState::setSelection(const QStringList &userIds)
{
    // Setting an identical list still emits selectionChanged.
    _selectedUserIds = userIds;
    emit selectionChanged();
}

void CreateChatPageState::createChat(const QString &name, const QString &description)
{
    // This drops a second press while a create runs, or after a group was made.
    if (!canCreate())
        return;
    const QString trimmed = name.trimmed();
    // A name of only spaces becomes empty here. It is warned about and no request is sent.
    if (trimmed.isEmpty()) {
        showWarningToast(_page, FixedTexts::enterGroupName());
        return;
    }
    // The task is not awaited. The flags it sets are what block further presses.
    runCreate(trimmed, description.trimmed());
}

QCoro::Task<> CreateChatPageState::runCreate(QString name, QString description)
{
    // canCreate turns false before the first await, so a press during the request is refused.
    _creating = true;
    emit creatingChanged();
    QStringList members;
    for (const QString &id : _selectedUserIds)
        members.append(id);
    // The guard makes the coroutine leave without touching state if this object was destroyed
    // during the request.
    QPointer<CreateChatPageState> self(this);
    const CoreApi::Groups::NewGroup parameters {name, QString(), description, members};
    const Json answer
        = co_await CoreApi::Groups::create(parameters);
    if (!self)
        co_return;
    RespData<GroupInfo> resp;
    try {
        resp = RespData<GroupInfo>::fromJson(answer, GroupInfo::fromJson);
    } catch (const std::exception &) {
        // Code 0 with an unreadable record: the group exists all the same.
        const auto code = answer.is_object() ? answer.find("code") : answer.end();
        // For example, {"code":0,"data":<bad record>} becomes a success with no data. It then gets
        // the created toast instead of opening the chat.
        if (code != answer.end() && code->is_number_integer() && code->get<int>() == 0)
            resp.code = 0;
        else
            resp = RespData<GroupInfo>::failure(RespData<GroupInfo>::bridgeFailureCode,
                L10n::instance().tr().groupNotCreated());
    }
    _creating = false;
    // _created stays true after success, so canCreate stays false for the life of the screen.
    _created = resp.isSuccess();
    emit creatingChanged();
    emit finished(resp.isSuccess());
    if (!resp.isSuccess()) {
        showErrorToast(_page, resp.userText(L10n::instance().tr().pleaseTryAgainLater()));
        co_return;
    }
    // A chat can only be opened from a record that has a non-empty local group id.
    const bool openable = resp.data && !resp.data->localGroupId.isEmpty();
    const PageSpec chat = openable ? groupChatPage(*resp.data) : PageSpec {};
    if (chat.exists()) {
        // Replacing the page, rather than pushing, takes the create screen off the stack.
        Navigation::replacePage(_page, chat);
        co_return;
    }
    // The conversation cannot be opened here: the screen stays, Create stays off.
    showSuccessToast(_page, L10n::instance().tr().groupCreated());
}
