#pragma once

#include "common/GlobalEvent.h"
#include "shell/DesktopKeys.h"
#include "shell/HomeRouter.h"
#include "ui/PageNames.h"

#include <QObject>
#include <QPointer>
#include <QQuickItem>
#include <QString>
#include <QtQml/qqmlregistration.h>

#include <functional>

// State of the root view: keeps the language of the settings, follows the
// application's lifecycle through the main window, and owns the router that
// opens links and shared content once the home screen can take them.
class RavoloAppState : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    // The root navigation stack; set by the root view.
    Q_PROPERTY(QQuickItem *rootStack READ rootStack WRITE setRootStack NOTIFY rootStackChanged)
    // A join link waiting until the application can show it.
    Q_PROPERTY(QString pendingLink READ pendingLink NOTIFY pendingLinkChanged)
public:
    explicit RavoloAppState(QObject *parent = nullptr);
    ~RavoloAppState() override;

    QQuickItem *rootStack() const { return _rootStack; }
    void setRootStack(QQuickItem *stack);
    QString pendingLink() const;
    HomeRouter &router() { return _router; }

    // The screen the join links open, and its property that takes the link.
    static constexpr const char *joinPreviewPage = PageName::JoinGroupPreviewPage;
    static constexpr const char *joinPreviewLinkProperty = "linkText";

    // Handles one link that opens the application.
    void handleDeepLink(const QString &link);

    // Ends the process with the exit code (the upgrade dialogs' "Exit"); tests
    // replace the exit (nullptr restores QCoreApplication::exit).
    using ExitHandler = std::function<void(int)>;
    static void exitApplication(int code);
    static void setExitHandler(ExitHandler handler);

signals:
    void rootStackChanged();
    void pendingLinkChanged();
    // A join link was handed to the root stack (tests and diagnostics).
    void deepLinkOpened(const QString &link);

private:
    void applyLanguage();
    void initDeepLinks();
    void initRouter();
    QCoro::Task<> openJoinPreview(QQuickItem *rootStack, QString link);
    void attachLifecycle();
    void prepareConversationPages();

    QPointer<QQuickItem> _rootStack;
    DesktopKeys _keys;
    HomeRouter _router;
    GlobalEventSubscription _events;
    QMetaObject::Connection _linkConnection;
    QMetaObject::Connection _sharedConnection;
    QMetaObject::Connection _windowConnection;
    // Until the home screen first shows; the conversation screens are made ahead after that.
    QMetaObject::Connection _homeConnection;
    bool _pagesPrepared = false;
};
