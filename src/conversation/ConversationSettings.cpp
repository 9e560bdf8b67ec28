#include "conversation/ConversationSettings.h"

#include "services/ConversationContext.h"
#include "gen_l10n/L10n.h"
#include "libso/KVStore.h"
#include "settings/SettingWriter.h"

namespace {

// Drops the writers that have nothing under way or queued, but the shown conversation's.
template<typename T>
void dropIdleWritersIn(
    QHash<QString, std::shared_ptr<SettingWriter<T>>> &writers, const QString &shownChatId)
{
    writers.removeIf(
        [&shownChatId](
            const std::pair<const QString &, std::shared_ptr<SettingWriter<T>> &> &entry) {
            return entry.first != shownChatId && !entry.second->busy();
        });
}

// The writer of one of the conversation's own settings, made on first use for the conversation
// shown. Values show only while that conversation is the one shown; once a run of writes has
// succeeded the value written shows again (the screen may have read the store meanwhile, after
// a switch away and back). Reports the outcome as writeFinished(setting, ok).
// A writer lives while it writes or its conversation is shown: dropIdle (which drops the others)
// runs at every use, and after a run that ends once the conversation is no longer shown.
template<typename T>
SettingWriter<T> &conversationSettingWriter(
    QHash<QString, std::shared_ptr<SettingWriter<T>>> &writers, ConversationSettings *owner,
    ConversationContext *conversation, const QString &setting,
    std::function<QCoro::Task<KVResult>(QString, T)> store, std::function<void(const T &)> show,
    std::function<void()> dropIdle)
{
    const QString chatId = conversation->chatId();
    dropIdle();
    std::shared_ptr<SettingWriter<T>> &writer = writers[chatId];
    if (writer)
        return *writer;
    auto written = std::make_shared<std::optional<T>>();
    writer = std::make_shared<SettingWriter<T>>(
        owner,
        [chatId, store, written](T value) {
            *written = value;
            return store(chatId, value);
        },
        [conversation, chatId, show](const T &value) {
            if (conversation->chatId() == chatId)
                show(value);
        });
    const std::weak_ptr<SettingWriter<T>> self = writer;
    writer->setFinished(
        [owner, conversation, chatId, show, written, setting, dropIdle, self](bool ok) {
            // Kept to the end of its own report, whatever the receivers drop meanwhile.
            const std::shared_ptr<SettingWriter<T>> keep = self.lock();
            if (ok && *written && conversation->chatId() == chatId)
                show(**written);
            // Later: the drop may delete the writer.
            if (conversation->chatId() != chatId)
                QMetaObject::invokeMethod(owner, dropIdle, Qt::QueuedConnection);
            emit owner->writeFinished(setting, ok);
        });
    return *writer;
}

} // namespace

ConversationSettings::ConversationSettings(ConversationContext *conversation)
    : QObject(conversation), _conversation(conversation)
{
    // The choices' labels follow the language.
    connect(
        &L10n::instance(), &L10n::languageChanged, this, &ConversationSettings::burnChoicesChanged);
}

ConversationSettings::~ConversationSettings() = default;

void ConversationSettings::open()
{
    _open = true;
    const QString chatId = _conversation->chatId();
    _muted = KVStore::isConversationMuted(chatId);
    emit mutedChanged();
    _burnTtl = KVStore::getChatBurnTtl(chatId);
    emit burnTtlChanged();
}

void ConversationSettings::reset()
{
    _open = false;
    _muted = false;
    _burnTtl = 0;
    emit mutedChanged();
    emit burnTtlChanged();
}

void ConversationSettings::toggleMute()
{
    if (!_open)
        return;
    muteWriter().write(!_muted, _muted, _conversation->page());
}

void ConversationSettings::showMuted(bool muted)
{
    if (_muted == muted)
        return;
    _muted = muted;
    emit mutedChanged();
}

SettingWriter<bool> &ConversationSettings::muteWriter()
{
    return conversationSettingWriter<bool>(
        _muteWriters, this, _conversation, QStringLiteral("mute"),
        [](QString chatId, bool muted) { return KVStore::setConversationMuted(chatId, muted); },
        [this](const bool &muted) { showMuted(muted); }, [this] { dropIdleWriters(); });
}

void ConversationSettings::dropIdleWriters()
{
    const QString shown = _conversation->chatId();
    dropIdleWritersIn(_muteWriters, shown);
    dropIdleWritersIn(_burnTtlWriters, shown);
}

QString ConversationSettings::burnTtlLabel() const
{
    return _burnTtl > 0 ? QString::number(_burnTtl) + QLatin1Char('s') : QString();
}

QVariantList ConversationSettings::burnChoices() const
{
    const AppLocalizations &tr = L10n::instance().tr();
    const std::pair<QString, int> choices[] = {{tr.off(), 0}, {tr.fiveSec(), 5}, {tr.tenSec(), 10},
        {tr.fifteenSeconds(), 15}, {tr.thirtySec(), 30}, {tr.oneMin(), 60}};
    QVariantList out;
    for (const auto &[label, seconds] : choices)
        out << QVariantMap {{QStringLiteral("label"), label}, {QStringLiteral("seconds"), seconds}};
    return out;
}

void ConversationSettings::setBurnTtl(int seconds)
{
    if (!_open)
        return;
    burnTtlWriter().write(qint64(seconds), _burnTtl, _conversation->page());
}

void ConversationSettings::showBurnTtl(qint64 seconds)
{
    if (_burnTtl == seconds)
        return;
    _burnTtl = seconds;
    emit burnTtlChanged();
}

SettingWriter<qint64> &ConversationSettings::burnTtlWriter()
{
    return conversationSettingWriter<qint64>(
        _burnTtlWriters, this, _conversation, QStringLiteral("burnTtl"),
        [](QString chatId, qint64 seconds) { return KVStore::setChatBurnTtl(chatId, seconds); },
        [this](const qint64 &seconds) { showBurnTtl(seconds); }, [this] { dropIdleWriters(); });
}
