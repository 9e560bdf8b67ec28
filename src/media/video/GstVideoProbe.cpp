#include "media/video/GstVideoProbe.h"

#include <QFileInfo>
#include <QUrl>

#include <gst/gst.h>
#include <gst/pbutils/pbutils.h>

#include <mutex>

namespace GstVideoProbe {

namespace {

// Push mode reads most files at once and fails a broken one at once; a file whose streams lie
// far apart (all the video, then all the sound) stalls in it and is read again by pull.
constexpr GstClockTime kPushProbeTimeout = 3 * GST_SECOND;
constexpr GstClockTime kPullProbeTimeout = 15 * GST_SECOND;

int orientationOf(const GstTagList *tags)
{
    gchar *value = nullptr;
    if (!tags || !gst_tag_list_get_string(tags, GST_TAG_IMAGE_ORIENTATION, &value) || !value)
        return 0;
    const QString text = QString::fromUtf8(value);
    g_free(value);
    // "rotate-90", "flip-rotate-270", ...
    const int dash = text.lastIndexOf(QLatin1Char('-'));
    if (!text.contains(QLatin1String("rotate")) || dash < 0)
        return 0;
    bool ok = false;
    const int degrees = text.mid(dash + 1).toInt(&ok);
    return ok ? degrees : 0;
}

QString capsName(GstDiscovererStreamInfo *stream, int *mpegVersion = nullptr)
{
    GstCaps *caps = gst_discoverer_stream_info_get_caps(stream);
    if (!caps)
        return {};
    QString name;
    if (gst_caps_get_size(caps) > 0) {
        const GstStructure *s = gst_caps_get_structure(caps, 0);
        name = QString::fromUtf8(gst_structure_get_name(s));
        if (mpegVersion)
            gst_structure_get_int(s, "mpegversion", mpegVersion);
    }
    gst_caps_unref(caps);
    return name;
}

// Answers the source's scheduling query with push mode only. In pull mode decodebin starts the
// demuxer's own streaming thread while it is still plugging the demuxer in, and drops any error
// posted in that window: on a corrupt or cut-off file the error was often lost and the probe
// waited out its whole timeout. Pushed to, the demuxer fails in the thread that plugged it,
// after the window, and the error reaches the discoverer at once.
// Pushed to, though, a demuxer hands out the data in the file's order: when one stream's data
// fills decodebin's queues (some 9 MB) before another's first buffer, the second never prerolls
// and the discoverer times out. Pull mode reads each stream where it lies.
GstPadProbeReturn pushOnlyScheduling(GstPad *, GstPadProbeInfo *info, gpointer)
{
    GstQuery *query = GST_PAD_PROBE_INFO_QUERY(info);
    if (!query || GST_QUERY_TYPE(query) != GST_QUERY_SCHEDULING)
        return GST_PAD_PROBE_OK;
    gst_query_set_scheduling(query, GST_SCHEDULING_FLAG_SEEKABLE, 1, -1, 0);
    gst_query_add_scheduling_mode(query, GST_PAD_MODE_PUSH);
    return GST_PAD_PROBE_HANDLED;
}

void onSourceSetup(GstDiscoverer *, GstElement *source, gpointer)
{
    GstPad *pad = gst_element_get_static_pad(source, "src");
    if (!pad)
        return;
    gst_pad_add_probe(pad, GST_PAD_PROBE_TYPE_QUERY_UPSTREAM, pushOnlyScheduling, nullptr, nullptr);
    gst_object_unref(pad);
}

enum class Scheduling { push, pull };

struct Discovery
{
    GstDiscovererInfo *info = nullptr; // owned; set when the file was read
    bool timedOut = false;
    QString error; // why it was not read
};

Discovery discover(const QByteArray &uri, Scheduling scheduling, GstClockTime timeout)
{
    Discovery out;
    GError *err = nullptr;
    GstDiscoverer *discoverer = gst_discoverer_new(timeout, &err);
    if (!discoverer) {
        out.error = err ? QString::fromUtf8(err->message) : QStringLiteral("no discoverer");
        g_clear_error(&err);
        return out;
    }
    if (scheduling == Scheduling::push)
        g_signal_connect(discoverer, "source-setup", G_CALLBACK(onSourceSetup), nullptr);
    GstDiscovererInfo *info = gst_discoverer_discover_uri(discoverer, uri.constData(), &err);
    const GstDiscovererResult result
        = info ? gst_discoverer_info_get_result(info) : GST_DISCOVERER_ERROR;
    if (info && (result == GST_DISCOVERER_OK || result == GST_DISCOVERER_MISSING_PLUGINS)) {
        out.info = info;
    } else {
        out.timedOut = result == GST_DISCOVERER_TIMEOUT;
        out.error = err ? QString::fromUtf8(err->message)
            : out.timedOut ? QStringLiteral("reading the file took too long")
                           : QStringLiteral("the file is not a readable media file");
        if (info)
            gst_discoverer_info_unref(info);
    }
    g_clear_error(&err);
    g_object_unref(discoverer);
    return out;
}

} // namespace

void ensureGstreamer()
{
    static std::once_flag once;
    std::call_once(once, [] { gst_init(nullptr, nullptr); });
}

std::optional<VideoMediaInfo> probe(const QString &path, QString *error)
{
    const auto failWith = [&](const QString &why) -> std::optional<VideoMediaInfo> {
        if (error)
            *error = why;
        return std::nullopt;
    };
    const QFileInfo file(path);
    if (!file.isFile() || !file.isReadable())
        return failWith(QStringLiteral("the file cannot be read"));
    ensureGstreamer();
    const QByteArray uri = QUrl::fromLocalFile(file.absoluteFilePath()).toEncoded();
    Discovery found = discover(uri, Scheduling::push, kPushProbeTimeout);
    if (found.timedOut)
        found = discover(uri, Scheduling::pull, kPullProbeTimeout);
    if (!found.info)
        return failWith(found.error);
    GstDiscovererInfo *info = found.info;

    VideoMediaInfo out;
    out.path = path;
    out.size = file.size();
    const GstClockTime duration = gst_discoverer_info_get_duration(info);
    if (GST_CLOCK_TIME_IS_VALID(duration))
        out.durationMs = double(duration) / double(GST_MSECOND);
    GList *videos = gst_discoverer_info_get_video_streams(info);
    if (videos) {
        auto *video = GST_DISCOVERER_VIDEO_INFO(videos->data);
        out.hasVideo = true;
        out.width = int(gst_discoverer_video_info_get_width(video));
        out.height = int(gst_discoverer_video_info_get_height(video));
        const guint num = gst_discoverer_video_info_get_framerate_num(video);
        const guint den = gst_discoverer_video_info_get_framerate_denom(video);
        if (den > 0)
            out.frameRate = double(num) / double(den);
        out.videoCodec = capsName(GST_DISCOVERER_STREAM_INFO(video));
        out.orientation
            = orientationOf(gst_discoverer_stream_info_get_tags(GST_DISCOVERER_STREAM_INFO(video)));
        if (out.orientation == 0)
            out.orientation = orientationOf(gst_discoverer_info_get_tags(info));
    }
    gst_discoverer_stream_info_list_free(videos);
    GList *audios = gst_discoverer_info_get_audio_streams(info);
    if (audios) {
        out.hasAudio = true;
        out.audioCodec = capsName(GST_DISCOVERER_STREAM_INFO(audios->data), &out.audioMpegVersion);
    }
    gst_discoverer_stream_info_list_free(audios);
    gst_discoverer_info_unref(info);
    return out;
}

} // namespace GstVideoProbe
