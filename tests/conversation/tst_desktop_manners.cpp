// The conversation on a desktop: its sheets in the three-column layout lie in
// the right-hand panel, its icon buttons say what they do while the pointer
// rests on them, the list marks the conversation that is open, a reused row
// keeps each message's side, and a failed message's sheet goes after Retry.

#include "MembersByIds.h"
#include "PageTestSupport.h"
#include "QuickItems.h"
#include "ScreenFake.h"
#include "conversation/ConversationController.h"
#include "conversation/OpenConversations.h"
#include "platform/DesktopFilePicker.h"
#include "theme/Theme.h"
#include "ui/Navigation.h"
#include "ui/Toast.h"

#include <QImage>
#include <QPointer>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QScopeGuard>
#include <QQuickItem>
#include <QQuickWindow>
#include <QtTest>

#include "TestRegistry.h"

namespace {

Json conversation(const char *chatId, const char *name, qint64 time)
{
    Json c = Json::object();
    c["chat_id"] = chatId;
    c["conversation_type"] = "P";
    c["display_name"] = name;
    c["display_avatar"] = "";
    c["last_message"] = "hello";
    c["unread_count"] = 0;
    c["is_deleted"] = 0;
    c["update_time"] = time;
    c["last_message_time"] = time;
    return c;
}

// The item's place in the window.
QRectF sceneRect(const QQuickItem *item)
{
    return item->mapRectToScene(QRectF(0, 0, item->width(), item->height()));
}

QString describe(const QRectF &r)
{
    return QStringLiteral("%1,%2 %3x%4").arg(r.x()).arg(r.y()).arg(r.width()).arg(r.height());
}

} // namespace

class ConversationDesktopManners : public QObject
{
    Q_OBJECT
    ScreenFake fake;
    PageTest::PageEngine pages;
    Json history = Json::array();

    // The home screen at that width with Mika's conversation open from the list (see
    // PageTest::openChatFromList).
    QQuickWindow *openFromList(int width, QQuickItem **chat)
    {
        return PageTest::openChatFromList(
            pages, QStringLiteral("Navigation.pageUrl(\"HomePage\")"), width, chat);
    }

    // The object of that name in the conversation's page, else anywhere in the window (a sheet
    // made over the window's content).
    static QObject *objectOf(QQuickWindow *window, QQuickItem *chat, const QString &name)
    {
        if (QObject *own = chat->findChild<QObject *>(name))
            return own;
        return window->findChild<QObject *>(name);
    }

    // The bubble of a message, once shown.
    static QQuickItem *bubbleOf(QQuickItem *chat, const QString &key)
    {
        for (QQuickItem *b : shownAll(chat, QStringLiteral("messageBubble")))
            if (b->property("messageKey").toString() == key)
                return b;
        return nullptr;
    }

