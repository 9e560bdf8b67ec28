#pragma once

#include <QObject>
#include <QPointer>
#include <QQuickItem>
#include <QtQml/qqmlregistration.h>

#include <qcoro/qcorotask.h>

// State of the splash screen: runs the start-up sequence after the first frame
// and offers a retry when it fails.
class SplashPageState : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QQuickItem *page READ page WRITE setPage NOTIFY pageChanged)
    Q_PROPERTY(Status status READ status NOTIFY statusChanged)
    Q_PROPERTY(QString errorText READ errorText NOTIFY errorChanged)
    Q_PROPERTY(bool errorVisible READ errorVisible NOTIFY errorChanged)
public:
    enum class Status { Initializing, LoadingConfiguration, CheckingUserInfo, Retrying };
    Q_ENUM(Status)

    explicit SplashPageState(QObject *parent = nullptr);

    QQuickItem *page() const { return _page; }
    void setPage(QQuickItem *page);
    Status status() const { return _status; }
    QString errorText() const { return _errorText; }
    bool errorVisible() const { return _errorVisible; }

    // The retry button of the error dialog.
    Q_INVOKABLE void retry();

signals:
    void pageChanged();
    void statusChanged();
    void errorChanged();
    // The start-up sequence reached its end (tests and the shell's navigation).
    void sequenceFinished();

private:
    QCoro::Task<> initialize();
    bool isShown() const;
    void setStatus(Status status);
    void showInitError(const QString &error);

    QPointer<QQuickItem> _page;
    Status _status = Status::Initializing;
    QString _errorText;
    bool _errorVisible = false;
    bool _scheduled = false;
};
