/*
 * Runs the message search screen: typed text is trimmed and, after a single-shot debounce, sent to
 * the core's conversation search, and the matches replace the result model's rows. The result
 * model reads the state's name map through a pointer, so names loaded by loadConversationNames
 * show in every row without being copied into it. Names are fetched on a search that finds the map
 * empty. Opening a result pushes a group or private chat page aimed at the found message. Static
 * helpers turn a message's content into display text, split it into highlighted spans, escape it
 * as styled text and choose a time label.
 */
#include "chatlist/MessageSearchPageState.h"
#include "common/Clock.h"
#include "common/TimeFormat.h"

#include "libso/Handler.h"
#include "libso/api/Conversations.h"
#include "models/MiddleEllipsis.h"
#include "ui/Navigation.h"
#include "ui/PageNames.h"

#include <QColor>
#include <QDateTime>

namespace {

// Returns the string under key, or an empty string when the key is missing or holds a non-string,
// so callers treat absent and mistyped fields alike.
QString textOr(const Json &object, const char *key)
{
    const auto it = object.find(key);
    if (it == object.end() || !it->is_string())
        return QString();
    return QString::fromStdString(it->get<std::string>());
}

} // namespace

MessageSearchResultModel::MessageSearchResultModel(
    const QHash<QString, Name> *names, QObject *parent)
    : QAbstractListModel(parent), _names(names)
{ }

int MessageSearchResultModel::rowCount(const QModelIndex &parent) const
{
    // A flat list: only the invalid root has rows.
    return parent.isValid() ? 0 : int(_messages.size());
}

QString MessageSearchResultModel::shownName(const Message &m) const
{
    // value() on an unknown chat gives a default Name, so its empty name falls back to the
    // shortened chat id.
    const QString name = _names->value(m.chatId).name;
    return name.isEmpty() ? middleEllipsis(m.chatId) : name;
}

QVariant MessageSearchResultModel::data(const QModelIndex &index, int role) const
{
    // A row past the end gives an empty variant rather than an out-of-range read.
    if (!index.isValid() || index.row() >= _messages.size())
        return {};
    const Message &m = _messages.at(index.row());
    switch (role) {
    case ChatIdRole:
        return m.chatId;
    case ShownNameRole:
        return shownName(m);
    case AvatarUrlRole:
        return _names->value(m.chatId).avatar;
    case IsGroupRole:
        // "G" marks a group chat; openResult uses the same test to choose the page.
        return m.chatType == QLatin1String("G");
    case TextRole:
        return MessageSearchPageState::messageText(m);
    case TimestampRole:
        return m.timestamp;
    default:
        return {};
    }
}

QHash<int, QByteArray> MessageSearchResultModel::roleNames() const
{
    return {{ChatIdRole, "chatId"}, {ShownNameRole, "shownName"}, {AvatarUrlRole, "avatarUrl"},
        {IsGroupRole, "isGroup"}, {TextRole, "messageText"}, {TimestampRole, "timestamp"}};
}

void MessageSearchResultModel::replaceAll(const QList<Message> &messages)
{
    // A reset rather than row inserts, since the whole list changes at once; countChanged follows
    // so the count property re-reads.
    beginResetModel();
    _messages = messages;
    endResetModel();
    emit countChanged();
}

MessageSearchPageState::MessageSearchPageState(QObject *parent) : QObject(parent)
{
    _debounce.setSingleShot(true);
    // Each keystroke restarts this in onSearchChanged, so only text left unchanged for the whole
    // interval is searched.
    _debounce.setInterval(300);
    connect(&_debounce, &QTimer::timeout, this, [this] { search(_pendingKeyword); });
}

void MessageSearchPageState::setPage(QQuickItem *page)
{
    if (_page == page)
        return;
    _page = page;
    emit pageChanged();
}

void MessageSearchPageState::setDebounceInterval(int ms)
{
    if (_debounce.interval() == ms)
        return;
    _debounce.setInterval(ms);
    emit debounceIntervalChanged();
}

void MessageSearchPageState::onSearchChanged(const QString &text)
{
    // Stopped first so a cleared field cannot let an earlier pending keyword still fire.
    _debounce.stop();
    const QString trimmed = text.trimmed();
    if (trimmed != _query) {
        _query = trimmed;
        emit queryChanged();
    }
    if (!trimmed.isEmpty()) {
        _pendingKeyword = trimmed;
        _debounce.start();
        return;
    }
    // An empty query clears the rows without searching and resets loading if it is set.
    _results.replaceAll({});
    if (_loading) {
        _loading = false;
        emit loadingChanged();
    }
}

