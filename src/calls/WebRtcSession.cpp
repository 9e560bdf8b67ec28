/*
 * Runs one call's media on a GStreamer pipeline built around webrtcbin. The constructor applies
 * the ICE servers and local addresses and starts the pipeline; openLocalMedia adds microphone and
 * camera branches, or receive-only lines. Offers and answers go through create, set-local and
 * set-remote steps, which GStreamer reports on its own threads through promises and signals. Those
 * callbacks hold a shared Hub and post their results to the application's thread, where the
 * session continues. An early offer waits for openLocalMedia, an early answer request waits for
 * the remote offer, and ICE candidates wait for a remote description.
 */
#include "calls/WebRtcSession.h"

#include <QCoreApplication>
#include <QDir>
#include <QLoggingCategory>
#include <QPointer>

#include <gst/app/gstappsink.h>
#include <gst/gst.h>
#include <gst/sdp/sdp.h>
#include <gst/video/video.h>
#define GST_USE_UNSTABLE_API
#include <gst/webrtc/webrtc.h>

Q_LOGGING_CATEGORY(lcWebRtc, "quillmere.calls.webrtc", QtWarningMsg)

// Payload numbers, one per stream, fixed in the caps before negotiation.
namespace {
constexpr int kVideoPayload = 96;
constexpr int kAudioPayload = 97;
} // namespace

// What the streaming threads share with the session. `session` is read on the session's thread
// only; `closed` tells the streaming threads to post nothing more.
struct WebRtcSession::Hub
{
    // A QPointer, so it also reads null once the session object is destroyed.
    QPointer<WebRtcSession> session;
    // The probes on the streaming threads count into this same object, which the session also
    // holds.
    std::shared_ptr<Counters> counters;
    // A copy of the option, so the streaming thread never reads the session's options.
    bool silentOutput = false;
    // Atomic because close sets it on the session's thread while streaming threads read it.
    std::atomic<bool> closed {false};

    // Runs fn on the session's thread, if the session is still there then.
    template<typename Fn> static void post(const std::shared_ptr<Hub> &hub, Fn fn)
    {
        // Checked twice: here so nothing is queued once the session is closed, and again inside
        // the lambda because close can happen between queuing and running. The captured shared_ptr
        // keeps the hub alive until the lambda runs on the application object's thread.
        if (hub->closed.load())
            return;
        QMetaObject::invokeMethod(
            QCoreApplication::instance(),
            [hub, fn = std::move(fn)]() {
                if (hub->session && !hub->closed.load())
                    fn(hub->session.data());
            },
            Qt::QueuedConnection);
    }
};

// The way back from the C callbacks to the session's private steps.
struct SessionCallbacks
{
    static void described(WebRtcSession *s, const QString &type, const QString &sdp, const QString &error)
    {
        s->onDescriptionCreated(type, sdp, error);
    }
    static void localSet(WebRtcSession *s, const QString &type, const QString &sdp, const QString &error)
    {
        s->onLocalDescriptionSet(type, sdp, error);
    }
    static void remoteSet(WebRtcSession *s, const QString &type, const QString &error)
    {
        s->onRemoteDescriptionApplied(type, error);
    }
};

