/*
 * Builds ConversationListLoad results without touching the list's own state. read fetches the
 * whole list through the core and reuses unchanged records, while readRows fetches chosen chats
 * one at a time. Both reword system-line previews and then batch-read the muted and pinned flags
 * of chats not in flagsKnown. readPlanned and readFirst also plan the model's apply: they first
 * merge the load's flags into copies of the given flag maps with mergeFlags, then call planApply,
 * which turns those maps into chat-id lookups for ConversationListModel::plan.
 */
#include "chatlist/ConversationListLoad.h"

#include "libso/KVStore.h"
#include "libso/api/Conversations.h"
#include "common/RecordError.h"
#include "widgets/SystemLineText.h"

#include <QLoggingCategory>

Q_LOGGING_CATEGORY(lcConversationLoad, "quillmere.messagelist", QtWarningMsg)

ConversationListLoad ConversationListLoad::read(
    const QList<Conversation> &previous, const QSet<QString> &flagsKnown, const AppLocalizations &l10n)
{
    ConversationListLoad load;
    RespData<QList<Conversation>> answer;
    try {
        // The reader reuses records of `previous` for entries that did not change; whatever it
        // throws is handled below as a failed read.
        answer = CoreApi::Conversations::list<QList<Conversation>>(
            [&previous](const Json &data) { return readConversations(data, previous); });
    } catch (const std::exception &e) {
        // A malformed answer counts as a failed one: the old list stays.
        qCWarning(lcConversationLoad) << "conversation list unreadable:" << e.what();
        return load;
    }
    // A failed answer also leaves ok false, and no flags are read.
    if (!answer.isSuccess())
        return load;
    load.ok = true;
    // A success without data gives an empty list, not a failure.
    load.conversations = answer.data.value_or(QList<Conversation>());
    for (Conversation &c : load.conversations)
        rewordSystemLine(c, l10n);
    // seen keeps each chat once in flagsRead even when the list repeats a chat id; chats already
    // in flagsKnown are skipped, so with every chat known readFlags makes no read.
    QSet<QString> seen;
    for (const Conversation &c : std::as_const(load.conversations)) {
        if (!flagsKnown.contains(c.chatId) && !seen.contains(c.chatId)) {
            seen.insert(c.chatId);
            load.flagsRead << c.chatId;
        }
    }
    load.readFlags();
    return load;
}

ConversationListLoad ConversationListLoad::readRows(
    const QStringList &chatIds, const QSet<QString> &flagsKnown, const AppLocalizations &l10n)
{
    ConversationListLoad load;
    // Every early return below hands back a fresh default load, so a failed readRows is neither ok
    // nor partial.
    load.partial = true;
    for (const QString &id : chatIds) {
        std::optional<Conversation> row;
        try {
            const Json answer = CoreApi::Conversations::one(id);
            const RespData<Json> read = RespData<Json>::fromJson(answer, RespConvert::json);
            // One failed chat fails the whole batch, so no half-read batch is returned.
            if (!read.isSuccess())
                return ConversationListLoad();
            // A null or missing record leaves row empty: the chat is still listed in chats, with
            // an empty entry in rows.
            if (read.data && !read.data->is_null()) {
                row = Conversation::fromJson(*read.data);
                // An answer of another chat is not this chat's row.
                if (row->chatId != id)
                    throw RecordError("the answer names another chat");
            }
        } catch (const std::exception &e) {
            qCWarning(lcConversationLoad) << "conversation" << id << "unreadable:" << e.what();
            return ConversationListLoad();
        }
        if (row) {
            rewordSystemLine(*row, l10n);
            // Only chats with a record get their flags read; an id repeated in chatIds is read
            // once for flags but appears twice in chats and rows.
            if (!flagsKnown.contains(id) && !load.flagsRead.contains(id))
                load.flagsRead << id;
        }
        load.chats << id;
        load.rows << std::move(row);
    }
    load.ok = true;
    load.readFlags();
    return load;
}

void ConversationListLoad::rewordSystemLine(Conversation &c, const AppLocalizations &l10n)
{
    // The core words a system line's preview with the names as they came.
    if (!c.lastMessage || !c.lastMessageId || !mayReorder(*c.lastMessage))
        return;
    // Only a preview that mayReorder accepts and that has a message id is looked up; when
    // newestSystemLine finds no line, the core's wording stays.
    if (std::optional<QString> line = newestSystemLine(c.chatId, c.lastMessageId, l10n))
        c.lastMessage = std::move(*line);
}

