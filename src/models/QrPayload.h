#pragma once

#include <QString>

#include <optional>
#include <variant>

// A user to add or look at.
class UserQrPayload
{
public:
    QString userId;

    // {"type":"user","user_id":<id>}
    QString toQrText() const;
    bool operator==(const UserQrPayload &) const = default;
};

// A group invitation, kept as the exact JSON text the core produced.
class GroupInviteQrPayload
{
public:
    // Throws RecordError unless the text decodes to a JSON object.
    static GroupInviteQrPayload fromRaw(const QString &rawJson);

    const QString &rawJson() const { return _rawJson; }
    QString toQrText() const { return _rawJson; }
    bool operator==(const GroupInviteQrPayload &) const = default;

private:
    explicit GroupInviteQrPayload(QString raw) : _rawJson(std::move(raw)) { }
    QString _rawJson;
};

// What a scanned QR code of the system carries.
using QrPayload = std::variant<UserQrPayload, GroupInviteQrPayload>;

// Recognises a scanned text; nullopt for anything else. Never fails.
std::optional<QrPayload> parseQrPayload(const QString &scannedText);
