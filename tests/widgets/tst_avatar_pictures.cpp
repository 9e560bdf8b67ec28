// What an avatar draws: only the core's kept copy, decoded once at the size shown; an address
// of the web or of a file is never loaded by the view itself.
#include "CannedHttpServer.h"
#include "PictureBytes.h"
#include "PageTestSupport.h"
#include "QuickItems.h"
#include "ScreenFake.h"
#include "libso/HandlerAsync.h"
#include "widgets/GeneralAvatarState.h"
#include "widgets/KeptPictures.h"

#include <QImage>
#include <QQuickItem>
#include <QtTest>

#include <atomic>
#include <chrono>
#include <csignal>
#include <thread>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include "TestRegistry.h"

namespace {

const char *avatarQml = R"(
import QtQuick
import Quillmere
Window {
    visible: true; width: 200; height: 120
    property string url
    Row {
        GeneralAvatar { objectName: "first"; avatarUrl: url; identifier: "u-1"; name: "rana"; radius: 20 }
        GeneralAvatar { objectName: "second"; avatarUrl: url; identifier: "u-1"; name: "rana"; radius: 20 }
    }
}
)";

} // namespace

using namespace PictureBytes;

class TestAvatarPictures : public QObject
{
    Q_OBJECT
    ScreenFake fake;
    PageTest::PageEngine pages;
    QTemporaryDir dir;

    QString writeFile(const QString &name, const QByteArray &bytes)
    {
        const QString path = dir.filePath(name);
        QFile file(path);
        if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size())
            return QString();
        return path;
    }

    // The core keeps the copy at path for url when asked.
    void keepCopyAt(const QString &url, const QString &path)
    {
        fake.async.insert(nameOf(M::Media::downloadAvatar),
            [this, url, path](const QString &asked) {
                if (asked != url)
                    return ScreenFake::fail(502, "unreachable");
                fake.publicStore.insert(
                    QStringLiteral("userAvatarPath:") + url, Json(path.toStdString()));
                return ScreenFake::ok(Json(path.toStdString()));
            });
    }

    QQuickWindow *showAvatars(const QString &url)
    {
        QQuickWindow *window = pages.load(avatarQml);
        if (window)
            window->setProperty("url", url);
        return window;
    }

    static QQuickItem *part(QQuickWindow *window, const char *avatar, const char *name)
    {
        QQuickItem *item = PageTest::findItem(window, QString::fromLatin1(avatar));
        return item ? PageTest::findItem(item, QString::fromLatin1(name)) : nullptr;
    }

