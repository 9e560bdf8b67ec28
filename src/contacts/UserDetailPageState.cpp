/*
 * Backs the user detail screen: it loads one user's profile, relationship status and remark from
 * the core and runs the actions on that user. start loads once and subscribes to friend request
 * and profile events, which trigger reloads. runLoad applies only the newest load's answers,
 * tracked through _loadSeq. Status and remark drive mainAction and the menu flags. The friend
 * request, relationship change and remark edit update that state only when the core answers with
 * code 0. Dialogs are left to the view through signals, and their answers come back through
 * answerFriendRequest, answerDeleteConfirmation and saveRemark.
 */
#include "contacts/UserDetailPageState.h"
#include "libso/RespData.h"
#include "common/FixedTexts.h"
#include "common/TimeFormat.h"

#include "models/Global.h"
#include "gen_l10n/L10n.h"
#include "libso/Handler.h"
#include "libso/HandlerAsync.h"
#include "libso/KVStore.h"
#include "libso/api/Contacts.h"
#include "models/MiddleEllipsis.h"
#include "models/ShownName.h"
#include "models/QrPayload.h"
#include "ui/Navigation.h"
#include "ui/PageNames.h"
#include "ui/Toast.h"

#include <QClipboard>
#include <QDateTime>
#include <QGuiApplication>

namespace {


// A missing or null code counts as success (0), as does an answer that is not an object. An
// integer code is returned as is. Any other type, such as a code given as text, becomes the
// bridge's failure code, so it is never taken for success.
int codeOf(const Json &answer)
{
    const auto it = answer.is_object() ? answer.find("code") : answer.end();
    if (it == answer.end() || it->is_null())
        return 0;
    return it->is_number_integer() ? it->get<int>() : RespData<Json>::bridgeFailureCode;
}

QString messageOf(const Json &answer)
{
    // The core's sentence; ours when it gave none or the failure is the bridge's.
    return RespData<Json>::read(answer, RespConvert::json)
        .userText(L10n::instance().tr().pleaseTryAgainLater());
}

} // namespace

UserDetailPageState::UserDetailPageState(QObject *parent) : QObject(parent) { }

// A key that decodes strictly as base64 is shown as upper-case hex of its bytes, e.g. "AQI=" gives
// "0102"; an empty key gives an empty text.
QString UserDetailPageState::keyHex(const QString &key)
{
    if (key.isEmpty())
        return {};
    const auto decoded
        = QByteArray::fromBase64Encoding(key.toLatin1(), QByteArray::AbortOnBase64DecodingErrors);
    // Text that is not plain base64 (other characters included) is shown as it is.
    if (!decoded || key.toLatin1() != key.toUtf8() || decoded.decoded.isEmpty())
        return key;
    return QString::fromLatin1(decoded.decoded.toHex().toUpper());
}

QString UserDetailPageState::formatRegistrationDate(qint64 time)
{
    // A 10-digit value is read as seconds and anything else as milliseconds: 1234567890 becomes
    // 1234567890000 ms, while a 13-digit value is kept.
    const qint64 ms = QString::number(time).size() == 10 ? time * 1000 : time;
    return TimeFormat::date(QDateTime::fromMSecsSinceEpoch(ms));
}

void UserDetailPageState::setPage(QQuickItem *page)
{
    if (_page == page)
        return;
    _page = page;
    emit pageChanged();
}

void UserDetailPageState::setUserId(const QString &id)
{
    if (_userId == id)
        return;
    _userId = id;
    emit userChanged();
    // isSelf and mainAction depend on the id and are announced through stateChanged, so both
    // signals go out.
    emit stateChanged();
}

void UserDetailPageState::setName(const QString &name)
{
    if (_name == name)
        return;
    _name = name;
    emit userChanged();
}

bool UserDetailPageState::isSelf() const
{
    return Global::currentUser && !_userId.isEmpty() && Global::currentUser->userId == _userId;
}

UserDetailPageState::MainAction UserDetailPageState::mainAction() const
{
    // Self is checked first, so one's own screen offers profile editing whatever status the core
    // reports. Status 1 is a friend and 2 is blocked; any other value falls through to the friend
    // request button.
    if (isSelf())
        return MainAction::EditProfile;
    if (_status == 1)
        return MainAction::SendMessage;
    if (_status == 2)
        return MainAction::Blocked;
    return _requestSent ? MainAction::RequestSent : MainAction::SendFriendRequest;
}

QString UserDetailPageState::shortId() const
{
    return middleEllipsis(_userId, 8, 8);
}

QString UserDetailPageState::deleteConfirmationText() const
{
    // The QR scanner opens the screen without a name: fall back to what is known.
    QString shown = _remark;
    if (shown.isEmpty() && _profile)
        shown = _profile->nickname;
    if (shown.isEmpty())
        shown = _name;
    if (shown.isEmpty())
        shown = _userId;
    return L10n::instance().tr().confirmDeleteFriend(shownName(shown));
}

