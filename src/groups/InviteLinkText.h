#pragma once

#include <QString>

#include <optional>

// The invitation a group invite link carries: a JSON object, UTF-8, then
// base64url (padding optional) in the link's query parameter "p" (the join
// side also reads "data"). Decoding is strict: a character outside the
// alphabet or bytes that are not UTF-8 give nothing.
namespace InviteLinkText {

// The text of a base64url value, its missing "=" padding added first.
std::optional<QString> decodeParameter(const QString &value);

// The invitation text of a link's "p" parameter.
std::optional<QString> invitationOf(const QString &link);

// What the join preview works with: a text that begins with "{" (after
// trimming) as it stands; else the decoded "p", or "data" when "p" is absent
// or empty; else the trimmed text.
QString resolveLinkJson(const QString &linkText);

} // namespace InviteLinkText