namespace {

using Hub = WebRtcSession::Hub;

// A copy of the hub's handle, owned by a GStreamer closure or promise.
std::shared_ptr<Hub> *holdHub(const std::shared_ptr<Hub> &hub)
{
    // Each GStreamer registration gets its own heap copy of the handle. releaseHub or
    // releaseHubNotify frees that copy when GStreamer drops the closure, callbacks, probe or bus
    // handler, so the hub lives as long as any callback that can still run.
    return new std::shared_ptr<Hub>(hub);
}

// There are two deleters because a closure's destroy function also receives the closure, while
// GDestroyNotify does not.
void releaseHub(gpointer data, GClosure *)
{
    delete static_cast<std::shared_ptr<Hub> *>(data);
}

void releaseHubNotify(gpointer data)
{
    delete static_cast<std::shared_ptr<Hub> *>(data);
}

// Borrows the handle stored by holdHub and makes no copy.
const std::shared_ptr<Hub> &hubOf(gpointer data)
{
    return *static_cast<std::shared_ptr<Hub> *>(data);
}

// No reply, or a reply without an "error" field, means success and gives an empty string. An
// "error" field whose GError cannot be read still gives a non-empty text, so the caller sees a
// failure.
QString errorOfReply(const GstStructure *reply)
{
    if (!reply || !gst_structure_has_field(reply, "error"))
        return {};
    GError *error = nullptr;
    gst_structure_get(reply, "error", G_TYPE_ERROR, &error, nullptr);
    const QString text = error ? QString::fromUtf8(error->message) : QStringLiteral("unknown error");
    if (error)
        g_error_free(error);
    return text;
}

// The QImage constructor only wraps the mapped memory, so copy() takes the pixels before the
// unmap. A buffer smaller than stride times height gives a null image; a 320x240 RGBA frame with
// stride 1280 needs at least 307200 bytes.
QImage imageOfSample(GstSample *sample)
{
    GstCaps *caps = gst_sample_get_caps(sample);
    GstBuffer *buffer = gst_sample_get_buffer(sample);
    GstVideoInfo info;
    if (!caps || !buffer || !gst_video_info_from_caps(&info, caps))
        return {};
    GstMapInfo map;
    if (!gst_buffer_map(buffer, &map, GST_MAP_READ))
        return {};
    const int width = GST_VIDEO_INFO_WIDTH(&info);
    const int height = GST_VIDEO_INFO_HEIGHT(&info);
    const int stride = GST_VIDEO_INFO_PLANE_STRIDE(&info, 0);
    QImage image;
    if (width > 0 && height > 0 && map.size >= gsize(stride) * gsize(height))
        image = QImage(map.data, width, height, stride, QImage::Format_RGBA8888).copy();
    gst_buffer_unmap(buffer, &map);
    return image;
}

// A decoded picture at one of the two sinks, handed to the session as the given signal.
template<void (CallMediaSession::*frameSignal)(const QImage &)>
GstFlowReturn onSample(GstAppSink *sink, gpointer data)
{
    // Returns OK even when there is no sample or image, so the appsink keeps running and only that
    // picture is skipped.
    GstSample *sample = gst_app_sink_pull_sample(sink);
    if (!sample)
        return GST_FLOW_OK;
    const QImage image = imageOfSample(sample);
    gst_sample_unref(sample);
    // The image is copied into the lambda and emitted through the chosen member signal on the
    // session's thread.
    if (!image.isNull())
        Hub::post(hubOf(data), [image](WebRtcSession *s) { (s->*frameSignal)(image); });
    return GST_FLOW_OK;
}

void attachFrames(GstElement *appsink, const std::shared_ptr<Hub> &hub, bool remote)
{
    // Zero-initialised so the callbacks not set here stay null. remote chooses remoteFrame or
    // localFrame, and the appsink frees its hub copy when it drops the callbacks.
    GstAppSinkCallbacks callbacks {};
    callbacks.new_sample
        = remote ? onSample<&CallMediaSession::remoteFrame> : onSample<&CallMediaSession::localFrame>;
    gst_app_sink_set_callbacks(
        GST_APP_SINK(appsink), &callbacks, holdHub(hub), releaseHubNotify);
}

GstPadProbeReturn countBytes(GstPad *, GstPadProbeInfo *info, gpointer data)
{
    // Adds the size of every buffer leaving a webrtcbin source pad, summed over all of the peer's
    // incoming streams.
    if (GstBuffer *buffer = GST_PAD_PROBE_INFO_BUFFER(info))
        hubOf(data)->counters->rtpBytes += qint64(gst_buffer_get_size(buffer));
    return GST_PAD_PROBE_OK;
}

GstPadProbeReturn countAudio(GstPad *, GstPadProbeInfo *, gpointer data)
{
    // One probe per decoded pad counts the decoded buffers of its kind.
    ++hubOf(data)->counters->audioBuffers;
    return GST_PAD_PROBE_OK;
}

GstPadProbeReturn countVideo(GstPad *, GstPadProbeInfo *, gpointer data)
{
    ++hubOf(data)->counters->videoBuffers;
    return GST_PAD_PROBE_OK;
}

// A decoded stream of the peer: played (audio) or drawn (video). Runs on a streaming thread; it
// only builds and links elements, which GStreamer allows there.
void onDecodedPad(GstElement *decodebin, GstPad *pad, gpointer data)
{
    // Checked first, so a pad that appears after close adds nothing to the pipeline.
    const std::shared_ptr<Hub> &hub = hubOf(data);
    if (hub->closed.load())
        return;
    // A pad that was just added may not have negotiated caps yet; the query then gives the caps it
    // can produce.
    GstCaps *caps = gst_pad_get_current_caps(pad);
    if (!caps)
        caps = gst_pad_query_caps(pad, nullptr);
    // Only the media type of the first structure decides. Any type other than audio/ or video/ is
    // left unlinked.
    const gchar *name = gst_structure_get_name(gst_caps_get_structure(caps, 0));
    const bool audio = g_str_has_prefix(name, "audio/");
    const bool video = g_str_has_prefix(name, "video/");
    gst_caps_unref(caps);
    if (!audio && !video)
        return;
    // With silentOutput, a fakesink takes the place of the speaker and still consumes the audio in
    // time. Video ends at an RGBA appsink that keeps one buffer and drops older ones, so only the
    // newest picture reaches the view.
    const char *description = audio
        ? (hub->silentOutput
                  ? "queue ! audioconvert ! audioresample ! fakesink sync=true"
                  : "queue ! audioconvert ! audioresample ! autoaudiosink")
        : "queue ! videoconvert ! videoscale ! video/x-raw,format=RGBA ! "
          "appsink name=remote_sink sync=false max-buffers=1 drop=true";
    GError *error = nullptr;
    // TRUE ghosts the bin's unlinked pads; that ghost pad is the "sink" pad linked below.
    GstElement *bin = gst_parse_bin_from_description(description, TRUE, &error);
    if (!bin) {
        const QString reason = QString::fromUtf8(error ? error->message : "no output");
        g_clear_error(&error);
        // Reported to the session as the failed signal and no output is added for this stream.
        Hub::post(hub, [reason](WebRtcSession *s) { emit s->failed(reason); });
        return;
    }
    if (video) {
        GstElement *sink = gst_bin_get_by_name(GST_BIN(bin), "remote_sink");
        attachFrames(sink, hub, true);
        gst_object_unref(sink);
    }
    // The decodebin's parent is the pipeline, because onIncomingPad added it there. The reference
    // taken here is dropped after use.
    GstElement *pipeline = GST_ELEMENT(gst_element_get_parent(decodebin));
    gst_bin_add(GST_BIN(pipeline), bin);
    // The bin is brought to the pipeline's state before the link, so the decoded data reaches a
    // running branch.
    gst_element_sync_state_with_parent(bin);
    GstPad *sinkPad = gst_element_get_static_pad(bin, "sink");
    gst_pad_link(pad, sinkPad);
    gst_object_unref(sinkPad);
    gst_object_unref(pipeline);
    gst_pad_add_probe(pad, GST_PAD_PROBE_TYPE_BUFFER, audio ? countAudio : countVideo,
        holdHub(hub), releaseHubNotify);
    const QString kind = audio ? QStringLiteral("audio") : QStringLiteral("video");
    // Emitted once for each decoded audio or video stream.
    Hub::post(hub, [kind](WebRtcSession *s) { emit s->remoteTrack(kind); });
}

// A stream of the peer came in on webrtcbin: decode it.
void onIncomingPad(GstElement *webrtc, GstPad *pad, gpointer data)
{
    const std::shared_ptr<Hub> &hub = hubOf(data);
    // webrtcbin also has sink pads, requested for the local branches. Only its source pads carry
    // the peer's streams.
    if (GST_PAD_DIRECTION(pad) != GST_PAD_SRC || hub->closed.load())
        return;
    gst_pad_add_probe(pad, GST_PAD_PROBE_TYPE_BUFFER, countBytes, holdHub(hub), releaseHubNotify);
    // One decodebin per incoming stream. Its decoded pads appear later, in onDecodedPad, once the
    // codec is known.
    GstElement *decodebin = gst_element_factory_make("decodebin", nullptr);
    g_signal_connect_data(decodebin, "pad-added", G_CALLBACK(onDecodedPad), holdHub(hub),
        releaseHub, GConnectFlags(0));
    GstElement *pipeline = GST_ELEMENT(gst_element_get_parent(webrtc));
    gst_bin_add(GST_BIN(pipeline), decodebin);
    gst_element_sync_state_with_parent(decodebin);
    GstPad *sinkPad = gst_element_get_static_pad(decodebin, "sink");
    gst_pad_link(pad, sinkPad);
    gst_object_unref(sinkPad);
    gst_object_unref(pipeline);
}

// The media line index is passed twice, once as text and once as a number.
void onIceCandidate(GstElement *, guint mline, gchar *candidate, gpointer data)
{
    const QString text = QString::fromUtf8(candidate);
    const int index = int(mline);
    Hub::post(hubOf(data), [text, index](WebRtcSession *s) {
        emit s->localCandidate(text, QString::number(index), index);
    });
}

// Maps each ICE connection state to a lower-case name. A value outside these cases leaves the name
// empty.
void onIceState(GstElement *webrtc, GParamSpec *, gpointer data)
{
    GstWebRTCICEConnectionState state = GST_WEBRTC_ICE_CONNECTION_STATE_NEW;
    g_object_get(webrtc, "ice-connection-state", &state, nullptr);
    QString name;
    switch (state) {
    case GST_WEBRTC_ICE_CONNECTION_STATE_NEW: name = QStringLiteral("new"); break;
    case GST_WEBRTC_ICE_CONNECTION_STATE_CHECKING: name = QStringLiteral("checking"); break;
    case GST_WEBRTC_ICE_CONNECTION_STATE_CONNECTED: name = QStringLiteral("connected"); break;
    case GST_WEBRTC_ICE_CONNECTION_STATE_COMPLETED: name = QStringLiteral("completed"); break;
    case GST_WEBRTC_ICE_CONNECTION_STATE_FAILED: name = QStringLiteral("failed"); break;
    case GST_WEBRTC_ICE_CONNECTION_STATE_DISCONNECTED: name = QStringLiteral("disconnected"); break;
    case GST_WEBRTC_ICE_CONNECTION_STATE_CLOSED: name = QStringLiteral("closed"); break;
    }
    Hub::post(hubOf(data), [name](WebRtcSession *s) { emit s->iceConnectionStateChanged(name); });
}

// A sync handler, so it runs on the thread that posts the message. Only error messages become
// failed; every message is returned as PASS.
GstBusSyncReply onBusMessage(GstBus *, GstMessage *message, gpointer data)
{
    if (GST_MESSAGE_TYPE(message) == GST_MESSAGE_ERROR) {
        GError *error = nullptr;
        gst_message_parse_error(message, &error, nullptr);
        const QString reason = QString::fromUtf8(error ? error->message : "media error");
        g_clear_error(&error);
        Hub::post(hubOf(data), [reason](WebRtcSession *s) { emit s->failed(reason); });
    }
    return GST_BUS_PASS;
}

// One request per promise. It holds the hub for posting back, the step's type and, for
// set-local-description, the SDP to hand out once set. releaseRequest frees it together with the
// promise.
struct DescriptionRequest
{
    std::shared_ptr<Hub> hub;
    QString type;
    QString sdp;
};

void releaseRequest(gpointer data)
{
    delete static_cast<DescriptionRequest *>(data);
}

// The reply of create-offer or create-answer, on a streaming thread: its SDP text goes to the
// session's thread, which sets it.
void gstDescriptionCreated(GstPromise *promise, gpointer data)
{
    // The reply belongs to the promise, so it is read here and the promise is unreffed only at the
    // end.
    auto *request = static_cast<DescriptionRequest *>(data);
    const GstStructure *reply = gst_promise_get_reply(promise);
    QString error = errorOfReply(reply);
    QString sdp;
    if (error.isEmpty()) {
        GstWebRTCSessionDescription *description = nullptr;
        // The reply field is named after the type. Any type other than "offer" is read as an
        // answer.
        const char *field = request->type == QLatin1String("offer") ? "offer" : "answer";
        if (reply)
            gst_structure_get(reply, field, GST_TYPE_WEBRTC_SESSION_DESCRIPTION, &description, nullptr);
        if (description) {
            gchar *text = gst_sdp_message_as_text(description->sdp);
            sdp = QString::fromUtf8(text);
            g_free(text);
            gst_webrtc_session_description_free(description);
        } else {
            // A reply with neither an error nor a description also counts as a failure.
            error = QStringLiteral("no %1 was made").arg(request->type);
        }
    }
    const QString type = request->type;
    Hub::post(request->hub, [type, sdp, error](WebRtcSession *s) {
        SessionCallbacks::described(s, type, sdp, error);
    });
    // Drops this code's reference to the promise; releaseRequest frees the request once the
    // promise is gone.
    gst_promise_unref(promise);
}

void gstLocalDescriptionSet(GstPromise *promise, gpointer data)
{
    auto *request = static_cast<DescriptionRequest *>(data);
    const QString error = errorOfReply(gst_promise_get_reply(promise));
    const QString type = request->type;
    // The SDP is carried back so localDescriptionReady hands out exactly the text that was set.
    const QString sdp = request->sdp;
    Hub::post(request->hub, [type, sdp, error](WebRtcSession *s) {
        SessionCallbacks::localSet(s, type, sdp, error);
    });
    gst_promise_unref(promise);
}

void gstRemoteDescriptionSet(GstPromise *promise, gpointer data)
{
    auto *request = static_cast<DescriptionRequest *>(data);
    const QString error = errorOfReply(gst_promise_get_reply(promise));
    const QString type = request->type;
    Hub::post(request->hub, [type, error](WebRtcSession *s) {
        SessionCallbacks::remoteSet(s, type, error);
    });
    gst_promise_unref(promise);
}

// The returned description takes ownership of the parsed message, and the caller frees it. "offer"
// maps to an offer; every other type maps to an answer.
GstWebRTCSessionDescription *descriptionOf(const QString &type, const QString &sdp)
{
    GstSDPMessage *message = nullptr;
    if (gst_sdp_message_new_from_text(sdp.toUtf8().constData(), &message) != GST_SDP_OK || !message)
        return nullptr;
    // A text that is no SDP at all parses to an empty message: refused here.
    if (gst_sdp_message_medias_len(message) == 0) {
        gst_sdp_message_free(message);
        return nullptr;
    }
    return gst_webrtc_session_description_new(type == QLatin1String("offer")
            ? GST_WEBRTC_SDP_TYPE_OFFER
            : GST_WEBRTC_SDP_TYPE_ANSWER,
        message);
}

// Lists the /dev/video* device nodes in name order, so video0, video1, video10, video2 come in
// that order. QDir::System is needed because device nodes are not regular files.
QStringList cameraDevices()
{
    QStringList out;
    for (const QString &name : QDir(QStringLiteral("/dev")).entryList({QStringLiteral("video*")},
             QDir::System | QDir::Files, QDir::Name))
        out.append(QStringLiteral("/dev/") + name);
    return out;
}

} // namespace

