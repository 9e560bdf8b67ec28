#pragma once

#include "contacts/UserListModel.h"

#include <QObject>
#include <QPointer>
#include <QQuickItem>
#include <QtQml/qqmlregistration.h>

#include <qcoro/qcorotask.h>

// State of the add friend screen: the search by user id and the request.
class AddFriendPageState : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QQuickItem *page READ page WRITE setPage NOTIFY pageChanged)
    Q_PROPERTY(UserListModel *results READ results CONSTANT)
    Q_PROPERTY(bool searching READ searching NOTIFY searchChanged)
    Q_PROPERTY(QString lastQuery READ lastQuery NOTIFY searchChanged)
public:
    // Cost budget of the request message.
    static constexpr int messageBudget = 192;

    explicit AddFriendPageState(QObject *parent = nullptr);

    QQuickItem *page() const { return _page; }
    void setPage(QQuickItem *page);
    UserListModel *results() { return &_results; }
    bool searching() const { return _searching; }
    QString lastQuery() const { return _lastQuery; }

    Q_INVOKABLE void searchUser(const QString &text);
    // Asks the view for the request dialog of this user.
    Q_INVOKABLE void sendRequest(const QString &userId);
    // The dialog's answer; send false for Cancel or a dismissed dialog.
    Q_INVOKABLE void answerRequest(const QString &userId, bool send, const QString &message);
    Q_INVOKABLE void openUserDetail(const QString &userId);

signals:
    void pageChanged();
    void searchChanged();
    // title: "Add <nickname> as friend"; prefill: the greeting.
    void requestDialogRequested(
        const QString &userId, const QString &title, const QString &prefill);
    void answered(); // a search or request answer was handled (tests)

private:
    QCoro::Task<> runSearch(QString query);
    QCoro::Task<> runRequest(QString userId, QString message);

    QPointer<QQuickItem> _page;
    UserListModel _results;
    bool _searching = false;
    QString _lastQuery;
    // Only the newest search's answer is shown.
    quint64 _searchSeq = 0;
};
