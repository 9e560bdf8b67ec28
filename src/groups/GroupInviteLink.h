#pragma once

#include "ui/Navigation.h"

#include <QString>

#include <qcoro/qcorotask.h>

#include <optional>

// An invite link of a group asked of the core, and the screen of its code.
namespace GroupInviteLink {

// What the code's screen shows of the group.
struct Card
{
    QString localGroupId;
    QString title;
    // None before the group's information has loaded.
    std::optional<QString> avatarUrl;
};

// The screen to open, or a text to tell (a link without a readable invitation is not shown as a
// code nobody could use); neither when the core gave no link.
struct Outcome
{
    std::optional<PageSpec> screen;
    QString error;
};

// linkType "approval" asks the owner to approve each join; expirySeconds 0 never expires.
QCoro::Task<Outcome> request(Card card, QString linkType, int expirySeconds);

// The code's text of an invite link: its invitation exactly as decoded, when that is a JSON
// object.
std::optional<QString> qrDataOf(const QString &link);

} // namespace GroupInviteLink
