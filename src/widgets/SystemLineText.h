#pragma once

#include <QString>

#include <optional>

class AppLocalizations;

// The core words the texts it gives for a system line (a conversation's preview, a
// notification's body) itself, with the names in them as they came: a direction override in a
// name then reorders the rest of the line. These give the line in the client's words instead,
// every name shown as written.

// Whether a text read as it stands could be reordered by what it holds (direction controls,
// right-to-left letters).
bool mayReorder(const QString &text);

// The newest message of the chat, when it is a system line (and, when messageId is given, the
// message of that local identifier), worded in l10n with every name shown as written;
// nothing otherwise or when it cannot be read. One synchronous read of the core.
std::optional<QString> newestSystemLine(
    const QString &chatId, std::optional<qint64> messageId, const AppLocalizations &l10n);
