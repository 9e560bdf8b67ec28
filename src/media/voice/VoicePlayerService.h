#pragma once

#include "media/voice/AudioPlayback.h"

#include <QObject>
#include <QSet>
#include <QString>
#include <QVariantList>
#include <QtQml/qqml.h>

#include <memory>

class QQmlEngine;
class QJSEngine;
class QQuickItem;

// The one voice player of the client: at most one voice message sounds at a time, and every
// view shows the same progress. A message is named by its client_message_id. Every change is
// announced by changed().
class VoicePlayerService : public QObject
{
    Q_OBJECT
    Q_PROPERTY(QString currentId READ currentId NOTIFY changed)
    Q_PROPERTY(bool isPlaying READ isPlaying NOTIFY changed)
    Q_PROPERTY(qint64 position READ position NOTIFY changed)
    Q_PROPERTY(qint64 duration READ duration NOTIFY changed)
    Q_PROPERTY(double speed READ speed NOTIFY changed)
    // The playback bar's numbers: position over duration in 0..1 (0 without a duration), and
    // the time left as MM:SS.
    Q_PROPERTY(double progress READ progress NOTIFY changed)
    Q_PROPERTY(QString remainingText READ remainingText NOTIFY changed)
    // The speeds offered, each {value, label}.
    Q_PROPERTY(QVariantList speeds READ speeds CONSTANT)
    // A call rings or runs: nothing plays until it is over.
    Q_PROPERTY(bool heldByCall READ heldByCall NOTIFY changed)

public:
    // When the media player (and with it the media backend) is made.
    enum class PlayerStart { atOnce, atFirstPlay };

    // A service of its own with its own player (tests); the client uses instance().
    explicit VoicePlayerService(
        QObject *parent = nullptr, PlayerStart start = PlayerStart::atOnce);
    ~VoicePlayerService() override;

    // Made at first use, lives for the run; its media player is made at the first play, so
    // that opening a conversation starts no media backend.
    static VoicePlayerService &instance();

    QString currentId() const { return _currentId; }
    bool isPlaying() const { return _isPlaying; }
    qint64 position() const { return _position; }
    qint64 duration() const { return _duration; }
    double speed() const { return _speed; }
    double progress() const;
    QString remainingText() const;
    QVariantList speeds() const;
    // The message's file could not be played (until it is played again).
    bool hasFailed(const QString &id) const { return _failed.contains(id); }
    bool heldByCall() const { return _heldByCall; }
    // The call service: while a call rings or runs, the message playing pauses and none starts
    // or resumes (play and resume do nothing); it stays paused after the call.
    void setHeldByCall(bool held);

    // The same message while paused resumes; otherwise, when the file exists, the message is
    // loaded from its start (replacing the one loaded) at the chosen speed. durationSeconds
    // stands for the length until the player knows it. A missing file changes nothing.
    Q_INVOKABLE void play(const QString &path, const QString &id, int durationSeconds);
    Q_INVOKABLE void pause();
    Q_INVOKABLE void resume();
    // As play and resume for a view: during a call the user is told, on the caller's page, that
    // the message waits. Answer whether it was let play.
    Q_INVOKABLE bool playFor(QQuickItem *caller, const QString &path, const QString &id, int durationSeconds);
    Q_INVOKABLE bool resumeFor(QQuickItem *caller);
    // Unloads: no current message, position zero.
    Q_INVOKABLE void stop();
    Q_INVOKABLE void seek(qint64 positionMs);
    // The slider: a fraction of the duration; ignored while the duration is zero.
    Q_INVOKABLE void seekToFraction(double fraction);
    Q_INVOKABLE void setSpeed(double rate);

    // MM:SS with at least two digits each; seconds limited to 0..99999.
    static QString formatSeconds(qint64 seconds);

signals:
    void changed();

private:
    // The media player, made on first need.
    AudioPlayback &player();
    void onPlayingChanged(bool playing);
    void onFinished();
    void onFailed(const QString &reason);
    // Says on the caller's page that a call holds the player; true when one does.
    bool refusedForCall(QQuickItem *caller) const;

    std::unique_ptr<AudioPlayback> _player;
    QString _currentId;
    bool _isPlaying = false;
    qint64 _position = 0;
    qint64 _duration = 0;
    double _speed = 1.0;
    bool _heldByCall = false;
    QSet<QString> _failed;
};

// The client's one voice player for views, as the QML singleton VoicePlayerService (views
// never make players of their own).
struct VoicePlayerServiceForeign
{
    Q_GADGET
    QML_FOREIGN(VoicePlayerService)
    QML_NAMED_ELEMENT(VoicePlayerService)
    QML_SINGLETON
public:
    static VoicePlayerService *create(QQmlEngine *, QJSEngine *);
};
