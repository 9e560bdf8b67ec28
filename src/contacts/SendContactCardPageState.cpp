/*
 * Sends contact cards from the send contact card screen, one message per picked user, and reports
 * when the run ends. doSend starts runSend only when users are picked and no run is going. runSend
 * walks a copy of the selection: in chat mode it fetches each user's profile through fetchUserInfo
 * and sends their card into the chat; in contact mode it sends the one contact's card to each
 * picked user. The first failure ends the run, so cards already sent stay sent and later ones are
 * not tried. At the end it clears sending, emits finished, and shows an error toast, or a success
 * toast and then leaves the page.
 */
#include "contacts/SendContactCardPageState.h"

#include "common/RecordError.h"
#include "gen_l10n/L10n.h"
#include "libso/HandlerAsync.h"
#include "libso/MessageSender.h"
#include "libso/RespData.h"
#include "libso/api/Contacts.h"
#include "ui/Navigation.h"
#include "ui/Toast.h"

#include <QLoggingCategory>

Q_LOGGING_CATEGORY(lcContactCard, "quillmere.contactcard", QtWarningMsg)

namespace {

// Why the run stopped, as the user reads it.
struct CardSendFailure
{
    QString shown;
};

// Ours, when the core gave no sentence of its own or the failure is the bridge's.
QString cardFailureText()
{
    const AppLocalizations &tr = L10n::instance().tr();
    return tr.operationFailed(tr.pleaseTryAgainLater());
}

// A member of a user object that must be a text when present.
QString cardText(const Json &user, const char *key, const QString &fallback)
{
    const auto it = user.find(key);
    if (it == user.end() || it->is_null())
        return fallback;
    // Any other non-text value, such as a number, raises a RecordError instead of being shown.
    if (!it->is_string())
        throw RecordError(std::string("\"") + key + "\" is not a text");
    return QString::fromStdString(it->get<std::string>());
}

} // namespace

SendContactCardPageState::SendContactCardPageState(QObject *parent) : QObject(parent) { }

void SendContactCardPageState::setPage(QQuickItem *page)
{
    if (_page == page)
        return;
    _page = page;
    emit pageChanged();
}

void SendContactCardPageState::setSelection(const QStringList &userIds)
{
    _selectedUserIds = userIds;
    emit selectionChanged();
}

CoreApi::Chat::TextMessage SendContactCardPageState::cardMessage(const QString &chatId, const QString &convType,
    const QString &userId, const QString &nickname, const QString &avatarUrl)
{
    Json contact = Json::object();
    contact["user_id"] = userId.toStdString();
    contact["nickname"] = nickname.toStdString();
    contact["avatar_url"] = avatarUrl.toStdString();
    CoreApi::Chat::TextMessage card;
    card.chatId = chatId;
    card.convType = convType;
    // The text is the localized card label, a colon and the nickname. The contact object beside it
    // carries the id, the nickname and the avatar address.
    card.text = L10n::instance().tr().contactCard() + QStringLiteral(": ") + nickname;
    card.contentType = QStringLiteral("contact");
    card.contact = std::move(contact);
    return card;
}

void SendContactCardPageState::doSend()
{
    if (_selectedUserIds.isEmpty() || _sending)
        return;
    runSend();
}

QCoro::Task<Json> SendContactCardPageState::fetchUserInfo(QString userId)
{
    const Json answer = co_await CoreApi::Contacts::userInfo(userId);
    const auto resp = RespData<Json>::fromJson(answer, RespConvert::json);
    if (!resp.isSuccess())
        throw CardSendFailure {resp.userText(cardFailureText())};
    if (!resp.data || !resp.data->is_object())
        throw RecordError("the core gave no user object");
    co_return *resp.data;
}

QCoro::Task<> SendContactCardPageState::sendCard(
    QString chatId, QString convType, QString userId, QString nickname, QString avatarUrl)
{
    const MessageSender::Result sent
        = co_await MessageSender::sendText(cardMessage(chatId, convType, userId, nickname, avatarUrl));
    // A refused card is not a sent card.
    if (!sent.isSent())
        throw CardSendFailure {sent.answer.userText(cardFailureText())};
}

QCoro::Task<> SendContactCardPageState::runSend()
{
    _sending = true;
    emit sendingChanged();
    // The selection is copied, so a setSelection during the run does not change the users still to
    // be sent to.
    const QStringList targets = _selectedUserIds;
    QPointer<SendContactCardPageState> self(this);
    QString failure;
    try {
        for (const QString &userId : targets) {
            if (contactMode()) {
                // In contact mode each picked user's id serves as the chat id, with conversation
                // type P, and the card sent is always the contact's own.
                co_await sendCard(userId, QStringLiteral("P"), _contactUserId, _contactNickname,
                    _contactAvatarUrl);
            } else {
                const Json user = co_await fetchUserInfo(userId);
                // The screen may be gone after any await, and then its members must not be read.
                if (!self)
                    co_return;
                co_await sendCard(_chatId, _convType, userId, cardText(user, "nickname", userId),
                    cardText(user, "avatar_url", QString()));
            }
            if (!self)
                co_return;
        }
    } catch (const CardSendFailure &f) {
        // A CardSendFailure already holds the text to show: the core's own sentence or ours.
        failure = f.shown;
    } catch (const std::exception &e) {
        // Our own texts are for the log; the user reads a sentence in their language.
        qCWarning(lcContactCard) << "contact card not sent:" << e.what();
        failure = cardFailureText();
    }
    // Members are written past this point, so a destroyed screen ends the run silently, with no
    // signal and no toast.
    if (!self)
        co_return;
    _sending = false;
    emit sendingChanged();
    emit finished(failure.isEmpty());
    if (!failure.isEmpty()) {
        showErrorToast(_page, failure);
        co_return;
    }
    showSuccessToast(_page, L10n::instance().tr().sent());
    Navigation::popPage(_page, true);
}
