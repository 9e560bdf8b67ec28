/*
 * Compresses one video file with a GStreamer pipeline built element by element. filesrc and
 * decodebin feed a video branch that converts, scales and re-times frames to fixed caps before the
 * H.264 encoder and parser; when the source has sound, an AAC audio branch runs alongside, and
 * both branches go into mp4mux and a filesink. decodebin's dynamic pads are joined to the branch
 * queues in onPadAdded through a Linking record on transcode's stack. transcode then polls the
 * bus, the caller's cancel flag and the stream position until end of stream, an error, a cancel or
 * a stall. Output goes to a ".part" file that is renamed only on success.
 */
#include "media/video/GstVideoTranscode.h"

#include "media/video/GstVideoProbe.h"

#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QLoggingCategory>

#include <gst/gst.h>

#include <algorithm>
#include <cmath>

namespace GstVideoTranscode {

namespace {

Q_LOGGING_CATEGORY(lcVideoTranscode, "quillmere.media.video.compress", QtWarningMsg)

const char *audioEncoderName()
{
    // Tries the encoders in this order and returns the first one registered; returns nullptr when
    // neither is installed.
    for (const char *name : {"avenc_aac", "voaacenc"}) {
        if (GstElementFactory *f = gst_element_factory_find(name)) {
            gst_object_unref(f);
            return name;
        }
    }
    return nullptr;
}

struct Branch
{
    GstElement *head = nullptr; // its queue, linked to decodebin's pad of that kind
    // Set once the first pad of this kind is linked, so later pads of the same kind are ignored.
    bool linked = false;
};

struct Linking
{
    Branch video;
    Branch audio;
};

void onPadAdded(GstElement *, GstPad *pad, gpointer data)
{
    auto *linking = static_cast<Linking *>(data);
    // A pad may have no fixed caps yet. The query then gives the caps it can produce, and the name
    // of their first structure picks the branch.
    GstCaps *caps = gst_pad_get_current_caps(pad);
    if (!caps)
        caps = gst_pad_query_caps(pad, nullptr);
    const QString name = caps && gst_caps_get_size(caps) > 0
        ? QString::fromUtf8(gst_structure_get_name(gst_caps_get_structure(caps, 0)))
        : QString();
    if (caps)
        gst_caps_unref(caps);
    Branch *branch = name.startsWith(QLatin1String("video/")) ? &linking->video
        : name.startsWith(QLatin1String("audio/"))            ? &linking->audio
                                                              : nullptr;
    // A second stream of a kind, or a kind that is not sent, stays unlinked.
    if (!branch || !branch->head || branch->linked)
        return;
    GstPad *sink = gst_element_get_static_pad(branch->head, "sink");
    // A failed link leaves linked false, so a later pad of the same kind can still be tried.
    branch->linked = gst_pad_link(pad, sink) == GST_PAD_LINK_OK;
    gst_object_unref(sink);
}

// Adds the element to the bin, which then owns it. Only the first missing factory name is recorded
// in missing.
GstElement *make(GstElement *bin, const char *factory, QString &missing)
{
    GstElement *e = gst_element_factory_make(factory, nullptr);
    if (!e) {
        if (missing.isEmpty())
            missing = QString::fromLatin1(factory);
        return nullptr;
    }
    gst_bin_add(GST_BIN(bin), e);
    return e;
}

using Outcome = VideoCompressor::Outcome;
using Result = VideoCompressor::Result;

} // namespace

// Checks each factory the pipeline may need before anything is built, including the audio ones
// even for a silent source. Returns the first missing name, or "" when all exist; with neither AAC
// encoder it names avenc_aac.
QString missingElement(const VideoCompressor::Settings &settings)
{
    GstVideoProbe::ensureGstreamer();
    const QByteArray encoder = settings.videoEncoder.toLatin1();
    for (const char *name : {"filesrc", "decodebin", "videoconvert", "videoscale", "videorate",
             encoder.constData(), "h264parse", "mp4mux", "filesink", "audioconvert",
             "audioresample", "aacparse"}) {
        GstElementFactory *f = gst_element_factory_find(name);
        if (!f)
            return QString::fromLatin1(name);
        gst_object_unref(f);
    }
    if (!audioEncoderName())
        return QStringLiteral("avenc_aac");
    return {};
}

Result transcode(const QString &source, const QString &output, const VideoCompressor::Settings &s,
    std::atomic<bool> &cancelled, std::atomic<double> &progress,
    const std::function<void(double)> &report)
{
    QString error;
    const std::optional<VideoMediaInfo> info = GstVideoProbe::probe(source, &error);
    if (!info)
        return Result::failure(Outcome::unreadable, error);
    if (!info->hasVideo || info->width < 1 || info->height < 1)
        return Result::failure(Outcome::noVideoStream, QStringLiteral("the file has no video stream"));
    const QString missing = missingElement(s);
    if (!missing.isEmpty())
        return Result::failure(Outcome::encoderMissing, missing);
    // A cancel that arrives before building ends the run here, before any element is made.
    if (cancelled)
        return Result::failure(Outcome::cancelled, {});

    // The filesink writes to output + ".part"; the output path appears only through the final
    // rename.
    const QString partial = output + QStringLiteral(".part");
    GstElement *pipeline = gst_pipeline_new("video-compress");
    QString absent;
    GstElement *src = make(pipeline, "filesrc", absent);
    GstElement *dec = make(pipeline, "decodebin", absent);
    GstElement *vq = make(pipeline, "queue", absent);
    GstElement *vconv = make(pipeline, "videoconvert", absent);
    GstElement *vscale = make(pipeline, "videoscale", absent);
    GstElement *vrate = make(pipeline, "videorate", absent);
    GstElement *vcaps = make(pipeline, "capsfilter", absent);
    GstElement *venc = make(pipeline, s.videoEncoder.toLatin1().constData(), absent);
    GstElement *vparse = make(pipeline, "h264parse", absent);
    GstElement *mux = make(pipeline, "mp4mux", absent);
    GstElement *sink = make(pipeline, "filesink", absent);
    GstElement *aq = nullptr, *aconv = nullptr, *ares = nullptr, *aenc = nullptr, *aparse = nullptr;
    if (info->hasAudio) {
        aq = make(pipeline, "queue", absent);
        aconv = make(pipeline, "audioconvert", absent);
        ares = make(pipeline, "audioresample", absent);
        const char *encoder = audioEncoderName();
        // When no encoder is found, this make fails and records avenc_aac as absent.
        aenc = make(pipeline, encoder ? encoder : "avenc_aac", absent);
        aparse = make(pipeline, "aacparse", absent);
    }
    // Releasing the pipeline also frees every element already added to it.
    if (!absent.isEmpty()) {
        gst_object_unref(pipeline);
        return Result::failure(Outcome::encoderMissing, absent);
    }

    // Paths are set as properties, never parsed as part of a description.
    g_object_set(src, "location", source.toLocal8Bit().constData(), nullptr);
    g_object_set(sink, "location", partial.toLocal8Bit().constData(), nullptr);
    // The fixed caps force the encoder's input to I420 at outputSize's size, s.frameRate frames
    // per second (set by videorate) and square pixels.
    const QSize size = VideoCompressor::outputSize(info->width, info->height, s.maxSide);
    GstCaps *caps = gst_caps_new_simple("video/x-raw", "format", G_TYPE_STRING, "I420", "width",
        G_TYPE_INT, size.width(), "height", G_TYPE_INT, size.height(), "framerate",
        GST_TYPE_FRACTION, s.frameRate, 1, "pixel-aspect-ratio", GST_TYPE_FRACTION, 1, 1, nullptr);
    g_object_set(vcaps, "caps", caps, nullptr);
    gst_caps_unref(caps);
    if (s.videoEncoder == QLatin1String("x264enc"))
        gst_util_set_object_arg(G_OBJECT(venc), "speed-preset", "medium");
    // Set from text, so that each element's own integer type is used (gint, guint, gint64).
    gst_util_set_object_arg(G_OBJECT(venc), "bitrate", QByteArray::number(s.videoKbps).constData());
    // A keyframe at most every 2 seconds of frames, e.g. 60 at 30 fps; it is set only on encoders
    // that have the property.
    if (g_object_class_find_property(G_OBJECT_GET_CLASS(venc), "key-int-max"))
        gst_util_set_object_arg(
            G_OBJECT(venc), "key-int-max", QByteArray::number(2 * s.frameRate).constData());
    if (aenc)
        gst_util_set_object_arg(
            G_OBJECT(aenc), "bitrate", QByteArray::number(s.audioBitsPerSecond).constData());

    // linking lives in this stack frame. The pipeline is set to NULL and released below before
    // linking goes out of scope, and onPadAdded gets a pointer to it.
    Linking linking;
    linking.video.head = vq;
    linking.audio.head = aq;
    // These are the static links. decodebin's output pads only appear once it has seen the stream,
    // so they are joined in onPadAdded.
    bool linked = gst_element_link(src, dec)
        && gst_element_link_many(vq, vconv, vscale, vrate, vcaps, venc, vparse, mux, nullptr)
        && gst_element_link(mux, sink);
    if (aq)
        linked = linked && gst_element_link_many(aq, aconv, ares, aenc, aparse, mux, nullptr);
    if (!linked) {
        gst_object_unref(pipeline);
        return Result::failure(Outcome::failed, QStringLiteral("the compression pipeline cannot be built"));
    }
    // Connected before the pipeline goes to PLAYING, so no pad is added before the handler is in
    // place.
    g_signal_connect(dec, "pad-added", G_CALLBACK(onPadAdded), &linking);

    // Any exit from the loop other than end of stream leaves a failure here. EOS only changes the
    // outcome, so detail stays empty.
    Result result = Result::failure(Outcome::failed, {});
    bool finished = false;
    if (gst_element_set_state(pipeline, GST_STATE_PLAYING) == GST_STATE_CHANGE_FAILURE) {
        result = Result::failure(Outcome::failed, QStringLiteral("the compression cannot start"));
        finished = true;
    }
    GstBus *bus = gst_element_get_bus(pipeline);
    QElapsedTimer sinceProgress;
    sinceProgress.start();
    gint64 lastPosition = -1;
    while (!finished) {
        // The flag is read on every pass, so a cancel takes hold within about one 100 ms bus wait.
        if (cancelled) {
            result = Result::failure(Outcome::cancelled, {});
            break;
        }
        GstMessage *message = gst_bus_timed_pop_filtered(
            bus, 100 * GST_MSECOND, GstMessageType(GST_MESSAGE_ERROR | GST_MESSAGE_EOS));
        if (message) {
            if (GST_MESSAGE_TYPE(message) == GST_MESSAGE_EOS) {
                result.outcome = Outcome::done;
            } else {
                GError *err = nullptr;
                gchar *debug = nullptr;
                gst_message_parse_error(message, &err, &debug);
                // No space left maps to diskFull; decode, demux and unknown-type stream errors map
                // to unreadable; everything else is failed.
                const bool full = err && err->domain == GST_RESOURCE_ERROR
                    && err->code == GST_RESOURCE_ERROR_NO_SPACE_LEFT;
                const bool unreadable = err && err->domain == GST_STREAM_ERROR
                    && (err->code == GST_STREAM_ERROR_DECODE || err->code == GST_STREAM_ERROR_DEMUX
                        || err->code == GST_STREAM_ERROR_TYPE_NOT_FOUND);
                result = Result::failure(full ? Outcome::diskFull
                        : unreadable  ? Outcome::unreadable
                                      : Outcome::failed,
                    err ? QString::fromUtf8(err->message) : QStringLiteral("compression failed"));
                qCDebug(lcVideoTranscode) << "compression error:" << result.detail
                                         << (debug ? debug : "");
                g_clear_error(&err);
                g_free(debug);
            }
            gst_message_unref(message);
            break;
        }
        gint64 position = 0;
        // Progress needs a known length: the position in ns divided by durationMs × GST_MSECOND.
        // For example, 15 s into a 60 s video gives 0.25.
        if (gst_element_query_position(pipeline, GST_FORMAT_TIME, &position) && position >= 0
            && info->durationMs > 0) {
            if (position != lastPosition) {
                lastPosition = position;
                sinceProgress.restart();
                const double p = std::clamp(
                    double(position) / (info->durationMs * double(GST_MSECOND)), 0.0, 1.0);
                // progress is shared with the caller. A value is stored and reported only when it
                // is at least 0.01 above the last stored one or has reached 1; 0.255 after 0.25 is
                // skipped.
                if (p - progress >= 0.01 || p >= 1.0) {
                    progress = p;
                    report(p);
                }
            }
        }
        // The stall timer restarts only when the position moves. If the position cannot be
        // queried, or the length is 0, the timer never restarts, and the run ends as stalled after
        // stallMs.
        if (sinceProgress.elapsed() > s.stallMs) {
            result = Result::failure(Outcome::failed, QStringLiteral("the compression stopped making progress"));
            break;
        }
    }
    // The pipeline goes back to NULL before it is released, so its streaming threads stop before
    // the pipeline and linking are gone.
    gst_element_set_state(pipeline, GST_STATE_NULL);
    gst_object_unref(bus);
    gst_object_unref(pipeline);

    // If the rename fails, a done result becomes a failure; the partial file is deleted whenever
    // no output is kept.
    if (result.outcome == Outcome::done && QFile::rename(partial, output)) {
        result.path = output;
    } else {
        if (result.outcome == Outcome::done)
            result = Result::failure(Outcome::failed, QStringLiteral("the compressed file cannot be kept"));
        QFile::remove(partial);
    }
    return result;
}

} // namespace GstVideoTranscode
