#pragma once

#include <QObject>
#include <QString>
#include <QtQml/qqmlregistration.h>

class QQuickItem;
class VoicePlayerService;

// The state of a voice message in its bubble: what its button shows, its progress and its time,
// following the one voice player; a tap plays, pauses, resumes or fetches the file again.
class AssetVoiceWidgetState : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QString senderId MEMBER _senderId NOTIFY inputChanged)
    Q_PROPERTY(QString clientMessageId MEMBER _clientMessageId NOTIFY inputChanged)
    Q_PROPERTY(QString contentType MEMBER _contentType NOTIFY inputChanged)
    Q_PROPERTY(QString assetStatus MEMBER _assetStatus NOTIFY inputChanged)
    Q_PROPERTY(QString assetFileId MEMBER _assetFileId NOTIFY inputChanged)
    Q_PROPERTY(QString fileExt MEMBER _fileExt NOTIFY inputChanged)
    // The content's length in whole seconds.
    Q_PROPERTY(int contentDuration MEMBER _contentDuration NOTIFY inputChanged)
    // The core did not fetch the file, the disk being low on space (a tap fetches it).
    Q_PROPERTY(bool waitsForSpace MEMBER _waitsForSpace NOTIFY inputChanged)
    // Why the file is not here, when the view says it: "" otherwise.
    Q_PROPERTY(QString notice READ notice NOTIFY inputChanged)

    Q_PROPERTY(bool isCurrent READ isCurrent NOTIFY viewChanged)
    Q_PROPERTY(bool playing READ playing NOTIFY viewChanged)
    Q_PROPERTY(double progress READ progress NOTIFY viewChanged)
    Q_PROPERTY(QString timeText READ timeText NOTIFY viewChanged)
    // "spinner" (downloading), "refresh" (download failed), "play", "pause", "broken" (the file
    // could not be played) or "hourglass" (waiting).
    Q_PROPERTY(QString symbol READ symbol NOTIFY viewChanged)

public:
    explicit AssetVoiceWidgetState(QObject *parent = nullptr);
    // Follows another service than the client's one (tests).
    void setService(VoicePlayerService *service);

    bool isCurrent() const;
    bool playing() const;
    double progress() const;
    QString timeText() const;
    QString notice() const;
    QString symbol() const;
    // The file that is played: the asset's path with the content's extension; "" when none.
    QString filePath() const;

    // The caller's page is told when a call holds the player.
    Q_INVOKABLE void tap(QQuickItem *caller = nullptr);

signals:
    void inputChanged();
    void viewChanged();

private:
    VoicePlayerService *_service = nullptr;
    QString _senderId;
    QString _clientMessageId;
    QString _contentType;
    QString _assetStatus;
    QString _assetFileId;
    QString _fileExt;
    bool _waitsForSpace = false;
    int _contentDuration = 0;
};