void MessageSearchPageState::search(const QString &keyword)
{
    // The core is called on this thread, so the caller waits for the answer between the two
    // loadingChanged signals.
    _loading = true;
    emit loadingChanged();
    QList<Message> found;
    try {
        // At most searchLimit (100) matches, from offset 0.
        const Json answer = CoreApi::Conversations::search({keyword, searchLimit, 0});
        // find is used only on an object; any other answer, or a missing or non-array data, gives
        // no rows.
        const auto it = answer.is_object() ? answer.find("data") : answer.end();
        if (answer.is_object() && it != answer.end() && it->is_array()) {
            for (const Json &item : *it)
                found.append(Message::fromJson(item));
        }
    } catch (const std::exception &) {
        // An unreadable answer shows as no results.
        found.clear();
    }
    // Names are read on a search that finds the map empty; a list that gave none is read again on
    // the next search.
    if (_names.isEmpty())
        loadConversationNames();
    _results.replaceAll(found);
    _loading = false;
    emit loadingChanged();
}

void MessageSearchPageState::loadConversationNames()
{
    try {
        const Json answer = CoreApi::Conversations::list();
        // A missing code counts as 0; a non-object answer or any other code leaves the map as it
        // was.
        if (!answer.is_object() || answer.value("code", Json(0)) != Json(0))
            return;
        const auto it = answer.find("data");
        if (it == answer.end() || !it->is_array())
            return;
        for (const Json &c : *it) {
            if (!c.is_object())
                continue;
            const QString chatId = textOr(c, "chat_id");
            // Entries without a chat id are skipped; a repeated id keeps the last entry's names.
            if (chatId.isEmpty())
                continue;
            _names.insert(chatId, {textOr(c, "display_avatar"), textOr(c, "display_name")});
        }
    } catch (const std::exception &) {
        // Keeps what was recorded.
    }
}

void MessageSearchPageState::openResult(int row)
{
    // A row outside the results does nothing.
    if (row < 0 || row >= _results.count())
        return;
    const Message &m = _results.messages().at(row);
    PageSpec spec;
    spec.component = m.chatType == QLatin1String("G") ? QString::fromLatin1(PageName::GroupChatPage)
                                                      : QString::fromLatin1(PageName::PrivateChatPage);
    // The found message's sender and client message id go to the chat page along with the chat.
    spec.properties
        = {{QStringLiteral("chatId"), m.chatId}, {QStringLiteral("title"), _results.shownName(m)},
            {QStringLiteral("targetSenderId"), m.senderId},
            {QStringLiteral("targetClientMessageId"), m.clientMessageId}};
    Navigation::pushPage(_page, spec);
}

QString MessageSearchPageState::messageText(const Message &message)
{
    // Parsed without exceptions: bad JSON gives a discarded value, not an object, so the raw
    // content is returned.
    const Json content = Json::parse(message.content.toStdString(), nullptr, false);
    if (content.is_object()) {
        const auto it = content.find("text");
        if (it != content.end() && it->is_string())
            return QString::fromStdString(it->get<std::string>());
    }
    return message.content;
}

QList<HighlightSpan> MessageSearchPageState::highlight(const QString &text, const QString &keyword)
{
    // An empty keyword would match everywhere, so the whole text is one plain span.
    if (keyword.isEmpty())
        return {{text, false}};
    // Case folding maps each unit to one unit, so a match covers exactly
    // keyword.size() units of the unchanged text.
    QList<HighlightSpan> out;
    qsizetype pos = 0;
    // Example: "Hello hello" with "lo" finds 3, giving "Hel" plain and "lo" emphasised, pos 5;
    // then 9, giving " hel" and "lo", pos 11, which ends the loop with nothing left over.
    while (pos < text.size()) {
        const qsizetype at = text.indexOf(keyword, pos, Qt::CaseInsensitive);
        if (at < 0)
            break;
        if (at > pos)
            out.append({text.mid(pos, at - pos), false});
        out.append({text.mid(at, keyword.size()), true});
        pos = at + keyword.size();
    }
    if (pos < text.size())
        out.append({text.mid(pos), false});
    return out;
}

QString MessageSearchPageState::highlightMarkup(
    const QString &text, const QString &keyword, const QColor &color) const
{
    QString out;
    for (const HighlightSpan &s : highlight(text, keyword)) {
        // Every piece is escaped: the text is another user's and never markup.
        const QString piece
            = s.text.toHtmlEscaped().replace(QLatin1Char('\n'), QLatin1String("<br>"));
        if (s.emphasised)
            out += QStringLiteral("<b><font color=\"%1\">%2</font></b>").arg(color.name(), piece);
        else
            out += piece;
    }
    return out;
}

QString MessageSearchPageState::formatTime(qint64 timeMs, qint64 nowMs)
{
    static const char *const weekdays[] = {"Mon", "Tue", "Wed", "Thu", "Fri", "Sat", "Sun"};
    // Whole 24-hour periods, truncated: 30 hours ago gives 1, a weekday; under 24 hours gives the
    // clock time even across midnight.
    const qint64 days = (nowMs - timeMs) / 86400000;
    const QDateTime time = QDateTime::fromMSecsSinceEpoch(timeMs);
    if (days == 0)
        return TimeFormat::clock(time);
    if (days < 7)
        return QString::fromLatin1(weekdays[time.date().dayOfWeek() - 1]);
    return TimeFormat::monthDay(time);
}

QString MessageSearchPageState::formatTime(qint64 timeMs) const
{
    return formatTime(timeMs, Clock::nowMs());
}