void UserDetailPageState::start()
{
    if (_started)
        return;
    _started = true;
    load();
    // Friend request events reload the screen, and an accepted request also shows its text. A
    // profile reload event reloads only when it names this user.
    _subscription = listenGlobalEvents(this,
        {
            onGlobalEvent<GlobalEventType::friendRequest>([this] { load(); }),
            onGlobalEvent<GlobalEventType::friendRequestAccept>([this](const QString &text) {
                showSuccessToast(_page, text);
                load();
            }),
            onGlobalEvent<GlobalEventType::userReloadUserInfo>([this](const QString &userId) {
                if (userId == _userId)
                    load();
            }),
        });
    CoreApi::Contacts::checkUserUpdated({{_userId}}, 30);
}

void UserDetailPageState::load()
{
    runLoad();
}

QCoro::Task<> UserDetailPageState::runLoad()
{
    // Each load takes a new number. An answer whose number is no longer the newest is dropped, as
    // is one that arrives after the screen is gone.
    const quint64 seq = ++_loadSeq;
    _loading = true;
    _errorText.reset();
    emit stateChanged();

    QPointer<UserDetailPageState> self(this);
    // The profile call is created first and awaited only after the status and remark reads, which
    // guardedAnswer returns directly.
    auto profileCall = CoreApi::Contacts::userInfo(_userId);
    const Json statusAnswer
        = guardedAnswer([&] { return CoreApi::Contacts::relationshipStatus(_userId); });
    const Json remarkAnswer = guardedAnswer([&] { return CoreApi::Contacts::remark(_userId); });
    const Json profileAnswer = co_await std::move(profileCall);
    if (!self || seq != _loadSeq)
        co_return;

    RespData<User> profile = RespData<User>::read(profileAnswer, &User::fromJson);
    // _loading clears only for the newest load, so the spinner stays up while a newer load is
    // running.
    _loading = false;
    // A failed profile read sets the error but keeps the profile already shown.
    if (!profile.isSuccess())
        _errorText = profile.userText(L10n::instance().tr().pleaseTryAgainLater());
    else
        _profile = profile.data; // no data: "User not found"

    // A failed status or remark read keeps what is shown: a blocked user must
    // not turn into a stranger because one read failed.
    if (codeOf(statusAnswer) == 0) {
        const auto data = statusAnswer.find("data");
        // A successful read without an integer status counts as status 0.
        _status = data != statusAnswer.end() && data->is_number_integer() ? data->get<int>() : 0;
    }
    if (codeOf(remarkAnswer) == 0) {
        const auto data = remarkAnswer.find("data");
        _remark = data != remarkAnswer.end() && data->is_string()
            ? QString::fromStdString(data->get<std::string>())
            : QString();
    }
    emit stateChanged();
    emit loadFinished();
}

void UserDetailPageState::activateMainAction()
{
    switch (mainAction()) {
    case MainAction::EditProfile:
        openEditProfile();
        break;
    case MainAction::SendMessage:
        openChat();
        break;
    case MainAction::SendFriendRequest:
        sendRequest();
        break;
    case MainAction::Blocked:
    case MainAction::RequestSent:
        break;
    }
}

void UserDetailPageState::sendRequest()
{
    const auto stored = KVStore::getDefaultFriendMessage();
    emit friendRequestDialogRequested(
        stored ? *stored : L10n::instance().tr().helloIdLikeToAddYou());
}

void UserDetailPageState::answerFriendRequest(bool send, const QString &text)
{
    // The running flag blocks a second request while one is on its way; the text is sent trimmed.
    if (send && !_requestRunning)
        runRequest(text.trimmed());
}

QCoro::Task<> UserDetailPageState::runRequest(QString message)
{
    _requestRunning = true;
    QPointer<UserDetailPageState> self(this);
    const CoreApi::Contacts::AddFriend parameters {_userId, message};
    const Json answer = co_await CoreApi::Contacts::addFriend(parameters);
    if (!self)
        co_return;
    _requestRunning = false;
    if (codeOf(answer) != 0)
        showErrorToast(_page, messageOf(answer));
    else {
        // mainAction now gives RequestSent, unless the status is 1 or 2.
        _requestSent = true;
        emit stateChanged();
        showSuccessToast(_page, L10n::instance().tr().friendRequestSent());
    }
    emit actionFinished();
}

void UserDetailPageState::changeRelationship(int status)
{
    runChange(status);
}

