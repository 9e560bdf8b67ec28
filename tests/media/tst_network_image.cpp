// The full-screen picture of a web address, offscreen against a scripted core: which addresses
// open it, the core's copy shown, the broken state and its retry, the saves into Downloads with
// their toasts, the copy's name, and the avatar's tap that opens it.

#include "PageTestSupport.h"
#include "PictureBytes.h"
#include "ScreenFake.h"
#include "TestRegistry.h"
#include "services/DownloadFolder.h"
#include "media/viewer/NetworkImageFullPageState.h"
#include "widgets/NetworkImageOpener.h"
#include "ui/Toast.h"

#include <QDir>
#include <QImage>
#include <QQmlApplicationEngine>
#include <QQmlContext>
#include <QQuickWindow>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QtTest>

using namespace PageTest;

namespace {

// Reads the message of the toast capsule on screen, or returns an empty string when none is up.
// The QTRY macros poll this until a toast appears.
QString toastText()
{
    QQuickItem *capsule = currentCapsule();
    return capsule ? capsule->property("message").toString() : QString();
}

// The one address the fake core fetches for. A downloadAvatar call with any other parameter gets a
// 400 failure.
const QString kAvatar = QStringLiteral("https://cdn.quillmere.invalid/avatars/face.png");

} // namespace

// One engine and window are built once in initTestCase and shared by every test. init resets the
// scripted answers, the fetch count, the fake's stores and any toast, and cleanup closes the page,
// so each test starts with no page open.
class NetworkImagePageTest : public QObject
{
    Q_OBJECT
    QTemporaryDir dir;
    // Installed as the handler in initTestCase. Its async map answers downloadAvatar, its
    // publicStore holds copies the core already keeps, and its calls are cleared per test.
    ScreenFake fake;
    std::unique_ptr<QQmlApplicationEngine> engine;
    QQuickWindow *window = nullptr;
    // What the core answers for the picture, by turn; the last one repeats.
    QList<Json> answers;
    // Counts every downloadAvatar call, refused ones included. Tests use it to tell a fresh fetch
    // from a kept copy.
    int fetches = 0;

    // Writes a 120x80 solid-colour PNG into the temporary folder and returns its path. If saving
    // fails it returns an empty string, which then becomes the scripted answer.
    QString goodPicture(const QString &name)
    {
        const QString path = dir.filePath(name);
        QImage picture(120, 80, QImage::Format_RGB32);
        picture.fill(Qt::darkCyan);
        return picture.save(path) ? path : QString();
    }
    // Writes a short file that does not decode as a picture. It returns an empty path if the file
    // cannot be opened for writing.
    QString badPicture(const QString &name)
    {
        const QString path = dir.filePath(name);
        QFile f(path);
        if (!f.open(QIODevice::WriteOnly))
            return QString();
        f.write("\x89PNG\r\n\x1a\nnot a picture at all");
        return path;
    }
    QQuickItem *host() { return findItem(window, QStringLiteral("host")); }
    // The page is found with findChild by its object name. After close it must disappear from the
    // tree for closePage's wait to end.
    QObject *page() { return window->findChild<QObject *>(QStringLiteral("networkImagePage")); }
    QQuickItem *item(const char *name) { return findItem(window, QString::fromLatin1(name)); }
    // Returns the opener's verdict on the address. A page only follows when it is true.
    bool openPage(const QString &url)
    {
        return NetworkImageOpener::open(host(), url);
    }
    // Safe to call with no page open. It invokes the page's close and waits until the page is
    // gone, so the next test cannot find it.
    void closePage()
    {
        if (QObject *p = page())
            QMetaObject::invokeMethod(p, "close");
        QTRY_VERIFY(!page());
    }

private slots:
    void initTestCase()
    {
        QVERIFY(dir.isValid());
        prepareQml();
        setHandler(&fake);
        // Answers are handed out in turn, and the last one repeats. With [undecodable, good], the
        // first fetch gets the undecodable file and the second and any later fetch get the good
        // one. With none scripted, every fetch gets a 502.
        fake.async.insert(nameOf(M::Media::downloadAvatar),
            [this](const QString &params) {
                ++fetches;
                if (params != kAvatar)
                    return ScreenFake::fail(400, "not the page's address");
                return answers.isEmpty() ? ScreenFake::fail(502, "no answer scripted")
                                         : answers.size() > 1 ? answers.takeFirst()
                                                              : answers.first();
            });
        engine = std::make_unique<QQmlApplicationEngine>();
        // The avatar's avatarUrl comes from this context property, so tapping it opens the page
        // for the same address the fake accepts.
        engine->rootContext()->setContextProperty("avatarFixture", kAvatar);
        // The "host" item fills the window and is what openPage passes to the opener. The avatar
        // inside it is used by the tap test.
        engine->loadData(R"(
            import QtQuick
            import QtQuick.Controls
            import Quillmere
            ApplicationWindow {
                visible: true; width: 800; height: 600
                Item { objectName: "host"; anchors.fill: parent
                    GeneralAvatar { objectName: "avatar"; avatarUrl: avatarFixture; name: "Ann" }
                }
            })");
        window = qobject_cast<QQuickWindow *>(engine->rootObjects().value(0));
        QVERIFY(window && QTest::qWaitForWindowExposed(window));
    }
    void cleanupTestCase()
    {
        // The engine and its QML objects are destroyed first, then the fake handler and the
        // Downloads override are removed.
        engine.reset();
        setHandler(nullptr);
        DownloadFolder::setDirectoryOverride(std::nullopt);
    }
    void init()
    {
        answers.clear();
        fetches = 0;
        // Clearing publicStore keeps the copy stored by keptCopyNeedsNoFetch from sparing later
        // tests their fetch.
        fake.publicStore.clear();
        fake.calls.clear();
        // The last test's capsule leaves the way a tap on it makes it leave.
        if (QQuickItem *capsule = currentCapsule())
            QMetaObject::invokeMethod(capsule, "dismiss");
        // Waiting until the old toast is gone keeps toastText from reading the previous test's
        // message.
        QTRY_VERIFY(!currentCapsule());
    }
    void cleanup() { closePage(); }

