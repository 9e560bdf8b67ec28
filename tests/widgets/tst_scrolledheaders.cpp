// Every page of the client whose content scrolls has the theme's app bar as its header, and the
// bar follows that content: flat at rest, raised in the light theme while the content lies
// scrolled under it, flat in the dark one.
#include "PageTestSupport.h"
#include "QuickItems.h"
#include "ScreenFake.h"
#include "theme/Theme.h"

#include <QDirIterator>
#include <QFileInfo>
#include <QQuickItem>
#include <QQuickWindow>
#include <QScopeGuard>
#include <QtTest>
#include "TestRegistry.h"

namespace {

// What a page is opened with so that its content shows (the rest open without).
QString openingOf(const QString &page)
{
    if (page == QLatin1String("UserDetailPage"))
        return QStringLiteral("userId: \"peer-walk\"; name: \"Walker\"");
    return {};
}

// Pages that do more than show when they open (place a call, open the camera, play a video or
// start the application), and the full-screen pictures, which have no bar and whose flickable
// moves a picture: not opened here.
bool leftOut(const QString &page)
{
    static const QStringList pages {QStringLiteral("CallPage"), QStringLiteral("ScanQrPage"),
        QStringLiteral("FullscreenVideoPage"), QStringLiteral("SplashPage"),
        QStringLiteral("ImageViewerPage"), QStringLiteral("FullScreenGalleryPage"),
        QStringLiteral("NetworkImageFullPage")};
    return pages.contains(page);
}

// The pages of the client's module, by name.
QStringList pageNames()
{
    QStringList out;
    QDirIterator it(QStringLiteral(":/Quillmere"), {QStringLiteral("*Page.qml")}, QDir::Files,
        QDirIterator::Subdirectories);
    while (it.hasNext())
        out << QFileInfo(it.next()).completeBaseName();
    out.removeDuplicates();
    out.sort();
    return out;
}

bool isPage(const QQuickItem *item)
{
    return item->inherits("QQuickPage");
}

// The flickables of page's content that take at least a third of its height, shown or waiting for
// their content (a list hidden while it is empty): what scrolls the page. Pages shown inside it
// (a home screen's tabs) have their own headers and are not looked into.
void collectScrolling(QQuickItem *item, QQuickItem *page, qreal minHeight, QList<QQuickItem *> &out)
{
    if (item != page && isPage(item))
        return;
    if (item->inherits("QQuickFlickable") && item->height() >= minHeight
        && item->property("flickableDirection").toInt() != 1 /* horizontal only */)
        out << item;
    for (QQuickItem *child : item->childItems())
        collectScrolling(child, page, minHeight, out);
}

Json walkerProfile()
{
    Json u = Json::object();
    u["user_id"] = "peer-walk";
    u["nickname"] = "Walker";
    u["avatar_url"] = "";
    u["info"] = "";
    u["address"] = "";
    u["prekey_public_key"] = "AAEC";
    u["create_time"] = 1741305600;
    return u;
}

} // namespace

class TestScrolledHeaders : public QObject
{
    Q_OBJECT
    ScreenFake fake;
    PageTest::PageEngine pages;

private slots:
    void initTestCase()
    {
        pages.start(this, &fake);
        PageTest::signInTestUser();
        fake.async.insert(nameOf(M::Contacts::userInfo),
            [](const QString &) { return ScreenFake::ok(walkerProfile()); });
        fake.sync.insert(nameOf(M::Contacts::relationshipStatus),
            [](const QString &) { return ScreenFake::ok(1); });
        fake.sync.insert(nameOf(M::Contacts::remark), [](const QString &) { return ScreenFake::ok(""); });
    }
    void cleanupTestCase()
    {
        Theme::instance().setThemeMode(KVStorePublic::ThemeMode::system);
        pages.finish();
    }

    void everyScrollingPageHasAHeaderThatFollowsIt_data()
    {
        QTest::addColumn<QString>("page");
        const QStringList names = pageNames();
        // The walk finds the pages (else it would pass on nothing).
        QVERIFY(names.contains(QStringLiteral("UserDetailPage")));
        QVERIFY(names.contains(QStringLiteral("AboutPage")));
        for (const QString &name : names) {
            if (!leftOut(name))
                QTest::newRow(name.toUtf8().constData()) << name;
        }
    }
    void everyScrollingPageHasAHeaderThatFollowsIt()
    {
        QFETCH(QString, page);
        Theme::instance().setThemeMode(KVStorePublic::ThemeMode::light);
        QQuickWindow *window
            = pages.loadPage(page + QStringLiteral(" { ") + openingOf(page) + QStringLiteral(" }"), 420, 640);
        QVERIFY2(window, "the page does not open");
        const auto close = qScopeGuard([window] { delete window; });
        QQuickItem *stack = window->findChild<QQuickItem *>(QStringLiteral("rootStack"));
        QQuickItem *shown = nullptr;
        QTRY_VERIFY((shown = stack->property("currentItem").value<QQuickItem *>()));
        QTRY_VERIFY(!stack->property("busy").toBool());
        // What the page shows once its first answers are in.
        QCoreApplication::processEvents();
        QVERIFY(waitForFrames(window));

        QList<QQuickItem *> scrolling;
        collectScrolling(shown, shown, shown->height() / 3, scrolling);
        if (scrolling.isEmpty())
            QSKIP("nothing of this page scrolls as it opens here");

        auto *pageHeader = shown->property("header").value<QQuickItem *>();
        QVERIFY2(pageHeader, "a scrolling page without a header");
        // The page header itself, or the one shown in a header that changes (a conversation's
        // bar gives way to the selection bar).
        QQuickItem *header = pageHeader->objectName() == QLatin1String("pageHeader")
            ? pageHeader
            : findVisible(pageHeader, QStringLiteral("pageHeader"));
        QVERIFY2(header,
            qPrintable(QStringLiteral("the header is %1, not the page header").arg(
                QString::fromLatin1(pageHeader->metaObject()->className()))));
        auto *followed = header->property("flickable").value<QQuickItem *>();
        QVERIFY2(followed, "the header follows nothing");
        QVERIFY2(scrolling.contains(followed), "the header follows something other than the content");
        // A page that draws no bar of its own (a sign-in screen's bare header) has no shadow;
        // its header still follows the content.
        QQuickItem *shadow = PageTest::findItem(header, QStringLiteral("appBarShadow"));
        const auto shadowShown = [shadow] { return shadow && shadow->isVisible(); };

        QCOMPARE(header->property("elevation").toReal(), 0.0);
        QVERIFY(!shadowShown());
        const qreal top = followed->property("originY").toReal();
        followed->setProperty("contentY", top + 40);
        QTRY_COMPARE(header->property("elevation").toReal(), 0.5);
        QCOMPARE(shadowShown(), shadow != nullptr && header->isVisible());
        Theme::instance().setThemeMode(KVStorePublic::ThemeMode::dark);
        QTRY_COMPARE(header->property("elevation").toReal(), 0.0);
        QVERIFY(!shadowShown());
        Theme::instance().setThemeMode(KVStorePublic::ThemeMode::light);
        QTRY_COMPARE(header->property("elevation").toReal(), 0.5);
        followed->setProperty("contentY", top);
        QTRY_COMPARE(header->property("elevation").toReal(), 0.0);
        QVERIFY(!shadowShown());
    }
};

QUILLMERE_TEST(TestScrolledHeaders)
#include "tst_scrolledheaders.moc"
