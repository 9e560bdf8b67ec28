#pragma once

#include <QObject>
#include <QPointer>
#include <QQuickItem>
#include <QStringList>
#include <QtQml/qqmlregistration.h>

#include <qcoro/qcorotask.h>

// State of the create group screen: the picked members and the creation.
class CreateChatPageState : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QQuickItem *page READ page WRITE setPage NOTIFY pageChanged)
    Q_PROPERTY(QStringList initialMemberIds READ selectedUserIds WRITE setSelection NOTIFY
            selectionChanged)
    Q_PROPERTY(QStringList selectedUserIds READ selectedUserIds NOTIFY selectionChanged)
    Q_PROPERTY(bool creating READ creating NOTIFY creatingChanged)
    // False while a create runs and once the group exists: one press, one group.
    Q_PROPERTY(bool canCreate READ canCreate NOTIFY creatingChanged)
public:
    // Budgets of the name and description fields.
    static constexpr int nameBudget = 48;
    static constexpr int descriptionBudget = 768;

    explicit CreateChatPageState(QObject *parent = nullptr);

    QQuickItem *page() const { return _page; }
    void setPage(QQuickItem *page);
    QStringList selectedUserIds() const { return _selectedUserIds; }
    bool creating() const { return _creating; }
    bool created() const { return _created; }
    bool canCreate() const { return !_creating && !_created; }

    Q_INVOKABLE void setSelection(const QStringList &userIds);
    Q_INVOKABLE void createChat(const QString &name, const QString &description);

signals:
    void pageChanged();
    void selectionChanged();
    void creatingChanged();
    void finished(bool created); // the request ended (tests)

private:
    QCoro::Task<> runCreate(QString name, QString description);

    QPointer<QQuickItem> _page;
    QStringList _selectedUserIds;
    bool _creating = false;
    bool _created = false;
};
