#pragma once
// Test videos made with GStreamer's test sources (gst-launch-1.0), and what GStreamer's
// discoverer reads from a file, independently of the client's own probe.

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QString>
#include <QStringList>
#include <QUrl>

#include "media/video/VideoCompressor.h"

#include <qcoro/qcorotask.h>

#include <optional>

#include <gst/gst.h>
#include <gst/pbutils/pbutils.h>

namespace testvideos {

// An MP4 file of H.264 (and AAC when withAudio) from videotestsrc and audiotestsrc; "" on
// success, else what went wrong. bitrateKbps sets the source's own bit rate, fps its frame rate
// (a long source at a few frames a second is quick to make and as slow to compress, since the
// compressor encodes 30 a second whatever the source has).
inline QString make(const QString &path, int width, int height, int seconds, bool withAudio = true,
    int bitrateKbps = 4000, int fps = 30)
{
    const int frames = seconds * fps;
    // 8-bit 4:2:0 as cameras record (left to itself the source picks 10-bit 4:4:4, which
    // costs it and the encoders several times as much); large sizes draw the ball at a
    // quarter of the size and scale it up, which halves the time again.
    const int drawnWidth = width > 960 ? (width / 4 + 1) & ~1 : width;
    const int drawnHeight = width > 960 ? (height / 4 + 1) & ~1 : height;
    QStringList args {QStringLiteral("-q"), QStringLiteral("videotestsrc"),
        QStringLiteral("num-buffers=%1").arg(frames), QStringLiteral("pattern=ball"),
        QStringLiteral("!"),
        QStringLiteral("video/x-raw,format=I420,width=%1,height=%2,framerate=%3/1")
            .arg(drawnWidth)
            .arg(drawnHeight)
            .arg(fps),
        QStringLiteral("!"), QStringLiteral("videoscale"), QStringLiteral("method=nearest-neighbour"),
        QStringLiteral("!"), QStringLiteral("video/x-raw,width=%1,height=%2,pixel-aspect-ratio=1/1").arg(width).arg(height),
        QStringLiteral("!"), QStringLiteral("x264enc"), QStringLiteral("speed-preset=ultrafast"),
        QStringLiteral("bitrate=%1").arg(bitrateKbps), QStringLiteral("!"),
        QStringLiteral("h264parse"), QStringLiteral("!"), QStringLiteral("mp4mux"),
        QStringLiteral("name=m"), QStringLiteral("!"), QStringLiteral("filesink"),
        QStringLiteral("location=") + path};
    if (withAudio)
        args << QStringLiteral("audiotestsrc") << QStringLiteral("num-buffers=%1").arg(seconds * 44100 / 1024)
             << QStringLiteral("!") << QStringLiteral("audioconvert") << QStringLiteral("!")
             << QStringLiteral("avenc_aac") << QStringLiteral("!") << QStringLiteral("aacparse")
             << QStringLiteral("!") << QStringLiteral("m.");
    QProcess p;
    p.start(QStringLiteral("gst-launch-1.0"), args);
    if (!p.waitForFinished(120000) || p.exitCode() != 0)
        return QStringLiteral("gst-launch-1.0 failed: ") + QString::fromLocal8Bit(p.readAllStandardError());
    return QFile::exists(path) ? QString() : QStringLiteral("no file made");
}

// An M4A file of AAC only.
inline QString makeAudioOnly(const QString &path, int seconds)
{
    QProcess p;
    p.start(QStringLiteral("gst-launch-1.0"),
        {QStringLiteral("-q"), QStringLiteral("audiotestsrc"),
            QStringLiteral("num-buffers=%1").arg(seconds * 44100 / 1024), QStringLiteral("!"),
            QStringLiteral("audioconvert"), QStringLiteral("!"), QStringLiteral("avenc_aac"),
            QStringLiteral("!"), QStringLiteral("aacparse"), QStringLiteral("!"),
            QStringLiteral("mp4mux"), QStringLiteral("!"), QStringLiteral("filesink"),
            QStringLiteral("location=") + path});
    if (!p.waitForFinished(60000) || p.exitCode() != 0)
        return QStringLiteral("gst-launch-1.0 failed");
    return {};
}

struct Discovered
{
    bool ok = false;
    QString videoCaps; // "video/x-h264"
    QString audioCaps; // "audio/mpeg"
    int mpegVersion = 0;
    int width = 0;
    int height = 0;
    double fps = 0;
    qint64 durationMs = 0;
};

inline Discovered discover(const QString &path)
{
    gst_init(nullptr, nullptr);
    Discovered out;
    GstDiscoverer *d = gst_discoverer_new(10 * GST_SECOND, nullptr);
    if (!d)
        return out;
    GstDiscovererInfo *info = gst_discoverer_discover_uri(
        d, QUrl::fromLocalFile(path).toEncoded().constData(), nullptr);
    if (info && gst_discoverer_info_get_result(info) == GST_DISCOVERER_OK) {
        out.ok = true;
        out.durationMs = qint64(gst_discoverer_info_get_duration(info) / GST_MSECOND);
        GList *videos = gst_discoverer_info_get_video_streams(info);
        if (videos) {
            auto *v = GST_DISCOVERER_VIDEO_INFO(videos->data);
            out.width = int(gst_discoverer_video_info_get_width(v));
            out.height = int(gst_discoverer_video_info_get_height(v));
            if (gst_discoverer_video_info_get_framerate_denom(v))
                out.fps = double(gst_discoverer_video_info_get_framerate_num(v))
                    / gst_discoverer_video_info_get_framerate_denom(v);
            GstCaps *caps = gst_discoverer_stream_info_get_caps(GST_DISCOVERER_STREAM_INFO(v));
            out.videoCaps = QString::fromUtf8(gst_structure_get_name(gst_caps_get_structure(caps, 0)));
            gst_caps_unref(caps);
        }
        gst_discoverer_stream_info_list_free(videos);
        GList *audios = gst_discoverer_info_get_audio_streams(info);
        if (audios) {
            GstCaps *caps = gst_discoverer_stream_info_get_caps(GST_DISCOVERER_STREAM_INFO(audios->data));
            const GstStructure *s = gst_caps_get_structure(caps, 0);
            out.audioCaps = QString::fromUtf8(gst_structure_get_name(s));
            gst_structure_get_int(s, "mpegversion", &out.mpegVersion);
            gst_caps_unref(caps);
        }
        gst_discoverer_stream_info_list_free(audios);
    }
    if (info)
        gst_discoverer_info_unref(info);
    g_object_unref(d);
    return out;
}

inline QByteArray contents(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// The files in a folder (none when it does not exist).
inline QStringList filesIn(const QString &dir)
{
    return QDir(dir).entryList(QDir::Files | QDir::Hidden | QDir::System);
}

// Compresses into *out. The parameters live in the coroutine's frame (a capturing lambda's
// would not).
inline QCoro::Task<> compressInto(
    QString path, QString key, std::optional<VideoCompressor::Result> *out)
{
    *out = co_await VideoCompressor::instance().compress(path, key);
}

} // namespace testvideos
