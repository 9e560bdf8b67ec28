#pragma once

#include <QObject>
#include <QPointer>
#include <QQuickItem>
#include <QStringList>
#include <QtQml/qqmlregistration.h>

#include <qcoro/qcorotask.h>

#include "ui/PageNames.h"

// State of the recovery phrase screen: asks for the unlock PIN first when one
// is set, then shows the phrase hidden until tapped, copies it (the clipboard
// is cleared again after a minute) and deletes it from the device once the
// user has typed it again.
class MnemonicPageState : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QQuickItem *page READ page WRITE setPage NOTIFY pageChanged)
    Q_PROPERTY(bool loading READ loading NOTIFY stateChanged)
    Q_PROPERTY(bool revealed READ revealed NOTIFY stateChanged)
    Q_PROPERTY(bool deleted READ deleted NOTIFY stateChanged)
    Q_PROPERTY(QStringList words READ words NOTIFY stateChanged)
    Q_PROPERTY(bool deleteBusy READ deleteBusy NOTIFY deleteStateChanged)
    Q_PROPERTY(QString deleteError READ deleteError NOTIFY deleteStateChanged)
public:
    static constexpr const char *lockPage = PageName::LockScreenPage;

    explicit MnemonicPageState(QObject *parent = nullptr);

    // The words of a phrase: split on runs of white space, none for an empty one.
    static QStringList wordsOf(const QString &phrase);

    QQuickItem *page() const { return _page; }
    void setPage(QQuickItem *page);
    bool loading() const { return _loading; }
    bool revealed() const { return _revealed; }
    bool deleted() const { return _deleted; }
    QStringList words() const { return _revealed ? wordsOf(_phrase) : QStringList(); }
    bool deleteBusy() const { return _deleteBusy; }
    QString deleteError() const { return _deleteError; }

    // The view calls it once shown: the PIN when one is set, then the phrase.
    Q_INVOKABLE void start();
    Q_INVOKABLE void toggleReveal();
    Q_INVOKABLE void copyAll();
    Q_INVOKABLE void showDeleteFlow();
    // The dialog's "Verify & Delete" with the typed text.
    Q_INVOKABLE void verifyAndDelete(const QString &typed);
    // Typing in the dialog's field.
    Q_INVOKABLE void clearDeleteError();

    QCoro::Task<> run();
    QCoro::Task<> deletePhrase(QString typed);

signals:
    void pageChanged();
    void stateChanged();
    void deleteStateChanged();
    void deleteDialogRequested();
    void deleteDialogCloseRequested();
    // The flow finished (tests).
    void loaded();
    void deleteFinished(bool deleted);

private:
    void load();
    void setDeleteState(bool busy, const QString &error);

    QPointer<QQuickItem> _page;
    bool _started = false;
    bool _loading = true;
    bool _revealed = false;
    bool _deleted = false;
    QString _phrase;
    bool _deleteBusy = false;
    QString _deleteError;
};
