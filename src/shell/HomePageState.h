#pragma once

#include "common/GlobalEvent.h"
#include "common/Json.h"
#include "libso/RespData.h"
#include "ui/PageNames.h"

#include <QObject>
#include <QPointer>
#include <QVariantList>
#include <QQuickItem>
#include <QString>
#include <QtQml/qqmlregistration.h>

#include <qcoro/qcorotask.h>

// State of the home screen: the selected tab, the two dot badges, the choice
// between the tabbed and the desktop three-column layout, and the handling of
// the running application's events (toasts, group results, forced upgrade,
// the lock check on resume, pages for the right-hand panel).
class HomePageState : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QQuickItem *page READ page WRITE setPage NOTIFY pageChanged)
    // The right-hand panel's stack while the desktop layout shows it; set by the view.
    Q_PROPERTY(QQuickItem *rightPanel READ rightPanel WRITE setRightPanel NOTIFY rightPanelChanged)
    // Every tab's stack of the panel, in tab order; rightPanel is the selected tab's.
    Q_PROPERTY(QVariantList panelStacks READ panelStacks WRITE setPanelStacks NOTIFY rightPanelChanged)
    Q_PROPERTY(int selectedIndex READ selectedIndex NOTIFY selectedIndexChanged)
    Q_PROPERTY(bool hasUnreadMessages READ hasUnreadMessages NOTIFY badgesChanged)
    Q_PROPERTY(bool hasUnreadFriendRequests READ hasUnreadFriendRequests NOTIFY badgesChanged)
    Q_PROPERTY(bool desktopLayout READ desktopLayout NOTIFY desktopLayoutChanged)
    // Whether desktopLayout follows a window yet (the page is in one); before, it is a guess.
    Q_PROPERTY(bool layoutKnown READ layoutKnown NOTIFY layoutKnownChanged)
    // While a lock is due or shown, nothing of the account is drawn.
    Q_PROPERTY(bool accountHidden READ accountHidden NOTIFY accountHiddenChanged)
public:
    static constexpr const char *lockScreenPage = PageName::LockScreenPage;

    explicit HomePageState(QObject *parent = nullptr);
    ~HomePageState() override;

    QQuickItem *page() const { return _page; }
    void setPage(QQuickItem *page);
    QQuickItem *rightPanel() const { return _rightPanel; }
    QVariantList panelStacks() const;
    void setPanelStacks(const QVariantList &stacks);
    void setRightPanel(QQuickItem *stack);
    int selectedIndex() const { return _selectedIndex; }
    bool hasUnreadMessages() const { return _hasUnreadMessages; }
    bool hasUnreadFriendRequests() const { return _hasUnreadFriendRequests; }
    bool desktopLayout() const { return _desktopLayout; }
    bool layoutKnown() const { return _layoutKnown; }
    bool accountHidden() const { return _accountHidden; }

    // A tap on a destination of the tab bar or the navigation rail.
    Q_INVOKABLE void selectTab(int index);
    // The home variant of the forced-upgrade dialog: "Exit" ends the process
    // with code 0; "Update Now" opens the address when the platform can.
    Q_INVOKABLE void exitApp();
    Q_INVOKABLE void openUpdate(const QString &downloadUrl);
    // The dialog's fixed English text for a version.
    Q_INVOKABLE static QString upgradeMessage(const QString &latestVersion);

    void refreshUnreadBadge();
    void refreshFriendRequestBadge();
    // Decides the layout again from the window's width and the setting.
    void updateLayout();
    QCoro::Task<> checkLock();

signals:
    void pageChanged();
    void rightPanelChanged();
    void selectedIndexChanged();
    void badgesChanged();
    void desktopLayoutChanged();
    void layoutKnownChanged();
    void accountHiddenChanged();
    // Each forceUpgrade event asks for one more dialog.
    void forceUpgradeRequested(const QString &latestVersion, const QString &downloadUrl);
    // The lock check after the first frame has run (tests and diagnostics).
    void firstFrameChecksDone();

private:
    void onInviteReceived(const Json &data);
    void onJoinRequest(const Json &data);
    void onPushRightPanel(const QVariant &data);
    QCoro::Task<> afterFirstFrame();
    bool isShown() const;
    void setAccountHidden(bool hidden);
    // The payload's flag when the answer has code 0, else nullopt.
    using FlagReader = RespData<bool> (*)(const std::function<bool(const Json &)> &);
    static std::optional<bool> readFlag(const char *what, FlagReader read);

    QPointer<QQuickItem> _page;
    QPointer<QQuickItem> _rightPanel;
    QList<QPointer<QQuickItem>> _panelStacks;
    QPointer<QWindow> _window;
    QMetaObject::Connection _widthConnection;
    int _selectedIndex = 0;
    bool _hasUnreadMessages = false;
    bool _hasUnreadFriendRequests = false;
    bool _desktopLayout = false;
    bool _layoutKnown = false;
    bool _firstFrameScheduled = false;
    bool _accountHidden = false;
    // A change of layout waits for the unlock.
    bool _layoutHeld = false;
    GlobalEventSubscription _events;
};
