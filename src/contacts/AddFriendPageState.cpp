/*
 * Drives the add friend screen. A trimmed query starts a search coroutine; its answer fills the
 * results model, and the signed-in user and friends are marked as related. sendRequest asks the
 * view for a dialog, and the dialog's answer starts the friend request coroutine. openUserDetail
 * pushes the user's detail page. Both coroutines stop if the object was destroyed while awaiting,
 * and the search also drops answers superseded by a newer search. Failures show an error toast on
 * the bound page, with the core's own text when it gives one.
 */
#include "contacts/AddFriendPageState.h"

#include "models/Global.h"
#include "gen_l10n/L10n.h"
#include "libso/Handler.h"
#include "libso/HandlerAsync.h"
#include "libso/api/Contacts.h"
#include "models/ShownName.h"
#include "models/User.h"
#include "ui/Navigation.h"
#include "ui/PageNames.h"
#include "ui/Toast.h"

#include <QLoggingCategory>

Q_LOGGING_CATEGORY(lcAddFriend, "quillmere.addfriend", QtWarningMsg)

namespace {

// Ours, when the core gave no sentence of its own or the failure is the bridge's.
QString ourFailureText()
{
    const AppLocalizations &tr = L10n::instance().tr();
    return tr.operationFailed(tr.pleaseTryAgainLater());
}

// Reads the search answer's data. A non-object throws RecordError, and a missing or null "users"
// gives an empty list. Each item goes through User::fromJson, whose exceptions reach runSearch's
// catch, and only the id, nickname and avatar are kept.
QList<UserSimpleInfo> foundUsers(const Json &data)
{
    QList<UserSimpleInfo> out;
    if (!data.is_object())
        throw RecordError("search answer is not an object");
    const auto it = data.find("users");
    if (it == data.end() || it->is_null())
        return out;
    if (!it->is_array())
        throw RecordError("\"users\" is not a list");
    for (const Json &item : *it) {
        const User u = User::fromJson(item);
        UserSimpleInfo s;
        s.userId = u.userId;
        s.nickname = u.nickname;
        s.avatarUrl = u.avatarUrl;
        out << s;
    }
    return out;
}

// The signed-in user and friends (relationship status 1) among the users.
QSet<QString> relatedOf(const QList<UserSimpleInfo> &users)
{
    QSet<QString> out;
    for (const UserSimpleInfo &u : users) {
        if (u.userId == Global::currentUserId) {
            out.insert(u.userId);
            continue;
        }
        // This is one status query per found user. The answer counts only when its code is 0 and
        // its data is the integer 1, so a failed query leaves the user unrelated.
        const Json answer = CoreApi::Contacts::relationshipStatus(u.userId);
        const auto data = answer.find("data");
        if (answer.value("code", -1) == 0 && data != answer.end() && data->is_number_integer()
            && data->get<int>() == 1)
            out.insert(u.userId);
    }
    return out;
}

} // namespace

AddFriendPageState::AddFriendPageState(QObject *parent) : QObject(parent) { }

void AddFriendPageState::setPage(QQuickItem *page)
{
    if (_page == page)
        return;
    _page = page;
    emit pageChanged();
}

void AddFriendPageState::searchUser(const QString &text)
{
    const QString query = text.trimmed();
    if (query.isEmpty()) {
        showWarningToast(_page, L10n::instance().tr().enterSearchKeyword());
        return;
    }
    runSearch(query);
}

QCoro::Task<> AddFriendPageState::runSearch(QString query)
{
    // Example: a search for "a" takes seq 1, and a search for "ab" takes seq 2 before the first
    // answers. When the first answer arrives, seq 1 differs from _searchSeq 2 and it is dropped.
    // _searching then stays true until the second search finishes.
    const quint64 seq = ++_searchSeq;
    _searching = true;
    _lastQuery = query;
    emit searchChanged();
    QPointer<AddFriendPageState> self(this);
    const Json answer = co_await CoreApi::Contacts::search(query);
    if (!self || seq != _searchSeq)
        co_return;
    // Any exception from reading the answer clears the results and shows our own text. This
    // includes a RecordError from foundUsers or User::fromJson.
    try {
        const auto resp = RespData<QList<UserSimpleInfo>>::fromJson(answer, foundUsers);
        if (!resp.isSuccess()) {
            _results.clear();
            showErrorToast(_page, resp.userText(ourFailureText()));
        } else {
            const QList<UserSimpleInfo> users = resp.data.value_or(QList<UserSimpleInfo>());
            _results.replaceAll(users);
            // Relations are computed for the same list just put into the model, which lets
            // sendRequest refuse rows for oneself or a friend.
            _results.setRelated(relatedOf(users));
        }
    } catch (const std::exception &e) {
        // An answer that cannot be read: the detail is for the log.
        qCWarning(lcAddFriend) << "search answer unreadable:" << e.what();
        _results.clear();
        showErrorToast(_page, ourFailureText());
    }
    _searching = false;
    emit searchChanged();
    emit answered();
}

void AddFriendPageState::sendRequest(const QString &userId)
{
    const int row = _results.indexOf(userId);
    // No request to oneself or to a friend.
    if (row < 0 || _results.isRelated(userId))
        return;
    const auto &tr = L10n::instance().tr();
    emit requestDialogRequested(
        userId, tr.addAsFriend(_results.users().at(row).nickname), tr.helloIdLikeToAddYou());
}

void AddFriendPageState::answerRequest(const QString &userId, bool send, const QString &message)
{
    if (!send || _results.isBusy(userId))
        return;
    runRequest(userId, message.trimmed());
}

QCoro::Task<> AddFriendPageState::runRequest(QString userId, QString message)
{
    // Marking the row busy makes answerRequest ignore a second send for this user until the answer
    // arrives.
    _results.setBusy(userId, true);
    QPointer<AddFriendPageState> self(this);
    const CoreApi::Contacts::AddFriend parameters {userId, message};
    const Json answer = co_await CoreApi::Contacts::addFriend(parameters);
    // There is no sequence check here: requests for different users may run at once, and each
    // clears only its own busy flag.
    if (!self)
        co_return;
    _results.setBusy(userId, false);
    RespData<Json> resp = RespData<Json>::read(answer, RespConvert::json);
    emit answered();
    if (!resp.isSuccess()) {
        showErrorToast(_page, resp.userText(ourFailureText()));
        co_return;
    }
    showInfoToast(_page, L10n::instance().tr().friendRequestSent());
    // Only on success is the screen left; on failure it stays so the user can retry.
    Navigation::popPage(_page);
}

void AddFriendPageState::openUserDetail(const QString &userId)
{
    const int row = _results.indexOf(userId);
    if (row < 0)
        return;
    PageSpec spec;
    spec.component = QString::fromLatin1(PageName::UserDetailPage);
    spec.properties = {{QStringLiteral("userId"), userId},
        {QStringLiteral("name"), shownName(_results.users().at(row).nickname)}};
    Navigation::pushPage(_page, spec);
}