WebRtcSession::WebRtcSession(CallMediaOptions options, QObject *parent)
    : CallMediaSession(parent)
    , _options(std::move(options))
    , _hub(std::make_shared<Hub>())
    , _counters(std::make_shared<Counters>())
{
    // GStreamer is initialised only once per process.
    if (!gst_is_initialized())
        gst_init(nullptr, nullptr);
    _hub->session = this;
    _hub->counters = _counters;
    _hub->silentOutput = _options.silentOutput;

    // If either element cannot be made, both are released and left null. Every later method then
    // treats the session as closed, and openLocalMedia reports _startError.
    _pipeline = gst_pipeline_new(nullptr);
    _webrtc = gst_element_factory_make("webrtcbin", "webrtc");
    if (!_pipeline || !_webrtc) {
        _startError = QStringLiteral("webrtcbin is not installed");
        if (_webrtc)
            gst_object_unref(_webrtc);
        if (_pipeline)
            gst_object_unref(_pipeline);
        _pipeline = nullptr;
        _webrtc = nullptr;
        return;
    }
    // max-bundle puts all media lines on a single transport.
    gst_util_set_object_arg(G_OBJECT(_webrtc), "bundle-policy", "max-bundle");
    // webrtcbin writes its servers as stun://host:port and turn://host:port.
    bool haveStun = false;
    for (const QString &server : _options.iceServers) {
        const QString entry = server.trimmed();
        const qsizetype colon = entry.indexOf(QLatin1Char(':'));
        if (colon <= 0)
            continue;
        const QString scheme = entry.left(colon);
        QString rest = entry.mid(colon + 1);
        if (rest.startsWith(QLatin1String("//")))
            rest = rest.mid(2);
        const QString url = scheme + QStringLiteral("://") + rest;
        if (scheme == QLatin1String("stun")) {
            if (haveStun)
                continue;
            g_object_set(_webrtc, "stun-server", url.toUtf8().constData(), nullptr);
            haveStun = true;
        } else if (scheme == QLatin1String("turn") || scheme == QLatin1String("turns")) {
            gboolean added = FALSE;
            g_signal_emit_by_name(_webrtc, "add-turn-server", url.toUtf8().constData(), &added);
            // The URLs that webrtcbin accepted are kept in _turnServers; refused ones are only
            // logged.
            if (added)
                _turnServers.append(url);
            else
                qCWarning(lcWebRtc) << "webrtcbin refused a TURN server" << url;
        } else {
            qCWarning(lcWebRtc) << "ICE server scheme not supported:" << scheme;
        }
    }
    gst_bin_add(GST_BIN(_pipeline), _webrtc);

    // The ICE agent: only the addresses asked for (loopback in the tests), and no UPnP.
    GObject *ice = nullptr;
    // The ICE agent reference obtained here is dropped at the end of this block.
    g_object_get(_webrtc, "ice-agent", &ice, nullptr);
    if (ice) {
        // Each address is added as a local address for ICE. An empty list adds nothing.
        for (const QString &address : _options.localAddresses) {
            gboolean added = FALSE;
            g_signal_emit_by_name(ice, "add-local-ip-address", address.toUtf8().constData(), &added);
            if (!added)
                qCWarning(lcWebRtc) << "ICE refused the local address" << address;
        }
        // Looked up by property name, because only some ICE agents expose "agent" and "upnp". When
        // either is absent, nothing is changed.
        if (g_object_class_find_property(G_OBJECT_GET_CLASS(ice), "agent")) {
            GObject *agent = nullptr;
            g_object_get(ice, "agent", &agent, nullptr);
            if (agent) {
                if (g_object_class_find_property(G_OBJECT_GET_CLASS(agent), "upnp"))
                    g_object_set(agent, "upnp", FALSE, nullptr);
                g_object_unref(agent);
            }
        }
        g_object_unref(ice);
    }

    // Each signal connection holds its own hub copy, which is released together with the closure.
    g_signal_connect_data(_webrtc, "on-ice-candidate", G_CALLBACK(onIceCandidate), holdHub(_hub),
        releaseHub, GConnectFlags(0));
    g_signal_connect_data(_webrtc, "notify::ice-connection-state", G_CALLBACK(onIceState),
        holdHub(_hub), releaseHub, GConnectFlags(0));
    g_signal_connect_data(_webrtc, "pad-added", G_CALLBACK(onIncomingPad), holdHub(_hub),
        releaseHub, GConnectFlags(0));
    GstBus *bus = gst_pipeline_get_bus(GST_PIPELINE(_pipeline));
    // The handler's hub copy is released when close replaces the handler with null.
    gst_bus_set_sync_handler(bus, onBusMessage, holdHub(_hub), releaseHubNotify);
    gst_object_unref(bus);

    // The pipeline plays before any track exists, and branches added later are synced to it. On
    // failure, close tears everything down and _startError remains for openLocalMedia.
    if (gst_element_set_state(_pipeline, GST_STATE_PLAYING) == GST_STATE_CHANGE_FAILURE) {
        _startError = QStringLiteral("the call pipeline did not start");
        close();
    }
}