    // Only absolute http and https addresses written in lower case open the page.
    void addressesThatOpen_data()
    {
        QTest::addColumn<QString>("url");
        QTest::addColumn<bool>("opens");
        QTest::newRow("https") << kAvatar << true;
        QTest::newRow("http") << "http://example.com/a.jpg" << true;
        QTest::newRow("empty") << "" << false;
        QTest::newRow("ftp") << "ftp://example.com/a.jpg" << false;
        // A capital scheme is refused here, although LinkText recognises it in any case. The
        // opener compares the scheme as written.
        QTest::newRow("capital scheme") << "HTTP://example.com/a.jpg" << false;
        QTest::newRow("begins with http only") << "httpx://example.com/a.jpg" << false;
        QTest::newRow("no host") << "http:///a.jpg" << false;
        QTest::newRow("relative") << "http-pictures/a.jpg" << false;
    }
    void addressesThatOpen()
    {
        QFETCH(QString, url);
        QFETCH(bool, opens);
        // A refused address opens no page and shows the "Invalid image URL" toast instead.
        QCOMPARE(openPage(url), opens);
        if (opens) {
            QTRY_VERIFY(page());
        } else {
            QVERIFY(!page());
            QTRY_COMPARE(toastText(), QStringLiteral("Invalid image URL"));
        }
    }

    // The picture shown is the file the core fetched, never the address itself.
    void showsTheCoresCopy()
    {
        const QString copy = goodPicture("copy.png");
        // The core answers with the local path of its copy. The page must load that file and not
        // the address itself.
        answers << ScreenFake::ok(Json(copy.toStdString()));
        QVERIFY(openPage(kAvatar));
        QQuickItem *picture = nullptr;
        QTRY_VERIFY((picture = item("networkImagePicture")));
        QTRY_COMPARE(picture->property("status").toInt(), 1); // Image.Ready
        QCOMPARE(picture->property("source").toUrl(), QUrl::fromLocalFile(copy));
        QVERIFY(picture->isVisible());
        QVERIFY(!item("networkImageBroken")->isVisible());
        // One fetch shows that nothing in the opening path fetched the picture a second time.
        QCOMPARE(fetches, 1);
        // Decoded no larger than twice the window.
        const QSize decoded = picture->property("sourceSize").toSize();
        // The window is 800x600, so twice its size bounds the decoded size at 1600x1200.
        QVERIFY(decoded.width() <= 1600 && decoded.height() <= 1200);
    }

