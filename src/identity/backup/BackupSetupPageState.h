#pragma once

#include <QDateTime>
#include <QObject>
#include <QPointer>
#include <QQuickItem>
#include <QString>
#include <QUrl>
#include <QtQml/qqmlregistration.h>

#include <qcoro/qcorotask.h>

#include <functional>
#include <optional>

// State of the backup screen: the sizes with and without attachments, the
// password twice and a hint, the phrase (asked for when the device no longer
// keeps it), and the export, which the core writes as one encrypted file into
// the chosen folder (Downloads unless the user picks another).
class BackupSetupPageState : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QQuickItem *page READ page WRITE setPage NOTIFY pageChanged)
    Q_PROPERTY(bool includeAttachments READ includeAttachments WRITE setIncludeAttachments NOTIFY
            stateChanged)
    Q_PROPERTY(bool backingUp READ backingUp NOTIFY stateChanged)
    Q_PROPERTY(bool phraseStored READ phraseStored NOTIFY stateChanged)
    Q_PROPERTY(QString sizeSubtitle READ sizeSubtitle NOTIFY stateChanged)
    Q_PROPERTY(QString destinationFolder READ destinationFolder NOTIFY stateChanged)
public:
    static constexpr int backupTimeoutSeconds = 120;
    static constexpr int maxHintLength = 30;

    explicit BackupSetupPageState(QObject *parent = nullptr);

    // "512 B", "1.5 KB", "1.0 MB", "1.00 GB"; "" for an unknown size. The restore screen
    // shows a chosen file's size in the same words.
    static QString sizeText(std::optional<qint64> bytes);
    // "ravolo_backup_yyyyMMdd_HHmmss.rva" of the local time.
    static QString backupFileName(const QDateTime &localTime);
    // Downloads, else the documents folder.
    static QString defaultFolder();

    QQuickItem *page() const { return _page; }
    void setPage(QQuickItem *page);
    bool includeAttachments() const { return _includeAttachments; }
    void setIncludeAttachments(bool on);
    bool backingUp() const { return _backingUp; }
    bool phraseStored() const { return !_phrase.isEmpty(); }
    QString sizeSubtitle() const;
    QString destinationFolder() const { return _folder; }
    std::optional<qint64> totalBytes() const { return _totalBytes; }
    std::optional<qint64> noAttachBytes() const { return _noAttachBytes; }


    // The reads of the phrase and the sizes; the view calls it once.
    Q_INVOKABLE void start();
    // The folder dialog's choice.
    Q_INVOKABLE void chooseFolder(const QUrl &folder);
    // The start button.
    Q_INVOKABLE void startBackup(const QString &password, const QString &confirmation,
        const QString &hint);
    // The phrase prompt closed: with the typed text, or without a result.
    Q_INVOKABLE void answerPhrasePrompt(bool confirmed, const QString &text);

    QCoro::Task<> handleStartBackup(QString password, QString confirmation, QString hint);

signals:
    void pageChanged();
    void stateChanged();
    void phrasePromptRequested();
    // The export ended; path of the file when it was written (tests).
    void backupFinished(bool success, const QString &path);

private:
    QCoro::Task<> exportTo(QString password, QString hint, QString phrase);
    void setBackingUp(bool on);

    QPointer<QQuickItem> _page;
    bool _started = false;
    bool _includeAttachments = true;
    bool _backingUp = false;
    QString _phrase;
    std::optional<qint64> _totalBytes;
    std::optional<qint64> _noAttachBytes;
    QString _folder;
    // An export waits for the phrase prompt, with what it was started with.
    bool _awaitingPhrase = false;
    QString _pendingPassword;
    QString _pendingHint;
};