    // A sheet of the conversation list, opened as a user does (a tap on the button, a long
    // press on a row): over the list column in the three-column layout, else the window.
    void listSheetLiesInTheListColumn(int width, const QString &opener, const QString &sheetName)
    {
        // New Chat is offered by the empty list.
        const bool empty = opener == QLatin1String("newChatButton");
        const auto conversations = fake.sync.value(nameOf(M::Conversations::list));
        if (empty)
            fake.sync.insert(nameOf(M::Conversations::list),
                [](const QString &) { return ScreenFake::ok(Json::array()); });
        const auto restore = qScopeGuard([this, conversations] {
            fake.sync.insert(nameOf(M::Conversations::list), conversations);
        });
        std::unique_ptr<QQuickWindow> window(
            pages.loadPage(QStringLiteral("Navigation.pageUrl(\"HomePage\")"), width, 760));
        QVERIFY(window);
        Navigation::setRootStack(findVisible(window->contentItem(), QStringLiteral("rootStack")));
        QQuickItem *list = nullptr;
        QTRY_VERIFY((list = findVisible(window->contentItem(), QStringLiteral("messageListPage"))));
        QQuickItem *button = nullptr;
        QTRY_VERIFY((button = findVisible(list, opener)));
        QPointer<QObject> sheet;
        if (opener == QLatin1String("conversationRow")) {
            const QPoint at = sceneRect(button).center().toPoint();
            QTest::mousePress(window.get(), Qt::LeftButton, {}, at);
            QTRY_VERIFY((sheet = window->findChild<QObject *>(sheetName))
                && sheet->property("opened").toBool());
            QTest::mouseRelease(window.get(), Qt::LeftButton, {}, at);
        } else {
            click(window.get(), button);
            QTRY_VERIFY((sheet = window->findChild<QObject *>(sheetName))
                && sheet->property("opened").toBool());
        }
        const bool columns = width >= 900;
        QQuickItem *column = anywhere(window.get(), "listColumn");
        QVERIFY(!columns || column);
        const QRectF area = columns ? sceneRect(column) : QRectF(0, 0, window->width(), window->height());
        auto *background = qvariant_cast<QQuickItem *>(sheet->property("background"));
        QVERIFY(background);
        const QRectF shown = sceneRect(background);
        QVERIFY2(qAbs(shown.left() - area.left()) < 1 && qAbs(shown.width() - area.width()) < 1,
            qPrintable(QStringLiteral("sheet %1, area %2").arg(describe(shown), describe(area))));
        QVERIFY2(shown.bottom() <= area.bottom() + 1 && shown.top() >= area.top(),
            qPrintable(QStringLiteral("sheet %1, area %2").arg(describe(shown), describe(area))));
        QQuickItem *scrim = anywhere(window.get(), "bottomSheetScrim");
        QVERIFY(scrim);
        const QRectF dimmed = sceneRect(scrim);
        QVERIFY2(qAbs(dimmed.left() - area.left()) < 1 && qAbs(dimmed.width() - area.width()) < 1,
            qPrintable(QStringLiteral("scrim %1, area %2").arg(describe(dimmed), describe(area))));
        if (columns) {
            // The rail beside the column stays undimmed and clear of the sheet.
            QQuickItem *rail = anywhere(window.get(), "navigationRail");
            QVERIFY(rail);
            QVERIFY(!sceneRect(rail).intersects(shown) && !sceneRect(rail).intersects(dimmed));
            PageTest::screenshotThemesAndJapanese(window.get(), QStringLiteral("column-") + sheetName);
        }
        QMetaObject::invokeMethod(sheet, "close");
        QTRY_VERIFY(!sheet || !sheet->property("visible").toBool());
    }

private slots:
    void initTestCase()
    {
        pages.start(this, &fake);
        PageTest::signInTestUser();
        const qint64 now = QDateTime::currentMSecsSinceEpoch();
        Json failed = ScreenFake::mikaText(
            "me-0001", "m3", QStringLiteral("did it go?"), now - 1000, "failed");
        failed["metadata"] = Json {{"sent_failed_reason", "relay refused"}}.dump();
        history = Json::array({failed,
            ScreenFake::mikaText("peer-0001", "m2", QStringLiteral("where are you?"), now - 5000),
            ScreenFake::mikaText("me-0001", "m1", QStringLiteral("on my way"), now - 9000)});
        fake.answerChatWithMika(history);
        fake.async.insert(nameOf(M::Chat::resend),
            [](const QString &) { return ScreenFake::ok(); });
        fake.sync.insert(nameOf(M::History::detail), [now](const QString &) {
            return ScreenFake::ok(Json {{"sender_id", "me-0001"}, {"chat_id", "peer-0001"},
                {"client_message_id", "m1"}, {"chat_type", "P"}, {"content_type", "text"},
                {"timestamp", now - 9000}, {"fingerprint", "AB12 CD34"}, {"valid", true}});
        });
        fake.sync.insert(nameOf(M::Conversations::list), [](const QString &) {
            return ScreenFake::ok(Json::array(
                {conversation("peer-0001", "Mika", 200), conversation("peer-0002", "Sora", 100)}));
        });
    }
    void cleanupTestCase() { pages.finish(); }
    void cleanup() { Navigation::setRootStack(nullptr); }

    // The home screen with a conversation, the window narrowed and widened again, a snack bar
    // that outlives its screen, and each tab in turn print none of the warnings a user's
    // console showed.
    void screensPrintNoWarnings()
    {
        for (const char *pattern : {"Binding loop detected", "Cannot set property on internal context",
                 "TypeError", "Cannot read property"})
            QTest::failOnWarning(QRegularExpression(QString::fromLatin1(pattern)));
        QQuickItem *chat = nullptr;
        std::unique_ptr<QQuickWindow> window(openFromList(1400, &chat));
        QVERIFY(window && chat);
        // Narrowed to the one-column layout and back: the rows wrap their texts anew. The
        // conversation moves between the layouts' stacks as a page made anew.
        for (const int width : {560, 1400}) {
            window->setWidth(width);
            QTRY_COMPARE(window->contentItem()->width(), qreal(width));
            QVERIFY(waitForFrames(window.get()));
        }
        QTRY_VERIFY((chat = findVisible(window->contentItem(), QStringLiteral("privateChatPage")))
            && findVisible(chat, QStringLiteral("messageBubble"))
            && !Navigation::nearestStack(chat)->property("busy").toBool());
        showActionSnackBar(chat, QStringLiteral("Show"), QStringLiteral("Saved"), [] {});
        QTRY_VERIFY(currentSnackBar());
        for (const char *tab : {"railDestination1", "railDestination2", "railDestination0"}) {
            click(window.get(), findVisible(window->contentItem(), QString::fromLatin1(tab)));
            QVERIFY(waitForFrames(window.get()));
        }
        // Narrowed again once every tab has been shown: the tabs' pages, kept, lay out anew
        // with their dialogs.
        for (const int width : {560, 1400}) {
            window->setWidth(width);
            QTRY_COMPARE(window->contentItem()->width(), qreal(width));
            QVERIFY(waitForFrames(window.get()));
        }
        window.reset();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }

