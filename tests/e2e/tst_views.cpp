// Every screen of this area loads in a window without a QML warning and
// shows its empty state against an empty core.
#include "QuickItems.h"
#include "ScreenFake.h"
#include "gen_l10n/L10n.h"

#include <QQmlApplicationEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QRegularExpression>
#include <QtTest>
#include "TestRegistry.h"

namespace {

bool hasVisible(QQuickItem *item, const QString &name)
{
    if (item->objectName() == name && item->isVisible())
        return true;
    for (QQuickItem *child : item->childItems()) {
        if (hasVisible(child, name))
            return true;
    }
    return false;
}

} // namespace

class TestViews : public QObject
{
    Q_OBJECT
    ScreenFake fake;
    QQmlApplicationEngine *engine = nullptr;

private slots:
    void initTestCase()
    {
        setHandler(&fake);
        fake.async.insert(nameOf(M::Contacts::friendsPaged),
            [](const QString &) { return ScreenFake::ok(Json::array()); });
        fake.async.insert(nameOf(M::Contacts::blockedUsersPaged),
            [](const QString &) { return ScreenFake::ok(Json::array()); });
        engine = new QQmlApplicationEngine(this);
        engine->addImportPath(QStringLiteral("qrc:/"));
    }
    void cleanupTestCase()
    {
        delete engine;
        setHandler(nullptr);
    }

    void screenLoadsAndShowsItsEmptyState_data()
    {
        QTest::addColumn<QString>("page");
        QTest::addColumn<QString>("language");
        QTest::addColumn<QString>("emptyView");
        for (const char *lang : {"en", "ja", "zh_TW"}) {
            QTest::addRow("messages %s", lang) << "MessageListPage" << lang << "emptyView";
            QTest::addRow("contacts %s", lang) << "ContactsPage" << lang << "contactsEmptyView";
            QTest::addRow("blocked %s", lang) << "BlockedUsersPage" << lang << "blockedEmptyView";
            QTest::addRow("user detail %s", lang) << "UserDetailPage" << lang << "userNotFound";
            QTest::addRow("add friend %s", lang) << "AddFriendPage" << lang << "searchHint";
        }
    }
    void screenLoadsAndShowsItsEmptyState()
    {
        QFETCH(QString, page);
        QFETCH(QString, language);
        QFETCH(QString, emptyView);
        QVERIFY(L10n::instance().setLocaleCode(language));
        QTest::failOnWarning(QRegularExpression(QStringLiteral(".*qrc:/Quillmere/.*")));
        if (page == QLatin1String("UserDetailPage"))
            fake.async.insert(nameOf(M::Contacts::userInfo),
                [](const QString &) { return ScreenFake::ok(); });
        const int before = int(engine->rootObjects().size());
        engine->loadData(pageWindowQml(page + QStringLiteral(" {}")));
        QCOMPARE(engine->rootObjects().size(), before + 1);
        auto *window = qobject_cast<QQuickWindow *>(engine->rootObjects().last());
        QVERIFY(QTest::qWaitForWindowExposed(window));
        QTRY_VERIFY(hasVisible(window->contentItem(), emptyView));
        window->close();
        delete window;
        L10n::instance().setLocaleCode(QStringLiteral("en"));
    }
};

QUILLMERE_TEST(TestViews)
#include "tst_views.moc"
