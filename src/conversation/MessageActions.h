#pragma once

#include "models/Message.h"

#include <QString>
#include <QStringList>

#include <functional>

// The rules of the actions menu: which actions a message offers and what
// recall, edit and save check first.
namespace MessageActions {

inline constexpr int recallWindowMinutes = 2;
inline constexpr int editWindowMinutes = 5;

// The twelve reaction emoji, in menu order.
QStringList reactionEmoji();

// Whole minutes from the message's time to now, truncated toward zero.
qint64 ageMinutes(qint64 timestampMs, qint64 nowMs);

// A recalled or burned message, or a burn-after-reading one, has no menu.
bool isActionable(const Message &m);

// The offered actions in menu order, from "react", "forward", "reply",
// "quote", "copy", "save", "recall", "edit", "details" (always); empty when
// not actionable.
// fileExists tells whether a local asset file is there (Forward of media).
QStringList offered(const Message &m, bool isMine, qint64 nowMs,
    const std::function<bool(const QString &path)> &fileExists);

// The extension a saved copy gets: the image's own file_ext when it is a safe
// one (else ".jpg"), ".mp4" for a video, the file name's last extension for a
// file ("" without one), "" for any other kind.
QString saveExtension(const Message &m);

} // namespace MessageActions
