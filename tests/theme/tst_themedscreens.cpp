// Screens in the dark theme and at their edges, as a user meets them: the
// pop-ups they open and long texts they show.
#include "PageTestSupport.h"
#include "QuickItems.h"
#include "ScreenFake.h"
#include "theme/Theme.h"

#include <QQmlApplicationEngine>
#include <QScopeGuard>
#include <QQuickItem>
#include <QQuickStyle>
#include <QQuickWindow>
#include <QtTest>
#include "TestRegistry.h"

// Each test loads one page into a themed window, drives it with the mouse and keys, and reads
// colours and geometry back from its items; the fake backend and the engine are set up once and
// shared by all of them.
class TestThemedScreens : public QObject
{
    Q_OBJECT
    ScreenFake fake;
    // Created in initTestCase and deleted in cleanupTestCase; every page of every test is loaded
    // into this one engine.
    QQmlApplicationEngine *engine = nullptr;

    // Returns the shown window, or null if the QML added no new root object or the window was
    // never exposed; callers delete the window when they are done with it.
    QQuickWindow *open(const QString &page, int width = 420)
    {
        // Counting root objects before and after is how a failed load shows, since loadData
        // reports QML errors only as warnings and a page that fails adds no root object.
        const int before = int(engine->rootObjects().size());
        // The page in the application's themed window.
        QByteArray qml = pageWindowQml(page, width);
        // replace() changes every occurrence of this exact text; if the generated QML opens its
        // window differently, nothing is swapped and the page loads in a plain window.
        qml.replace("ApplicationWindow {", "AppWindow {");
        engine->loadData(qml);
        if (engine->rootObjects().size() != before + 1)
            return nullptr;
        // The newest root object is the one this load added.
        auto *window = qobject_cast<QQuickWindow *>(engine->rootObjects().last());
        // Waiting for exposure keeps later item lookups and clicks from running against a window
        // that has not been shown yet.
        return QTest::qWaitForWindowExposed(window) ? window : nullptr;
    }

private slots:
    // Runs once before all tests: it routes backend calls to the fake, picks the style, fills in
    // canned answers and switches to dark, which the later tests treat as the standing theme.
    void initTestCase()
    {
        setHandler(&fake);
        QQuickStyle::setStyle(QStringLiteral("Material"));
        // Each canned answer is keyed by its method's name and returns the same result whatever
        // the argument.
        fake.async.insert(nameOf(M::Contacts::friendsPaged),
            [](const QString &) { return ScreenFake::ok(Json::array()); });
        fake.async.insert(nameOf(M::Contacts::search),
            [](const QString &) { return ScreenFake::ok(Json::array()); });
        // The blocked-users, applications and join-request answers carry one row each.
        fake.async.insert(nameOf(M::Contacts::blockedUsersPaged), [](const QString &) {
            return ScreenFake::ok(Json::array({Json::object({{"user_id", "b1"}, {"nickname", "Bea"}})}));
        });
        fake.async.insert(nameOf(M::Groups::myApplications), [](const QString &) {
            return ScreenFake::ok(Json::array({Json::object({{"local_group_id", "g1"}, {"group_name", "Chess"}})}));
        });
        fake.async.insert(nameOf(M::Groups::pendingJoinRequests), [](const QString &) {
            return ScreenFake::ok(Json::array({Json::object({{"id", 7}, {"requester_id", "stranger"}})}));
        });
        fake.async.insert(nameOf(M::Groups::applyToJoin), [](const QString &) { return ScreenFake::ok(); });
        engine = new QQmlApplicationEngine(this);
        // Pages are resolved through qrc:/ as an import path.
        engine->addImportPath(QStringLiteral("qrc:/"));
        Theme::instance().setThemeMode(KVStorePublic::ThemeMode::dark);
    }
    // Deletes the engine while the fake is still the handler, then sets the theme back to
    // following the system and detaches the fake.
    void cleanupTestCase()
    {
        delete engine;
        Theme::instance().setThemeMode(KVStorePublic::ThemeMode::system);
        setHandler(nullptr);
    }