WebRtcSession::~WebRtcSession()
{
    close();
}

// Parses a source bin and opens it in READY before adding it. It then links the bin's ghosted src
// pad to a new webrtcbin sink pad and syncs the bin with the pipeline. On success it returns an
// empty string and sets *branch; otherwise it returns the reason and leaves *branch unchanged.
QString WebRtcSession::addBranch(const QString &description, GstElement **branch, const char *kind)
{
    GError *error = nullptr;
    GstElement *bin = gst_parse_bin_from_description(description.toUtf8().constData(), TRUE, &error);
    if (!bin) {
        const QString reason = QString::fromUtf8(error ? error->message : "no source");
        g_clear_error(&error);
        return reason;
    }
    // A device that cannot be opened fails here, before anything is linked.
    if (gst_element_set_state(bin, GST_STATE_READY) == GST_STATE_CHANGE_FAILURE) {
        gst_element_set_state(bin, GST_STATE_NULL);
        gst_object_unref(bin);
        return QStringLiteral("the %1 device cannot be opened").arg(QLatin1String(kind));
    }
    gst_bin_add(GST_BIN(_pipeline), bin);
    GstPad *src = gst_element_get_static_pad(bin, "src");
    // Each call requests a fresh sink pad, so audio and video each get their own media line.
    GstPad *sink = gst_element_request_pad_simple(_webrtc, "sink_%u");
    const bool linked = src && sink && gst_pad_link(src, sink) == GST_PAD_LINK_OK;
    if (src)
        gst_object_unref(src);
    if (sink)
        gst_object_unref(sink);
    // The bin is taken out of the pipeline again, so an unlinked branch does not remain.
    if (!linked) {
        gst_element_set_state(bin, GST_STATE_NULL);
        gst_bin_remove(GST_BIN(_pipeline), bin);
        return QStringLiteral("the %1 track cannot be added").arg(QLatin1String(kind));
    }
    if (!gst_element_sync_state_with_parent(bin))
        return QStringLiteral("the %1 device does not start").arg(QLatin1String(kind));
    *branch = bin;
    return {};
}

