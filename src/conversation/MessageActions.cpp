/*
 * Decides which actions a message's menu offers and carries them out against the chat history
 * model and the core's chat calls. The static offered() picks actions from the message's kind,
 * state, sender and age; offeredFor() places multi-select among them and actionsFor() passes them
 * on as ints. Each action looks its message up by key and returns quietly when the model no longer
 * holds it. Recall and edit await the core and drop the answer if this object is gone or reset()
 * has bumped the generation meanwhile. A one-second ticker refreshes burn-after-reading countdowns
 * while the conversation is open and a countdown runs.
 */
#include "conversation/MessageActions.h"

#include "models/Global.h"
#include "conversation/BurnState.h"
#include "conversation/ChatHistoryModel.h"
#include "services/ConversationContext.h"
#include "conversation/MessageSelection.h"
#include "conversation/sheets/MessageSheets.h"
#include "gen_l10n/L10n.h"
#include "libso/HandlerAsync.h"
#include "libso/api/Chat.h"
#include "services/AssetService.h"
#include "ui/Navigation.h"
#include "ui/PageNames.h"
#include "ui/Toast.h"

#include <QClipboard>
#include <QFile>
#include <QGuiApplication>
#include <QPointer>

namespace {

bool isMediaKind(const QString &t)
{
    // Kinds for which offered() gives no forward outright: voice never forwards, the others only
    // with a finished asset file present locally.
    return t == QLatin1String("image") || t == QLatin1String("video") || t == QLatin1String("file")
        || t == QLatin1String("voice") || t == QLatin1String("poll")
        || t == QLatin1String("contact");
}

} // namespace

QStringList MessageActions::reactionEmoji()
{
    // Twelve reaction choices, in this order.
    return {QStringLiteral("👍"), QStringLiteral("\u2764\uFE0F"), QStringLiteral("😂"),
        QStringLiteral("😮"), QStringLiteral("😢"), QStringLiteral("🙏"), QStringLiteral("🔥"),
        QStringLiteral("👏"), QStringLiteral("🎉"), QStringLiteral("💯"), QStringLiteral("😍"),
        QStringLiteral("🤔")};
}

qint64 MessageActions::ageMinutes(qint64 timestampMs, qint64 nowMs)
{
    // Integer division truncates: 179999 ms is 2 minutes; a timestamp ahead of now gives zero or
    // less.
    return (nowMs - timestampMs) / 60000;
}

bool MessageActions::isActionable(const Message &m)
{
    // Recalled and burned messages, and any with a burn timer of 1 or more, get no actions at all.
    if (m.status == QLatin1String("recalled") || m.status == QLatin1String("burned"))
        return false;
    return m.parsedContent().burnTtl < 1;
}

QList<MessageActions::Action> MessageActions::offered(const Message &m, bool isMine, qint64 nowMs,
    const std::function<bool(const QString &path)> &fileExists)
{
    if (!isActionable(m))
        return {};
    const QString &kind = m.contentType;
    const bool text = kind == QLatin1String("text");
    const bool done = m.assetStatus == Message::AssetStatus::Done;
    // React is always first for an actionable message.
    QList<Action> out {React};

    bool forward = !isMediaKind(kind);
    // Example: a downloaded image whose file exists forwards, while one still downloading, or one
    // whose local file is missing, does not.
    if (!forward && kind != QLatin1String("voice") && done) {
        const QString path = AssetService::localFilePath(m.assetFileId);
        forward = !path.isEmpty() && fileExists(path);
    }
    if (forward)
        out << Forward;
    // Messages still sending or failed can neither be replied to nor quoted.
    const bool replyable = !m.isSending() && !m.isFailed();
    if (replyable)
        out << Reply;
    if (replyable && text)
        out << Quote;
    if (text)
        out << Copy;
    const bool savable = kind == QLatin1String("image") || kind == QLatin1String("video")
        || kind == QLatin1String("file");
    // Only images, videos and files with a finished asset and a file id can be saved.
    if (savable && done && !m.assetFileId.isEmpty())
        out << Save;
    const qint64 age = ageMinutes(m.timestamp, nowMs);
    // Recall and edit are for the user's own messages not failed, with an age strictly below the
    // window.
    if (isMine && !m.isFailed() && age < recallWindowMinutes)
        out << Recall;
    // Edit is further limited to text in chats of type "P".
    if (isMine && !m.isFailed() && text && m.chatType == QLatin1String("P")
        && age < editWindowMinutes)
        out << Edit;
    // Details always comes last.
    out << Details;
    return out;
}

