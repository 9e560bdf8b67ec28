#pragma once

#include <QObject>
#include <QPointer>
#include <QQuickItem>
#include <QString>
#include <QtQml/qqmlregistration.h>

#include <qcoro/qcorotask.h>

#include "ui/PageNames.h"

// State of the first-run registration screen: checks the nickname, has the
// core create and register the account on a worker thread, keeps the new
// identity in secure storage, signs in and replaces itself with the home screen.
class RegisterPageState : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QQuickItem *page READ page WRITE setPage NOTIFY pageChanged)
    Q_PROPERTY(QString nickname READ nickname WRITE setNickname NOTIFY nicknameChanged)
    Q_PROPERTY(bool loading READ loading NOTIFY loadingChanged)
    Q_PROPERTY(QString errorText READ errorText NOTIFY errorTextChanged)
public:
    static constexpr int minNicknameLength = 2;
    static constexpr int maxNicknameLength = 20;
    static constexpr const char *recoveryPage = PageName::AdvancedMnemonicPage;

    explicit RegisterPageState(QObject *parent = nullptr);

    QQuickItem *page() const { return _page; }
    void setPage(QQuickItem *page);
    QString nickname() const { return _nickname; }
    void setNickname(const QString &nickname);
    bool loading() const { return _loading; }
    QString errorText() const { return _errorText; }

    // The "Get Started" button and the field's submit.
    Q_INVOKABLE void submit();
    // The "Account Recovery" action.
    Q_INVOKABLE void openAccountRecovery();

    QCoro::Task<> handleRegister();

signals:
    void pageChanged();
    void nicknameChanged();
    void loadingChanged();
    void errorTextChanged();
    // The registration ended, successfully or with the error text shown.
    void finished(bool success);

private:
    // What is wrong with the name, "" when it can be registered.
    static QString nicknameProblem(const QString &nickname);
    void setLoading(bool loading);
    void setErrorText(const QString &text);

    QPointer<QQuickItem> _page;
    QString _nickname;
    bool _nicknameRejected = false; // the error shown is about the name
    bool _loading = false;
    QString _errorText;
};
