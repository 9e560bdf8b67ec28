#pragma once

#include "models/UserSimpleInfo.h"

#include <QHash>
#include <QObject>
#include <QPointer>
#include <QQuickItem>
#include <QVariantList>
#include <QtQml/qqmlregistration.h>

#include <qcoro/qcorotask.h>

// State of a group's poll list: up to 50 polls in the core's order, each under its creator's
// avatar and name; the cards fetch their polls themselves.
class GroupPollListPageState : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QQuickItem *page READ page WRITE setPage NOTIFY pageChanged)
    Q_PROPERTY(QString localGroupId READ localGroupId WRITE setLocalGroupId NOTIFY localGroupIdChanged)
    Q_PROPERTY(bool loading READ loading NOTIFY changed)
    // {senderId, pollId, name, avatarUrl} per poll.
    Q_PROPERTY(QVariantList rows READ rows NOTIFY changed)
public:
    static constexpr int limit = 50;

    explicit GroupPollListPageState(QObject *parent = nullptr);

    QQuickItem *page() const { return _page; }
    void setPage(QQuickItem *page);
    QString localGroupId() const { return _localGroupId; }
    void setLocalGroupId(const QString &id);
    bool loading() const { return _loading; }
    QVariantList rows() const;
    // The name a row shows for a sender: the creator's display name, else the first 8
    // characters of the identifier.
    static QString nameFor(const QString &senderId, const UserSimpleInfo *info);

    Q_INVOKABLE void start();
    Q_INVOKABLE void openCreator(const QString &senderId, const QString &name);

    QCoro::Task<> loadPolls();

signals:
    void pageChanged();
    void localGroupIdChanged();
    void changed();
    void answered(); // the list was handled (tests)

private:
    void loadCreators();

    struct Row
    {
        QString senderId;
        QString pollId;
        QString creatorId;
    };
    QPointer<QQuickItem> _page;
    QString _localGroupId;
    QList<Row> _polls;
    QHash<QString, UserSimpleInfo> _creators;
    bool _loading = true;
};
