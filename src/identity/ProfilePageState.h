#pragma once

#include "common/GlobalEvent.h"
#include "ui/PageNames.h"

#include <QColor>
#include <QObject>
#include <QPointer>
#include <QQuickItem>
#include <QString>
#include <QtQml/qqmlregistration.h>

#include <qcoro/qcorotask.h>

// State of the signed-in user's profile tab: the header and key cards, the
// own QR code, the entries of the settings and information screens, the
// manual lock while a PIN is set, and the check for a newer version.
class ProfilePageState : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QQuickItem *page READ page WRITE setPage NOTIFY pageChanged)
    Q_PROPERTY(QString nickname READ nickname NOTIFY userChanged)
    Q_PROPERTY(QString userId READ userId NOTIFY userChanged)
    Q_PROPERTY(QString info READ info NOTIFY userChanged)
    Q_PROPERTY(QString avatarUrl READ avatarUrl NOTIFY userChanged)
    Q_PROPERTY(QString initial READ initial NOTIFY userChanged)
    Q_PROPERTY(QColor avatarColor READ avatarColor NOTIFY userChanged)
    // Read again whenever the PIN changes.
    Q_PROPERTY(bool hasPin READ hasPin NOTIFY pinChanged)
    // A newer version than the running one, "" until one is known.
    Q_PROPERTY(QString availableVersion READ availableVersion NOTIFY availableVersionChanged)
    // The update tile's subtitle.
    Q_PROPERTY(QString versionText READ versionText NOTIFY availableVersionChanged)
public:
    // The screens the entries open.
    enum class Entry { appearance, accountSecurity, notifications, language, about, faq, editProfile };
    Q_ENUM(Entry)
    static QString screenOf(Entry entry);
    static constexpr const char *lockScreenPage = PageName::LockScreenPage;

    explicit ProfilePageState(QObject *parent = nullptr);

    // Negative when a is older than b, 0 when equal, positive when newer: the
    // first three dotted parts as decimal numbers (0 when a part is none).
    static int compareVersions(const QString &a, const QString &b);

    QQuickItem *page() const { return _page; }
    void setPage(QQuickItem *page);
    QString nickname() const;
    QString userId() const;
    QString info() const;
    QString avatarUrl() const;
    QString initial() const;
    QColor avatarColor() const;
    bool hasPin() const;
    QString availableVersion() const { return _availableVersion; }
    QString versionText() const;

    // A view's entry value arrives as a number: one that names no entry opens nothing.
    Q_INVOKABLE void open(int entry);
    void open(Entry entry);
    Q_INVOKABLE void copyUserId();
    Q_INVOKABLE void showMyQr();
    Q_INVOKABLE void lockApp();
    Q_INVOKABLE void checkForUpdates();
    // The update dialog's Download.
    Q_INVOKABLE void openDownload();

    QCoro::Task<> runLockApp();
    QCoro::Task<> runCheckForUpdates();
    QCoro::Task<> loadLatestVersion();

signals:
    void pageChanged();
    void userChanged();
    void pinChanged();
    void availableVersionChanged();
    // The view shows the update dialog for that version.
    void updateDialogRequested(const QString &version);
    // A check has ended, whatever its outcome (tests).
    void updateCheckFinished();

private:
    bool isShown() const;
    // Takes the configuration's latest version when it is newer; true then.
    bool takeLatest(const QString &latest);

    QPointer<QQuickItem> _page;
    GlobalEventSubscription _events;
    QString _availableVersion;
    QString _downloadUrl;
    bool _started = false;
};
