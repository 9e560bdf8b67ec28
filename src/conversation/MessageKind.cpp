/*
 * Maps a message to the kind its row is drawn as, and each kind to its lower camel case name for
 * the view.
 */
#include "conversation/MessageKind.h"

MessageKind::Kind MessageKind::of(const Message &m, const MessageContent &content)
{
    // Status is checked before the content type, so a recalled or burned image still draws as
    // Recalled.
    if (m.status == QLatin1String("recalled") || m.status == QLatin1String("burned"))
        return Recalled;
    const QString &t = m.contentType;
    if (t == QLatin1String("image"))
        return Image;
    if (t == QLatin1String("video"))
        return Video;
    if (t == QLatin1String("voice"))
        return Voice;
    if (t == QLatin1String("poll"))
        return Poll;
    if (t == QLatin1String("file"))
        return File;
    if (t == QLatin1String("system"))
        return System;
    if (t == QLatin1String("contact"))
        return content.contact ? ContactCard : Text;
    // Any other kind is shown as text.
    return Text;
}

QString MessageKind::nameOf(Kind kind)
{
    switch (kind) {
    case Text: return QStringLiteral("text");
    case File: return QStringLiteral("file");
    case ContactCard: return QStringLiteral("contactCard");
    case System: return QStringLiteral("system");
    case Recalled: return QStringLiteral("recalled");
    case Image: return QStringLiteral("image");
    case Video: return QStringLiteral("video");
    case Voice: return QStringLiteral("voice");
    case Poll: return QStringLiteral("poll");
    }
    // Reached only for a value outside the enum, which gives an empty name.
    return QString();
}