    // Seven pictures chosen where six go: the sheet opens with the first six and a warning
    // says why, instead of nothing at all.
    void sevenPicturesKeepSixAndSaySo()
    {
        QTemporaryDir dir;
        QList<QUrl> chosen;
        for (int i = 0; i < 7; ++i) {
            const QString path = dir.filePath(QStringLiteral("p%1.png").arg(i));
            QImage picture(8, 8, QImage::Format_RGB32);
            picture.fill(Qt::red);
            QVERIFY(picture.save(path));
            chosen << QUrl::fromLocalFile(path);
        }
        DesktopFilePicker::setChooserForTests([&](const FilePickerOptions &) {
            return std::optional<QList<QUrl>>(chosen);
        });
        const auto restore = qScopeGuard([] { DesktopFilePicker::setChooserForTests(nullptr); });
        QQuickItem *chat = nullptr;
        std::unique_ptr<QQuickWindow> window(openFromList(480, &chat));
        QVERIFY(window && chat);
        QQuickItem *attach = nullptr;
        QTRY_VERIFY((attach = findVisible(chat, QStringLiteral("attachButton"))));
        click(window.get(), attach);
        QQuickItem *photos = nullptr;
        QTRY_VERIFY((photos = findVisible(window->contentItem(),
                         QStringLiteral("attachmentEntry_photos")))
            && photos->height() > 0);
        PageTest::clickWhenSettled(photos);
        QPointer<QObject> sheet;
        QTRY_VERIFY((sheet = objectOf(window.get(), chat, QStringLiteral("imageSendSheet")))
            && sheet->property("opened").toBool());
        QQuickItem *header = findVisible(window->contentItem(),
            QStringLiteral("imageSheetHeader"));
        QVERIFY(header);
        QCOMPARE(header->property("text").toString(), QStringLiteral("6 images selected"));
        QVERIFY(currentCapsule());
        QCOMPARE(currentCapsule()->property("message").toString(),
            QStringLiteral("At most 6 pictures at a time: the first 6 are kept"));
        QCOMPARE(currentCapsule()->property("variant").toInt(), int(ToastVariant::warning));
        PageTest::screenshot(window.get(), QStringLiteral("seven-pictures"));
        QMetaObject::invokeMethod(sheet, "close");
        QTRY_VERIFY(!sheet || !sheet->property("visible").toBool());
    }