QString MessageActions::nameOf(Action action)
{
    switch (action) {
    case React:
        return QStringLiteral("react");
    case Forward:
        return QStringLiteral("forward");
    case MultiSelect:
        return QStringLiteral("multiSelect");
    case Reply:
        return QStringLiteral("reply");
    case Quote:
        return QStringLiteral("quote");
    case Copy:
        return QStringLiteral("copy");
    case Save:
        return QStringLiteral("save");
    case Recall:
        return QStringLiteral("recall");
    case Edit:
        return QStringLiteral("edit");
    case Details:
        return QStringLiteral("details");
    }
    // Reached only for a value outside the enum.
    return QString();
}

QString MessageActions::saveExtension(const Message &m)
{
    const MessageContent c = m.parsedContent();
    if (m.contentType == QLatin1String("image")) {
        const QString own = c.image.fileExt;
        // The image's own extension is used, in lower case, only when non-empty and accepted by
        // AssetService; otherwise ".jpg".
        return !own.isEmpty() && AssetService::isSafeExtension(own) ? own.toLower()
                                                                    : QStringLiteral(".jpg");
    }
    if (m.contentType == QLatin1String("video"))
        return QStringLiteral(".mp4");
    if (m.contentType == QLatin1String("file")) {
        const QString &name = c.file.fileName;
        const qsizetype dot = name.lastIndexOf(QLatin1Char('.'));
        // The extension keeps its dot: "report.final.pdf" gives ".pdf", "archive." gives "." and a
        // name without a dot gives "".
        return dot < 0 ? QString() : name.mid(dot);
    }
    return QString();
}

// --- the actions ---

MessageActions::MessageActions(ConversationContext *conversation, ChatHistoryModel *model,
    MessageSelection *selection, MessageSheets *sheets)
    : QObject(conversation),
      _conversation(conversation),
      _model(*model),
      _selection(selection),
      _sheets(sheets)
{
    // Countdowns are redrawn once a second while the ticker runs.
    _burnTicker.setInterval(1000);
    connect(&_burnTicker, &QTimer::timeout, this, &MessageActions::tickBurnCountdowns);
    // Rows that come, change or go may start or end a countdown.
    connect(&_model, &QAbstractItemModel::rowsInserted, this, &MessageActions::updateBurnTicker);
    connect(&_model, &QAbstractItemModel::rowsRemoved, this, &MessageActions::updateBurnTicker);
    connect(&_model, &QAbstractItemModel::dataChanged, this, &MessageActions::updateBurnTicker);
}

void MessageActions::close()
{
    // The generation stays, so a recall or edit on its way still reports when it answers;
    // updateBurnTicker does nothing until the actions are open again.
    _open = false;
    _burnTicker.stop();
}

void MessageActions::reset()
{
    // Bumping the generation makes any awaiting recall or edit drop its answer.
    ++_generation;
    _open = false;
    _burnTicker.stop();
}

void MessageActions::showError(const QString &message) const
{
    // With no page there is nowhere to show the toast, and the error is dropped.
    if (QQuickItem *page = _conversation->page())
        showErrorToast(page, message);
}

QList<MessageActions::Action> MessageActions::offeredFor(const QString &key) const
{
    const Message *m = _model.find(key);
    if (!m)
        return {};
    QList<Action> out;
    const bool mine = m->senderId == Global::currentUserId;
    const QList<Action> offered = MessageActions::offered(*m, mine, ChatHistoryModel::nowMs(),
        [](const QString &path) { return QFile::exists(path); });
    // Multi-select follows forward, or the reactions when there is no forward.
    const Action before = offered.contains(Forward) ? Forward : React;
    for (const Action a : offered) {
        out << a;
        if (a == before)
            out << MultiSelect;
    }
    return out;
}