    // On the dark page the add menu button's content draws in primary, and the opened menu has a
    // surface-coloured background with a border at least one pixel wide in another colour, so its
    // edge stands out from the same-coloured page.
    void contactsAddMenuIsOutlinedOnTheDarkPage()
    {
        QQuickWindow *window = open(QStringLiteral("ContactsPage {}"));
        QVERIFY(window);
        QQuickItem *button = nullptr;
        // Retried until the page has built and shown the button; the double parentheses mark the
        // assignment inside the condition as intended.
        QTRY_VERIFY((button = findVisible(window->contentItem(), QStringLiteral("addMenuButton"))));
        QCOMPARE(button->property("contentItem").value<QQuickItem *>()->property("color").value<QColor>(),
            Theme::instance().primary());
        click(window, button);
        // The menu is found as any QObject child of the window, and its opened flag is polled
        // until the click has taken effect.
        QObject *menu = window->findChild<QObject *>(QStringLiteral("addMenu"));
        QVERIFY(menu);
        QTRY_VERIFY(menu->property("opened").toBool());
        QQuickItem *background = menu->property("background").value<QQuickItem *>();
        QCOMPARE(background->property("color").value<QColor>(), Theme::instance().surface());
        QObject *border = background->property("border").value<QObject *>();
        QVERIFY(border->property("width").toReal() >= 1);
        QVERIFY(border->property("color").value<QColor>() != Theme::instance().surface());
        delete window;
    }

    // At 360 pixels wide, a 200-character query with no break point must wrap onto several lines
    // and keep its whole box inside the window.
    void longIdUnderNoUsersFoundStaysOnThePage()
    {
        QQuickWindow *window = open(QStringLiteral("AddFriendPage {}"), 360);
        QVERIFY(window);
        QQuickItem *field = nullptr;
        QTRY_VERIFY((field = findVisible(window->contentItem(), QStringLiteral("queryField"))));
        // The field gets focus first, so the Return key below goes to it.
        click(window, field);
        QTRY_VERIFY(field->hasActiveFocus());
        // The text is set directly rather than typed one key per character.
        field->setProperty("text", QString(200, QLatin1Char('x')));
        QTest::keyClick(window, Qt::Key_Return);
        QQuickItem *query = nullptr;
        QTRY_VERIFY((query = findVisible(window->contentItem(), QStringLiteral("noUsersQuery"))));
        // More than one line means the text wraps anywhere, not only at spaces, since the query
        // contains none.
        QTRY_VERIFY(query->property("lineCount").toInt() > 1);
        const QRectF shown = query->mapRectToScene(query->boundingRect());
        QVERIFY2(shown.left() >= 0 && shown.right() <= window->width(), "the id runs off the page");
        // The half-pixel allowance absorbs fractional text metrics; a wider content width would
        // mean glyphs drawn past the label's own edge.
        QVERIFY(query->property("contentWidth").toReal() <= query->width() + 0.5);
        delete window;
    }