QCoro::Task<> UserDetailPageState::runChange(int status)
{
    QPointer<UserDetailPageState> self(this);
    // Status 0 is the one answerDeleteConfirmation uses to remove a friend; mainAction reads 1 and
    // 2 as friend and blocked.
    const CoreApi::Contacts::RelationshipChange parameters {_userId, status};
    const Json answer = co_await CoreApi::Contacts::changeRelationshipStatus(parameters);
    if (!self)
        co_return;
    if (codeOf(answer) != 0) {
        showErrorToast(_page, L10n::instance().tr().operationFailed(messageOf(answer)));
    } else {
        _status = status;
        // A changed relationship clears the request sent from this screen, so after a removal the
        // friend request button comes back.
        _requestSent = false;
        emit stateChanged();
        showSuccessToast(_page, L10n::instance().tr().operationSucceeded());
    }
    emit actionFinished();
}

void UserDetailPageState::confirmDeleteFriend()
{
    emit deleteConfirmationRequested();
}

void UserDetailPageState::answerDeleteConfirmation(bool confirmed)
{
    if (confirmed)
        changeRelationship(0);
}

void UserDetailPageState::editRemark()
{
    if (!isSelf())
        emit remarkDialogRequested(_remark);
}

void UserDetailPageState::saveRemark(const QString &text)
{
    // The remark is trimmed and cut to 30 characters: 40 characters after trimming keep the first
    // 30.
    const QString remark = text.trimmed().left(30);
    const Json answer
        = guardedAnswer([&] { return CoreApi::Contacts::setRemark({_userId, remark}); });
    // A refused remark is reported and the old one stays shown.
    if (codeOf(answer) != 0) {
        showErrorToast(_page, L10n::instance().tr().operationFailed(messageOf(answer)));
        return;
    }
    _remark = remark;
    emit stateChanged();
}

void UserDetailPageState::openChat()
{
    QString title = _remark;
    // The title takes the remark first, then the nickname when a profile is loaded, otherwise the
    // name the screen was given.
    if (title.isEmpty())
        title = _profile ? _profile->nickname : _name;
    title = shownName(title);
    // Opened from the conversation with this user: back to it, not a second copy.
    if (Navigation::backToPageBelow(_page, QString::fromLatin1(PageName::PrivateChatPage), "chatId", _userId))
        return;
    Navigation::replacePage(_page,
        PageSpec {QString::fromLatin1(PageName::PrivateChatPage),
            {{QStringLiteral("chatId"), _userId}, {QStringLiteral("title"), title},
                {QStringLiteral("targetSenderId"), QString()},
                {QStringLiteral("targetClientMessageId"), QString()}}});
}

void UserDetailPageState::openEditProfile()
{
    runEditProfile();
}

QCoro::Task<> UserDetailPageState::runEditProfile()
{
    QPointer<UserDetailPageState> self(this);
    // Named outside the co_await: GCC 12 destroys such temporaries twice.
    const PageSpec spec = PageSpec::named(PageName::EditProfilePage);
    QCoro::Task<QVariant> closed = Navigation::pushPage(_page, spec);
    // The profile is reloaded once the edit page closes, whatever the page returns.
    co_await closed;
    if (self)
        load();
}

void UserDetailPageState::openQr()
{
    // Without a loaded profile there is no id to encode, so nothing opens.
    if (!_profile)
        return;
    const UserQrPayload payload {_profile->userId};
    Navigation::pushPage(_page,
        PageSpec {QString::fromLatin1(PageName::QrDisplayPage),
            {{QStringLiteral("title"), shownName(_profile->nickname)},
                {QStringLiteral("subtitle"), L10n::instance().tr().quillmereUser()},
                {QStringLiteral("avatarUrl"),
                    _profile->avatarUrl.isEmpty() ? QVariant() : QVariant(_profile->avatarUrl)},
                {QStringLiteral("qrData"), payload.toQrText()},
                {QStringLiteral("linkText"), QVariant()}, {QStringLiteral("isGroup"), false},
                {QStringLiteral("identifier"), _profile->userId}}});
}

void UserDetailPageState::shareContact()
{
    // Opens the send contact card screen in contact mode with this user as the card. Without a
    // profile it falls back to the given name and no avatar.
    Navigation::pushPage(_page,
        PageSpec {QString::fromLatin1(PageName::SendContactCardPage),
            {{QStringLiteral("contactUserId"), _userId},
                {QStringLiteral("contactNickname"), _profile ? _profile->nickname : _name},
                {QStringLiteral("contactAvatarUrl"), _profile ? _profile->avatarUrl : QString()}}});
}

void UserDetailPageState::copyKey(const QString &text)
{
    // The text is copied only when a clipboard exists, but the toast is shown either way.
    if (auto *clipboard = QGuiApplication::clipboard())
        clipboard->setText(text);
    showSuccessToast(_page, FixedTexts::copiedToClipboard());
}

