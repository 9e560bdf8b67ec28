#include "conversation/MessageActions.h"

#include "media/AssetService.h"

namespace {

bool isMediaKind(const QString &t)
{
    return t == QLatin1String("image") || t == QLatin1String("video") || t == QLatin1String("file")
        || t == QLatin1String("voice") || t == QLatin1String("poll")
        || t == QLatin1String("contact");
}

} // namespace

QStringList MessageActions::reactionEmoji()
{
    return {QStringLiteral("👍"), QStringLiteral("\u2764\uFE0F"), QStringLiteral("😂"),
        QStringLiteral("😮"), QStringLiteral("😢"), QStringLiteral("🙏"), QStringLiteral("🔥"),
        QStringLiteral("👏"), QStringLiteral("🎉"), QStringLiteral("💯"), QStringLiteral("😍"),
        QStringLiteral("🤔")};
}

qint64 MessageActions::ageMinutes(qint64 timestampMs, qint64 nowMs)
{
    return (nowMs - timestampMs) / 60000;
}

bool MessageActions::isActionable(const Message &m)
{
    if (m.status == QLatin1String("recalled") || m.status == QLatin1String("burned"))
        return false;
    return m.parsedContent().burnTtl < 1;
}

QStringList MessageActions::offered(const Message &m, bool isMine, qint64 nowMs,
    const std::function<bool(const QString &path)> &fileExists)
{
    if (!isActionable(m))
        return {};
    const QString &kind = m.contentType;
    const bool text = kind == QLatin1String("text");
    const bool done = m.assetStatus == QLatin1String("done");
    QStringList out {QStringLiteral("react")};

    bool forward = !isMediaKind(kind);
    if (!forward && kind != QLatin1String("voice") && done) {
        const QString path = AssetService::localFilePath(m.assetFileId);
        forward = !path.isEmpty() && fileExists(path);
    }
    if (forward)
        out << QStringLiteral("forward");
    const bool replyable = !m.isSending() && !m.isFailed();
    if (replyable)
        out << QStringLiteral("reply");
    if (replyable && text)
        out << QStringLiteral("quote");
    if (text)
        out << QStringLiteral("copy");
    const bool savable = kind == QLatin1String("image") || kind == QLatin1String("video")
        || kind == QLatin1String("file");
    if (savable && done && !m.assetFileId.isEmpty())
        out << QStringLiteral("save");
    const qint64 age = ageMinutes(m.timestamp, nowMs);
    if (isMine && !m.isFailed() && age < recallWindowMinutes)
        out << QStringLiteral("recall");
    if (isMine && !m.isFailed() && text && m.chatType == QLatin1String("P")
        && age < editWindowMinutes)
        out << QStringLiteral("edit");
    out << QStringLiteral("details");
    return out;
}

QString MessageActions::saveExtension(const Message &m)
{
    const MessageContent c = m.parsedContent();
    if (m.contentType == QLatin1String("image")) {
        const QString own = c.image.fileExt;
        return !own.isEmpty() && AssetService::isSafeExtension(own) ? own.toLower()
                                                                    : QStringLiteral(".jpg");
    }
    if (m.contentType == QLatin1String("video"))
        return QStringLiteral(".mp4");
    if (m.contentType == QLatin1String("file")) {
        const QString &name = c.file.fileName;
        const qsizetype dot = name.lastIndexOf(QLatin1Char('.'));
        return dot < 0 ? QString() : name.mid(dot);
    }
    return QString();
}
