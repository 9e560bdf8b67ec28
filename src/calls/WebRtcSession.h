#pragma once

#include "calls/CallMediaSession.h"

#include <atomic>
#include <memory>

typedef struct _GstElement GstElement;
typedef struct _GstPad GstPad;

// One peer connection over GStreamer's webrtcbin: Opus audio and VP8 video sent from the
// microphone and camera (or test sources), the peer's media decoded and played or drawn.
//
// GStreamer calls back on its streaming threads; every callback is handed to this object's
// thread with a queued call, and nothing here ever waits on a promise. All public functions run
// on the object's thread.
class WebRtcSession final : public CallMediaSession
{
    Q_OBJECT

public:
    explicit WebRtcSession(CallMediaOptions options, QObject *parent = nullptr);
    ~WebRtcSession() override;

    // Empty when the pipeline runs, else why it could not be made.
    const QString &startError() const override { return _startError; }

    // Opens the microphone (and the camera with video) and adds their tracks, audio first; a
    // kind without a device is received only. Once per session.
    LocalMediaResult openLocalMedia(bool video) override;
    bool hasLocalAudio() const override { return _audioBranch != nullptr; }
    bool hasLocalVideo() const override { return _videoBranch != nullptr; }
    const CallMediaOptions &options() const override { return _options; }
    // The STUN server webrtcbin was given ("stun://host:port"), empty for none.
    QString stunServer() const override;
    // The TURN servers webrtcbin accepted, in its form ("turn://host:port").
    const QStringList &turnServers() const override { return _turnServers; }
    void setAudioEnabled(bool enabled) override;
    void setVideoEnabled(bool enabled) override;
    // Moves to the next camera device, when there is more than one.
    void switchCamera() override;

    // Starts an offer (or answer); localDescriptionReady or failed follows.
    void createOffer() override;
    void createAnswer() override;
    // The peer's description; an offer waits for the local media before it is applied, so that
    // its media lines meet the local tracks. remoteDescriptionSet or failed follows.
    void setRemoteDescription(const QString &type, const QString &sdp) override;
    // A candidate of the peer; kept until the remote description is set.
    void addIceCandidate(const QString &candidate, int sdpMLineIndex) override;
    // Candidates waiting for the remote description.
    int pendingCandidates() const override { return int(_pendingCandidates.size()); }

    // Stops every element and releases the devices; the session cannot be used afterwards.
    void close() override;
    bool isClosed() const override { return _pipeline == nullptr; }

    // What arrived from the peer: RTP bytes off the wire and decoded buffers at the sinks.
    qint64 rtpBytesReceived() const override { return _counters->rtpBytes.load(); }
    qint64 decodedAudioBuffers() const override { return _counters->audioBuffers.load(); }
    qint64 decodedVideoBuffers() const override { return _counters->videoBuffers.load(); }

    // Seams of the streaming threads (public for the C callbacks only).
    struct Counters
    {
        std::atomic<qint64> rtpBytes {0};
        std::atomic<qint64> audioBuffers {0};
        std::atomic<qint64> videoBuffers {0};
    };
    struct Hub;

private:
    friend struct SessionCallbacks;
    void onDescriptionCreated(const QString &type, const QString &sdp, const QString &error);
    void onLocalDescriptionSet(const QString &type, const QString &sdp, const QString &error);
    void onRemoteDescriptionApplied(const QString &type, const QString &error);
    void applyRemote(const QString &type, const QString &sdp);
    void flushCandidates();
    QString addBranch(const QString &description, GstElement **branch, const char *kind);
    void addReceiveOnly(const char *kind);
    void fail(const QString &reason);

    CallMediaOptions _options;
    QString _startError;
    GstElement *_pipeline = nullptr;
    GstElement *_webrtc = nullptr;
    GstElement *_audioBranch = nullptr;
    GstElement *_videoBranch = nullptr;
    std::shared_ptr<Hub> _hub;
    std::shared_ptr<Counters> _counters;
    QString _pendingOfferSdp;
    QStringList _turnServers;
    bool _localMediaOpened = false;
    bool _receiveAudioOnly = false;
    bool _receiveVideoOnly = false;
    bool _remoteSet = false;
    bool _applyingOffer = false;
    bool _answerWanted = false;
    bool _failed = false;
    struct Candidate
    {
        QString candidate;
        int mline;
    };
    QList<Candidate> _pendingCandidates;
    int _cameraIndex = 0;
    unsigned long _busWatch = 0;
};