    // In the three-column layout the owner disbands a group from its settings, opened by the
    // conversation's gear in the Chats tab, and turns to the Contacts tab before the core
    // answers: the group's screens leave the Chats tab's panel, and the page the Contacts
    // tab shows stays.
    void disbandClosesTheGroupScreensOfTheirOwnTab()
    {
        const auto conversations = fake.sync.value(nameOf(M::Conversations::list));
        const auto defaultAsync = fake.onAsync;
        QString heldDisband;
        const auto restore = qScopeGuard([&] {
            fake.sync.insert(nameOf(M::Conversations::list), conversations);
            fake.onAsync = defaultAsync;
            for (const quillmere::MethodSpec *method : {&M::Groups::pageInfo, &M::Groups::membersByIds,
                     &M::Groups::enter})
                fake.async.remove(nameOf(*method));
            fake.sync.remove(nameOf(M::Groups::membersByIds));
            fake.sync.remove(nameOf(M::Groups::pageInfo));
        });
        fake.sync.insert(nameOf(M::Conversations::list), [](const QString &) {
            Json group = conversation("g-0001", "Climbers", 300);
            group["conversation_type"] = "G";
            return ScreenFake::ok(Json::array({group}));
        });
        const Json info = {{"group_info", {{"local_group_id", "g-0001"}, {"name", "Climbers"},
                               {"status", "active"}}},
            {"my_member_info", {{"role", "owner"}, {"status", "joined"}}},
            {"pending_request_count", 0}};
        fake.async.insert(nameOf(M::Groups::pageInfo),
            [info](const QString &) { return ScreenFake::ok(info); });
        fake.sync.insert(nameOf(M::Groups::pageInfo),
            [info](const QString &) { return ScreenFake::ok(info); });
        const auto members = [](const QString &p) {
            return ScreenFake::ok(membersOfIds(
                Json {{"me-0001", {{"user_id", "me-0001"}, {"nickname", "Aiko"}}}}, p));
        };
        fake.async.insert(nameOf(M::Groups::membersByIds), members);
        fake.sync.insert(nameOf(M::Groups::membersByIds), members);
        fake.async.insert(nameOf(M::Groups::enter), [](const QString &) { return ScreenFake::ok(); });
        // The core takes the disband and answers when the test says so.
        fake.onAsync = [&](const QString &method, const QString &params) {
            const QString id = fake.answerAsync(method, params);
            if (isMethod(method, M::Groups::dismiss))
                heldDisband = id;
            return id;
        };

        // Tall enough for the settings' last tile.
        std::unique_ptr<QQuickWindow> window(
            pages.loadPage(QStringLiteral("Navigation.pageUrl(\"HomePage\")"), 1400, 1500));
        QVERIFY(window);
        Navigation::setRootStack(findVisible(window->contentItem(), QStringLiteral("rootStack")));
        QQuickItem *row = nullptr;
        QTRY_VERIFY((row = findVisible(window->contentItem(), QStringLiteral("conversationRow"))));
        click(window.get(), row);
        QQuickItem *gear = nullptr;
        QTRY_VERIFY((gear = findVisible(window->contentItem(), QStringLiteral("groupSettingsButton"))));
        QQuickItem *chatsPanel = Navigation::nearestStack(findVisible(window->contentItem(),
            QStringLiteral("groupChatPage")));
        QVERIFY(chatsPanel);
        QCOMPARE(chatsPanel->objectName(), QStringLiteral("rightPanelStack"));
        click(window.get(), gear);
        QQuickItem *tile = nullptr;
        QTRY_VERIFY((tile = findVisible(window->contentItem(), QStringLiteral("disbandGroupTile"))));
        QTRY_VERIFY(!chatsPanel->property("busy").toBool());
        QCOMPARE(Navigation::depth(chatsPanel), 3);
        click(window.get(), tile);
        QQuickItem *confirm = nullptr;
        QTRY_VERIFY((confirm = PageTest::findItem(window.get(), QStringLiteral("disbandConfirm")))
            && confirm->isVisible());
        PageTest::clickWhenSettled(confirm);
        QTRY_VERIFY(!heldDisband.isEmpty());

        // Contacts, with New Friends open in its panel, while the core has not answered: the
        // first press beside the dialog puts it away, the second selects the tab.
        QQuickItem *contactsTab = findVisible(window->contentItem(), QStringLiteral("railDestination1"));
        QVERIFY(contactsTab);
        click(window.get(), contactsTab);
        QTRY_VERIFY(!confirm->isVisible());
        click(window.get(), contactsTab);
        QQuickItem *entry = nullptr;
        QTRY_VERIFY((entry = findVisible(window->contentItem(), QStringLiteral("newFriendsEntry"))));
        click(window.get(), entry);
        QQuickItem *contactsPanel = nullptr;
        QTRY_VERIFY((contactsPanel = findVisible(window->contentItem(), QStringLiteral("rightPanelStack")))
            && contactsPanel != chatsPanel && Navigation::depth(contactsPanel) == 2
            && !contactsPanel->property("busy").toBool());
        QPointer<QQuickItem> newFriends = Navigation::currentPage(contactsPanel);

        FakeKvHandler::answerLater(heldDisband, ScreenFake::ok());
        QTRY_COMPARE(Navigation::depth(chatsPanel), 1);
        QVERIFY(newFriends);
        QCOMPARE(Navigation::depth(contactsPanel), 2);
        QCOMPARE(Navigation::currentPage(contactsPanel), newFriends.data());
        PageTest::screenshotThemesAndJapanese(window.get(), QStringLiteral("disband-other-tab"));
        click(window.get(), findVisible(window->contentItem(), QStringLiteral("railDestination0")));
        QTRY_VERIFY(findVisible(window->contentItem(), QStringLiteral("rightPanelPlaceholder")));
        QVERIFY(!findVisible(window->contentItem(), QStringLiteral("groupSettingsPage")));
        window.reset();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }

