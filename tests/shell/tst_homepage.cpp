/*
 * Tests of the home screen. A window whose root stack starts on the home page is loaded under a
 * scripted fake core. HomePageState is checked for reading the unread badges, turning global
 * events into toasts and upgrade dialogs, switching between a tabbed layout below 900 pixels and a
 * three-column one with a right-hand panel, opening profile entries and obeying desktop keys. It
 * must also hold deep links and the home page back behind the lock screen. One engine serves every
 * test, while init clears the fake's calls, answers and both stores, and cleanup deletes the
 * window and flushes deferred deletions.
 */
#include "PageTestSupport.h"
#include "QuickItems.h"
#include "common/GlobalEvent.h"
#include "libso/HandlerAsync.h"
#include "shell/DesktopKeys.h"
#include "shell/HomePageState.h"
#include "shell/HomeRouter.h"
#include "shell/RavoloAppState.h"
#include "platform/DeepLinks.h"
#include "platform/UrlOpener.h"
#include "services/AuthService.h"
#include "ui/Navigation.h"
#include "ui/Toast.h"
#include "TestRegistry.h"


using namespace PageTest;

// The scene is a window whose stack, named rootStack, starts on the page that Navigation resolves
// for "HomePage". loadAt rewrites the text "width: 1000", so that literal must stay exactly as
// written.
static const char *homeSceneQml = R"(
import QtQuick
import QtQuick.Controls
import Quillmere
ApplicationWindow {
    visible: true; width: 1000; height: 700
    StackView {
        objectName: "rootStack"; anchors.fill: parent
        initialItem: Navigation.pageUrl("HomePage")
    }
})";

// The envelope of a successful core call: code 0, an empty message and the given data.
Json ok(const Json &data)
{
    return Json {{"code", 0}, {"message", ""}, {"data", data}};
}

// An envelope with a nonzero code and null data. Badge reads treat it as a failed answer and keep
// their value.
Json refused()
{
    return Json {{"code", 1001}, {"message", "unknown method"}, {"data", nullptr}};
}

class TestHomePage : public QObject
{
    Q_OBJECT
    ScriptedHandler fake;
    QTemporaryDir dir;
    // A single engine is created in initTestCase and serves every test. Each load adds another
    // root object to it.
    std::unique_ptr<QQmlApplicationEngine> engine;
    QQuickWindow *window = nullptr;
    HomePageState *state = nullptr;
    // The exit codes passed to the app's exit handler, in order. init clears them.
    QList<int> exits;

    // Finds a named item anywhere in the current window. It returns null before load or loadAt has
    // run.
    QQuickItem *item(const QString &name) { return find(window, name); }

    // The window is made 1000 wide and then resized to the given width. The home state is awaited
    // by its object name, and the root stack is given to Navigation so that later pushes land in
    // it.
    void load(int width)
    {
        engine->loadData(homeSceneQml);
        QVERIFY(!engine->rootObjects().isEmpty());
        // The shared engine keeps adding root objects, so the newest one is this test's window.
        window = qobject_cast<QQuickWindow *>(engine->rootObjects().last());
        window->setWidth(width);
        QVERIFY(QTest::qWaitForWindowExposed(window));
        QTRY_VERIFY((state = window->findChild<HomePageState *>(QStringLiteral("homeState"))));
        Navigation::setRootStack(item(QStringLiteral("rootStack")));
    }

    // The scene made at this width from the start (load() makes it at 1000, then resizes).
    void loadAt(int width)
    {
        // The width is written into the QML text before loading, so the window never exists at
        // 1000. For example, loadAt(800) loads "width: 800".
        engine->loadData(QByteArray(homeSceneQml).replace("width: 1000", "width: " + QByteArray::number(width)));
        QVERIFY(!engine->rootObjects().isEmpty());
        window = qobject_cast<QQuickWindow *>(engine->rootObjects().last());
        QCOMPARE(window->width(), width);
        QVERIFY(QTest::qWaitForWindowExposed(window));
        QTRY_VERIFY((state = window->findChild<HomePageState *>(QStringLiteral("homeState"))));
        Navigation::setRootStack(item(QStringLiteral("rootStack")));
    }

    // Emits a global event and processes events twice, so that work queued by a handler has also
    // run before the test checks.
    void emitAndSettle(GlobalEventType type, QVariant data = {})
    {
        emitGlobalEvent(type, std::move(data));
        QCoreApplication::processEvents();
        QCoreApplication::processEvents();
    }

    // A StackView reports busy while a transition runs. Depth and current page are only checked
    // after it settles.
    static bool stackBusy(QQuickItem *stack) { return stack->property("busy").toBool(); }

