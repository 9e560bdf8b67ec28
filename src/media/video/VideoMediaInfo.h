#pragma once

#include <QString>

#include <qcoro/qcorotask.h>

#include <optional>

// What the video compressor reports about a file: its size and length, the first video stream's
// picture size and rotation, and the codecs, read with GStreamer's discoverer.
struct VideoMediaInfo
{
    QString path;
    int width = 0;
    int height = 0;
    int orientation = 0; // degrees clockwise, from the stream's orientation tag
    qint64 size = 0; // bytes
    double durationMs = 0;
    bool hasVideo = false;
    bool hasAudio = false;
    QString videoCodec; // caps name of the first video stream ("video/x-h264")
    QString audioCodec; // caps name of the first audio stream ("audio/mpeg")
    int audioMpegVersion = 0; // 4 for AAC
    double frameRate = 0; // frames per second, 0 when the stream does not say
};

namespace VideoProbe {

// Makes sure GStreamer is initialised (once per process; any thread).
void ensureGstreamer();

// Reads the file; nothing when it cannot be read as a media file at all (error says why).
// Blocks for up to a few seconds: call it off the UI thread.
std::optional<VideoMediaInfo> probe(const QString &path, QString *error = nullptr);

// The same on a worker thread, awaited.
QCoro::Task<std::optional<VideoMediaInfo>> probeAsync(QString path, QString *error = nullptr);

} // namespace VideoProbe