    // In the three-column layout each tab keeps what the panel showed: the conversation, with
    // what was typed in it, is there again after Me and then Chats; Me shows the profile.
    void panelKeepsTheConversationAcrossTabs()
    {
        QQuickItem *chat = nullptr;
        std::unique_ptr<QQuickWindow> window(openFromList(1400, &chat));
        QVERIFY(window && chat);
        QPointer<QQuickItem> chatPage = chat;
        QQuickItem *field = nullptr;
        QTRY_VERIFY((field = findVisible(chat, QStringLiteral("composerInput"))));
        click(window.get(), field);
        QTRY_VERIFY(field->hasActiveFocus());
        for (const char c : {'h', 'e', 'y'})
            QTest::keyClick(window.get(), c);
        QTRY_COMPARE(field->property("text").toString(), QStringLiteral("hey"));

        // The list marks the conversation only while its screen shows.
        const auto markedRows = [&window] {
            int marked = 0;
            for (QQuickItem *row : shownAll(window->contentItem(), QStringLiteral("conversationRow")))
                marked += row->property("highlighted").toBool() ? 1 : 0;
            return marked;
        };
        QTRY_COMPARE(markedRows(), 1);
        click(window.get(), findVisible(window->contentItem(), QStringLiteral("railDestination2")));
        QTRY_VERIFY(findVisible(window->contentItem(), QStringLiteral("profilePage")));
        QTRY_VERIFY(!chatPage->isVisible());
        QTRY_COMPARE(markedRows(), 0);
        PageTest::screenshot(window.get(), QStringLiteral("panel-me-tab"));

        click(window.get(), findVisible(window->contentItem(), QStringLiteral("railDestination0")));
        QVERIFY(chatPage);
        QTRY_VERIFY(chatPage->isVisible());
        QQuickItem *panel = Navigation::nearestStack(chatPage);
        QCOMPARE(panel->objectName(), QStringLiteral("rightPanelStack"));
        QCOMPARE(Navigation::currentPage(panel), chatPage.data());
        QCOMPARE(field->property("text").toString(), QStringLiteral("hey"));
        QTRY_COMPARE(markedRows(), 1);
        QVERIFY(!findVisible(window->contentItem(), QStringLiteral("rightPanelPlaceholder")));
        QVERIFY(!findVisible(window->contentItem(), QStringLiteral("profilePage")));
        PageTest::screenshotThemesAndJapanese(window.get(), QStringLiteral("panel-chats-again"));

        // Chats once more, the tab shown: back to its first page.
        click(window.get(), findVisible(window->contentItem(), QStringLiteral("railDestination0")));
        QTRY_VERIFY(!chatPage || !chatPage->isVisible());
        QTRY_VERIFY(findVisible(window->contentItem(), QStringLiteral("rightPanelPlaceholder")));
        // No draft is left for the tests after.
        window.reset();
        fake.kv.remove(QStringLiteral("chatDraft:peer-0001"));
    }