// Works at most once per session; a second call returns an empty result. Each part succeeds or
// fails on its own: an empty microphone or camera field means the branch was added, and a text
// gives the reason it was not. fatal is set only when there is no pipeline.
LocalMediaResult WebRtcSession::openLocalMedia(bool video)
{
    LocalMediaResult result;
    if (!_pipeline) {
        result.fatal = _startError.isEmpty() ? QStringLiteral("the call is closed") : _startError;
        return result;
    }
    if (_localMediaOpened)
        return result;
    _localMediaOpened = true;

    const QString audioSource = _options.testSources
        ? QStringLiteral("audiotestsrc is-live=true wave=sine freq=440 volume=0.2")
        : QStringLiteral("autoaudiosrc");
    const QString audio = audioSource
        + QStringLiteral(" ! audioconvert ! audioresample ! volume name=mic_volume ! queue ! "
                         "opusenc ! rtpopuspay pt=%1 ! capsfilter "
                         "caps=\"application/x-rtp,media=audio,encoding-name=OPUS,payload=%1\"")
              .arg(kAudioPayload);
    if (_options.withoutMicrophone)
        result.microphone = QStringLiteral("no microphone");
    else
        result.microphone = addBranch(audio, &_audioBranch, "audio");
    // Without a microphone, or when its branch fails, a receive-only audio line still brings in
    // the peer's audio.
    if (!result.microphone.isEmpty())
        addReceiveOnly("audio");

    if (video) {
        const QStringList cameras = cameraDevices();
        // Test sources need no device. Otherwise an empty /dev/video* list means there is no
        // camera.
        if (_options.withoutCamera || (!_options.testSources && cameras.isEmpty())) {
            result.camera = QStringLiteral("no camera");
        } else {
            // _cameraIndex selects the device from the list, and switchCamera advances it.
            const QString source = _options.testSources
                ? QStringLiteral("videotestsrc is-live=true pattern=ball")
                : QStringLiteral("v4l2src name=camera device=%1").arg(cameras.value(_cameraIndex));
            // The tee feeds two paths. One goes through the valve to the VP8 encoder and the
            // payloader for the peer; the other goes through a leaky queue to an RGBA appsink for
            // the local preview. Because the valve sits after the tee, turning video off stops
            // sending but leaves the preview running.
            const QString description = source
                + QStringLiteral(" ! videoconvert ! videoscale ! videorate ! "
                                 "video/x-raw,width=320,height=240,framerate=15/1 ! tee name=t "
                                 "t. ! queue ! valve name=camera_valve drop=false ! videoconvert ! "
                                 "vp8enc deadline=1 keyframe-max-dist=30 ! rtpvp8pay pt=%1 ! capsfilter "
                                 "caps=\"application/x-rtp,media=video,encoding-name=VP8,payload=%1\" "
                                 "t. ! queue leaky=downstream max-size-buffers=2 ! videoconvert ! "
                                 "video/x-raw,format=RGBA ! "
                                 "appsink name=local_sink sync=false max-buffers=1 drop=true")
                      .arg(kVideoPayload);
            result.camera = addBranch(description, &_videoBranch, "video");
            // Only when the branch was added; its appsink delivers the preview as localFrame.
            if (GstElement *sink = _videoBranch
                    ? gst_bin_get_by_name(GST_BIN(_videoBranch), "local_sink")
                    : nullptr) {
                attachFrames(sink, _hub, false);
                gst_object_unref(sink);
            }
        }
        // Answering, the peer's pictures still come in; placing, the call becomes a voice call.
        if (!result.camera.isEmpty() && !_pendingOfferSdp.isEmpty())
            addReceiveOnly("video");
    }
    // An offer stored by setRemoteDescription is applied now that the local tracks exist.
    // std::exchange empties the stored offer before it is applied.
    if (!_pendingOfferSdp.isEmpty()) {
        const QString sdp = std::exchange(_pendingOfferSdp, QString());
        applyRemote(QStringLiteral("offer"), sdp);
    }
    return result;
}

