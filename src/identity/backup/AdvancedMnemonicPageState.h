#pragma once

#include <QObject>
#include <QPointer>
#include <QQuickItem>
#include <QStringList>
#include <QUrl>
#include <QtQml/qqmlregistration.h>

#include <qcoro/qcorotask.h>

// State of the restore screen: the twelve words (typed one by one or pasted
// and filled in), an optional backup file with its hint and password, and the
// restore, after which the home screen replaces every screen.
class AdvancedMnemonicPageState : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QQuickItem *page READ page WRITE setPage NOTIFY pageChanged)
    Q_PROPERTY(QStringList words READ words NOTIFY wordsChanged)
    Q_PROPERTY(bool gridMode READ gridMode NOTIFY stateChanged)
    Q_PROPERTY(QString pasteText READ pasteText WRITE setPasteText NOTIFY pasteTextChanged)
    Q_PROPERTY(QString password READ password WRITE setPassword NOTIFY passwordChanged)
    Q_PROPERTY(bool hasFile READ hasFile NOTIFY stateChanged)
    Q_PROPERTY(QString fileName READ fileName NOTIFY stateChanged)
    Q_PROPERTY(QString fileSize READ fileSize NOTIFY stateChanged)
    Q_PROPERTY(QString hint READ hint NOTIFY stateChanged)
    Q_PROPERTY(bool loadingHint READ loadingHint NOTIFY stateChanged)
    Q_PROPERTY(bool restoring READ restoring NOTIFY stateChanged)
public:
    static constexpr int wordCount = 12;
    static constexpr int restoreTimeoutSeconds = 120;

    explicit AdvancedMnemonicPageState(QObject *parent = nullptr);


    QQuickItem *page() const { return _page; }
    void setPage(QQuickItem *page);
    QStringList words() const { return _words; }
    bool gridMode() const { return _gridMode; }
    QString pasteText() const { return _pasteText; }
    void setPasteText(const QString &text);
    QString password() const { return _password; }
    void setPassword(const QString &text);
    bool hasFile() const { return !_filePath.isEmpty(); }
    QString filePath() const { return _filePath; }
    QString fileName() const;
    QString fileSize() const { return _fileSize; }
    QString hint() const { return _hint; }
    bool loadingHint() const { return _loadingHint; }
    bool restoring() const { return _restoring; }
    // The phrase the fields make: each trimmed, joined by single spaces.
    QString phrase() const;

    Q_INVOKABLE void setWord(int index, const QString &text);
    Q_INVOKABLE void toggleMode();
    // "Parse and fill to grid".
    Q_INVOKABLE void fillFromPaste();
    // The open dialog's file.
    Q_INVOKABLE void chooseFile(const QUrl &file);
    Q_INVOKABLE void startRestore();
    // The no-backup warning closed: Continue, or not.
    Q_INVOKABLE void answerNoBackupWarning(bool proceed);
    // The question about another account on this device closed: Restore Anyway, or not.
    Q_INVOKABLE void answerOtherAccountWarning(bool proceed);

    QCoro::Task<> loadHint(QString path);
    // With keepOtherAccounts, the core restores beside another account's data on this device
    // instead of asking first.
    QCoro::Task<> restore(bool keepOtherAccounts = false);

signals:
    void pageChanged();
    void wordsChanged();
    void stateChanged();
    void pasteTextChanged();
    void passwordChanged();
    void noBackupWarningRequested();
    void otherAccountWarningRequested();
    // Tests.
    void hintLoaded();
    void restoreFinished(bool success);

private:
    void setRestoring(bool on);

    QPointer<QQuickItem> _page;
    QStringList _words;
    bool _gridMode = true;
    QString _pasteText;
    QString _password;
    QString _filePath;
    QString _fileSize;
    QString _hint;
    bool _loadingHint = false;
    bool _restoring = false;
    bool _awaitingWarning = false;
    bool _awaitingOtherAccount = false;
};