    // Each of the conversation's sheets, opened from its button in the three-column layout,
    // lies over the right-hand panel and is as wide as it, its scrim too; the list's own
    // sheets (new chat, a row's actions after a long press) lie over the list column and
    // leave the navigation rail and the panel undimmed; on a narrow window each spans the
    // window as before.
    void sheetsLieInTheStackOfTheCaller_data()
    {
        QTest::addColumn<int>("width");
        QTest::addColumn<QString>("opener");
        QTest::addColumn<QString>("sheetName");
        const struct { const char *row; const char *opener; const char *sheet; } listSheets[] = {
            {"new chat", "newChatButton", "newChatSheet"},
            {"row actions", "conversationRow", "actionSheet"},
        };
        for (const auto &s : listSheets) {
            QTest::addRow("three columns, list: %s", s.row) << 1400 << s.opener << s.sheet;
            QTest::addRow("narrow, list: %s", s.row) << 480 << s.opener << s.sheet;
        }
        const struct { const char *row; const char *opener; const char *sheet; } sheets[] = {
            {"more options", "moreOptionsButton", "privateOptionsSheet"},
            {"attach", "attachButton", "attachmentMenu"},
            {"burn timer", "burnModeTap", "burnModePicker"},
            {"message details", "timeLabel", "messageDetailSheet"},
            {"failed message", "failedIcon", "failedMessageSheet"},
            {"voice recorder", "sendButton", "voiceRecorderSheet"},
        };
        for (const auto &s : sheets) {
            QTest::addRow("three columns: %s", s.row) << 1400 << s.opener << s.sheet;
            QTest::addRow("narrow: %s", s.row) << 480 << s.opener << s.sheet;
        }
    }
    void sheetsLieInTheStackOfTheCaller()
    {
        QFETCH(int, width);
        QFETCH(QString, opener);
        QFETCH(QString, sheetName);
        const bool panel = width >= 900;
        const bool fromList = sheetName == QLatin1String("newChatSheet")
            || sheetName == QLatin1String("actionSheet");
        if (fromList) {
            listSheetLiesInTheListColumn(width, opener, sheetName);
            return;
        }
        QQuickItem *chat = nullptr;
        std::unique_ptr<QQuickWindow> window(openFromList(width, &chat));
        QVERIFY(window && chat);
        QCOMPARE(Navigation::nearestStack(chat)->objectName(),
            panel ? QStringLiteral("rightPanelStack") : QStringLiteral("rootStack"));

        QQuickItem *button = nullptr;
        if (opener == QLatin1String("timeLabel")) {
            QTRY_VERIFY(bubbleOf(chat, QStringLiteral("me-0001:m1")));
            button = findVisible(bubbleOf(chat, QStringLiteral("me-0001:m1")), opener);
        } else {
            QTRY_VERIFY((button = findVisible(chat, opener)));
        }
        QVERIFY(button);
        click(window.get(), button);
        QPointer<QObject> sheet;
        QTRY_VERIFY((sheet = objectOf(window.get(), chat, sheetName))
            && sheet->property("opened").toBool());
        auto *background = qvariant_cast<QQuickItem *>(sheet->property("background"));
        QVERIFY(background);
        const QRectF shown = sceneRect(background);
        const QRectF area = panel ? sceneRect(Navigation::nearestStack(chat))
                                  : QRectF(0, 0, window->width(), window->height());
        QVERIFY2(qAbs(shown.left() - area.left()) < 1 && qAbs(shown.width() - area.width()) < 1,
            qPrintable(QStringLiteral("sheet %1, area %2").arg(describe(shown), describe(area))));
        QVERIFY2(shown.bottom() <= area.bottom() + 1 && shown.top() >= area.top(),
            qPrintable(QStringLiteral("sheet %1, area %2").arg(describe(shown), describe(area))));
        QQuickItem *scrim = anywhere(window.get(), "bottomSheetScrim");
        QVERIFY(scrim);
        const QRectF dimmed = sceneRect(scrim);
        QVERIFY2(qAbs(dimmed.left() - area.left()) < 1 && qAbs(dimmed.width() - area.width()) < 1,
            qPrintable(QStringLiteral("scrim %1, area %2").arg(describe(dimmed), describe(area))));
        if (panel && sheetName != QLatin1String("voiceRecorderSheet"))
            PageTest::screenshotThemesAndJapanese(window.get(), QStringLiteral("panel-") + sheetName);
        QMetaObject::invokeMethod(sheet, "close");
        // The voice recorder's sheet goes away when closed.
        QTRY_VERIFY(!sheet || !sheet->property("visible").toBool());
    }

    // The tip of a composer button shows while the pointer rests on it and goes when the
    // pointer leaves; the microphone says it records, the arrow that it sends.
    void composerButtonsSayWhatTheyDo_data()
    {
        QTest::addColumn<QString>("button");
        QTest::addColumn<QString>("tip");
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QString>("expected");
        QTest::newRow("microphone") << "sendButton" << "sendToolTip" << ""
                                    << L10n::instance().tr().recordVoiceMessage();
        QTest::newRow("send") << "sendButton" << "sendToolTip" << "hello"
                              << L10n::instance().tr().send();
        QTest::newRow("attach") << "attachButton" << "attachToolTip" << ""
                                << L10n::instance().tr().attachFile();
        QTest::newRow("burn") << "burnModeButton" << "burnModeToolTip" << ""
                              << L10n::instance().tr().burnAfterRead();
    }
    void composerButtonsSayWhatTheyDo()
    {
        QFETCH(QString, button);
        QFETCH(QString, tip);
        QFETCH(QString, typed);
        QFETCH(QString, expected);
        QQuickItem *chat = nullptr;
        std::unique_ptr<QQuickWindow> window(openFromList(1400, &chat));
        QVERIFY(window && chat);
        auto *state = chat->findChild<ConversationController *>();
        QVERIFY(state);
        state->composer()->setText(typed);
        QQuickItem *target = nullptr;
        QTRY_VERIFY((target = findVisible(chat, button)));
        // The tip is made at the first hover over its button; none shows before.
        QObject *toolTip = objectOf(window.get(), chat, tip);
        QVERIFY(!toolTip || !toolTip->property("visible").toBool());

        const QPoint away = sceneRect(findVisible(chat, QStringLiteral("messageList"))).center().toPoint();
        QTest::mouseMove(window.get(), away);
        QTest::mouseMove(window.get(), sceneRect(target).center().toPoint());
        QTRY_VERIFY((toolTip = objectOf(window.get(), chat, tip)) && toolTip->property("visible").toBool());
        QCOMPARE(toolTip->property("text").toString(), expected);
        // Light words on the tip's dark fill.
        auto *words = qvariant_cast<QQuickItem *>(toolTip->property("contentItem"));
        QVERIFY(words);
        QVERIFY2(words->property("color").value<QColor>().lightnessF() > 0.8,
            qPrintable(words->property("color").value<QColor>().name()));
        if (button == QLatin1String("sendButton") && typed.isEmpty())
            PageTest::screenshotThemesAndJapanese(window.get(), QStringLiteral("tooltip-microphone"));
        // Over the messages the tip is gone.
        QTest::mouseMove(window.get(), away);
        QTRY_VERIFY(!toolTip->property("visible").toBool());
        state->composer()->setText(QString());
    }

