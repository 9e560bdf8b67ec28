/*
 * Rewords a chat's newest system line in the client's language from one read of the core, and
 * tells whether a text holds something that could reorder it.
 */
#include "widgets/SystemLineText.h"

#include "libso/RespData.h"
#include "libso/api/History.h"
#include "models/Message.h"
#include "models/MessageContent.h"
#include "models/ShownName.h"
#include "widgets/SystemMessageViewState.h"

#include <QLoggingCategory>

Q_LOGGING_CATEGORY(lcSystemLineText, "quillmere.systemmessage.text")

bool mayReorder(const QString &text)
{
    // The shown-name rule leaves alone a text with neither.
    return shownName(text) != text;
}

std::optional<QString> newestSystemLine(
    const QString &chatId, std::optional<qint64> messageId, const AppLocalizations &l10n)
{
    if (chatId.isEmpty())
        return std::nullopt;
    try {
        // One synchronous read of the core; the first entry of its array is taken as the newest
        // message.
        const RespData<Json> answer
            = RespData<Json>::fromJson(CoreApi::History::page({chatId, 1, {}}), RespConvert::json);
        if (!answer.isSuccess() || !answer.data || !answer.data->is_array() || answer.data->empty())
            return std::nullopt;
        const Message newest = Message::fromJson(answer.data->front());
        // Another message came since the text was worded: it is not this line.
        if ((messageId && newest.id != *messageId) || newest.contentType != QLatin1String("system"))
            return std::nullopt;
        const MessageContent content = newest.parsedContent();
        // A system message whose content parses without a payload gives nothing.
        if (!content.systemMessagePayload)
            return std::nullopt;
        return SystemMessageViewState::plainLine(*content.systemMessagePayload, l10n);
    } catch (const std::exception &e) {
        qCDebug(lcSystemLineText) << "the newest message of" << chatId << "is unreadable:" << e.what();
        return std::nullopt;
    }
}