// A kind without a local device: a transceiver that only receives, so that the offer or the
// answer still carries its media line and the peer's stream comes in.
void WebRtcSession::addReceiveOnly(const char *kind)
{
    // Each kind is added at most once. The caps use the same codec and payload number as that
    // kind's sending branch.
    const bool audio = qstrcmp(kind, "audio") == 0;
    bool &added = audio ? _receiveAudioOnly : _receiveVideoOnly;
    if (added || !_webrtc)
        return;
    const QString caps = audio
        ? QStringLiteral("application/x-rtp,media=audio,encoding-name=OPUS,payload=%1,"
                         "clock-rate=48000,encoding-params=(string)2")
              .arg(kAudioPayload)
        : QStringLiteral("application/x-rtp,media=video,encoding-name=VP8,payload=%1,clock-rate=90000")
              .arg(kVideoPayload);
    GstCaps *codec = gst_caps_from_string(caps.toUtf8().constData());
    GstWebRTCRTPTransceiver *transceiver = nullptr;
    g_signal_emit_by_name(_webrtc, "add-transceiver", GST_WEBRTC_RTP_TRANSCEIVER_DIRECTION_RECVONLY,
        codec, &transceiver);
    gst_caps_unref(codec);
    // Only the returned reference is dropped here.
    if (transceiver) {
        gst_object_unref(transceiver);
        added = true;
    } else {
        qCWarning(lcWebRtc) << "no receive-only" << kind << "line";
    }
}

