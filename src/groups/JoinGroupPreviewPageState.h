#pragma once

#include "common/GlobalEvent.h"

#include <QObject>
#include <QPointer>
#include <QQuickItem>
#include <QtQml/qqmlregistration.h>

#include <qcoro/qcorotask.h>

// State of the join preview: the invitation read once from the link or code
// text, what it shows of the group, and the application to join.
class JoinGroupPreviewPageState : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QQuickItem *page READ page WRITE setPage NOTIFY pageChanged)
    Q_PROPERTY(QString linkText READ linkText WRITE setLinkText NOTIFY linkChanged)
    Q_PROPERTY(bool valid READ valid NOTIFY linkChanged)
    Q_PROPERTY(QString groupName READ groupName NOTIFY linkChanged)
    Q_PROPERTY(QString groupAvatar READ groupAvatar NOTIFY linkChanged)
    // The group's identifier in the link: its avatar's colour, as on every other screen.
    Q_PROPERTY(QString groupId READ groupId NOTIFY linkChanged)
    Q_PROPERTY(bool approval READ approval NOTIFY linkChanged)
    Q_PROPERTY(bool joining READ joining NOTIFY stateChanged)
    Q_PROPERTY(bool done READ done NOTIFY stateChanged)
    // After an application: "" while it waits, "approved" or "rejected" once it is decided.
    Q_PROPERTY(QString decision READ decision NOTIFY stateChanged)
public:
    explicit JoinGroupPreviewPageState(QObject *parent = nullptr);

    QQuickItem *page() const { return _page; }
    void setPage(QQuickItem *page);
    const QString &linkText() const { return _linkText; }
    // Resolved once: later values are ignored.
    void setLinkText(const QString &text);
    const QString &resolvedLinkJson() const { return _resolved; }
    bool valid() const { return _valid; }
    const QString &groupName() const { return _groupName; }
    const QString &groupAvatar() const { return _groupAvatar; }
    const QString &groupId() const { return _groupId; }
    bool approval() const { return _approval; }
    bool joining() const { return _joining; }
    bool done() const { return _done; }
    const QString &decision() const { return _decision; }

    Q_INVOKABLE void joinGroup();
    Q_INVOKABLE void backToHome();

signals:
    void pageChanged();
    void linkChanged();
    void stateChanged();
    void answered(); // the core answered the application (tests)

private:
    QCoro::Task<> runJoin();
    void onDecision(const Json &payload, const QString &decision);

    QPointer<QQuickItem> _page;
    QString _linkText;
    QString _resolved;
    QString _groupName;
    QString _groupAvatar;
    QString _groupId;
    QString _decision;
    GlobalEventSubscription _subscription;
    bool _resolvedOnce = false;
    bool _valid = false;
    bool _approval = false;
    bool _joining = false;
    bool _done = false;
};