QVariantList MessageActions::actionsFor(const QString &key) const
{
    QVariantList out;
    for (const Action a : offeredFor(key))
        out << int(a);
    return out;
}

void MessageActions::run(Action action, const QString &key)
{
    switch (action) {
    case React:
        return; // with its emoji: react()
    case Forward:
        forward(key);
        return;
    case MultiSelect:
        _selection->enter(key);
        return;
    case Reply:
        emit replyRequested(key);
        return;
    case Quote:
        _sheets->showQuoteSelector(key);
        return;
    case Copy:
        copy(key);
        return;
    case Save:
        save(key);
        return;
    case Recall:
        recall(key);
        return;
    case Edit:
        startEdit(key);
        return;
    case Details:
        _sheets->showMessageDetail(key);
        return;
    }
}

void MessageActions::react(const QString &key, const QString &emoji)
{
    const Message *m = _model.find(key);
    if (!m || emoji.isEmpty())
        return;
    const auto meta = m->parsedMetadata();
    // Without metadata the reaction is added; otherwise the metadata picks the action for this
    // emoji and the current user.
    const QString action
        = meta ? meta->reactionActionFor(emoji, Global::currentUserId) : QStringLiteral("add");
    CoreApi::Chat::react(
        {m->chatId, m->chatType, m->senderId, m->clientMessageId, emoji, action});
}

void MessageActions::copy(const QString &key)
{
    const Message *m = _model.find(key);
    if (!m)
        return;
    // A missing clipboard means nothing is copied.
    if (QClipboard *clipboard = QGuiApplication::clipboard())
        clipboard->setText(m->parsedContent().text);
}

void MessageActions::forward(const QString &key)
{
    const Message *m = _model.find(key);
    QQuickItem *page = _conversation->page();
    // Navigation needs the conversation page as its start.
    if (!m || !page)
        return;
    PageSpec spec;
    spec.component = QString::fromLatin1(PageName::ForwardMessage);
    // The forward page gets a list holding just this message.
    spec.properties = {{QStringLiteral("messages"), QVariantList {QVariant::fromValue(*m)}}};
    Navigation::pushPage(page, spec);
}

void MessageActions::save(const QString &key)
{
    const Message *m = _model.find(key);
    if (!m)
        return;
    const AppLocalizations &tr = L10n::instance().tr();
    const QString ext = saveExtension(*m);
    // An extension containing ".." or a slash is refused before any file is looked at.
    if (ext.contains(QLatin1String("..")) || ext.contains(QLatin1Char('/'))) {
        showError(QStringLiteral("error extension: ") + ext);
        return;
    }
    const QString path = AssetService::localFilePath(m->assetFileId);
    // Two separate errors: no local path means not downloaded yet, while a path with no file
    // behind it asks the user to act.
    if (path.isEmpty()) {
        showError(tr.fileNotYetDownloaded());
        return;
    }
    if (!QFile::exists(path)) {
        showError(tr.localFileNotFoundPlease());
        return;
    }
    AssetService::saveFileToDownloads(_conversation->page(), m->assetFileId, ext);
}

void MessageActions::recall(const QString &key)
{
    const Message *m = _model.find(key);
    if (!m)
        return;
    // The window is checked again here, since the menu may have stayed open past it.
    if (ageMinutes(m->timestamp, ChatHistoryModel::nowMs()) >= recallWindowMinutes) {
        showError(L10n::instance().tr().canOnlyRecallWithin2());
        emit actionFinished(QStringLiteral("recall"), false);
        return;
    }
    // The coroutine takes the message by value, so changes to the model's row while it awaits do
    // not reach it.
    runRecall(*m);
}