    // A copy the core already keeps is shown without a fetch.
    void keptCopyNeedsNoFetch()
    {
        const QString copy = goodPicture("kept.png");
        // A path stored under "userAvatarPath:" plus the address counts as a copy the core already
        // keeps. Showing it needs no downloadAvatar call, so fetches stays 0.
        fake.publicStore.insert("userAvatarPath:" + kAvatar, Json(copy.toStdString()));
        QVERIFY(openPage(kAvatar));
        QTRY_VERIFY(item("networkImagePicture"));
        QTRY_COMPARE(item("networkImagePicture")->property("status").toInt(), 1);
        QCOMPARE(fetches, 0);
    }

    // A file that does not decode, or a refused fetch, shows the broken icon; Retry asks the
    // core again and shows the picture once it is good.
    void brokenShowsRetry_data()
    {
        QTest::addColumn<bool>("refused");
        QTest::newRow("undecodable copy") << false;
        QTest::newRow("fetch refused") << true;
    }
    void brokenShowsRetry()
    {
        QFETCH(bool, refused);
        // In the refused row the bad file is written but never named in an answer.
        const QString bad = badPicture(refused ? "unused.png" : "bad.png");
        // The first answer breaks the picture and the second, good one serves the retry. That is
        // why exactly two fetches are expected.
        answers << (refused ? ScreenFake::fail(502, "cannot fetch: Could not resolve host")
                            : ScreenFake::ok(Json(bad.toStdString())));
        answers << ScreenFake::ok(Json(goodPicture("fixed.png").toStdString()));
        QVERIFY(openPage(kAvatar));
        QQuickItem *broken = nullptr;
        // In the broken state only the broken view is visible; the picture and the loading
        // indicator are both hidden.
        QTRY_VERIFY((broken = item("networkImageBroken")) && broken->isVisible());
        QVERIFY(!item("networkImagePicture")->isVisible());
        QVERIFY(!item("networkImageLoading")->isVisible());
        click(item("networkImageRetry"));
        QTRY_COMPARE(item("networkImagePicture")->property("status").toInt(), 1);
        QVERIFY(!broken->isVisible());
        QCOMPARE(fetches, 2);
        QVERIFY(page()); // the retry's click did not close the page
    }

    // A copy too large to decode says so, with no retry that would bring the same.
    void copyTooLargeToDecodeSaysSo()
    {
        const QString huge = QDir(dir.path()).filePath("huge.png");
        QFile f(huge);
        QVERIFY(f.open(QIODevice::WriteOnly));
        // The file holds only a header that claims 30000x30000 pixels, and the page has to
        // recognise it as too large to decode.
        f.write(PictureBytes::pngHeaderOnly(30000, 30000));
        f.close();
        answers << ScreenFake::ok(Json(huge.toStdString()));
        QVERIFY(openPage(kAvatar));
        QQuickItem *label = nullptr;
        QTRY_VERIFY((label = item("networkImageTooLarge")) && label->isVisible());
        QCOMPARE(label->property("text").toString(), QStringLiteral("This picture is too large to show"));
        QVERIFY(!item("networkImageRetry")->isVisible());
        // The picture's source stays empty, so no decode of the huge file is started.
        QCOMPARE(item("networkImagePicture")->property("source").toUrl(), QUrl());
    }

    void closeButtonClosesThePage()
    {
        answers << ScreenFake::ok(Json(goodPicture("c.png").toStdString()));
        QVERIFY(openPage(kAvatar));
        QTRY_VERIFY(item("networkImageClose"));
        click(item("networkImageClose"));
        QTRY_VERIFY(!page());
    }