QString WebRtcSession::stunServer() const
{
    if (!_webrtc)
        return {};
    gchar *url = nullptr;
    g_object_get(_webrtc, "stun-server", &url, nullptr);
    const QString out = QString::fromUtf8(url);
    g_free(url);
    return out;
}

// Mutes the volume element, so the audio stream keeps flowing but is silent. Nothing happens
// without an audio branch.
void WebRtcSession::setAudioEnabled(bool enabled)
{
    if (!_audioBranch)
        return;
    if (GstElement *volume = gst_bin_get_by_name(GST_BIN(_audioBranch), "mic_volume")) {
        g_object_set(volume, "mute", enabled ? FALSE : TRUE, nullptr);
        gst_object_unref(volume);
    }
}

// Sets drop on the valve, which stops frames only on the path to the encoder. The local preview
// keeps showing.
void WebRtcSession::setVideoEnabled(bool enabled)
{
    if (!_videoBranch)
        return;
    if (GstElement *valve = gst_bin_get_by_name(GST_BIN(_videoBranch), "camera_valve")) {
        g_object_set(valve, "drop", enabled ? FALSE : TRUE, nullptr);
        gst_object_unref(valve);
    }
}

// Steps through the devices in order: with video0 and video1, index 1 wraps to 0. The v4l2src is
// set to NULL so its device can change, then synced back to the pipeline's state. It does nothing
// with test sources or with fewer than two cameras.
void WebRtcSession::switchCamera()
{
    if (!_videoBranch || _options.testSources)
        return;
    const QStringList cameras = cameraDevices();
    if (cameras.size() < 2)
        return;
    _cameraIndex = (_cameraIndex + 1) % int(cameras.size());
    if (GstElement *camera = gst_bin_get_by_name(GST_BIN(_videoBranch), "camera")) {
        gst_element_set_state(camera, GST_STATE_NULL);
        g_object_set(camera, "device", cameras.at(_cameraIndex).toUtf8().constData(), nullptr);
        gst_element_sync_state_with_parent(camera);
        gst_object_unref(camera);
    }
}

// Starts the chain create-offer, then onDescriptionCreated, set-local-description,
// onLocalDescriptionSet and finally localDescriptionReady.
void WebRtcSession::createOffer()
{
    if (!_webrtc)
        return fail(QStringLiteral("the call is closed"));
    auto *request = new DescriptionRequest {_hub, QStringLiteral("offer"), {}};
    GstPromise *promise = gst_promise_new_with_change_func(gstDescriptionCreated, request, releaseRequest);
    g_signal_emit_by_name(_webrtc, "create-offer", nullptr, promise);
}

void WebRtcSession::createAnswer()
{
    if (!_webrtc)
        return fail(QStringLiteral("the call is closed"));
    // While the offer waits in _pendingOfferSdp or set-remote-description is still running, the
    // request is only remembered. onRemoteDescriptionApplied then calls createAnswer again.
    if (!_remoteSet) {
        // The offer is still being applied: answered once it is.
        if (_pendingOfferSdp.isEmpty() && !_applyingOffer)
            return fail(QStringLiteral("no offer to answer"));
        _answerWanted = true;
        return;
    }
    // Cleared so the call made from onRemoteDescriptionApplied does not repeat itself.
    _answerWanted = false;
    auto *request = new DescriptionRequest {_hub, QStringLiteral("answer"), {}};
    GstPromise *promise = gst_promise_new_with_change_func(gstDescriptionCreated, request, releaseRequest);
    g_signal_emit_by_name(_webrtc, "create-answer", nullptr, promise);
}