    // Counts synchronous calls of one method, which is one per read the state makes.
    int callCount(const quillmere::MethodSpec &method) const
    {
        return int(fake.calls.filter(recordedCall("sync", method)).size());
    }

private slots:
    void initTestCase()
    {
        prepareQml();
        setHandler(&fake);
        engine = std::make_unique<QQmlApplicationEngine>();
        engine->addImportPath(QStringLiteral("qrc:/"));
        // Exit requests are recorded in exits instead of quitting, and URL launches report success
        // without opening anything.
        RavoloAppState::setExitHandler([this](int code) { exits << code; });
        UrlOpener::setLauncher([](const QUrl &) { return true; });
    }
    void cleanupTestCase()
    {
        engine.reset();
        RavoloAppState::setExitHandler(nullptr);
        UrlOpener::setLauncher(nullptr);
        setHandler(nullptr);
    }
    void init()
    {
        fake.calls.clear();
        fake.answers.clear();
        fake.kv.clear();
        fake.publicKv.clear();
        exits.clear();
    }
    void cleanup()
    {
        delete window;
        window = nullptr;
        state = nullptr;
        // Deleting the window queues deferred deletions. Flushing them here finishes tearing down
        // the old scene before the next test loads.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }

    // On creation the state reads both unread flags and starts the burn cleanup as an async call
    // with no parameters. The chats badge shows and the contacts badge stays hidden.
    void creationReadsBadgesAndStartsBurnCleanup()
    {
        fake.answers.insert(nameOf(M::Conversations::hasUnread), ok(true));
        fake.answers.insert(nameOf(M::Contacts::hasUnreadFriendRequests), ok(false));
        load(800);
        QVERIFY(state->hasUnreadMessages());
        QVERIFY(!state->hasUnreadFriendRequests());
        QVERIFY(fake.calls.contains(recordedCall("async", M::Chat::burnCleanup, QString())));
        QQuickItem *chats = item(QStringLiteral("barDestination0"));
        QQuickItem *contacts = item(QStringLiteral("barDestination1"));
        QVERIFY(chats && contacts);
        QVERIFY(find(chats, QStringLiteral("badge0"))->isVisible());
        QVERIFY(!find(contacts, QStringLiteral("badge1"))->isVisible());
    }

    void badgeFollowsEventsAndKeepsItsValueOnAFailedAnswer_data()
    {
        QTest::addColumn<int>("event");
        QTest::addColumn<QString>("method");
        QTest::addColumn<bool>("messagesBadge");
        QTest::newRow("conversationUpdate")
            << int(GlobalEventType::conversationUpdate) << M::Conversations::hasUnread.name << true;
        QTest::newRow("friendRequest")
            << int(GlobalEventType::friendRequest) << M::Contacts::hasUnreadFriendRequests.name << false;
    }
    // The sequence runs as follows. With no answer yet, the badge stays false. ok(true) turns it
    // on. A refused answer keeps it on. A text answer is not boolean, so it is a failed read and
    // keeps it on. Only code 0 with null data turns it off.
    void badgeFollowsEventsAndKeepsItsValueOnAFailedAnswer()
    {
        QFETCH(int, event);
        QFETCH(QString, method);
        QFETCH(bool, messagesBadge);
        load(800);
        auto badge = [&] {
            return messagesBadge ? state->hasUnreadMessages() : state->hasUnreadFriendRequests();
        };
        QVERIFY(!badge()); // the core does not know the method yet: unchanged
        fake.answers.insert(method, ok(true));
        emitAndSettle(GlobalEventType(event));
        QVERIFY(badge());
        fake.answers.insert(method, refused());
        emitAndSettle(GlobalEventType(event));
        QVERIFY(badge());
        fake.answers.insert(method, Json {{"code", 0}, {"message", ""}, {"data", "yes"}});
        emitAndSettle(GlobalEventType(event));
        QVERIFY(badge()); // not a boolean: a failed read
        fake.answers.insert(method, ok(nullptr));
        emitAndSettle(GlobalEventType(event));
        QVERIFY(!badge()); // code 0 without data: false
    }

    // Toast text is set as plain text, so markup in a failure message shows literally. Names from
    // payloads are wrapped in the Unicode isolate marks U+2068 and U+2069, so a right-to-left
    // override inside a name cannot reorder the words around it.
    void eventsRaiseTheirToasts_data()
    {
        QTest::addColumn<int>("event");
        QTest::addColumn<QVariant>("payload");
        QTest::addColumn<int>("variant");
        QTest::addColumn<QString>("text");
        const auto obj = [](const Json &j) { return QVariant::fromValue(j); };
        QTest::newRow("connected") << int(GlobalEventType::toastWsConnected)
                                   << QVariant(QStringLiteral("Connected to node-1"))
                                   << int(ToastVariant::success) << "Connected to node-1";
        QTest::newRow("failed") << int(GlobalEventType::toastWsFailed)
                                << QVariant(QStringLiteral("<b>down</b>"))
                                << int(ToastVariant::error) << "<b>down</b>";
        QTest::newRow("invited by")
            << int(GlobalEventType::groupInviteReceived)
            << obj({{"group_name", "Hikers"}, {"inviter_nickname", "Ann"}})
            << int(ToastVariant::success) << "You joined \"Hikers\" (Invited by: Ann)";
        QTest::newRow("invited by: names with overrides read as written")
            << int(GlobalEventType::groupInviteReceived)
            << obj({{"group_name", "\u202Esrekih"}, {"inviter_nickname", "\u202Enna"}})
            << int(ToastVariant::success)
            << QStringLiteral("You joined \"\u2068srekih\u2069\" (Invited by: \u2068nna\u2069)");
        QTest::newRow("via link: a name with an override reads as written")
            << int(GlobalEventType::groupJoinedViaLink) << obj({{"group_name", "\u202Esrebmilc"}})
            << int(ToastVariant::success)
            << QStringLiteral("Successfully joined \"\u2068srebmilc\u2069\"");
        QTest::newRow("joined, no inviter")
            << int(GlobalEventType::groupInviteReceived)
            << obj({{"group_name", "Hikers"}, {"inviter_nickname", ""}})
            << int(ToastVariant::success) << "You joined \"Hikers\"";
        // With no payload at all, the group name falls back to "New Group".
        QTest::newRow("joined, nothing named")
            << int(GlobalEventType::groupInviteReceived) << QVariant() << int(ToastVariant::success)
            << "You joined \"New Group\"";
        QTest::newRow("approved") << int(GlobalEventType::groupJoinApproved) << QVariant()
                                  << int(ToastVariant::success) << "Group join request approved";
        QTest::newRow("rejected") << int(GlobalEventType::groupJoinRejected) << QVariant()
                                  << int(ToastVariant::error) << "Group join request rejected";
        QTest::newRow("via link") << int(GlobalEventType::groupJoinedViaLink)
                                  << obj({{"group_name", "Climbers"}}) << int(ToastVariant::success)
                                  << "Successfully joined \"Climbers\"";
        // A via-link payload that is an array has no group_name, so the quotes come out empty
        // rather than showing the fallback name.
        QTest::newRow("via link, no name")
            << int(GlobalEventType::groupJoinedViaLink) << obj(Json::array())
            << int(ToastVariant::success) << "Successfully joined \"\"";
    }
    void eventsRaiseTheirToasts()
    {
        QFETCH(int, event);
        QFETCH(QVariant, payload);
        QFETCH(int, variant);
        QFETCH(QString, text);
        load(800);
        emitAndSettle(GlobalEventType(event), payload);
        QQuickItem *capsule = currentCapsule();
        QVERIFY(capsule);
        QCOMPARE(capsule->property("message").toString(), text);
        // Screenshots are taken only for the two named rows, as references for the plain and the
        // isolated names.
        if (QByteArray(QTest::currentDataTag()) == "invited by")
            screenshot(window, QStringLiteral("home-toast"));
        if (QByteArray(QTest::currentDataTag()).startsWith("invited by: names"))
            screenshot(window, QStringLiteral("home-toast-isolated"));
        QCOMPARE(capsule->property("variant").toInt(), variant);
        auto *label = find(capsule, QStringLiteral("toastText"));
        // The capsule's text item must use plain text, which is what keeps the markup in the
        // failure row literal.
        QCOMPARE(label->property("textFormat").toInt(), int(Qt::PlainText));
    }

    // A join approval also rereads the unread flag, here turning it on after it was false at load.
    void groupResultsRefreshTheUnreadBadge()
    {
        load(800);
        fake.answers.insert(nameOf(M::Conversations::hasUnread), ok(true));
        emitAndSettle(GlobalEventType::groupJoinApproved);
        QVERIFY(state->hasUnreadMessages());
    }

    // The requester is looked up by id in the core. When the core has no display name, the bare id
    // is shown. With no payload the name is empty, so the message starts with a space.
    void joinRequestNamesTheRequester_data()
    {
        QTest::addColumn<QVariant>("payload");
        QTest::addColumn<bool>("named");
        QTest::addColumn<QString>("param");
        QTest::addColumn<QString>("text");
        QTest::newRow("named") << QVariant::fromValue(Json {{"requester_id", "u42"}}) << true
                               << "u42"
                               << "Bea requested to join the group";
        QTest::newRow("unknown to the core")
            << QVariant::fromValue(Json {{"requester_id", "u42"}}) << false << "u42"
            << "u42 requested to join the group";
        QTest::newRow("no requester") << QVariant() << false << ""
                                      << " requested to join the group";
    }
    void joinRequestNamesTheRequester()
    {
        QFETCH(QVariant, payload);
        QFETCH(bool, named);
        QFETCH(QString, param);
        QFETCH(QString, text);
        if (named)
            fake.answers.insert(nameOf(M::Contacts::displayName), ok("Bea"));
        load(800);
        emitAndSettle(GlobalEventType::groupJoinRequest, payload);
        // The bare identifier is the parameter.
        QVERIFY(fake.calls.contains(recordedCall("sync", M::Contacts::displayName, QString()) + param));
        QCOMPARE(currentCapsule()->property("message").toString(), text);
    }

    // Any capsule left from load is deleted first, so the check sees only capsules the two events
    // would raise. Neither toastGeneral nor authStateChanged raises one here.
    void ignoredEventsShowNothing()
    {
        load(800);
        if (QQuickItem *old = currentCapsule())
            delete old;
        emitAndSettle(GlobalEventType::toastGeneral, QStringLiteral("hello"));
        emitAndSettle(GlobalEventType::authStateChanged);
        QVERIFY(!currentCapsule());
    }

    // Each forceUpgrade event stacks a new dialog instead of replacing the open one. Every dialog
    // has a close policy of 0 and cannot be dismissed. The Update button shows only when the
    // payload carries a download URL.
    void everyForceUpgradeEventStacksADialog()
    {
        load(800);
        emitAndSettle(GlobalEventType::forceUpgrade,
            QVariant::fromValue(
                Json {{"latest_version", "9.1.0"}, {"download_url", "https://example.org/dl"}}));
        emitAndSettle(
            GlobalEventType::forceUpgrade, QVariant::fromValue(Json {{"latest_version", "9.2.0"}}));
        QList<QObject *> dialogs;
        QTRY_COMPARE(
            (dialogs = window->findChildren<QObject *>(QStringLiteral("homeUpgradeDialog"))).size(),
            2);
        screenshot(window, QStringLiteral("home-upgrade-dialog"));
        for (QObject *d : dialogs) {
            QTRY_VERIFY(d->property("opened").toBool());
            QCOMPARE(d->property("title").toString(), QStringLiteral("Update Required"));
            QCOMPARE(d->property("closePolicy").toInt(), 0); // cannot be dismissed
        }
        // The two dialogs are told apart by latestVersion, because the order of findChildren is
        // not relied on.
        QObject *withUrl
            = dialogs[0]->property("latestVersion") == "9.1.0" ? dialogs[0] : dialogs[1];
        QObject *withoutUrl = withUrl == dialogs[0] ? dialogs[1] : dialogs[0];
        auto buttonOf = [](QObject *dialog, const char *name) {
            return dialog->findChild<QQuickItem *>(QString::fromLatin1(name));
        };
        QVERIFY(buttonOf(withUrl, "homeUpgradeUpdate")->isVisible());
        QVERIFY(!buttonOf(withoutUrl, "homeUpgradeUpdate")->isVisible());
        QCOMPARE(HomePageState::upgradeMessage(QStringLiteral("9.2.0")),
            QStringLiteral("A new version (9.2.0) is available. You must update to continue "
                           "using Quillmere."));
        // The topmost dialog takes the click.
        click(buttonOf(withoutUrl, "homeUpgradeExit"));
        // Exit on the top dialog calls the exit handler with 0. The dialog itself stays visible,
        // since nothing closes it.
        QTRY_COMPARE(exits, QList<int> {0});
        QVERIFY(withoutUrl->property("visible").toBool());
    }

    // Each layout's destinations come with it: made when the window first takes that layout,
    // then shown, labelled, badged and tappable as those of the layout it started in.
    void navigationComesWithTheLayoutTheWindowIsResizedInto_data()
    {
        QTest::addColumn<int>("start");
        QTest::addColumn<int>("resized");
        QTest::addColumn<QString>("startNavigation");
        QTest::addColumn<QString>("resizedNavigation");
        QTest::newRow("narrow, then three columns") << 800 << 1100 << "barDestination" << "railDestination";
        QTest::newRow("three columns, then narrow") << 1100 << 800 << "railDestination" << "barDestination";
    }
    // Rail destinations belong to the three-column layout and bar destinations to the tabbed one.
    // loadAt is used so that the starting layout is the only one ever made before the resize.
    void navigationComesWithTheLayoutTheWindowIsResizedInto()
    {
        QFETCH(int, start);
        QFETCH(int, resized);
        QFETCH(QString, startNavigation);
        QFETCH(QString, resizedNavigation);
        fake.answers.insert(nameOf(M::Conversations::hasUnread), ok(true));
        fake.answers.insert(nameOf(M::Contacts::hasUnreadFriendRequests), ok(false));
        loadAt(start);
        QVERIFY(item(startNavigation + u'0')->isVisible());
        QVERIFY(!item(resizedNavigation + u'0')); // not made while its layout is hidden

        window->setWidth(resized);
        // The labels expected at indexes 0 to 2 come from the current translation, so the check
        // holds in any locale.
        const QStringList labels {L10n::instance().tr().chats(), L10n::instance().tr().contactsTab(),
            L10n::instance().tr().meTab()};
        for (int i = 0; i < 3; ++i) {
            QQuickItem *destination = nullptr;
            QTRY_VERIFY((destination = item(resizedNavigation + QString::number(i))));
            QTRY_VERIFY(destination->isVisible());
            QVERIFY(destination->width() > 0 && destination->height() > 0);
            QCOMPARE(findItem(destination, QStringLiteral("destinationLabel"))->property("text").toString(),
                labels[i]);
            // Only the chats badge at index 0 shows, following the two unread answers set above.
            QCOMPARE(findItem(destination, QStringLiteral("badge%1").arg(i))->isVisible(), i == 0);
        }
        QVERIFY(!item(startNavigation + u'0')->isVisible());
        click(item(resizedNavigation + u'2'));
        // A tap on the resized layout's third destination selects tab 2 in the shared state.
        QTRY_COMPARE(state->selectedIndex(), 2);

        // Back in the first layout, its destinations follow what the other one chose.
        window->setWidth(start);
        QTRY_VERIFY(item(startNavigation + u'2')->isVisible());
        // Selection lives in the state, so the first layout's destination 2 shows as selected when
        // the window is resized back.
        QVERIFY(item(startNavigation + u'2')->property("selected").toBool());
        click(item(startNavigation + u'0'));
        QTRY_COMPARE(state->selectedIndex(), 0);
    }

    // 899 is the widest tabbed width and 900 the narrowest desktop width. QPointer guards prove
    // that the tab items and their pages survive both switches rather than being rebuilt.
    void layoutSwitchesAt900AndKeepsTheTabPages()
    {
        load(899);
        QVERIFY(!state->desktopLayout());
        QVERIFY(item(QStringLiteral("tabbedLayout"))->isVisible());
        QPointer<QQuickItem> chats = item(QStringLiteral("chatsTab"));
        QPointer<QQuickItem> contacts = item(QStringLiteral("contactsTab"));
        QPointer<QQuickItem> profile = item(QStringLiteral("profileTab"));
        QPointer<QObject> chatsPage = chats->property("item").value<QObject *>();
        // The other tabs' pages are made when they first show, then kept.
        QVERIFY(!contacts->property("item").value<QObject *>());
        QVERIFY(!profile->property("item").value<QObject *>());
        state->selectTab(2);
        QTRY_VERIFY(profile->property("item").value<QObject *>());
        QPointer<QObject> profilePage = profile->property("item").value<QObject *>();
        state->selectTab(0);
        QVERIFY(chatsPage && profilePage);
        QCOMPARE(profile->property("item").value<QObject *>(), profilePage.data());
        QCOMPARE(chatsPage->objectName(), QStringLiteral("messageListPage"));
        QCOMPARE(profilePage->objectName(), QStringLiteral("profilePage"));

        screenshot(window, QStringLiteral("home-tabbed"));
        window->setWidth(900);
        QTRY_VERIFY(state->desktopLayout());
        screenshot(window, QStringLiteral("home-desktop"));
        QVERIFY(item(QStringLiteral("desktopLayout"))->isVisible());
        QQuickItem *listColumn = item(QStringLiteral("listColumn"));
        // In the desktop layout the chats tab is moved into the list column, which is 360 wide.
        // The right panel stack becomes the state's rightPanel and first shows its placeholder.
        QCOMPARE(listColumn->width(), 360.0);
        QCOMPARE(chats->parentItem(), listColumn);
        QVERIFY(item(QStringLiteral("rightPanelStack")));
        QCOMPARE(state->rightPanel(), item(QStringLiteral("rightPanelStack")));
        QVERIFY(item(QStringLiteral("rightPanelPlaceholder"))->isVisible());

        // A non-chats tab is shown inside the right panel's home item. The inPanelHome check walks
        // up the profile tab's parents to find it.
        state->selectTab(2);
        auto inPanelHome = [&] {
            for (QQuickItem *p = profile->parentItem(); p; p = p->parentItem()) {
                if (p->objectName() == QLatin1String("rightPanelHome"))
                    return true;
            }
            return false;
        };
        QTRY_VERIFY(inPanelHome());
        QVERIFY(profile->isVisible());

        window->setWidth(899);
        QTRY_VERIFY(!state->desktopLayout());
        // rightPanel is cleared once the layout turns tabbed again, since there is no panel to
        // push into.
        QTRY_VERIFY(!state->rightPanel());
        // The same instances, alive and in the tabbed layout again.
        QVERIFY(chats && contacts && profile && chatsPage && profilePage);
        QCOMPARE(chats->property("item").value<QObject *>(), chatsPage.data());
        QCOMPARE(profile->property("item").value<QObject *>(), profilePage.data());
        QVERIFY(profile->isVisible());
        QVERIFY(!chats->isVisible());
    }

    // With the stored preference off, even a 1300-wide window stays tabbed. The preference is read
    // again on uiThemeUpdate and takes effect at once.
    void layoutTurnedOffStaysTabbed()
    {
        fake.publicKv.insert(QStringLiteral("desktopThreeColumnLayout"), false);
        load(1300);
        QVERIFY(!state->desktopLayout());
        // The appearance screen announces the switch with uiThemeUpdate.
        fake.publicKv.insert(QStringLiteral("desktopThreeColumnLayout"), true);
        emitAndSettle(GlobalEventType::uiThemeUpdate);
        QVERIFY(state->desktopLayout());
    }

    // Selecting chats while chats is already selected emits scrollToTopChat, but arriving from
    // another tab does not. Each selection of contacts, a repeat included, rereads the friend
    // request flag. For example, two selections give two calls.
    void tabSelectionRules()
    {
        load(1000);
        int scrolls = 0;
        auto sub = listenGlobalEvents(this, [&](const GlobalEvent &e) {
            if (e.type == GlobalEventType::scrollToTopChat)
                ++scrolls;
        });
        state->selectTab(1);
        state->selectTab(0);
        QCoreApplication::processEvents();
        QCOMPARE(scrolls, 0); // switching to the chats tab only switches
        state->selectTab(0);
        QCoreApplication::processEvents();
        QCOMPARE(scrolls, 1);

        const int before = callCount(M::Contacts::hasUnreadFriendRequests);
        state->selectTab(1);
        state->selectTab(1);
        QCOMPARE(callCount(M::Contacts::hasUnreadFriendRequests), before + 2);
        click(item(QStringLiteral("railDestination2")));
        QCOMPARE(state->selectedIndex(), 2);
    }

    // Each pushRightPanel event replaces whatever the panel shows above its base page, so depth
    // stays at 2. A text payload is ignored.
    void pushRightPanelReplacesThePanelPage()
    {
        const QString pageA = writePage(dir, QStringLiteral("PanelA.qml"),
            "import QtQuick.Controls\nPage { objectName: \"panelA\" }\n");
        const QString pageB = writePage(dir, QStringLiteral("PanelB.qml"),
            "import QtQuick.Controls\nPage { objectName: \"panelB\" }\n");
        load(1000);
        QQuickItem *panel = item(QStringLiteral("rightPanelStack"));
        QVERIFY(panel);
        emitAndSettle(GlobalEventType::pushRightPanel, QVariant::fromValue(PageSpec {pageA, {}}));
        QTRY_COMPARE(Navigation::depth(panel), 2);
        emitAndSettle(GlobalEventType::pushRightPanel, QVariant::fromValue(PageSpec {pageB, {}}));
        QTRY_COMPARE(Navigation::currentPage(panel)->objectName(), QStringLiteral("panelB"));
        QTRY_COMPARE(Navigation::depth(panel), 2);
        // A frame from the socket carries text: nothing happens.
        emitAndSettle(GlobalEventType::pushRightPanel, QStringLiteral("PanelA.qml"));
        QCOMPARE(Navigation::depth(panel), 2);
        // Selecting any tab, the current one too, closes what the panel shows.
        state->selectTab(state->selectedIndex());
        QTRY_COMPARE(Navigation::depth(panel), 1);
    }

    // A screen a tab left open in the panel stays there for that tab, but narrowing the window
    // brings over the whole window only what the selected tab shows: the other tab's screen
    // closes instead of coming out in front.
    void narrowingBringsOnlyTheSelectedTabsScreens()
    {
        // panelStacks holds one stack per tab, chats first. pageA goes onto the chats stack
        // because chats is the selected tab when the event arrives.
        const QString pageA = writePage(dir, QStringLiteral("LeftA.qml"),
            "import QtQuick.Controls\nPage { objectName: \"leftA\" }\n");
        const QString pageB = writePage(dir, QStringLiteral("LeftB.qml"),
            "import QtQuick.Controls\nPage { objectName: \"leftB\" }\n");
        load(1000);
        const QVariantList stacks = state->panelStacks();
        QCOMPARE(stacks.size(), 3);
        auto *chatsStack = qobject_cast<QQuickItem *>(stacks.at(0).value<QObject *>());
        auto *contactsStack = qobject_cast<QQuickItem *>(stacks.at(1).value<QObject *>());
        QVERIFY(chatsStack && contactsStack);
        emitAndSettle(GlobalEventType::pushRightPanel, QVariant::fromValue(PageSpec {pageA, {}}));
        QTRY_COMPARE(Navigation::depth(chatsStack), 2);
        click(item(QStringLiteral("railDestination1")));
        QTRY_VERIFY(!stackBusy(chatsStack) && !stackBusy(contactsStack));
        // The chats tab keeps its screen while the contacts show.
        QCOMPARE(Navigation::depth(chatsStack), 2);
        // With contacts selected, narrowing leaves the root stack at home alone and discards
        // chats' leftA instead of bringing it forward.
        window->setWidth(899);
        QTRY_VERIFY(!state->desktopLayout());
        QCOMPARE(Navigation::depth(item(QStringLiteral("rootStack"))), 1);
        QTRY_VERIFY(!item(QStringLiteral("leftA")));

        // The selected tab's own screen does come along.
        window->setWidth(1000);
        QTRY_VERIFY(state->desktopLayout());
        click(item(QStringLiteral("railDestination0")));
        emitAndSettle(GlobalEventType::pushRightPanel, QVariant::fromValue(PageSpec {pageB, {}}));
        QTRY_VERIFY(item(QStringLiteral("leftB")));
        window->setWidth(899);
        QTRY_VERIFY(!state->desktopLayout());
        // This time chats is selected, so its panel screen moves onto the root stack above home,
        // giving depth 2.
        QTRY_COMPARE(Navigation::depth(item(QStringLiteral("rootStack"))), 2);
        QVERIFY(item(QStringLiteral("leftB")));
    }

    // Copying a group's link raises a toast; Escape and Alt+Left still go back at once.
    void qrPageGoesBackRightAfterCopyingTheLink_data()
    {
        QTest::addColumn<int>("width");
        QTest::addColumn<int>("key");
        QTest::addColumn<int>("modifiers");
        QTest::newRow("tabbed, Escape") << 800 << int(Qt::Key_Escape) << int(Qt::NoModifier);
        QTest::newRow("tabbed, Alt+Left") << 800 << int(Qt::Key_Left) << int(Qt::AltModifier);
        QTest::newRow("three-column, Escape") << 1000 << int(Qt::Key_Escape) << int(Qt::NoModifier);
    }
    // The copy raises a toast, and a single back key must still close the QR page with that toast
    // on screen. DesktopKeys must be attached to the window before it handles Escape and Alt+Left.
    void qrPageGoesBackRightAfterCopyingTheLink()
    {
        QFETCH(int, width);
        QFETCH(int, key);
        QFETCH(int, modifiers);
        load(width);
        DesktopKeys keys;
        keys.attach(window);
        QQuickItem *home = item(QStringLiteral("homePage"));
        QVERIFY(home);
        Navigation::pushPage(home,
            PageSpec {QStringLiteral("QrDisplayPage"),
                {{QStringLiteral("title"), QStringLiteral("Hikers")},
                    {QStringLiteral("qrData"), QStringLiteral(R"({"link_id":"l1"})")},
                    {QStringLiteral("linkText"), QStringLiteral("quillMere://join?p=e30")},
                    {QStringLiteral("isGroup"), true}}});
        // The page lands in the right panel in the desktop layout and on the root stack otherwise,
        // so the stack to check follows the layout.
        QQuickItem *stack = state->desktopLayout() ? item(QStringLiteral("rightPanelStack"))
                                                   : item(QStringLiteral("rootStack"));
        QTRY_COMPARE(Navigation::depth(stack), 2);
        QTRY_VERIFY(!stackBusy(stack));
        QQuickItem *copy = nullptr;
        QTRY_VERIFY((copy = findVisible(window->contentItem(), QStringLiteral("copyLinkButton"))));
        click(copy);
        QTRY_VERIFY(currentCapsule() && currentCapsule()->isVisible());
        QTest::keyClick(window, Qt::Key(key), Qt::KeyboardModifiers(modifiers));
        QTRY_COMPARE(Navigation::depth(stack), 1);
    }

    // Below 900 there is no right panel, so the event leaves the root stack's depth as it was.
    void pushRightPanelInTheTabbedLayoutDoesNothing()
    {
        load(800);
        const int depth = Navigation::depth(item(QStringLiteral("rootStack")));
        emitAndSettle(GlobalEventType::pushRightPanel,
            QVariant::fromValue(PageSpec {QStringLiteral("ProfilePage"), {}}));
        QCOMPARE(Navigation::depth(item(QStringLiteral("rootStack"))), depth);
    }

    void profileEntriesOpenTheirScreens_data()
    {
        QTest::addColumn<int>("width");
        QTest::addColumn<QString>("entry");
        QTest::addColumn<QString>("page");
        const QStringList entries {QStringLiteral("generalTile"), QStringLiteral("notificationsTile"),
            QStringLiteral("languageTile"), QStringLiteral("aboutTile"), QStringLiteral("faqTile")};
        const QStringList pages {QStringLiteral("appearancePage"),
            QStringLiteral("notificationSettingsPage"), QStringLiteral("languageSettingsPage"),
            QStringLiteral("aboutPage"), QStringLiteral("faqPage")};
        // Entries are paired by index with the pages they open, once for each width. That gives
        // ten rows tagged like "tabbed aboutPage".
        for (int width : {800, 1000}) {
            for (int i = 0; i < pages.size(); ++i) {
                QTest::addRow("%s %s", width < 900 ? "tabbed" : "three-column",
                    qPrintable(pages[i]))
                    << width << entries[i] << pages[i];
            }
        }
    }
    void profileEntriesOpenTheirScreens()
    {
        QFETCH(int, width);
        QFETCH(QString, entry);
        QFETCH(QString, page);
        load(width);
        click(item(state->desktopLayout() ? QStringLiteral("railDestination2")
                                          : QStringLiteral("barDestination2")));
        QTRY_COMPARE(state->selectedIndex(), 2);
        QQuickItem *row = nullptr;
        QTRY_VERIFY((row = findVisible(window->contentItem(), entry)) && row->width() > 0);
        // The lower entries may lie below the window's edge: the tap is the row's own signal.
        QMetaObject::invokeMethod(row, "clicked");
        // The tabbed layout pushes onto the root stack, the three-column one
        // into the right-hand panel.
        QQuickItem *stack = state->desktopLayout() ? item(QStringLiteral("rightPanelStack"))
                                                   : item(QStringLiteral("rootStack"));
        QVERIFY(stack);
        QTRY_COMPARE(Navigation::depth(stack), 2);
        QTRY_COMPARE(Navigation::currentPage(stack)->objectName(), page);
        // Opening a screen from the profile must not leave a visible toast.
        QVERIFY(!currentCapsule() || !currentCapsule()->isVisible());
    }

    // The switch as a user flips it, from the screen it sits on: the layout
    // changes at once and the appearance screen stays in front.
    void layoutSwitchKeepsTheAppearanceScreen()
    {
        // Async calls get the ids layout-1, layout-2 and so on. The static counter keeps climbing
        // across calls. A PublicKv set is written into the fake store at once, and its success
        // answer is delivered on the next event loop turn.
        fake.onAsync = [this](const QString &method, const QString &params) {
            static int n = 0;
            const QString id = QStringLiteral("layout-%1").arg(++n);
            if (method == QLatin1String(M::PublicKv::set.name)) {
                const Json p = Json::parse(params.toStdString());
                fake.publicKv.insert(QString::fromStdString(p["key"].get<std::string>()), p["value"]);
            }
            QTimer::singleShot(0, [id] {
                HandlerAsync::handleApiResponse(
                    Json {{"request_id", id.toStdString()}, {"result", ok(nullptr)}});
            });
            return id;
        };
        load(1000);
        QVERIFY(state->desktopLayout());
        QQuickItem *rootStack = item(QStringLiteral("rootStack"));
        click(item(QStringLiteral("railDestination2")));
        QQuickItem *entry = nullptr;
        QTRY_VERIFY((entry = findVisible(window->contentItem(), QStringLiteral("generalTile")))
            && entry->width() > 0);
        click(entry);
        // Returns the top page's name only once the stack is idle, and empty otherwise, so each
        // QTRY waits out the transition.
        auto front = [&](QQuickItem *stack) {
            QQuickItem *page = Navigation::currentPage(stack);
            return page && !stack->property("busy").toBool() ? page->objectName() : QString();
        };
        QQuickItem *panel = item(QStringLiteral("rightPanelStack"));
        QTRY_COMPARE(front(panel), QStringLiteral("appearancePage"));
        // Clicks the threeColumnRow on the appearance screen as a user would, waiting until the
        // row is laid out with height.
        auto flip = [&] {
            QQuickItem *row = nullptr;
            QTRY_VERIFY((row = findVisible(window->contentItem(), QStringLiteral("threeColumnRow"))));
            QTRY_VERIFY(row->height() > 0);
            click(row);
        };

        flip(); // off: the screen comes to the whole window
        QTRY_VERIFY(!state->desktopLayout());
        QCOMPARE(fake.publicKv.value(QStringLiteral("desktopThreeColumnLayout")), Json(false));
        QTRY_COMPARE(front(rootStack), QStringLiteral("appearancePage"));
        QCOMPARE(Navigation::depth(rootStack), 2);

        flip(); // on: home with the screen in its panel, nothing left above home
        QTRY_VERIFY(state->desktopLayout());
        QTRY_COMPARE(front(rootStack), QStringLiteral("homePage"));
        QCOMPARE(Navigation::depth(rootStack), 1);
        panel = item(QStringLiteral("rightPanelStack"));
        QVERIFY(panel);
        QTRY_COMPARE(front(panel), QStringLiteral("appearancePage"));
        QCOMPARE(Navigation::depth(panel), 2);
        fake.onAsync = nullptr;
    }

    // A flow of its own above home (the lock screen) is not moved into the panel.
    void layoutChangeLeavesOtherFlowsAlone()
    {
        // A page pushed straight onto the root stack is its own flow. Turning the layout on
        // neither moves it into the panel nor pops it.
        fake.publicKv.insert(QStringLiteral("desktopThreeColumnLayout"), false);
        load(1000);
        QQuickItem *rootStack = item(QStringLiteral("rootStack"));
        const QString page = writePage(dir, QStringLiteral("OwnFlow.qml"),
            "import QtQuick.Controls\nPage { objectName: \"ownFlow\" }\n");
        Navigation::pushOnStack(rootStack, PageSpec {page, {}});
        QTRY_COMPARE(Navigation::depth(rootStack), 2);
        fake.publicKv.insert(QStringLiteral("desktopThreeColumnLayout"), true);
        emitAndSettle(GlobalEventType::uiThemeUpdate);
        QVERIFY(state->desktopLayout());
        QCOMPARE(Navigation::depth(rootStack), 2);
        QCOMPARE(Navigation::currentPage(rootStack)->objectName(), QStringLiteral("ownFlow"));
    }

    // Escape and Alt+Left close a screen that shows Back, in both layouts;
    // a flow of its own and the first page stay; Ctrl+Q quits.
    void desktopKeysGoBackAndQuit_data()
    {
        QTest::addColumn<int>("width");
        QTest::addColumn<int>("key");
        QTest::addColumn<int>("modifiers");
        QTest::newRow("tabbed, Escape") << 800 << int(Qt::Key_Escape) << int(Qt::NoModifier);
        QTest::newRow("tabbed, Alt+Left") << 800 << int(Qt::Key_Left) << int(Qt::AltModifier);
        QTest::newRow("three-column, Escape") << 1000 << int(Qt::Key_Escape) << int(Qt::NoModifier);
        QTest::newRow("three-column, Alt+Left")
            << 1000 << int(Qt::Key_Left) << int(Qt::AltModifier);
    }
    // The key closes the About page, and a second press at home does nothing. An own-flow page on
    // the root stack has no Back, so the key leaves it in place. Ctrl+Q calls the exit handler
    // with 0.
    void desktopKeysGoBackAndQuit()
    {
        QFETCH(int, width);
        QFETCH(int, key);
        QFETCH(int, modifiers);
        load(width);
        DesktopKeys keys;
        keys.attach(window);
        click(item(state->desktopLayout() ? QStringLiteral("railDestination2")
                                          : QStringLiteral("barDestination2")));
        QQuickItem *entry = nullptr;
        QTRY_VERIFY((entry = findVisible(window->contentItem(), QStringLiteral("aboutTile")))
            && entry->width() > 0);
        QMetaObject::invokeMethod(entry, "clicked"); // it may lie below the window's edge
        QQuickItem *stack = state->desktopLayout() ? item(QStringLiteral("rightPanelStack"))
                                                   : item(QStringLiteral("rootStack"));
        QTRY_COMPARE(Navigation::depth(stack), 2);
        QTRY_VERIFY(!stack->property("busy").toBool());
        QTest::keyClick(window, Qt::Key(key), Qt::KeyboardModifiers(modifiers));
        QTRY_COMPARE(Navigation::depth(stack), 1);
        QTRY_VERIFY(!stack->property("busy").toBool());
        // Nothing is left to close, so this press must change neither the panel nor the root
        // stack.
        QTest::keyClick(window, Qt::Key(key), Qt::KeyboardModifiers(modifiers));
        QCOMPARE(Navigation::depth(stack), 1);
        QCOMPARE(Navigation::depth(item(QStringLiteral("rootStack"))), 1); // home stays

        // A full-window flow of its own has no Back button: the key is not taken.
        const QString own = writePage(dir, QStringLiteral("OwnFlowKeys.qml"),
            "import QtQuick.Controls\nPage { objectName: \"ownFlow\" }\n");
        QQuickItem *rootStack = item(QStringLiteral("rootStack"));
        Navigation::pushOnStack(rootStack, PageSpec {own, {}});
        QTRY_COMPARE(Navigation::depth(rootStack), 2);
        QTRY_VERIFY(!rootStack->property("busy").toBool());
        QTest::keyClick(window, Qt::Key(key), Qt::KeyboardModifiers(modifiers));
        QCOMPARE(Navigation::depth(rootStack), 2);

        QTest::keyClick(window, Qt::Key_Q, Qt::ControlModifier);
        QCOMPARE(exits, QList<int> {0});
    }

    // Enter presses the highlighted button of the dialog in front, not the
    // other buttons, and not while a multi-line field has the focus.
    void enterAcceptsTheDialogsDefaultButton()
    {
        // The dialog opens at once with OK highlighted. Return and Enter press OK. With the text
        // area focused, Return goes to the field. A focused Cancel takes Return and Space. Escape
        // closes the dialog, and the page stays.
        load(800);
        DesktopKeys keys;
        keys.attach(window);
        const QString page = writePage(dir, QStringLiteral("DialogPage.qml"), R"(
import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
Page {
    objectName: "dialogPage"
    property int accepted: 0
    property int cancelled: 0
    property alias note: noteArea
    Dialog {
        objectName: "askDialog"
        parent: Overlay.overlay
        modal: true
        visible: true
        width: 300
        TextArea { id: noteArea; width: 200 }
        footer: RowLayout {
            Button { objectName: "cancelButton"; text: "Cancel"; onClicked: cancelled++ }
            Button { text: "OK"; highlighted: true; onClicked: accepted++ }
        }
    }
}
)");
        QQuickItem *rootStack = item(QStringLiteral("rootStack"));
        Navigation::pushOnStack(rootStack, PageSpec {page, {}});
        QTRY_COMPARE(Navigation::depth(rootStack), 2);
        QQuickItem *dialogPage = Navigation::currentPage(rootStack);
        // Waits until DesktopKeys finds the open dialog's highlighted button, since keys sent
        // earlier would find nothing to press.
        QTRY_VERIFY(DesktopKeys::defaultButton(window));
        QTest::keyClick(window, Qt::Key_Return);
        QCOMPARE(dialogPage->property("accepted").toInt(), 1);
        QCOMPARE(dialogPage->property("cancelled").toInt(), 0);
        QTest::keyClick(window, Qt::Key_Enter);
        QCOMPARE(dialogPage->property("accepted").toInt(), 2);
        auto *note = dialogPage->property("note").value<QQuickItem *>();
        QVERIFY(note);
        note->forceActiveFocus();
        QTRY_VERIFY(note->hasActiveFocus());
        QTest::keyClick(window, Qt::Key_Return);
        QCOMPARE(dialogPage->property("accepted").toInt(), 2);
        // A button with the focus is what Enter and Space press.
        auto *cancel = dialogPage->findChild<QQuickItem *>(QStringLiteral("cancelButton"));
        QVERIFY(cancel);
        cancel->forceActiveFocus(Qt::TabFocusReason);
        QTRY_VERIFY(cancel->hasActiveFocus());
        QCOMPARE(DesktopKeys::focusedButton(window), cancel);
        QTest::keyClick(window, Qt::Key_Return);
        QCOMPARE(dialogPage->property("cancelled").toInt(), 1);
        QTest::keyClick(window, Qt::Key_Space);
        QCOMPARE(dialogPage->property("cancelled").toInt(), 2);
        QCOMPARE(dialogPage->property("accepted").toInt(), 2);
        // Escape belongs to the open dialog: it closes, the page stays.
        QTest::keyClick(window, Qt::Key_Escape);
        QTRY_VERIFY(!DesktopKeys::popupOpen(window));
        QCOMPARE(Navigation::depth(rootStack), 2);
    }

    // 17 names no profile entry, so open() pushes nothing onto the root stack.
    void profileEntryOfNoScreenOpensNothing()
    {
        load(800);
        state->selectTab(2);
        auto *profileState = window->findChild<QObject *>(QStringLiteral("profileState"));
        QVERIFY(profileState);
        QVERIFY(QMetaObject::invokeMethod(profileState, "open", Q_ARG(int, 17)));
        QCoreApplication::processEvents();
        QCOMPARE(Navigation::depth(item(QStringLiteral("rootStack"))), 1);
    }

    // Each appResumed event reads pinHash once more, unless the gate marks a lock screen as shown.
    void lockCheckOnResumeAsksTheLockRule()
    {
        load(800);
        QTRY_VERIFY(!fake.calls.filter(QStringLiteral("pinHash")).isEmpty());
        const int before = int(fake.calls.filter(QStringLiteral("pinHash")).size());
        emitAndSettle(GlobalEventType::appResumed);
        QCOMPARE(int(fake.calls.filter(QStringLiteral("pinHash")).size()), before + 1);
        // While a lock screen is shown, the check does nothing.
        HomeGate::instance().setLockScreenShown(true);
        emitAndSettle(GlobalEventType::appResumed);
        HomeGate::instance().setLockScreenShown(false);
        QCOMPARE(int(fake.calls.filter(QStringLiteral("pinHash")).size()), before + 1);
    }

    // With a PIN hash and manuallyLocked stored, loading ends on the lock screen with allowCancel
    // false and no close button, and Escape is refused. Typing the PIN on its keys returns home
    // and writes manuallyLocked through an async set.
    void lockCheckShowsTheLockScreenUntilItIsUnlocked()
    {
        const QString pin = QStringLiteral("864200");
        fake.kv.insert(QStringLiteral("pinHash"), AuthService::hashPin(pin).toStdString());
        fake.kv.insert(QStringLiteral("manuallyLocked"), true);
        // The unlock's key-value writes are answered as the core does.
        fake.onAsync = [](const QString &, const QString &) {
            static int n = 0;
            const QString id = QStringLiteral("lock-%1").arg(++n);
            QTimer::singleShot(0, [id] {
                HandlerAsync::handleApiResponse(
                    Json {{"request_id", id.toStdString()}, {"result", ok(nullptr)}});
            });
            return id;
        };
        load(800);
        QQuickItem *rootStack = item(QStringLiteral("rootStack"));
        QTRY_COMPARE(
            Navigation::currentPage(rootStack)->objectName(), QStringLiteral("lockScreenPage"));
        QVERIFY(AuthService::lockScreenVisible);
        QQuickItem *lockPage = Navigation::currentPage(rootStack);
        QCOMPARE(lockPage->property("allowCancel").toBool(), false);
        QVERIFY(!findVisible(lockPage, QStringLiteral("lockCloseButton")));
        // Back is refused while locked.
        QTest::keyClick(window, Qt::Key_Escape);
        QCOMPARE(Navigation::currentPage(rootStack), lockPage);
        QTRY_VERIFY(findVisible(lockPage, QStringLiteral("lockKey0")));
        QTRY_VERIFY(!rootStack->property("busy").toBool());
        for (QChar c : pin)
            ::click(window, findVisible(lockPage, QStringLiteral("lockKey%1").arg(c)));
        QTRY_COMPARE(Navigation::currentPage(rootStack)->objectName(), QStringLiteral("homePage"));
        QTRY_VERIFY(!AuthService::lockScreenVisible);
        QVERIFY(!fake.calls.filter(recordedCall("async", M::Kv::set))
                     .filter(QStringLiteral("manuallyLocked"))
                     .isEmpty());
        fake.onAsync = nullptr;
        // unlockedInForeground is static and stays true after the unlock, so it is cleared for the
        // tests that follow.
        AuthService::unlockedInForeground = false;
    }

    // With a lock due at start, no frame draws the conversation list before the lock screen is
    // in place; once unlocked, the list shows.
    void lockDueAtStartDrawsNoListBeforeIt()
    {
        const QString pin = QStringLiteral("864200");
        fake.kv.insert(QStringLiteral("pinHash"), AuthService::hashPin(pin).toStdString());
        fake.kv.insert(QStringLiteral("manuallyLocked"), true);
        fake.onAsync = [](const QString &, const QString &) {
            static int n = 0;
            const QString id = QStringLiteral("start-%1").arg(++n);
            QTimer::singleShot(0, [id] {
                HandlerAsync::handleApiResponse(
                    Json {{"request_id", id.toStdString()}, {"result", ok(nullptr)}});
            });
            return id;
        };
        // Every frame until the lock screen has settled: was any of the list drawn?
        int frames = 0;
        int framesWithList = 0;
        bool lockSettled = false;
        QMetaObject::Connection watch;
        // Each frame is counted until the lock screen is on top with its stack idle. A frame also
        // counts as showing the list when the chats tab is visible with opacity above zero. Once
        // settled, later frames are ignored.
        auto onFrame = [&](QQuickWindow *w) {
            if (lockSettled)
                return;
            ++frames;
            QQuickItem *stack = find(w, QStringLiteral("rootStack"));
            QQuickItem *chats = find(w, QStringLiteral("chatsTab"));
            if (chats && chats->isVisible() && chats->opacity() > 0)
                ++framesWithList;
            QQuickItem *top = stack ? Navigation::currentPage(stack) : nullptr;
            lockSettled = top && top->objectName() == QLatin1String("lockScreenPage")
                && !stack->property("busy").toBool();
        };
        // The scene is loaded by hand rather than through load(), so the frame watch is connected
        // before the window shows its first frame.
        engine->loadData(homeSceneQml);
        QVERIFY(!engine->rootObjects().isEmpty());
        window = qobject_cast<QQuickWindow *>(engine->rootObjects().last());
        QQuickWindow *w = window;
        // A direct connection makes each frame run the check as it is swapped, not later from the
        // event queue.
        watch = connect(window, &QQuickWindow::frameSwapped, this, [&, w] { onFrame(w); },
            Qt::DirectConnection);
        window->setWidth(800);
        QVERIFY(QTest::qWaitForWindowExposed(window));
        QTRY_VERIFY(lockSettled);
        disconnect(watch);
        QVERIFY(frames > 0);
        QCOMPARE(framesWithList, 0);
        QQuickItem *rootStack = item(QStringLiteral("rootStack"));
        QQuickItem *lockPage = Navigation::currentPage(rootStack);
        QTRY_VERIFY(findVisible(lockPage, QStringLiteral("lockKey0")));
        for (QChar c : pin)
            ::click(window, findVisible(lockPage, QStringLiteral("lockKey%1").arg(c)));
        QTRY_COMPARE(Navigation::currentPage(rootStack)->objectName(), QStringLiteral("homePage"));
        QTRY_VERIFY(item(QStringLiteral("chatsTab"))->isVisible());
        fake.onAsync = nullptr;
        AuthService::unlockedInForeground = false;
    }

    // The language is read from the public store on uiLanguageUpdate and applied to open views in
    // place. L10n is a singleton, so it is set back to en at the end.
    void rootFollowsTheLanguageSetting()
    {
        load(800);
        RavoloAppState root;
        fake.publicKv.insert(QStringLiteral("language"), "ja");
        emitAndSettle(GlobalEventType::uiLanguageUpdate);
        QCOMPARE(L10n::instance().localeCode(), QStringLiteral("ja"));
        // Open views show the new language in place.
        QQuickItem *label
            = findItem(item(QStringLiteral("barDestination2")), QStringLiteral("destinationLabel"));
        QVERIFY(label);
        QCOMPARE(label->property("text").toString(), L10n::instance().tr().meTab());
        QVERIFY(label->property("text").toString() != QStringLiteral("Me"));
        fake.publicKv.insert(QStringLiteral("language"), "zh_TW");
        emitAndSettle(GlobalEventType::uiLanguageUpdate);
        QCOMPARE(L10n::instance().localeCode(), QStringLiteral("zh_TW"));
        L10n::instance().setLocaleCode(QStringLiteral("en"));
    }

    // A deep link that arrives while the lock screen is shown, or before home is ready, is held as
    // pending. A newer link replaces the older one. It opens once both gates clear, and later lock
    // toggles do not open it again.
    void joinLinkWaitsForStartUpAndTheLockScreen()
    {
        load(800);
        QTRY_VERIFY(HomeGate::instance().homeReady()); // the home screen's first checks ran
        RavoloAppState root;
        root.setRootStack(item(QStringLiteral("rootStack")));
        QSignalSpy opened(&root, &RavoloAppState::deepLinkOpened);
        const int depth = Navigation::depth(item(QStringLiteral("rootStack")));

        HomeGate::instance().setLockScreenShown(true);
        root.handleDeepLink(QStringLiteral("quillmere://join?p=e30"));
        QCOMPARE(root.pendingLink(), QStringLiteral("quillmere://join?p=e30"));
        HomeGate::instance().setHomeReady(false);
        HomeGate::instance().setLockScreenShown(false);
        root.handleDeepLink(QStringLiteral("QUILLMERE://join?p=e31")); // the latest wins
        QCOMPARE(root.pendingLink(), QStringLiteral("QUILLMERE://join?p=e31"));
        QCOMPARE(Navigation::depth(item(QStringLiteral("rootStack"))), depth);

        // Start-up has finished and the lock screen has closed: the link is taken, once.
        HomeGate::instance().setHomeReady(true);
        QVERIFY(root.pendingLink().isEmpty());
        QCOMPARE(opened.size(), 1);
        QCOMPARE(opened.first().first().toString(), QStringLiteral("QUILLMERE://join?p=e31"));
        QTRY_COMPARE(Navigation::depth(item(QStringLiteral("rootStack"))), depth + 1);
        HomeGate::instance().setLockScreenShown(true);
        HomeGate::instance().setLockScreenShown(false);
        QCoreApplication::processEvents();
        QCOMPARE(opened.size(), 1);
    }

    // Here the lock comes from start-up. The router refuses to open anything and the link waits.
    // Entering the PIN lets the pending link open the join preview, once.
    void lockCheckClosesTheGateUntilUnlocked()
    {
        const QString pin = QStringLiteral("864200");
        fake.kv.insert(QStringLiteral("pinHash"), AuthService::hashPin(pin).toStdString());
        fake.kv.insert(QStringLiteral("manuallyLocked"), true);
        fake.onAsync = [](const QString &, const QString &) {
            static int n = 0;
            const QString id = QStringLiteral("gate-%1").arg(++n);
            QTimer::singleShot(0, [id] {
                HandlerAsync::handleApiResponse(
                    Json {{"request_id", id.toStdString()}, {"result", ok(nullptr)}});
            });
            return id;
        };
        load(800);
        QQuickItem *rootStack = item(QStringLiteral("rootStack"));
        RavoloAppState root;
        root.setRootStack(rootStack);
        QSignalSpy opened(&root, &RavoloAppState::deepLinkOpened);
        QTRY_COMPARE(
            Navigation::currentPage(rootStack)->objectName(), QStringLiteral("lockScreenPage"));
        QVERIFY(!root.router().mayOpen());
        root.handleDeepLink(QStringLiteral("quillmere://join?p=e30"));
        QCOMPARE(root.pendingLink(), QStringLiteral("quillmere://join?p=e30"));
        QCOMPARE(Navigation::currentPage(rootStack)->objectName(), QStringLiteral("lockScreenPage"));

        QQuickItem *lockPage = Navigation::currentPage(rootStack);
        QTRY_VERIFY(findVisible(lockPage, QStringLiteral("lockKey0")));
        QTRY_VERIFY(!rootStack->property("busy").toBool());
        for (QChar c : pin)
            ::click(window, findVisible(lockPage, QStringLiteral("lockKey%1").arg(c)));
        QTRY_VERIFY(root.pendingLink().isEmpty());
        QCOMPARE(opened.size(), 1);
        QTRY_COMPARE(Navigation::currentPage(rootStack)->objectName(),
            QStringLiteral("joinGroupPreviewPage"));
        fake.onAsync = nullptr;
        AuthService::unlockedInForeground = false;
    }
};

QUILLMERE_TEST(TestHomePage)
#include "tst_homepage.moc"
