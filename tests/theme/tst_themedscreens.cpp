// Screens in the dark theme and at their edges, as a user meets them: the
// pop-ups they open and long texts they show.
#include "QuickItems.h"
#include "ScreenFake.h"
#include "theme/Theme.h"

#include <QQmlApplicationEngine>
#include <QQuickItem>
#include <QQuickStyle>
#include <QQuickWindow>
#include <QtTest>
#include "TestRegistry.h"

class TestThemedScreens : public QObject
{
    Q_OBJECT
    ScreenFake fake;
    QQmlApplicationEngine *engine = nullptr;

    QQuickWindow *open(const QString &page, int width = 420)
    {
        const int before = int(engine->rootObjects().size());
        // The page in the application's themed window.
        QByteArray qml = pageWindowQml(page, width);
        qml.replace("ApplicationWindow {", "AppWindow {");
        engine->loadData(qml);
        if (engine->rootObjects().size() != before + 1)
            return nullptr;
        auto *window = qobject_cast<QQuickWindow *>(engine->rootObjects().last());
        return QTest::qWaitForWindowExposed(window) ? window : nullptr;
    }

private slots:
    void initTestCase()
    {
        setHandler(&fake);
        QQuickStyle::setStyle(QStringLiteral("Material"));
        fake.async.insert(nameOf(M::Contacts::friendsPaged),
            [](const QString &) { return ScreenFake::ok(Json::array()); });
        fake.async.insert(nameOf(M::Contacts::search),
            [](const QString &) { return ScreenFake::ok(Json::array()); });
        engine = new QQmlApplicationEngine(this);
        engine->addImportPath(QStringLiteral("qrc:/"));
        Theme::instance().setThemeMode(KVStorePublic::ThemeMode::dark);
    }
    void cleanupTestCase()
    {
        delete engine;
        Theme::instance().setThemeMode(KVStorePublic::ThemeMode::system);
        setHandler(nullptr);
    }

    void contactsAddMenuIsOutlinedOnTheDarkPage()
    {
        QQuickWindow *window = open(QStringLiteral("ContactsPage {}"));
        QVERIFY(window);
        QQuickItem *button = nullptr;
        QTRY_VERIFY((button = findVisible(window->contentItem(), QStringLiteral("addMenuButton"))));
        QCOMPARE(button->property("contentItem").value<QQuickItem *>()->property("color").value<QColor>(),
            Theme::instance().primary());
        click(window, button);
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

    void longIdUnderNoUsersFoundStaysOnThePage()
    {
        QQuickWindow *window = open(QStringLiteral("AddFriendPage {}"), 360);
        QVERIFY(window);
        QQuickItem *field = nullptr;
        QTRY_VERIFY((field = findVisible(window->contentItem(), QStringLiteral("queryField"))));
        click(window, field);
        QTRY_VERIFY(field->hasActiveFocus());
        field->setProperty("text", QString(200, QLatin1Char('x')));
        QTest::keyClick(window, Qt::Key_Return);
        QQuickItem *query = nullptr;
        QTRY_VERIFY((query = findVisible(window->contentItem(), QStringLiteral("noUsersQuery"))));
        QTRY_VERIFY(query->property("lineCount").toInt() > 1);
        const QRectF shown = query->mapRectToScene(query->boundingRect());
        QVERIFY2(shown.left() >= 0 && shown.right() <= window->width(), "the id runs off the page");
        QVERIFY(query->property("contentWidth").toReal() <= query->width() + 0.5);
        delete window;
    }
};

QUILLMERE_TEST(TestThemedScreens)
#include "tst_themedscreens.moc"
