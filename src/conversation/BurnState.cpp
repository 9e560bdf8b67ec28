/*
 * Keeps the process-wide set of message keys whose burn-after-reading has started, and works out
 * from that set and from each message's metadata what a bubble shows. startBurn and
 * revealBurnMedia add a key and emit triggeredChanged. startBurn then starts report, which calls
 * markBurnRead and, when that fails for another user's message, takes the key out again. display
 * combines isStarted, isContentReady and countdownLabel into the map the bubble reads.
 */
#include "conversation/BurnState.h"

#include "common/GlobalEvent.h"
#include "gen_l10n/L10n.h"
#include "libso/HandlerAsync.h"
#include "libso/RespData.h"
#include "libso/api/Chat.h"

#include <QPointer>

#include <cmath>

namespace {

// "<senderId>:<clientMessageId>", the same form as ChatHistoryModel::keyOf, so a key from
// triggeredChanged finds its row there.
QString keyOf(const Message &m)
{
    return m.senderId + QLatin1Char(':') + m.clientMessageId;
}

Json metadataOf(const Message &m)
{
    if (m.metadata.isEmpty())
        return Json();
    // Parsed without exceptions, so malformed metadata yields a value that is not an object, and
    // callers treat it as having no burn_expire_at.
    return Json::parse(m.metadata.toStdString(), nullptr, false);
}

bool isMediaWithFile(const QString &t)
{
    return t == QLatin1String("image") || t == QLatin1String("video")
        || t == QLatin1String("voice") || t == QLatin1String("file");
}

QString seconds(qint64 n)
{
    return QString::number(n) + QLatin1Char('s');
}

} // namespace

BurnState &BurnState::instance()
{
    // Lives until the process ends, as the set must.
    static BurnState *state = new BurnState;
    return *state;
}

std::optional<qint64> BurnState::expireAt(const Message &m)
{
    const Json meta = metadataOf(m);
    if (!meta.is_object())
        return std::nullopt;
    const auto it = meta.find("burn_expire_at");
    if (it == meta.end() || !it->is_number())
        return std::nullopt;
    if (it->is_number_float()) {
        const double v = it->get<double>();
        // A float that is not finite, or whose size is beyond 9e15, is refused before the cast to
        // qint64. Otherwise it is truncated toward zero, so 1.5e12 + 0.7 reads as 1500000000000.
        if (!std::isfinite(v) || std::abs(v) > 9.0e15)
            return std::nullopt;
        return qint64(v);
    }
    // The same bound holds for an unsigned value; signed integers are read as they are.
    if (it->is_number_unsigned() && it->get<quint64>() > quint64(9.0e15))
        return std::nullopt;
    return it->get<qint64>();
}

bool BurnState::isStarted(const Message &m) const
{
    if (_triggered.contains(keyOf(m)))
        return true;
    const Json meta = metadataOf(m);
    return meta.is_object() && meta.contains("burn_expire_at");
}

bool BurnState::isContentReady(const Message &m)
{
    if (!isMediaWithFile(m.contentType))
        return true;
    return m.assetStatus == Message::AssetStatus::Done && !m.assetFileId.isEmpty();
}

QString BurnState::countdownLabel(const Message &m, qint64 ttl, qint64 nowMs)
{
    const std::optional<qint64> e = expireAt(m);
    if (!e)
        return seconds(ttl);
    // The time left is rounded up to whole seconds. With an expiry at 10500 and now at 8000, 2.5 s
    // gives "3s". Once past the expiry, the value is negative and reads "0s".
    const qint64 left = qint64(std::ceil(double(*e - nowMs) / 1000.0));
    return seconds(left < 1 ? 0 : left);
}

QVariantMap BurnState::display(const Message &m, qint64 ttl, bool isMine, qint64 nowMs) const
{
    QVariantMap out {{QStringLiteral("cover"), QString()}, {QStringLiteral("started"), false},
        {QStringLiteral("countdown"), QString()}, {QStringLiteral("coverText"), QString()},
        {QStringLiteral("mediaText"), QString()}, {QStringLiteral("ttl"), ttl}};
    // A ttl below 1 means no burn: no cover, not started, no countdown.
    if (ttl < 1)
        return out;
    const bool started = isStarted(m);
    out[QStringLiteral("started")] = started;
    const AppLocalizations &tr = L10n::instance().tr();
    const QString burnLine = tr.burnAfterRead() + QLatin1Char(' ') + seconds(ttl);
    // Only another user's message that has not started and whose content is fetched gets a cover.
    // Text, voice and file cover the whole row and return without a countdown. Image and video get
    // a media cover and still a countdown, which here is the ttl, since there is no burn_expire_at
    // yet.
    if (!isMine && !started && isContentReady(m)) {
        const bool media = m.contentType == QLatin1String("image")
            || m.contentType == QLatin1String("video");
        if (!media) {
            out[QStringLiteral("cover")] = QStringLiteral("row");
            out[QStringLiteral("coverText")] = tr.tapToView() + QStringLiteral(" · ") + burnLine;
            return out;
        }
        out[QStringLiteral("cover")] = QStringLiteral("media");
        out[QStringLiteral("mediaText")] = burnLine;
    }
    out[QStringLiteral("countdown")] = countdownLabel(m, ttl, nowMs);
    return out;
}

void BurnState::startBurn(const Message &m, qint64 ttl, bool isMine)
{
    if (ttl < 1)
        return;
    const QString key = keyOf(m);
    // A repeated tap sends no second report.
    if (_triggered.contains(key))
        return;
    _triggered.insert(key);
    emit triggeredChanged(key);
    // The coroutine is started and not awaited; it resumes on its own when markBurnRead answers.
    report(m, ttl, isMine);
}

QCoro::Task<> BurnState::report(Message m, qint64 ttl, bool isMine)
{
    const QString key = keyOf(m);
    const CoreApi::Chat::BurnRead parameters {m.senderId, m.clientMessageId, ttl};
    const Json answer = co_await CoreApi::Chat::markBurnRead(parameters);
    // The state lives as long as the process: no guard needed after the wait.
    const bool ok = RespData<Json>::read(answer, RespConvert::json).isSuccess();
    // remove returns true only if the key was still there, so triggeredChanged fires only on a
    // real change. The user's own messages keep their key even when the report fails.
    if (!ok && !isMine && _triggered.remove(key))
        emit triggeredChanged(key);
    emit reportFinished(key, ok);
}

void BurnState::revealBurnMedia(const Message &m, qint64 ttl, bool isMine)
{
    if (ttl < 1)
        return;
    if (m.contentType != QLatin1String("video")) {
        startBurn(m, ttl, isMine);
        return;
    }
    // A video sends no report here. The key only lifts the cover, and the published message lets
    // the video view take over.
    const QString key = keyOf(m);
    if (!_triggered.contains(key)) {
        _triggered.insert(key);
        emit triggeredChanged(key);
    }
    emitGlobalEvent(GlobalEventType::chatMessageNew, QVariant::fromValue(QList<Message> {m}));
}
