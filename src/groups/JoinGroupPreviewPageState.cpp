/*
 * Reads a group invitation once from pasted link or code text, shows the group it names and
 * applies to join it. The resolved JSON text is kept and sent back as the application. After a
 * successful application through an approval link, the screen waits for a join-approved or
 * join-rejected event naming the same group and records the first one.
 */
#include "groups/JoinGroupPreviewPageState.h"
#include "common/FixedTexts.h"

#include "common/Json.h"
#include "gen_l10n/L10n.h"
#include "groups/InviteLinkText.h"
#include "libso/RespData.h"
#include "libso/api/Groups.h"
#include "models/ShownName.h"
#include "ui/Navigation.h"
#include "ui/Toast.h"

namespace {

// A value's text form: a text as it is, null as nothing, anything else as JSON.
QString textForm(const Json &object, const char *key)
{
    const auto it = object.find(key);
    if (it == object.end() || it->is_null())
        return {};
    if (it->is_string())
        return QString::fromStdString(it->get<std::string>());
    // A number 42 becomes "42"; an object or array becomes its JSON text.
    return QString::fromStdString(it->dump());
}

} // namespace

JoinGroupPreviewPageState::JoinGroupPreviewPageState(QObject *parent) : QObject(parent)
{
    // The answer to this screen's application, while the screen waits for it.
    _subscription = listenGlobalEvents(this,
        {
            onGlobalEvent<GlobalEventType::groupJoinApproved>(
                [this](const Json &payload) { onDecision(payload, QStringLiteral("approved")); }),
            onGlobalEvent<GlobalEventType::groupJoinRejected>(
                [this](const Json &payload) { onDecision(payload, QStringLiteral("rejected")); }),
        });
}

void JoinGroupPreviewPageState::onDecision(const Json &payload, const QString &decision)
{
    // Only the first decision counts, only after a successful application, and only for approval
    // links that name a group.
    if (!_done || !_approval || !_decision.isEmpty() || _groupId.isEmpty())
        return;
    if (!payload.is_object() || textForm(payload, "local_group_id") != _groupId)
        return;
    _decision = decision;
    emit stateChanged();
}

void JoinGroupPreviewPageState::setPage(QQuickItem *page)
{
    if (_page == page)
        return;
    _page = page;
    emit pageChanged();
}

void JoinGroupPreviewPageState::setLinkText(const QString &text)
{
    if (_resolvedOnce)
        return;
    _resolvedOnce = true;
    _linkText = text;
    _resolved = InviteLinkText::resolveLinkJson(text);
    // Parsing does not throw here: bad text yields a discarded value, which is not an object, so
    // valid stays false and the group fields stay empty.
    const Json parsed = Json::parse(_resolved.toStdString(), nullptr, false);
    _valid = parsed.is_object() && !parsed.empty();
    if (_valid) {
        const QString name = textForm(parsed, "group_name");
        // The fixed unknown-group name is used only when the key is absent; a name that is present
        // but empty or null still goes through shownName.
        _groupName = name.isEmpty() && !parsed.contains("group_name")
            ? FixedTexts::unknownGroup()
            : shownName(name);
        _groupAvatar = textForm(parsed, "group_avatar");
        _groupId = textForm(parsed, "server_group_id");
        _approval = textForm(parsed, "link_type") == QLatin1String("approval");
    }
    // Emitted whether or not the text was valid.
    emit linkChanged();
}

void JoinGroupPreviewPageState::joinGroup()
{
    if (_valid && !_joining && !_done)
        runJoin();
}

QCoro::Task<> JoinGroupPreviewPageState::runJoin()
{
    QPointer self(this);
    _joining = true;
    emit stateChanged();
    const CoreApi::Groups::JoinApplication parameters {_resolved};
    // The invitation goes back exactly as it was resolved, never re-encoded.
    const Json answer = co_await CoreApi::Groups::applyToJoin(parameters, 30);
    if (!self)
        co_return;
    const RespData<Json> resp = RespData<Json>::read(answer, RespConvert::json);
    const AppLocalizations &t = L10n::instance().tr();
    // A failed application leaves done false, so joinGroup can be tried again.
    if (!resp.isSuccess()) {
        showErrorToast(_page, resp.message);
    } else {
        _done = true;
        showSuccessToast(_page, _approval ? t.applicationSubmittedAwaitingAdminApproval()
                                          : t.applicationSentAwaitingMemberResponse());
    }
    _joining = false;
    emit stateChanged();
    emit answered();
}

void JoinGroupPreviewPageState::backToHome()
{
    // Nothing happens when the page is in no stack.
    if (QQuickItem *stack = Navigation::nearestStack(_page))
        Navigation::popToFirst(stack);
}