QCoro::Task<> MessageActions::runRecall(Message m)
{
    QPointer<MessageActions> self(this);
    const quint64 generation = _generation;
    const CoreApi::Chat::Recall parameters {m.chatId, m.clientMessageId};
    const Json answer = co_await CoreApi::Chat::recall(parameters);
    // Awaited answers for a destroyed or reset object are dropped silently.
    if (!self || generation != _generation)
        co_return;
    const RespData<Json> result = RespData<Json>::read(answer, RespConvert::json);
    if (!result.isSuccess())
        showError(result.message);
    // Emitted on success and failure alike, after any error toast.
    emit actionFinished(QStringLiteral("recall"), result.isSuccess());
}

void MessageActions::startEdit(const QString &key)
{
    const Message *m = _model.find(key);
    if (!m)
        return;
    // The edit window is checked again when editing starts, as with recall.
    if (ageMinutes(m->timestamp, ChatHistoryModel::nowMs()) >= editWindowMinutes) {
        showError(L10n::instance().tr().canOnlyEditWithin5());
        emit actionFinished(QStringLiteral("edit"), false);
        return;
    }
    // The editor starts from the message's current text.
    emit editRequested(key, m->parsedContent().text);
}

void MessageActions::edit(const QString &key, const QString &text)
{
    const Message *m = _model.find(key);
    if (!m)
        return;
    const QString trimmed = text.trimmed();
    // Empty or unchanged text sends nothing and emits no actionFinished.
    if (trimmed.isEmpty() || trimmed == m->parsedContent().text)
        return;
    runEdit(*m, trimmed);
}

namespace {

// Made outside the coroutine: GCC 12 cannot keep braced JSON literals in a coroutine frame.
QString editedContent(const QString &text)
{
    // Compact JSON with a single "text" field, e.g. {"text":"hi"}.
    return QString::fromStdString(Json {{"text", text.toStdString()}}.dump());
}

} // namespace

QCoro::Task<> MessageActions::runEdit(Message m, QString text)
{
    QPointer<MessageActions> self(this);
    const quint64 generation = _generation;
    const CoreApi::Chat::Edit parameters {m.chatId, m.clientMessageId, editedContent(text)};
    const Json answer
        = co_await CoreApi::Chat::edit(parameters);
    if (!self || generation != _generation)
        co_return;
    const RespData<Json> result = RespData<Json>::read(answer, RespConvert::json);
    if (!result.isSuccess())
        showError(result.message);
    emit actionFinished(QStringLiteral("edit"), result.isSuccess());
}

void MessageActions::resend(const QString &key)
{
    const Message *m = _model.find(key);
    if (!m)
        return;
    // The whole message is handed to the core to send again.
    CoreApi::Chat::resend({*m});
}

// --- burn after reading ---

void MessageActions::startBurn(const QString &key)
{
    const Message *m = _model.find(key);
    if (!m)
        return;
    // The burn time comes through the model's BurnTtlRole for the row found by key, not from the
    // message itself.
    const qint64 ttl = _model.data(_model.index(_model.indexOf(key)), ChatHistoryModel::BurnTtlRole)
                           .toLongLong();
    // The last argument tells BurnState whether the current user sent the message.
    BurnState::instance().startBurn(*m, ttl, m->senderId == Global::currentUserId);
}

void MessageActions::revealBurnMedia(const QString &key)
{
    const Message *m = _model.find(key);
    if (!m)
        return;
    const qint64 ttl = _model.data(_model.index(_model.indexOf(key)), ChatHistoryModel::BurnTtlRole)
                           .toLongLong();
    BurnState::instance().revealBurnMedia(*m, ttl, m->senderId == Global::currentUserId);
}

void MessageActions::tickBurnCountdowns()
{
    // A false answer stops the ticker; updateBurnTicker starts it again on a later row change that
    // finds a running countdown.
    if (!_model.refreshBurnCountdowns())
        _burnTicker.stop();
}

void MessageActions::updateBurnTicker()
{
    // Only while open; the ticker is started or stopped to match whether any countdown runs, and
    // an active ticker is not restarted, so ticks stay a second apart.
    if (!_open)
        return;
    const bool running = _model.hasRunningCountdown();
    if (running && !_burnTicker.isActive())
        _burnTicker.start();
    else if (!running && _burnTicker.isActive())
        _burnTicker.stop();
}
