#pragma once

#include "common/GlobalEvent.h"
#include "ui/PageNames.h"

#include <QDateTime>
#include <QObject>
#include <QPointer>
#include <QQuickItem>
#include <QString>
#include <QTimeZone>
#include <QtQml/qqmlregistration.h>

#include <functional>

// State of the about screen: what build of the client and of the core runs on
// which system, the contact address and links, and the hidden entry to the
// debug screen (seven taps on the version line, each within the tap window of
// the one before).
class AboutPageState : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QQuickItem *page READ page WRITE setPage NOTIFY pageChanged)
    Q_PROPERTY(QString appVersion READ appVersion CONSTANT)
    Q_PROPERTY(QString clientCommit READ clientCommit CONSTANT)
    // The core's revision, or "—" when the core tells none.
    Q_PROPERTY(QString coreCommit READ coreCommit NOTIFY coreCommitChanged)
    Q_PROPERTY(bool coreCommitCopyable READ coreCommitCopyable NOTIFY coreCommitChanged)
    Q_PROPERTY(QString buildTime READ buildTime CONSTANT)
    Q_PROPERTY(QString platformName READ platformName CONSTANT)
    Q_PROPERTY(QString osVersion READ osVersion CONSTANT)
    Q_PROPERTY(QString arch READ arch CONSTANT)
    Q_PROPERTY(QString contactEmail READ contactEmail CONSTANT)
    Q_PROPERTY(QString websiteUrl READ websiteUrl CONSTANT)
    Q_PROPERTY(QString privacyUrl READ privacyUrl CONSTANT)
    Q_PROPERTY(QString termsUrl READ termsUrl CONSTANT)
    // Taps further apart than this start the count again (milliseconds).
    Q_PROPERTY(int tapWindow READ tapWindow WRITE setTapWindow NOTIFY tapWindowChanged)
    Q_PROPERTY(int tapCount READ tapCount NOTIFY tapCountChanged)
public:
    static constexpr int tapsToDebug = 7;
    static constexpr int defaultTapWindowMs = 3000;
    static constexpr const char *debugPage = PageName::DebugPage;
    static constexpr const char *noValue = "\u2014";

    explicit AboutPageState(QObject *parent = nullptr);

    QQuickItem *page() const { return _page; }
    void setPage(QQuickItem *page);
    QString appVersion() const;
    QString clientCommit() const;
    QString coreCommit() const { return _coreCommit; }
    bool coreCommitCopyable() const { return _coreCommit != QString::fromUtf8(noValue); }
    QString buildTime() const { return buildTimeLabel(buildStamp()); }
    QString platformName() const;
    QString osVersion() const;
    QString arch() const { return archLabel(abiName()); }
    QString contactEmail() const;
    QString websiteUrl() const;
    QString privacyUrl() const;
    QString termsUrl() const;
    int tapWindow() const { return _tapWindowMs; }
    void setTapWindow(int ms);
    int tapCount() const { return _tapCount; }

    // The build's stamp, "yyyyMMddTHHmmssZ" in universal time.
    static QString buildStamp();
    // The stamp as local "yyyy-MM-dd HH:mm" in the zone; the stamp itself
    // when it does not parse.
    static QString buildTimeLabel(const QString &stamp,
                                  const QTimeZone &zone = QTimeZone::systemTimeZone());
    // The running program's binary interface: "<os>_<arch>", e.g. "linux_x64".
    static QString abiName();
    static QString archLabel(const QString &abiName);
    // The core's revision from its build information answer, or "—".
    static QString coreCommitFrom(const Json &answer);

    Q_INVOKABLE void versionTapped();
    // Copies the text and shows "Copied".
    Q_INVOKABLE void copy(const QString &text);
    Q_INVOKABLE void openUrl(const QString &address);

signals:
    void pageChanged();
    void coreCommitChanged();
    void tapWindowChanged();
    void tapCountChanged();
    // The debug screen was asked for (tests).
    void debugPageRequested();

private:
    // Asks the core for its build information again.
    void reloadCoreCommit();
    static QDateTime now();

    QPointer<QQuickItem> _page;
    QString _coreCommit = QString::fromUtf8(noValue);
    int _tapWindowMs = defaultTapWindowMs;
    int _tapCount = 0;
    QDateTime _lastTap;
    GlobalEventSubscription _events;
};
