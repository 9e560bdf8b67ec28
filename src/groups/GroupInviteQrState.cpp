/*
 * Handles the tap on a group's QR entry. run asks the core for the group's current invite link
 * and, when its invitation decodes, pushes the QR display page with properties from
 * qrPageProperties; otherwise it emits createRequested so that a link gets created. busy is true
 * only while the core's answer is awaited, and open does nothing during that time. When the QR
 * page closes with newLinkResult, createRequested is emitted as well.
 */
#include "groups/GroupInviteQrState.h"

#include "common/RecordError.h"
#include "gen_l10n/L10n.h"
#include "groups/InviteLinkText.h"
#include "libso/RespData.h"
#include "libso/api/Groups.h"
#include "models/QrPayload.h"
#include "ui/Navigation.h"
#include "ui/PageNames.h"

GroupInviteQrState::GroupInviteQrState(QObject *parent) : QObject(parent) { }

void GroupInviteQrState::setPage(QQuickItem *page)
{
    if (_page == page)
        return;
    _page = page;
    emit pageChanged();
}

void GroupInviteQrState::setBusy(bool busy)
{
    if (_busy == busy)
        return;
    _busy = busy;
    emit busyChanged();
}

std::optional<QVariantMap> GroupInviteQrState::qrPageProperties(const QString &link,
    const QString &title, const QString &avatarUrl, const QString &localGroupId)
{
    const std::optional<QString> invitation = InviteLinkText::invitationOf(link);
    if (!invitation)
        return std::nullopt;
    QString qrData;
    QString linkType;
    try {
        const GroupInviteQrPayload payload = GroupInviteQrPayload::fromRaw(*invitation);
        qrData = payload.rawJson();
        // The link type is read from the decoded payload itself. parse is called without
        // exceptions, so unreadable JSON leaves linkType empty and the subtitle becomes the scan
        // text.
        const Json parsed = Json::parse(qrData.toStdString(), nullptr, false);
        if (parsed.is_object() && parsed.contains("link_type") && parsed["link_type"].is_string())
            linkType = QString::fromStdString(parsed["link_type"].get<std::string>());
    } catch (const RecordError &) {
        return std::nullopt;
    }
    const AppLocalizations &tr = L10n::instance().tr();
    return QVariantMap {{QStringLiteral("title"), title},
        {QStringLiteral("subtitle"),
            linkType == QLatin1String("approval") ? tr.applyToJoin() : tr.scanToJoinGroup()},
        {QStringLiteral("avatarUrl"), avatarUrl}, {QStringLiteral("qrData"), qrData},
        {QStringLiteral("linkText"), link}, {QStringLiteral("isGroup"), true},
        {QStringLiteral("identifier"), localGroupId}, {QStringLiteral("newLinkOffered"), true}};
}

void GroupInviteQrState::open()
{
    if (!_busy)
        run();
}

QCoro::Task<> GroupInviteQrState::run()
{
    QPointer self(this);
    setBusy(true);
    // Named outside the co_await: GCC 12 destroys such temporaries twice.
    const CoreApi::Groups::InviteLinkQuery query {_localGroupId};
    QCoro::Task<Json> asked = CoreApi::Groups::currentInviteLink(query);
    const Json answer = co_await std::move(asked);
    if (!self)
        co_return;
    setBusy(false);
    const RespData<Json> resp = RespData<Json>::read(answer, RespConvert::json);
    // A failed answer or missing data becomes null JSON, which is not a string and so leads to
    // createRequested.
    const Json link = resp.isSuccess() ? resp.data.value_or(Json()) : Json();
    const std::optional<QVariantMap> properties = link.is_string()
        ? qrPageProperties(QString::fromStdString(link.get<std::string>()), _title, _avatarUrl,
              _localGroupId)
        : std::nullopt;
    if (!properties) {
        emit createRequested();
        co_return;
    }
    PageSpec spec;
    spec.component = QString::fromLatin1(PageName::QrDisplayPage);
    spec.properties = *properties;
    QCoro::Task<QVariant> closed = Navigation::pushPage(_page, spec);
    // Busy was cleared before the push, so while this waits for the page to close, another tap may
    // start run again.
    const QVariant result = co_await closed;
    // self is checked because this object may be destroyed while the page is open.
    if (self && result.toString() == QLatin1String(newLinkResult))
        emit createRequested();
}
