/*
 * Turns an invite link that the core creates into the description of the QR display screen.
 * request asks for the link, reads it as text, checks through qrDataOf that its invitation
 * decodes, and fills the screen's properties from the card.
 */
#include "groups/GroupInviteLink.h"

#include "common/RecordError.h"
#include "gen_l10n/L10n.h"
#include "groups/InviteLinkText.h"
#include "libso/RespData.h"
#include "libso/api/Groups.h"
#include "models/QrPayload.h"
#include "ui/PageNames.h"

namespace GroupInviteLink {

std::optional<QString> qrDataOf(const QString &link)
{
    const std::optional<QString> invitation = InviteLinkText::invitationOf(link);
    if (!invitation)
        return std::nullopt;
    try {
        // A payload that fromRaw rejects throws RecordError, and that gives no code rather than an
        // error.
        return GroupInviteQrPayload::fromRaw(*invitation).rawJson();
    } catch (const RecordError &) {
        return std::nullopt;
    }
}

QCoro::Task<Outcome> request(Card card, QString linkType, int expirySeconds)
{
    const CoreApi::Groups::InviteLinkRequest parameters {card.localGroupId, linkType, expirySeconds};
    const Json answer = co_await CoreApi::Groups::createInviteLink(parameters, 15);
    // A string answer is taken as it is; any other JSON data becomes its serialised text.
    const RespData<QString> resp = RespData<QString>::read(answer, [](const Json &j) {
        return j.is_string() ? QString::fromStdString(j.get<std::string>())
                             : QString::fromStdString(j.dump());
    });
    const QString link = resp.data.value_or(QString());
    // A failure or an empty link gives an Outcome with neither a screen nor an error.
    if (!resp.isSuccess() || link.isEmpty())
        co_return Outcome {};
    const std::optional<QString> qrData = qrDataOf(link);
    if (!qrData)
        co_return Outcome {std::nullopt, msg().invalidQrCode()};
    QVariantMap properties;
    properties[QStringLiteral("title")] = card.title;
    properties[QStringLiteral("subtitle")]
        = linkType == QLatin1String("approval") ? msg().applyToJoin() : msg().scanToJoinGroup();
    // avatarUrl is left out, rather than set empty, while the group's information has not loaded.
    if (card.avatarUrl)
        properties[QStringLiteral("avatarUrl")] = *card.avatarUrl;
    properties[QStringLiteral("qrData")] = *qrData;
    properties[QStringLiteral("linkText")] = link;
    properties[QStringLiteral("isGroup")] = true;
    properties[QStringLiteral("identifier")] = card.localGroupId;
    PageSpec spec;
    spec.component = QString::fromLatin1(PageName::QrDisplayPage);
    spec.properties = properties;
    co_return Outcome {spec, QString()};
}

} // namespace GroupInviteLink