    // The download button's save: a fresh copy from the core into Downloads, and its toast.
    void downloadSaves_data()
    {
        // The core's answer to the save's fetch ("" for the picture's file).
        QTest::addColumn<QString>("answer");
        // hasDownloads picks between a temporary Downloads folder and none. written says whether
        // exactly one file must land there.
        QTest::addColumn<bool>("hasDownloads");
        QTest::addColumn<QString>("toast");
        QTest::addColumn<bool>("written");
        // With an empty answer the save's fetch returns the shown file again, so the saved copy is
        // compared byte for byte against it.
        QTest::newRow("saved") << "" << true << "Image saved to gallery" << true;
        // An error answer with an http_status in its data gives a "Download failed: HTTP <status>"
        // toast.
        QTest::newRow("http 404") << R"({"code":502,"message":"the address answered HTTP 404",)"
                                     R"("data":{"http_status":404}})"
                                  << true << "Download failed: HTTP 404" << false;
        // A refusal without a status gives "Save error: " followed by the core's message.
        QTest::newRow("refused")
            << R"({"code":400,"message":"the address leads to 10.0.0.1","data":null})" << true
            << "Save error: the address leads to 10.0.0.1" << false;
        QTest::newRow("no downloads folder") << "" << false << "Cannot get downloads directory"
                                             << false;
    }
    void downloadSaves()
    {
        QFETCH(QString, answer);
        QFETCH(bool, hasDownloads);
        QFETCH(QString, toast);
        QFETCH(bool, written);
        const QString shown = goodPicture("shown.png");
        QTemporaryDir downloads;
        // An empty string as the override means there is no Downloads folder, while std::nullopt
        // later removes the override altogether.
        DownloadFolder::setDirectoryOverride(hasDownloads ? downloads.path() : QString());
        answers << ScreenFake::ok(Json(shown.toStdString()));
        answers << (answer.isEmpty() ? ScreenFake::ok(Json(shown.toStdString()))
                                     : Json::parse(answer.toStdString()));
        QVERIFY(openPage(kAvatar));
        QTRY_COMPARE(item("networkImagePicture")->property("status").toInt(), 1);
        click(item("networkImageDownload"));
        QTRY_COMPARE(toastText(), toast);
        // Two fetches in every row, one to show and one for the save, means the save asks the core
        // for a fresh copy even when no folder is available. The page stays open after the toast.
        QCOMPARE(fetches, 2);
        QVERIFY(page());
        const QStringList files = QDir(downloads.path()).entryList(QDir::Files);
        if (written) {
            QCOMPARE(files.size(), 1);
            // The saved name is "temp_save_", digits and the extension.
            QVERIFY2(QRegularExpression("^temp_save_\\d+\\.png$").match(files.first()).hasMatch(),
                qPrintable(files.first()));
            QFile copy(downloads.filePath(files.first()));
            QFile original(shown);
            QVERIFY(copy.open(QIODevice::ReadOnly) && original.open(QIODevice::ReadOnly));
            QCOMPARE(copy.readAll(), original.readAll());
        } else {
            QVERIFY2(files.isEmpty(), qPrintable(files.join(", ")));
        }
        DownloadFolder::setDirectoryOverride(std::nullopt);
    }

    // saveName builds "temp_save_<number>" plus an extension taken from the last path segment
    // only. The extension is lower-cased and kept for picture types; otherwise it is "jpg". With a
    // query in the url, the part before `?` decides, even when the query holds a dot or a slash.
    void saveNames_data()
    {
        QTest::addColumn<QString>("url");
        QTest::addColumn<QString>("name");
        QTest::newRow("png") << "https://h/a/b.png" << "temp_save_42.png";
        QTest::newRow("capitals") << "https://h/b.JPEG" << "temp_save_42.jpeg";
        QTest::newRow("none") << "https://h/avatar" << "temp_save_42.jpg";
        QTest::newRow("not a picture's") << "https://h/run.sh" << "temp_save_42.jpg";
        QTest::newRow("dot in a folder") << "https://h/v1.2/pic" << "temp_save_42.jpg";
        QTest::newRow("query not counted") << "https://h/pic?f=x.png" << "temp_save_42.jpg";
        QTest::newRow("slash in the query") << "https://h/p.gif?x=/../y.exe" << "temp_save_42.gif";
    }
    void saveNames()
    {
        QFETCH(QString, url);
        // QTEST fetches the "name" column itself and compares it with saveName's result for the
        // number 42.
        QTEST(NetworkImageFullPageState::saveName(url, 42), "name");
    }

    // The avatar's own tap opens the page for its address.
    void avatarTapOpensThePage()
    {
        answers << ScreenFake::ok(Json(goodPicture("face.png").toStdString()));
        QQuickItem *avatar = item("avatar");
        QVERIFY(avatar);
        // The avatar only reacts once it is tappable, so the click waits for that property first.
        QTRY_VERIFY(avatar->property("tappable").toBool());
        click(avatar);
        QTRY_VERIFY(page());
        // The page opened by the tap carries the avatar's own address in its url property.
        QCOMPARE(page()->property("url").toString(), kAvatar);
        QTRY_COMPARE(item("networkImagePicture")->property("status").toInt(), 1);
    }
};

QUILLMERE_TEST(NetworkImagePageTest)
#include "tst_network_image.moc"
