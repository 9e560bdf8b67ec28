/*
 * Declares the QML-facing state of the group list page. The page item is used for navigation, a
 * query narrows the rows, and one signal, listChanged, covers loading, query, count and rows.
 * start triggers the first load, and createGroup opens the creation page and reloads afterwards.
 */
#pragma once

#include "common/Json.h"

#include <QObject>
#include <QPointer>
#include <QQuickItem>
#include <QVariantList>
#include <QtQml/qqmlregistration.h>

#include <qcoro/qcorotask.h>

// State of the user's groups: the list from the core, a name filter and the
// way into each group and into creating one.
class GroupListPageState : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QQuickItem *page READ page WRITE setPage NOTIFY pageChanged)
    Q_PROPERTY(bool loading READ loading NOTIFY listChanged)
    Q_PROPERTY(QString query READ query WRITE setQuery NOTIFY listChanged)
    Q_PROPERTY(int groupCount READ groupCount NOTIFY listChanged)
    // Rows: localGroupId, name, avatar, membersText.
    Q_PROPERTY(QVariantList shownGroups READ shownGroups NOTIFY listChanged)
public:
    explicit GroupListPageState(QObject *parent = nullptr);

    QQuickItem *page() const { return _page; }
    void setPage(QQuickItem *page);
    bool loading() const { return _loading; }
    const QString &query() const { return _query; }
    void setQuery(const QString &query);
    // Counts every loaded group, including those the query hides.
    int groupCount() const { return int(_groups.size()); }
    QVariantList shownGroups() const;

    Q_INVOKABLE void start();
    Q_INVOKABLE void openGroup(const QString &localGroupId, const QString &name);
    Q_INVOKABLE void createGroup();

signals:
    void pageChanged();
    void listChanged();
    void answered();

private:
    QCoro::Task<> loadGroups();
    QCoro::Task<> runCreate();

    // A QPointer, so it reads null once the page item is destroyed.
    QPointer<QQuickItem> _page;
    QList<Json> _groups;
    QString _query;
    // Starts false and becomes true only while loadGroups waits for the core.
    bool _loading = false;
    bool _started = false;
};