    // A tip goes with its button when the button leaves the screen under the pointer (its page
    // covered by another), instead of staying over what comes.
    void tipGoesWhenItsButtonHides()
    {
        QQuickItem *chat = nullptr;
        std::unique_ptr<QQuickWindow> window(openFromList(1400, &chat));
        QVERIFY(window && chat);
        QQuickItem *attach = findVisible(chat, QStringLiteral("attachButton"));
        QVERIFY(attach);
        QTest::mouseMove(window.get(), sceneRect(attach).center().toPoint());
        QObject *toolTip = nullptr;
        QTRY_VERIFY((toolTip = objectOf(window.get(), chat, QStringLiteral("attachToolTip")))
            && toolTip->property("visible").toBool());
        chat->setVisible(false);
        QTRY_VERIFY(!toolTip->property("visible").toBool());
    }

    // The conversation open in the panel is marked in the list beside it, in the theme's
    // selected row colour; the others are not, and the mark goes with the conversation.
    void listMarksTheOpenConversation()
    {
        QQuickItem *chat = nullptr;
        std::unique_ptr<QQuickWindow> window(openFromList(1400, &chat));
        QVERIFY(window && chat);
        QTRY_VERIFY(OpenConversations::instance().isOpen(QStringLiteral("peer-0001")));
        QQuickItem *mika = nullptr;
        QQuickItem *sora = nullptr;
        for (QQuickItem *row : shownAll(window->contentItem(), QStringLiteral("conversationRow"))) {
            const QString id = row->property("chatId").toString();
            (id == QLatin1String("peer-0001") ? mika : sora) = row;
        }
        QVERIFY(mika && sora);
        auto backgroundOf = [](QQuickItem *row) {
            return qvariant_cast<QQuickItem *>(row->property("background"))->property("color").value<QColor>();
        };
        QTRY_COMPARE(backgroundOf(mika), Theme::instance().listRowSelectedBackground());
        QVERIFY(backgroundOf(sora) != Theme::instance().listRowSelectedBackground());
        QVERIFY(mika->property("highlighted").toBool());
        QVERIFY(!sora->property("highlighted").toBool());
        if (!qEnvironmentVariableIsEmpty("QUILLMERE_SCREENSHOT_DIR")) {
            showActionSnackBar(chat, QStringLiteral("Show"), QStringLiteral("Saved to Downloads"), [] {});
            PageTest::screenshotThemesAndJapanese(window.get(), QStringLiteral("open-row-and-snackbar"));
            delete currentSnackBar();
        }

        // Another conversation in the panel: the mark moves to it.
        click(window.get(), sora);
        QTRY_VERIFY(OpenConversations::instance().isOpen(QStringLiteral("peer-0002")));
        QTRY_VERIFY(!OpenConversations::instance().isOpen(QStringLiteral("peer-0001")));
        QTRY_COMPARE(backgroundOf(sora), Theme::instance().listRowSelectedBackground());
        QVERIFY(backgroundOf(mika) != Theme::instance().listRowSelectedBackground());
        window.reset();
        QTRY_VERIFY(OpenConversations::instance().chatIds().isEmpty());
    }