void ConversationListLoad::readFlags()
{
    // flagsOk stays true here: nothing was read, so nothing failed.
    if (flagsRead.isEmpty())
        return;
    bool mutedOk = true;
    bool pinnedOk = true;
    // Both reads run even when the first fails; flagsOk is true only when both succeed.
    muted = KVStore::getMutedFlags(flagsRead, &mutedOk);
    pinned = KVStore::getPinnedFlags(flagsRead, &pinnedOk);
    flagsOk = mutedOk && pinnedOk;
}

// l10n must not be null, it is dereferenced. Empty previous and flagsKnown mean no record is
// reused and the flags of every listed chat are read.
ConversationListLoad ConversationListLoad::readFirst(const AppLocalizations *l10n)
{
    // A new model: no rows, at its first revision.
    return readPlanned({}, {}, *l10n, {}, 0, {}, {});
}

ConversationListLoad ConversationListLoad::readPlanned(const QList<Conversation> &previous,
    const QSet<QString> &flagsKnown, const AppLocalizations &l10n,
    const QList<ConversationListModel::Row> &rows, quint64 revision, QHash<QString, bool> muted,
    QHash<QString, bool> pinned)
{
    // muted and pinned are this call's copies: mergeFlags writes the load's flags into them, so
    // the plan sees the flags the state will hold once the load is merged, and they are kept
    // beside it.
    ConversationListLoad load = read(previous, flagsKnown, l10n);
    if (!load.ok)
        return load;
    mergeFlags(load, {}, muted, pinned, nullptr);
    load.plan = planApply(rows, revision, load.conversations, muted, pinned);
    load.plannedMuted = std::move(muted);
    load.plannedPinned = std::move(pinned);
    load.planned = true;
    return load;
}

void ConversationListLoad::mergeFlags(const ConversationListLoad &load,
    const QSet<QString> &setDuringLoad, QHash<QString, bool> &muted, QHash<QString, bool> &pinned,
    QSet<QString> *known)
{
    for (const QString &id : std::as_const(load.flagsRead)) {
        // Set since the read began: what shows is newer; the next load reads the chat again.
        if (setDuringLoad.contains(id))
            continue;
        // Both keys are removed before the load's values go in, so a flag cleared in the store
        // disappears here; when a batch failed (flagsOk false) the chat ends with neither flag and
        // is not added to known.
        const QString mutedKey = KVKeys::mutedConvKey(id);
        const QString pinnedKey = KVKeys::pinnedConvKey(id);
        muted.remove(mutedKey);
        pinned.remove(pinnedKey);
        // Only the set flags are kept: most chats have neither.
        if (load.muted.value(mutedKey, false))
            muted.insert(mutedKey, true);
        if (load.pinned.value(pinnedKey, false))
            pinned.insert(pinnedKey, true);
        if (load.flagsOk && known)
            known->insert(id);
    }
}

ConversationListModel::Plan ConversationListLoad::planApply(
    const QList<ConversationListModel::Row> &rows, quint64 revision,
    const QList<Conversation> &conversations, const QHash<QString, bool> &muted,
    const QHash<QString, bool> &pinned)
{
    // The chats whose flag is set, looked up by chat id: the flag maps hold
    // few keys, and every row asks.
    const auto chatIds = [](const QHash<QString, bool> &flags, const QString &prefix) {
        QSet<QString> ids;
        ids.reserve(flags.size());
        for (auto it = flags.constBegin(); it != flags.constEnd(); ++it) {
            if (it.key().startsWith(prefix) && it.value())
                ids.insert(it.key().mid(prefix.size()));
        }
        return ids;
    };
    // The key of an empty chat id serves as the prefix, so the chat id is whatever follows it;
    // flags stored as false are left out.
    const QSet<QString> pinnedIds = chatIds(pinned, KVKeys::pinnedConvKey(QString()));
    const QSet<QString> mutedIds = chatIds(muted, KVKeys::mutedConvKey(QString()));
    return ConversationListModel::plan(
        rows, revision, conversations, [&](const QString &id) { return pinnedIds.contains(id); },
        [&](const QString &id) { return mutedIds.contains(id); });
}