    // Buttons that name a colour of their own draw in it, whatever the style's foreground:
    // their words (and, for an outlined one, its edge) in the role each screen names, in
    // both themes. A step first brings the button out: a long press on an item, or a click.
    void buttonsDrawTheirScreensColour_data()
    {
        // step is empty, "click:<objectName>" or "hold:<objectName>"; the role columns name Theme
        // properties, and an empty edgeRole skips the border check.
        QTest::addColumn<QString>("page");
        QTest::addColumn<QString>("step");
        QTest::addColumn<QString>("button");
        QTest::addColumn<QString>("textRole");
        QTest::addColumn<QString>("edgeRole");
        QTest::addColumn<bool>("dark");
        // The invitation is the JSON of a group link, base64url-encoded into the query of the join
        // link.
        const QString invitation = QString::fromLatin1(QByteArray(
            R"({"link_id":"l1","server_group_id":"g1","link_type":"open","group_name":"Chess","group_avatar":""})")
                .toBase64(QByteArray::Base64UrlEncoding));
        const QString joinPreview = QStringLiteral("JoinGroupPreviewPage { linkText: \"quillMere://join?p=%1\" }")
                                        .arg(invitation);
        // Each row is added twice, once per theme, and the theme suffix keeps the row names
        // distinct.
        for (bool dark : {false, true}) {
            const char *theme = dark ? " (dark)" : " (light)";
            QTest::addRow("blocked users, unblock%s", theme)
                << "BlockedUsersPage {}" << "" << "unblockButton" << "error" << "" << dark;
            QTest::addRow("my applications, delete%s", theme)
                << "MyGroupApplicationsPage {}" << "hold:applicationCard" << "batchDeleteButton" << "error" << ""
                << dark;
            QTest::addRow("join requests, reject%s", theme)
                << "GroupJoinRequestsPage { localGroupId: \"g1\" }" << "" << "rejectButton" << "primary"
                << "outline" << dark;
            QTest::addRow("join preview, back to home%s", theme)
                << joinPreview << "click:joinButton" << "backToHomeButton" << "primary" << "primary" << dark;
            QTest::addRow("drawing board, send%s", theme)
                << "DrawingBoardPage {}" << "" << "drawingSend" << "appBarForeground" << "" << dark;
            QTest::addRow("poll, chosen close time%s", theme)
                << "CreatePollPage { localGroupId: \"g1\" }" << "" << "presetChip24" << "primary" << "primary"
                << dark;
            QTest::addRow("poll, other close time%s", theme)
                << "CreatePollPage { localGroupId: \"g1\" }" << "" << "presetChip168" << "onSurface"
                << "outlineVariant" << dark;
        }
    }
    void buttonsDrawTheirScreensColour()
    {
        QFETCH(QString, page);
        QFETCH(QString, step);
        QFETCH(QString, button);
        QFETCH(QString, textRole);
        QFETCH(QString, edgeRole);
        QFETCH(bool, dark);
        Theme::instance().setThemeMode(dark ? KVStorePublic::ThemeMode::dark : KVStorePublic::ThemeMode::light);
        // Dark is restored on every exit, including a failed check that returns early, because the
        // other tests in this class expect the dark theme set in initTestCase.
        const auto restore = qScopeGuard([] { Theme::instance().setThemeMode(KVStorePublic::ThemeMode::dark); });
        // The window is deleted on every exit path as well.
        std::unique_ptr<QQuickWindow> window(open(page));
        QVERIFY(window);
        // This takes the part after the colon, so "hold:applicationCard" gives "applicationCard";
        // an empty step gives an empty name, which neither branch uses.
        const QString stepItem = step.section(u':', 1);
        QQuickItem *shown = nullptr;
        if (step.startsWith(QLatin1String("click:"))) {
            QQuickItem *first = nullptr;
            QTRY_VERIFY((first = findVisible(window->contentItem(), stepItem)) && first->isEnabled());
            click(window.get(), first);
        } else if (step.startsWith(QLatin1String("hold:"))) {
            QQuickItem *held = nullptr;
            QTRY_VERIFY((held = findVisible(window->contentItem(), stepItem)));
            // Waiting for frames lets the card settle in place before its centre is taken for the
            // press.
            QVERIFY(waitForFrames(window.get()));
            const QPoint at = held->mapToScene(QPointF(held->width() / 2, held->height() / 2)).toPoint();
            // The press is held until the button shows, which makes a long press; releasing
            // earlier would only be a click.
            QTest::mousePress(window.get(), Qt::LeftButton, {}, at);
            QTRY_VERIFY((shown = anywhere(window.get(), button.toLatin1().constData())) && shown->isEnabled());
            QTest::mouseRelease(window.get(), Qt::LeftButton, {}, at);
        }
        // Retried after every kind of step, including none, because the button may appear only
        // once the page's data has arrived.
        QTRY_VERIFY((shown = anywhere(window.get(), button.toLatin1().constData())) && shown->isEnabled());
        // Reads a Theme property by the name given in the row, so "error" yields Theme's error
        // colour; an unknown name gives an invalid colour, which the next check catches.
        const auto role = [](const QString &name) {
            return Theme::instance().property(name.toLatin1().constData()).value<QColor>();
        };
        QVERIFY(role(textRole).isValid());
        // Retried in case the colour settles only after the button appears.
        QTRY_COMPARE(drawnTextColour(shown), role(textRole));
        if (!edgeRole.isEmpty()) {
            QVERIFY(role(edgeRole).isValid());
            const auto *background = shown->property("background").value<QQuickItem *>();
            QVERIFY(background);
            const auto *edge = background->property("border").value<QObject *>();
            QVERIFY(edge && edge->property("width").toReal() >= 1);
            QCOMPARE(edge->property("color").value<QColor>(), role(edgeRole));
        }
        // Only the light row of each pair calls the screenshot helper, so each button goes through
        // it once.
        if (!dark)
            PageTest::screenshotThemesAndJapanese(window.get(), QStringLiteral("button-colour-") + button);
    }
};

QUILLMERE_TEST(TestThemedScreens)
#include "tst_themedscreens.moc"