    // Retry send in the error details sends the message again and closes the failed
    // message's sheet under the dialog, too.
    void failedSheetGoesAfterRetry()
    {
        QQuickItem *chat = nullptr;
        std::unique_ptr<QQuickWindow> window(openFromList(480, &chat));
        QVERIFY(window && chat);
        QQuickItem *mark = nullptr;
        QTRY_VERIFY((mark = findVisible(chat, QStringLiteral("failedIcon"))));
        click(window.get(), mark);
        QObject *sheet = objectOf(window.get(), chat, QStringLiteral("failedMessageSheet"));
        QVERIFY(sheet);
        QTRY_VERIFY(sheet->property("opened").toBool());
        QQuickItem *details = nullptr;
        QTRY_VERIFY((details = anywhere(window.get(), "viewErrorDetailsEntry")));
        click(window.get(), details);
        QQuickItem *retry = nullptr;
        QTRY_VERIFY((retry = anywhere(window.get(), "retrySendButton")));
        QObject *dialog = objectOf(window.get(), chat, QStringLiteral("errorDetailsDialog"));
        QTRY_VERIFY(dialog && dialog->property("opened").toBool());
        const int resendsBefore = fake.count(nameOf(M::Chat::resend));
        click(window.get(), retry);
        QTRY_VERIFY(!dialog->property("visible").toBool());
        QTRY_VERIFY(!sheet->property("visible").toBool());
        QTRY_COMPARE(fake.count(nameOf(M::Chat::resend)), resendsBefore + 1);
    }

    // Rows are reused as the list scrolls: every row shows its time under the outer edge of
    // its own side (the user's own on the right, the others' on the left), whichever side the
    // message its item showed before was on.
    void reusedRowsKeepEachMessagesSide()
    {
        const Json before = history;
        const qint64 now = QDateTime::currentMSecsSinceEpoch();
        history = Json::array();
        for (int i = 0; i < 80; ++i) {
            // Runs of one to three messages per side, so that reused items change sides.
            const bool mine = (i / (1 + i % 3)) % 2 == 0;
            const QByteArray id = "r" + QByteArray::number(i);
            history.push_back(ScreenFake::mikaText(mine ? "me-0001" : "peer-0001", id.constData(),
                QStringLiteral("message %1").arg(i), now - 60000 - i * 1000));
        }
        QQuickWindow *raw = pages.loadPage(
            QStringLiteral("PrivateChatPage { chatId: \"peer-0001\"; title: \"Mika\" }"), 480, 420);
        std::unique_ptr<QQuickWindow> window(raw);
        QVERIFY(window);
        QQuickItem *list = nullptr;
        QTRY_VERIFY((list = findVisible(window->contentItem(), QStringLiteral("messageList"))));
        QTRY_VERIFY(list->property("count").toInt() >= 60);
        int checked = 0;
        bool sawMine = false;
        bool sawTheirs = false;
        for (int pass = 0; pass < 2; ++pass) {
            const int count = list->property("count").toInt();
            for (int step = 0; step < count; step += 3) {
                const int index = pass == 0 ? step : count - 1 - step;
                QMetaObject::invokeMethod(list, "positionViewAtIndex", Q_ARG(int, index), Q_ARG(int, 0));
                // What the shown rows get wrong, once they are laid out.
                QString wrong;
                int shown = 0;
                auto misplaced = [&] {
                    wrong.clear();
                    shown = 0;
                    for (QQuickItem *b : shownAll(list, QStringLiteral("messageBubble"))) {
                        QQuickItem *time = findVisible(b, QStringLiteral("timeLabel"));
                        QQuickItem *box = findVisible(b, QStringLiteral("bubbleBox"));
                        if (!time || !box)
                            continue;
                        const bool mine = b->property("isMine").toBool();
                        const QRectF t = sceneRect(time);
                        const QRectF x = sceneRect(box);
                        const bool onItsSide = mine ? qAbs(t.right() - x.right()) < 1
                                                    : qAbs(t.left() - x.left()) < 1;
                        if (!onItsSide)
                            wrong += QStringLiteral("%1 (%2): time %3, box %4; ")
                                         .arg(b->property("messageKey").toString(),
                                             mine ? QStringLiteral("mine") : QStringLiteral("theirs"),
                                             describe(t), describe(x));
                        (mine ? sawMine : sawTheirs) = true;
                        ++shown;
                    }
                    return !wrong.isEmpty();
                };
                QTRY_VERIFY2(!misplaced(), qPrintable(wrong));
                checked += shown;
            }
        }
        QVERIFY(sawMine && sawTheirs);
        QVERIFY(checked > 100);
        window.reset();
        history = before;
    }
};

QUILLMERE_TEST(ConversationDesktopManners)
#include "tst_desktop_manners.moc"