private slots:
    void initTestCase()
    {
        QVERIFY(dir.isValid());
        // A write into a pipe whose reader has gone fails instead of ending the test.
        std::signal(SIGPIPE, SIG_IGN);
        HandlerAsync::setTimeoutScale(0.01);
        pages.start(this, &fake);
    }
    void cleanupTestCase() { pages.finish(); }
    void init()
    {
        fake.calls.clear();
        fake.async.clear();
        fake.publicStore.clear();
        KeptPictures::clearCache();
    }

    void webAddressIsAskedOfTheCoreAndNeverLoadedByTheView()
    {
        const QByteArray png = pngOf(QImage(64, 64, QImage::Format_RGB32));
        CannedHttpServer server({{"/a.png",
            CannedHttpServer::response("200 OK", "Content-Type: image/png\r\n", png)}});
        QVERIFY(server.listen() != 0);
        const QString url = QString::fromLatin1(server.base()) + QStringLiteral("/a.png");

        QQuickWindow *window = showAvatars(url);
        QVERIFY(window);
        // The core is asked once for both rows; its answer never comes.
        QTRY_COMPARE(fake.count(recordedCall("async", M::Media::downloadAvatar, QString()) + url), 1);
        QTRY_COMPARE(HandlerAsync::pendingCount(), 0);
        for (const char *avatar : {"first", "second"}) {
            QQuickItem *picture = part(window, avatar, "avatarPicture");
            QVERIFY(picture);
            QCOMPARE(picture->property("source").toUrl(), QUrl());
            QQuickItem *initial = part(window, avatar, "avatarInitial");
            QVERIFY(initial && initial->isVisible());
            QCOMPARE(initial->property("text").toString(), QStringLiteral("R"));
        }
        QCOMPARE(server.requests().size(), size_t(0));
        delete window;
    }

    void fileAddressIsNotDrawn()
    {
        const QString path = writeFile(
            QStringLiteral("local.png"), pngOf(QImage(64, 64, QImage::Format_RGB32)));
        QVERIFY(!path.isEmpty());
        // Even a kept entry under that address is not read: only web addresses have copies.
        const QString url = QUrl::fromLocalFile(path).toString();
        fake.publicStore.insert(QStringLiteral("userAvatarPath:") + url, Json(path.toStdString()));

        QQuickWindow *window = showAvatars(url);
        QVERIFY(window);
        QQuickItem *picture = part(window, "first", "avatarPicture");
        QVERIFY(picture);
        QCOMPARE(picture->property("source").toUrl(), QUrl());
        QQuickItem *initial = part(window, "first", "avatarInitial");
        QVERIFY(initial && initial->isVisible());
        QCOMPARE(fake.count(recordedCall("async", M::Media::downloadAvatar)), 0);
        delete window;
    }

    void keptCopyIsDecodedOnceAtTheShownSize()
    {
        QImage big(2400, 1600, QImage::Format_RGB32);
        big.fill(Qt::darkCyan);
        const QString path = writeFile(QStringLiteral("big.png"), pngOf(big));
        QVERIFY(!path.isEmpty());
        const QString url = QStringLiteral("https://cdn.example/big.png");
        keepCopyAt(url, path);
        const int before = KeptPictures::decodeCount();

        // Three openings of a screen with two rows of the same picture.
        for (int opening = 0; opening < 3; ++opening) {
            QQuickWindow *window = showAvatars(url);
            QVERIFY(window);
            for (const char *avatar : {"first", "second"}) {
                QQuickItem *picture = part(window, avatar, "avatarPicture");
                QVERIFY(picture);
                QTRY_COMPARE(picture->property("status").toInt(), 1); // Image.Ready
                // Cut from the 80 × 80 it is decoded for (twice the circle), no more.
                QCOMPARE(picture->implicitWidth(), 80.0);
                QCOMPARE(picture->implicitHeight(), 80.0);
                QTRY_VERIFY(!part(window, avatar, "avatarInitial")->isVisible());
            }
            delete window;
        }
        QCOMPARE(KeptPictures::decodeCount() - before, 1);
    }

    // A kept copy whose bytes come slowly (a pipe that the decoder reads until the test writes
    // into it): the spinner turns over the circle while it decodes, and is gone with the picture.
    void spinnerShowsWhileThePictureDecodes()
    {
        // Made first: a decoder waiting on the pipe holds the image plugins' lock.
        const QByteArray png = pngOf(QImage(8, 8, QImage::Format_RGB32));
        const QString file = writeFile(QStringLiteral("slow-bytes.png"), png);
        QVERIFY(!file.isEmpty());
        const QString path = dir.filePath(QStringLiteral("slow.png"));
        QVERIFY(::mkfifo(QFile::encodeName(path).constData(), 0600) == 0);
        // Held open for reading and writing, so that a reader's open does not wait: its read
        // does, until the bytes come.
        int pipeEnd = ::open(QFile::encodeName(path).constData(), O_RDWR);
        QVERIFY(pipeEnd >= 0);
        const auto closePipe = qScopeGuard([&pipeEnd] {
            if (pipeEnd >= 0)
                ::close(pipeEnd);
        });
        // The pipe stands for the kept file (no ordinary file).
        GeneralAvatarState::setFileCheck([path](const QString &asked) { return asked == path; });
        const auto restore = qScopeGuard([] { GeneralAvatarState::setFileCheck(nullptr); });
        const QString url = QStringLiteral("https://cdn.example/slow.png");
        keepCopyAt(url, path);

        QQuickWindow *window = showAvatars(url);
        QVERIFY(window);
        for (const char *avatar : {"first", "second"}) {
            QQuickItem *spinner = nullptr;
            QTRY_VERIFY((spinner = findVisible(PageTest::findItem(window, QString::fromLatin1(avatar)),
                             QStringLiteral("avatarSpinner"))));
            auto *indicator = spinner->property("item").value<QQuickItem *>();
            QVERIFY(indicator && indicator->property("running").toBool());
            QCOMPARE(indicator->size(), QSizeF(20, 20));
            QVERIFY(!part(window, avatar, "avatarPicture")->isVisible());
            QVERIFY(!part(window, avatar, "avatarInitial")->isVisible());
        }

        // The bytes: the picture in an ordinary file put in the pipe's place, for any reading
        // that starts from now on, and once into the pipe for the reading that waits on it,
        // which then meets its end. One reading of one picture waits there: the two avatars
        // ask for one decode, and the pipe's time stays as it was until this write.
        QVERIFY(::rename(QFile::encodeName(file).constData(), QFile::encodeName(path).constData()) == 0);
        QCOMPARE(::write(pipeEnd, png.constData(), size_t(png.size())), ssize_t(png.size()));
        ::close(pipeEnd);
        pipeEnd = -1;
        for (const char *avatar : {"first", "second"}) {
            QQuickItem *shown = PageTest::findItem(window, QString::fromLatin1(avatar));
            QTRY_VERIFY(part(window, avatar, "avatarPicture")->isVisible());
            QVERIFY(!findVisible(shown, QStringLiteral("avatarSpinner")));
            auto *indicator = PageTest::findItem(shown, QStringLiteral("avatarSpinner"))
                                  ->property("item").value<QQuickItem *>();
            QVERIFY(indicator && !indicator->property("running").toBool());
            QVERIFY(!part(window, avatar, "avatarInitial")->isVisible());
        }
        delete window;
    }

    void pictureTooLargeToDecodeShowsTheInitial()
    {
        const QString path
            = writeFile(QStringLiteral("huge.png"), pngHeaderOnly(30000, 30000));
        QVERIFY(!path.isEmpty());
        QVERIFY(KeptPictures::tooLargeToDecode(path));
        const QString url = QStringLiteral("https://cdn.example/huge.png");
        keepCopyAt(url, path);
        const int before = KeptPictures::decodeCount();

        QQuickWindow *window = showAvatars(url);
        QVERIFY(window);
        QQuickItem *picture = part(window, "first", "avatarPicture");
        QVERIFY(picture);
        QTRY_COMPARE(picture->property("status").toInt(), 3); // Image.Error
        QVERIFY(part(window, "first", "avatarInitial")->isVisible());
        QCOMPARE(KeptPictures::decodeCount(), before);
        delete window;
    }

    void decodingLimits_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<bool>("tooLarge");
        QTest::newRow("ordinary") << pngOf(QImage(300, 200, QImage::Format_RGB32)) << false;
        QTest::newRow("at the limit") << pngHeaderOnly(16384, 16384) << false;
        QTest::newRow("one row more") << pngHeaderOnly(16384, 16385) << true;
        QTest::newRow("far over") << pngHeaderOnly(20000, 20000) << true;
        QTest::newRow("not a picture") << QByteArray("just text") << false;
    }
    void decodingLimits()
    {
        QFETCH(QByteArray, bytes);
        QFETCH(bool, tooLarge);
        const QString path = writeFile(QString::fromLatin1(QTest::currentDataTag()), bytes);
        QVERIFY(!path.isEmpty());
        QCOMPARE(KeptPictures::tooLargeToDecode(path), tooLarge);
    }

    void decodedToCoverTheShownSize_data()
    {
        QTest::addColumn<QSize>("stored");
        QTest::addColumn<QSize>("shown");
        QTest::addColumn<int>("shape");
        QTest::addColumn<QSize>("decoded");
        const int plain = int(KeptPictures::Shape::plain);
        const int circle = int(KeptPictures::Shape::circle);
        QTest::newRow("wide picture, square box") << QSize(2400, 1600) << QSize(80, 80) << plain << QSize(120, 80);
        QTest::newRow("tall picture, square box") << QSize(1000, 3000) << QSize(80, 80) << plain << QSize(80, 240);
        QTest::newRow("only a width") << QSize(1000, 500) << QSize(100, 0) << plain << QSize(100, 50);
        QTest::newRow("never enlarged") << QSize(30, 20) << QSize(80, 80) << plain << QSize(30, 20);
        QTest::newRow("no size: whole") << QSize(300, 200) << QSize() << plain << QSize(300, 200);
        QTest::newRow("circle of the box") << QSize(2400, 1600) << QSize(80, 80) << circle << QSize(80, 80);
    }
    void decodedToCoverTheShownSize()
    {
        QFETCH(QSize, stored);
        QFETCH(QSize, shown);
        QFETCH(int, shape);
        QFETCH(QSize, decoded);
        const QString path = writeFile(QString::fromLatin1(QTest::currentDataTag()) + ".png",
            pngOf(QImage(stored, QImage::Format_RGB32)));
        QVERIFY(!path.isEmpty());
        const KeptPictures::Decoded out
            = KeptPictures::decode(path, shown, KeptPictures::Shape(shape));
        QCOMPARE(int(out.outcome), int(KeptPictures::Outcome::decoded));
        QCOMPARE(out.image.size(), decoded);
    }

    void replacedFileIsDecodedAgain()
    {
        const QString path = writeFile(
            QStringLiteral("changing.png"), pngOf(QImage(100, 100, QImage::Format_RGB32)));
        QCOMPARE(KeptPictures::decode(path, QSize(40, 40)).image.size(), QSize(40, 40));
        const int before = KeptPictures::decodeCount();
        QCOMPARE(KeptPictures::decode(path, QSize(40, 40)).image.size(), QSize(40, 40));
        QCOMPARE(KeptPictures::decodeCount(), before);
        QVERIFY(!writeFile(QStringLiteral("changing.png"),
            pngOf(QImage(200, 100, QImage::Format_RGB32))).isEmpty());
        QCOMPARE(KeptPictures::decode(path, QSize(40, 40)).image.size(), QSize(80, 40));
        QCOMPARE(KeptPictures::decodeCount(), before + 1);
    }
};

QUILLMERE_TEST(TestAvatarPictures)
#include "tst_avatar_pictures.moc"
