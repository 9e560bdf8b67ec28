#include "chatlist/ConversationListLoad.h"

#include "libso/KVStore.h"
#include "libso/api/Conversations.h"
#include "widgets/SystemLineText.h"

#include <QLoggingCategory>

Q_LOGGING_CATEGORY(lcConversationLoad, "quillmere.messagelist", QtWarningMsg)

ConversationListLoad ConversationListLoad::read(
    const QList<Conversation> &previous, const QSet<QString> &flagsKnown, const AppLocalizations &l10n)
{
    ConversationListLoad load;
    RespData<QList<Conversation>> answer;
    try {
        answer = CoreApi::Conversations::list<QList<Conversation>>(
            [&previous](const Json &data) { return readConversations(data, previous); });
    } catch (const std::exception &e) {
        // A malformed answer counts as a failed one: the old list stays.
        qCWarning(lcConversationLoad) << "conversation list unreadable:" << e.what();
        return load;
    }
    if (!answer.isSuccess())
        return load;
    load.ok = true;
    load.conversations = answer.data.value_or(QList<Conversation>());
    // The core words a system line's preview with the names as they came.
    for (Conversation &c : load.conversations) {
        if (!c.lastMessage || !c.lastMessageId || !mayReorder(*c.lastMessage))
            continue;
        if (std::optional<QString> line = newestSystemLine(c.chatId, c.lastMessageId, l10n))
            c.lastMessage = std::move(*line);
    }
    QSet<QString> seen;
    for (const Conversation &c : std::as_const(load.conversations)) {
        if (!flagsKnown.contains(c.chatId) && !seen.contains(c.chatId)) {
            seen.insert(c.chatId);
            load.flagsRead << c.chatId;
        }
    }
    if (!load.flagsRead.isEmpty()) {
        bool mutedOk = true;
        bool pinnedOk = true;
        load.muted = KVStore::getMutedFlags(load.flagsRead, &mutedOk);
        load.pinned = KVStore::getPinnedFlags(load.flagsRead, &pinnedOk);
        load.flagsOk = mutedOk && pinnedOk;
    }
    return load;
}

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
    const QSet<QString> pinnedIds = chatIds(pinned, KVKeys::pinnedConvKey(QString()));
    const QSet<QString> mutedIds = chatIds(muted, KVKeys::mutedConvKey(QString()));
    return ConversationListModel::plan(
        rows, revision, conversations, [&](const QString &id) { return pinnedIds.contains(id); },
        [&](const QString &id) { return mutedIds.contains(id); });
}
