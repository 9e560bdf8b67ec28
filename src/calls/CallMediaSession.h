#pragma once

#include <QImage>
#include <QObject>
#include <QString>
#include <QStringList>

// Where a call's media come from and go to.
struct CallMediaOptions
{
    // audiotestsrc / videotestsrc instead of the microphone and the camera.
    bool testSources = false;
    // Decoded audio goes to a fakesink instead of the speakers.
    bool silentOutput = false;
    // ICE servers ("stun:host:port", "turn:host:port?transport=udp"): the first STUN server and
    // every TURN server are used. Empty: host candidates only.
    QStringList iceServers;
    // The local addresses ICE may use; empty: every interface.
    QStringList localAddresses;
    // The microphone or the camera taken as absent, as on a machine without one (tests).
    bool withoutMicrophone = false;
    bool withoutCamera = false;
};

// What openLocalMedia could open. A missing device is no failure: the call goes on with what
// there is and receives what the peer sends.
struct LocalMediaResult
{
    // The session cannot go on (closed, no pipeline).
    QString fatal;
    // Why there is no microphone track; empty when there is one.
    QString microphone;
    // Why there is no camera track; empty when there is one or none was asked for.
    QString camera;
};

// One peer connection of a call, as the call service drives it: the media library's
// WebRtcSession (CallsMedia::makeCallSession). All functions run on the object's thread.
class CallMediaSession : public QObject
{
    Q_OBJECT

public:
    using QObject::QObject;

    // Empty when the pipeline runs, else why it could not be made.
    virtual const QString &startError() const = 0;

    // Opens the microphone (and the camera with video) and adds their tracks, audio first; a
    // kind without a device is received only. Once per session.
    virtual LocalMediaResult openLocalMedia(bool video) = 0;
    virtual bool hasLocalAudio() const = 0;
    virtual bool hasLocalVideo() const = 0;
    virtual const CallMediaOptions &options() const = 0;
    // The STUN server webrtcbin was given ("stun://host:port"), empty for none.
    virtual QString stunServer() const = 0;
    // The TURN servers webrtcbin accepted, in its form ("turn://host:port").
    virtual const QStringList &turnServers() const = 0;
    virtual void setAudioEnabled(bool enabled) = 0;
    virtual void setVideoEnabled(bool enabled) = 0;
    // Moves to the next camera device, when there is more than one.
    virtual void switchCamera() = 0;

    // Starts an offer (or answer); localDescriptionReady or failed follows.
    virtual void createOffer() = 0;
    virtual void createAnswer() = 0;
    // The peer's description; an offer waits for the local media before it is applied, so that
    // its media lines meet the local tracks. remoteDescriptionSet or failed follows.
    virtual void setRemoteDescription(const QString &type, const QString &sdp) = 0;
    // A candidate of the peer; kept until the remote description is set.
    virtual void addIceCandidate(const QString &candidate, int sdpMLineIndex) = 0;
    // Candidates waiting for the remote description.
    virtual int pendingCandidates() const = 0;

    // Stops every element and releases the devices; the session cannot be used afterwards.
    virtual void close() = 0;
    virtual bool isClosed() const = 0;

    // What arrived from the peer: RTP bytes off the wire and decoded buffers at the sinks.
    virtual qint64 rtpBytesReceived() const = 0;
    virtual qint64 decodedAudioBuffers() const = 0;
    virtual qint64 decodedVideoBuffers() const = 0;

signals:
    void localDescriptionReady(const QString &type, const QString &sdp);
    void remoteDescriptionSet(const QString &type);
    void localCandidate(const QString &candidate, const QString &sdpMid, int sdpMLineIndex);
    void iceConnectionStateChanged(const QString &state);
    void remoteTrack(const QString &kind);
    void localFrame(const QImage &frame);
    void remoteFrame(const QImage &frame);
    void failed(const QString &reason);
};
