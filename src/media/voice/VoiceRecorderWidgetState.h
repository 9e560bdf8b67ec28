#pragma once

#include "services/ConversationContext.h"
#include "media/voice/AudioPlayback.h"
#include "media/voice/VoiceCapture.h"

#include <QObject>
#include <QPointer>
#include <QQuickItem>
#include <QString>
#include <QTimer>
#include <QVariantList>
#include <QtQml/qqmlregistration.h>

#include <qcoro/qcorotask.h>

#include <memory>
#include <optional>

// The voice recorder sheet of one conversation: records the microphone (at most 180 s), applies
// the chosen voice effect through the core, previews, and sends the file as a voice message.
// Every file it made and did not send is deleted when it closes.
class VoiceRecorderWidgetState : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QString convType MEMBER _convType NOTIFY conversationChanged)
    Q_PROPERTY(QString chatId MEMBER _chatId NOTIFY conversationChanged)
    // The item that shows the snack bars (the sheet).
    Q_PROPERTY(QQuickItem *context READ context WRITE setContext NOTIFY conversationChanged)
    // The conversation screen's state, when there is one: no send while its composer is off,
    // nor once it shows another conversation than chatId or is gone.
    Q_PROPERTY(ConversationContext *conversation READ conversation WRITE setConversation
            NOTIFY conversationChanged)

    Q_PROPERTY(bool isRecording READ isRecording NOTIFY stateChanged)
    Q_PROPERTY(bool hasRecording READ hasRecording NOTIFY stateChanged)
    Q_PROPERTY(bool isSending READ isSending NOTIFY stateChanged)
    Q_PROPERTY(bool isProcessing READ isProcessing NOTIFY stateChanged)
    Q_PROPERTY(bool isPreviewPlaying READ isPreviewPlaying NOTIFY stateChanged)
    Q_PROPERTY(int seconds READ seconds NOTIFY stateChanged)
    Q_PROPERTY(QString selectedEffect READ selectedEffect NOTIFY stateChanged)
    // "00:42 / 03:00".
    Q_PROPERTY(QString timeText READ timeText NOTIFY stateChanged)
    // The microphone's loudness while recording, 0..1.
    Q_PROPERTY(double level READ level NOTIFY levelChanged)
    // The five effects, each {name, label, icon}.
    Q_PROPERTY(QVariantList effects READ effects CONSTANT)
    // The last message shown to the user ("" before any).
    Q_PROPERTY(QString notice READ notice NOTIFY noticeChanged)

public:
    struct Effect
    {
        const char *name;
        double factor;
        const char *icon;
    };
    static const Effect *effectNamed(const QString &name);
    static constexpr int maxSeconds = 180;

    explicit VoiceRecorderWidgetState(QObject *parent = nullptr);
    ~VoiceRecorderWidgetState() override;

    QQuickItem *context() const { return _context; }
    void setContext(QQuickItem *item)
    {
        _context = item;
        emit conversationChanged();
    }
    ConversationContext *conversation() const { return _conversation; }
    void setConversation(ConversationContext *c)
    {
        _conversation = c;
        _hadConversation = _hadConversation || c;
        emit conversationChanged();
    }

    bool isRecording() const { return _isRecording; }
    bool hasRecording() const { return _hasRecording; }
    bool isSending() const { return _isSending; }
    bool isProcessing() const { return _isProcessing; }
    bool isPreviewPlaying() const { return _isPreviewPlaying; }
    int seconds() const { return _seconds; }
    QString selectedEffect() const { return QString::fromLatin1(_selected->name); }
    QString timeText() const;
    double level() const { return _level; }
    QVariantList effects() const;
    QString notice() const { return _notice; }
    bool isSent() const { return _isSent; }
    QString rawPath() const { return _rawPath.value_or(QString()); }
    QString processedPath() const { return _processedPath.value_or(QString()); }

    // The folder of the recordings: <cache>/tmp.
    static QString recordingsDirectory();
    // Tests: the counter's and the file check's intervals.
    void setTickInterval(int ms) { _recordTimer.setInterval(ms); }
    void setFileCheckInterval(int ms) { _fileCheckMs = ms; }

    void startRecording();
    void stopRecording();
    // Record button: starts, or stops while recording.
    Q_INVOKABLE void toggleRecording();
    Q_INVOKABLE void selectEffect(const QString &name);
    Q_INVOKABLE void togglePreview();
    Q_INVOKABLE void discard();
    Q_INVOKABLE void send();
    // The sheet is parked (a call, the lock screen): a take stops and is kept, the preview
    // stops, and nothing is sent until unhold().
    Q_INVOKABLE void hold();
    Q_INVOKABLE void unhold() { _onHold = false; }
    bool onHold() const { return _onHold; }
    // The sheet closed (however): the counter and the players end, unsent files go.
    Q_INVOKABLE void close();
    // Opens the microphone's and the preview's media ahead of the first tap (the sheet, once
    // shown); made at first use otherwise.
    Q_INVOKABLE void prepareDevices();

signals:
    void conversationChanged();
    void stateChanged();
    void levelChanged();
    void noticeChanged();
    // The voice message went out; the sheet closes.
    void sent();
    // Stopping and the effect finished (tests wait for it).
    void idle();

private:
    QCoro::Task<> stopRecordingTask();
    QCoro::Task<std::optional<QString>> applyEffect();
    QCoro::Task<> sendTask();
    void tick();
    void deleteFiles();
    void stopPreview();
    void show(const QString &message);
    static QString newFileName(const char *prefix);
    void changed() { emit stateChanged(); }
    VoiceCapture &recorder();
    AudioPlayback &previewPlayer();

    std::unique_ptr<VoiceCapture> _recorder;
    std::unique_ptr<AudioPlayback> _previewPlayer;
    bool _isRecording = false;
    bool _hasRecording = false;
    bool _isSending = false;
    bool _isProcessing = false;
    bool _isPreviewPlaying = false;
    bool _isSent = false;
    bool _closed = false;
    bool _onHold = false;
    std::optional<QString> _rawPath;
    std::optional<QString> _processedPath;
    const Effect *_processedEffect = nullptr;
    int _seconds = 0;
    QTimer _recordTimer;
    const Effect *_selected;
    int _fileCheckMs = 100;
    double _level = 0;
    QString _notice;

    QString _convType;
    QString _chatId;
    QPointer<QQuickItem> _context;
    QPointer<ConversationContext> _conversation;
    // A conversation was set: once it is gone nothing is sent.
    bool _hadConversation = false;
};
