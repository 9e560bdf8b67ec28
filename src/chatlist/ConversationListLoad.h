#pragma once

#include "chatlist/ConversationListModel.h"
#include "models/Conversation.h"

#include <QHash>
#include <QList>
#include <QSet>
#include <QStringList>

#include <optional>

class AppLocalizations;

// What one load of the conversation list reads: the conversations, and the flags of the chats
// in `flagsRead`. Made on any thread, by the functions below, which touch no state of the list's.
struct ConversationListLoad
{
    bool ok = false;
    QList<Conversation> conversations;
    QStringList flagsRead;
    // false when a batch read failed: the chats show no flag and are read again next time.
    bool flagsOk = true;
    QHash<QString, bool> muted;
    QHash<QString, bool> pinned;
    // Made on the worker beside the read: the model's apply, planned with the flags the
    // state would hold after this load (valid while they and the model's rows are so).
    bool planned = false;
    ConversationListModel::Plan plan;
    QHash<QString, bool> plannedMuted;
    QHash<QString, bool> plannedPinned;
    // A load of some chats only (readRows): `rows` holds the record of each of `chats`, none
    // when the chat has no conversation; `conversations` stays empty.
    bool partial = false;
    QStringList chats;
    QList<std::optional<Conversation>> rows;

    // Reads the list, and the flags of its chats not in `flagsKnown` (two batch reads, none
    // when every chat is known); records of entries that did not change since `previous`
    // are reused. A system line's preview that a name could reorder is worded from the line
    // in `l10n`'s language (newestSystemLine).
    static ConversationListLoad read(const QList<Conversation> &previous,
        const QSet<QString> &flagsKnown, const AppLocalizations &l10n);
    // Reads the conversations of these chats one by one, and the flags of those not in
    // `flagsKnown`; not ok when a read failed (the whole list is then to be read).
    static ConversationListLoad readRows(
        const QStringList &chatIds, const QSet<QString> &flagsKnown, const AppLocalizations &l10n);
    // A new state's first load, with the apply planned for its empty model (any thread).
    static ConversationListLoad readFirst(const AppLocalizations *l10n);
    // A load, with the apply planned from these rows and flags (they are the flags the load
    // leaves, once it is in).
    static ConversationListLoad readPlanned(const QList<Conversation> &previous,
        const QSet<QString> &flagsKnown, const AppLocalizations &l10n,
        const QList<ConversationListModel::Row> &rows, quint64 revision,
        QHash<QString, bool> muted, QHash<QString, bool> pinned);
    // The flags a load read, put into the state's: those set since the load began
    // (`setDuringLoad`) stay as they are. `known` gains the chats read in full.
    static void mergeFlags(const ConversationListLoad &load, const QSet<QString> &setDuringLoad,
        QHash<QString, bool> &muted, QHash<QString, bool> &pinned, QSet<QString> *known);
    // The model's apply for the conversations with these flags, planned from the rows
    // (any thread).
    static ConversationListModel::Plan planApply(const QList<ConversationListModel::Row> &rows,
        quint64 revision, const QList<Conversation> &conversations,
        const QHash<QString, bool> &muted, const QHash<QString, bool> &pinned);

private:
    // A system line's preview worded in `l10n`'s language (newestSystemLine).
    static void rewordSystemLine(Conversation &c, const AppLocalizations &l10n);
    // The flags of the chats in flagsRead: two batch reads, none when it is empty.
    void readFlags();
};
