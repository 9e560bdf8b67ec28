/*
 * Declares the state QML uses for the user's own join applications. QML calls start once, reads
 * applications as rows of maps, and drives the selection through enterSelection, toggle, selectAll
 * and endSelection before batchDelete. deleteApplication removes a single entry. loading and count
 * notify on listChanged, while the rows notify on selectionChanged, which each load emits after
 * listChanged.
 */
#pragma once

#include "common/GlobalEvent.h"

#include <QObject>
#include <QPointer>
#include <QQuickItem>
#include <QStringList>
#include <QVariantList>
#include <QtQml/qqmlregistration.h>

#include <qcoro/qcorotask.h>

// State of the user's own applications to join groups: the list, deleting one
// or a selection, reloaded when an application is answered.
class MyGroupApplicationsPageState : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QQuickItem *page READ page WRITE setPage NOTIFY pageChanged)
    Q_PROPERTY(bool loading READ loading NOTIFY listChanged)
    Q_PROPERTY(bool selectionMode READ selectionMode NOTIFY selectionChanged)
    Q_PROPERTY(int selectedCount READ selectedCount NOTIFY selectionChanged)
    Q_PROPERTY(bool allSelected READ allSelected NOTIFY selectionChanged)
    // Rows: localGroupId, groupName, status ("approved", "rejected", "pending"), timeText, selected.
    Q_PROPERTY(QVariantList applications READ applications NOTIFY selectionChanged)
    Q_PROPERTY(int count READ count NOTIFY listChanged)
public:
    explicit MyGroupApplicationsPageState(QObject *parent = nullptr);

    QQuickItem *page() const { return _page; }
    void setPage(QQuickItem *page);
    bool loading() const { return _loading; }
    bool selectionMode() const { return _selectionMode; }
    int selectedCount() const { return int(_selected.size()); }
    // An empty list is never all selected, even though selectedCount then equals count.
    bool allSelected() const { return !_apps.isEmpty() && selectedCount() == int(_apps.size()); }
    QVariantList applications() const;
    int count() const { return int(_apps.size()); }

    Q_INVOKABLE void start();
    Q_INVOKABLE void reload();
    Q_INVOKABLE void enterSelection(const QString &localGroupId);
    Q_INVOKABLE void toggle(const QString &localGroupId);
    Q_INVOKABLE void selectAll();
    Q_INVOKABLE void endSelection();
    Q_INVOKABLE void deleteApplication(const QString &localGroupId);
    Q_INVOKABLE void batchDelete();

signals:
    void pageChanged();
    void listChanged();
    void selectionChanged();
    void answered();

private:
    QCoro::Task<> load();
    QCoro::Task<> runDelete(QCoro::Task<Json> call);

    QPointer<QQuickItem> _page;
    // Raw application objects from the core's answer. The fields shown in each row are derived
    // from them in applications().
    QList<Json> _apps;
    QStringList _selected;
    bool _loading = true;
    bool _selectionMode = false;
    bool _started = false;
    GlobalEventSubscription _subscription;
};
