#pragma once

#include "common/Json.h"

#include <QFont>
#include <QString>

// The answer of CoreApi::History::detail: who sent the message where, its
// times, its signature and the sizes of its file.
struct MessageDetailVO
{
    QString senderId;
    QString chatId;
    QString clientMessageId;
    QString serverMessageId;
    QString chatType; // "P" or "G"
    QString contentType;
    qint64 timestamp = 0; // ms
    qint64 deliveredAt = 0; // ms
    qint64 serverTs = 0; // ms
    QString fingerprint;
    bool valid = false;
    qint64 fileSize = 0;
    qint64 width = 0;
    qint64 height = 0;
    qint64 videoDuration = 0; // ms
    qint64 voiceDuration = 0; // ms

    // Absent keys and values of another type take the defaults; numbers are
    // taken as whole milliseconds. Throws only when json is no object.
    static MessageDetailVO fromJson(const Json &json);
};

// "—" for 0, else the local time as "2024-03-05  09:07:03".
QString formatDetailTime(qint64 ms);
// "02:05" below an hour, else "01:02:05".
QString formatDetailDuration(qint64 ms);
// value as it is when it fits width on one line in font; else its head, "..."
// and its tail, as long as fits (at least 4 characters of each).
QString fitMiddleEllipsis(const QString &value, const QFont &font, qreal width);