void WebRtcSession::onDescriptionCreated(const QString &type, const QString &sdp, const QString &error)
{
    if (!_webrtc)
        return;
    if (!error.isEmpty())
        return fail(QStringLiteral("the %1 was not made: %2").arg(type, error));
    // The generated SDP is parsed again into a description to set. The text travels in the request
    // so it can be emitted once webrtcbin has set it.
    GstWebRTCSessionDescription *description = descriptionOf(type, sdp);
    if (!description)
        return fail(QStringLiteral("the local %1 does not read").arg(type));
    auto *request = new DescriptionRequest {_hub, type, sdp};
    GstPromise *promise = gst_promise_new_with_change_func(gstLocalDescriptionSet, request, releaseRequest);
    g_signal_emit_by_name(_webrtc, "set-local-description", description, promise);
    // Freed straight after the emit, so this code keeps no reference to it.
    gst_webrtc_session_description_free(description);
}

void WebRtcSession::onLocalDescriptionSet(const QString &type, const QString &sdp, const QString &error)
{
    if (!_webrtc)
        return;
    if (!error.isEmpty())
        return fail(QStringLiteral("the local %1 was not set: %2").arg(type, error));
    emit localDescriptionReady(type, sdp);
}

void WebRtcSession::setRemoteDescription(const QString &type, const QString &sdp)
{
    if (!_webrtc)
        return;
    // An offer that comes before openLocalMedia is only parsed to check it, then stored; a later
    // early offer replaces it. It is applied once the local tracks exist. An answer, or an offer
    // after openLocalMedia, is applied at once.
    if (type == QLatin1String("offer") && !_localMediaOpened) {
        // Applied once the local tracks are there (openLocalMedia).
        GstWebRTCSessionDescription *check = descriptionOf(type, sdp);
        if (!check)
            return fail(QStringLiteral("the offer does not read"));
        gst_webrtc_session_description_free(check);
        _pendingOfferSdp = sdp;
        return;
    }
    applyRemote(type, sdp);
}

void WebRtcSession::applyRemote(const QString &type, const QString &sdp)
{
    GstWebRTCSessionDescription *description = descriptionOf(type, sdp);
    if (!description)
        return fail(QStringLiteral("the remote %1 does not read").arg(type));
    // _applyingOffer lets createAnswer wait instead of failing while set-remote-description is
    // pending.
    if (type == QLatin1String("offer"))
        _applyingOffer = true;
    auto *request = new DescriptionRequest {_hub, type, {}};
    GstPromise *promise = gst_promise_new_with_change_func(gstRemoteDescriptionSet, request, releaseRequest);
    g_signal_emit_by_name(_webrtc, "set-remote-description", description, promise);
    gst_webrtc_session_description_free(description);
}

void WebRtcSession::onRemoteDescriptionApplied(const QString &type, const QString &error)
{
    if (!_webrtc)
        return;
    if (!error.isEmpty())
        return fail(QStringLiteral("the remote %1 was not set: %2").arg(type, error));
    // Candidates that arrived early are added now, before remoteDescriptionSet is emitted, and an
    // answer that was waiting is then created.
    _remoteSet = true;
    _applyingOffer = false;
    flushCandidates();
    emit remoteDescriptionSet(type);
    if (_answerWanted)
        createAnswer();
}

void WebRtcSession::addIceCandidate(const QString &candidate, int sdpMLineIndex)
{
    // Candidates with empty text or a negative index are ignored. The rest are queued in arrival
    // order and flushed once a remote description is set.
    if (!_webrtc || candidate.isEmpty() || sdpMLineIndex < 0)
        return;
    _pendingCandidates.append({candidate, sdpMLineIndex});
    if (_remoteSet)
        flushCandidates();
}

void WebRtcSession::flushCandidates()
{
    // The queue is swapped out before the loop, so it is empty afterwards even if an add makes no
    // progress.
    for (const Candidate &c : std::exchange(_pendingCandidates, {}))
        g_signal_emit_by_name(_webrtc, "add-ice-candidate", guint(c.mline), c.candidate.toUtf8().constData());
}

void WebRtcSession::fail(const QString &reason)
{
    // Only the first failure is logged and emitted; later calls return silently.
    if (_failed)
        return;
    _failed = true;
    qCWarning(lcWebRtc).noquote() << "call media failed:" << reason;
    emit failed(reason);
}

void WebRtcSession::close()
{
    // A second call returns at once, as does a call after a constructor that failed. The hub is
    // marked closed before the pipeline stops, so callbacks still running post nothing and results
    // already queued find no session.
    if (!_pipeline)
        return;
    _hub->closed = true;
    _hub->session = nullptr;
    GstElement *pipeline = std::exchange(_pipeline, nullptr);
    _webrtc = nullptr;
    _audioBranch = nullptr;
    _videoBranch = nullptr;
    _pendingCandidates.clear();
    _pendingOfferSdp.clear();
    // Stops the streaming threads and releases the microphone and the camera.
    gst_element_set_state(pipeline, GST_STATE_NULL);
    GstBus *bus = gst_pipeline_get_bus(GST_PIPELINE(pipeline));
    // Replacing the sync handler with null frees the hub copy it held.
    gst_bus_set_sync_handler(bus, nullptr, nullptr, nullptr);
    gst_object_unref(bus);
    // Drops this code's reference to the pipeline, which holds webrtcbin and the branches.
    gst_object_unref(pipeline);
}
