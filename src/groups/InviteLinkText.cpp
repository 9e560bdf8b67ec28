/*
 * Decodes the invitation carried in an invite link's query. The value is read from a strictly
 * parsed URL and percent-decoded, then padded, base64url-decoded and checked as UTF-8, and any
 * failure gives nothing.
 */
#include "groups/InviteLinkText.h"

#include <QByteArray>
#include <QStringDecoder>
#include <QUrl>
#include <QUrlQuery>

namespace InviteLinkText {

std::optional<QString> decodeParameter(const QString &value)
{
    if (value.isEmpty())
        return std::nullopt;
    QByteArray bytes = value.toLatin1();
    // A character outside Latin-1 would change in the round trip, so such a value is refused
    // rather than decoded from altered bytes.
    if (QString::fromLatin1(bytes) != value)
        return std::nullopt;
    // A value of six characters gets "==" to reach eight.
    while (bytes.size() % 4 != 0)
        bytes.append('=');
    const QByteArray::FromBase64Result decoded = QByteArray::fromBase64Encoding(
        bytes, QByteArray::Base64UrlEncoding | QByteArray::AbortOnBase64DecodingErrors);
    if (decoded.decodingStatus != QByteArray::Base64DecodingStatus::Ok)
        return std::nullopt;
    QStringDecoder utf8(QStringDecoder::Utf8);
    const QString text = utf8.decode(*decoded);
    if (utf8.hasError())
        return std::nullopt;
    return text;
}

namespace {

QString queryValue(const QString &link, const QString &key)
{
    const QUrl url(link, QUrl::StrictMode);
    if (!url.isValid())
        return {};
    return QUrlQuery(url).queryItemValue(key, QUrl::FullyDecoded);
}

} // namespace

std::optional<QString> invitationOf(const QString &link)
{
    return decodeParameter(queryValue(link.trimmed(), QStringLiteral("p")));
}

QString resolveLinkJson(const QString &linkText)
{
    const QString trimmed = linkText.trimmed();
    if (trimmed.startsWith(QLatin1Char('{')))
        return trimmed;
    QString value = queryValue(trimmed, QStringLiteral("p"));
    if (value.isEmpty())
        value = queryValue(trimmed, QStringLiteral("data"));
    // A "p" that is present but does not decode falls straight back to the trimmed text; "data" is
    // tried only when "p" is empty or absent.
    return decodeParameter(value).value_or(trimmed);
}

} // namespace InviteLinkText
