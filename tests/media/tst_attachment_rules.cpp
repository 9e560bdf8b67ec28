/*
 * Checks, with no window and no running core, the pure rules and small state objects behind the
 * attachment views, each driven straight through its static function or setters. Two helpers build
 * an image Message with a chosen sender, status, extension and file id, and set the signed-in user
 * through Global. initTestCase must run first: it points Global::appSupportDir at a temporary dir,
 * signs in as "me" and switches to English, and the rows rely on that id for own messages and on
 * English captions. Most slots pair a _data table with a body that fetches the row and compares
 * each expected column.
 */
#include "models/Global.h"
#include "conversation/attachments/FileDropTargetState.h"
#include "conversation/composer/LinkPreviewState.h"
#include "gen_l10n/L10n.h"
#include "services/AssetService.h"
#include "services/FileService.h"
#include "media/ImageMessageView.h"
#include "media/viewer/FullScreenGalleryPageState.h"
#include "models/Message.h"
#include "TestRegistry.h"

#include <QImage>
#include <QImageReader>
#include <QRandomGenerator>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtTest>

namespace {

// Builds the minimal image message lookOf reads: sender, status, asset file id, and a JSON content
// carrying file_ext and a 640x480 size. The defaults ".png" and "ab12cd34" give the path that
// imageMessageLook expects.
Message imageMessage(const QString &sender, const QString &status, const QString &ext = ".png",
    const QString &fileId = "ab12cd34")
{
    Message m;
    m.senderId = sender;
    m.clientMessageId = "c1";
    m.contentType = "image";
    m.assetFileId = fileId;
    m.setAssetStatusText(status);
    m.content = QString::fromStdString(
        Json {{"image", {{"file_ext", ext.toStdString()}, {"width", 640}, {"height", 480}}}}.dump());
    return m;
}

void signInAs(const QString &userId)
{
    User me;
    me.userId = userId;
    // Replaces the global current user with one that carries only this id.
    Global::setCurrentUser(me);
}

} // namespace

// The rules behind the attachment views, without a core: what an image message shows, the
// picture's box, the gallery's pages and keys, the kinds of dropped files, the first address of
// a text, extensions of received files and inserted pictures, and the reduced copy.
class AttachmentRulesTest : public QObject
{
    Q_OBJECT
    QTemporaryDir dir;

private slots:
    void initTestCase()
    {
        QVERIFY(dir.isValid());
        // Keeps files the tests create or look up under the temporary directory, which is removed
        // with the test object.
        Global::appSupportDir = dir.path();
        // The id "me" is what rows use as the sender of own messages and what lookOf receives as
        // the own id.
        signInAs("me");
        // Captions are compared against English text, so the locale is fixed here.
        L10n::instance().setLocaleCode(QStringLiteral("en"));
    }

    void imageMessageLook_data()
    {
        QTest::addColumn<QString>("sender");
        QTest::addColumn<QString>("status");
        QTest::addColumn<bool>("fileThere");
        QTest::addColumn<QString>("mode");
        QTest::addColumn<QString>("caption");
        QTest::addColumn<bool>("retry");
        QTest::addColumn<bool>("showsPicture");
        // Columns: sender, status, whether the existence check finds the file, expected mode,
        // caption, retry offer and showsPicture. An own message whose file is gone offers no
        // retry, while a received one offers a new download.
        QTest::newRow("done, file here") << "bob" << "done" << true << "picture" << "" << false << true;
        QTest::newRow("done, file gone, mine") << "me" << "done" << false << "placeholder"
                                               << "Image load failed" << false << true;
        QTest::newRow("done, file gone, theirs") << "bob" << "done" << false << "placeholder"
                                                 << "Download failed, tap to retry" << true << true;
        QTest::newRow("uploading") << "me" << "uploading" << true << "uploading" << "" << false << true;
        // A picture still downloading shows the busy mode and no picture, whatever the file check
        // says.
        QTest::newRow("downloading") << "bob" << "downloading" << false << "busy" << "" << false << false;
        QTest::newRow("failed, mine, file here") << "me" << "failed" << true << "picture" << "" << false << true;
        QTest::newRow("failed, mine, no file") << "me" << "failed" << false << "placeholder"
                                               << "Image load failed" << false << true;
        QTest::newRow("failed, theirs") << "bob" << "failed" << true << "placeholder"
                                        << "Download failed, tap to retry" << true << false;
        QTest::newRow("none") << "bob" << "none" << false << "placeholder" << "Tap to download"
                              << true << false;
        // A status outside the known ones falls to the other mode, with no caption and no retry.
        QTest::newRow("unknown status") << "bob" << "weird" << true << "other" << "" << false << false;
    }
    void imageMessageLook()
    {
        QFETCH(QString, sender);
        QFETCH(QString, status);
        QFETCH(bool, fileThere);
        // The lambda stands for the file existence check; it records each asked path and answers
        // with the row's fileThere.
        const Message m = imageMessage(sender, status);
        QStringList asked;
        const ImageMessageView::Look look = ImageMessageView::lookOf(m, "me", [&](const QString &p) {
            asked << p;
            return fileThere;
        });
        // The list maps Mode values to names by position, so it must follow the enum's order;
        // value() gives an empty string for an index outside it, which then fails the comparison.
        const QStringList modes {"picture", "uploading", "busy", "placeholder", "other"};
        QTEST(modes.value(int(look.mode)), "mode");
        QTEST(look.caption, "caption");
        QTEST(look.retry, "retry");
        QTEST(look.showsPicture, "showsPicture");
        // The path is the asset's local file path plus the extension from the content, whatever
        // the status.
        QCOMPARE(look.path, AssetService::localFilePath("ab12cd34") + ".png");
    }

    // A picture that is here but too large to decode says so, and offers no new download.
    void pictureTooLargeToDecodeSaysSo_data()
    {
        QTest::addColumn<QString>("sender");
        QTest::addColumn<QString>("status");
        QTest::addColumn<QString>("mode");
        QTest::newRow("received") << "bob" << "done" << "placeholder";
        QTest::newRow("own, sending failed") << "me" << "failed" << "placeholder";
        // An own picture that is still uploading keeps the uploading mode even when it is too
        // large to decode.
        QTest::newRow("own, uploading: shown under its ring") << "me" << "uploading" << "uploading";
    }
    void pictureTooLargeToDecodeSaysSo()
    {
        QFETCH(QString, sender);
        QFETCH(QString, status);
        QFETCH(QString, mode);
        QStringList measured;
        // The third argument says the file exists, and the fourth records each path it is asked to
        // measure and reports the picture as too large.
        const auto look = ImageMessageView::lookOf(imageMessage(sender, status), "me",
            [](const QString &) { return true; },
            [&](const QString &p) {
                measured << p;
                return true;
            });
        const QStringList modes {"picture", "uploading", "busy", "placeholder", "other"};
        QCOMPARE(modes.value(int(look.mode)), mode);
        if (mode == QLatin1String("placeholder")) {
            // Only the picture's own path is measured, and only once.
            QCOMPARE(measured, QStringList {look.path});
            QCOMPARE(look.caption, L10n::instance().tr().imageTooLargeToShow());
            // Checked against both the translation and the literal English, so a wrong key is
            // caught even if the text matched.
            QCOMPARE(look.caption, QStringLiteral("This picture is too large to show"));
            QVERIFY(!look.retry);
            QVERIFY(!look.showsPicture);
            // Enum values are compared as ints, which QCOMPARE can print on failure.
            QCOMPARE(int(look.icon), int(ImageMessageView::Icon::brokenImage));
        }
    }

    // An extension from a sender that is not a plain one never names a file to read.
    void hostileImageExtensionNamesNoFile_data()
    {
        QTest::addColumn<QString>("ext");
        // The extensions break the rule that receivedFileExtensions states: a dot followed by up
        // to sixteen plain ASCII letters or digits, with no separators or spaces.
        QTest::newRow("parent steps") << "/../../../../etc/passwd";
        QTest::newRow("separator") << ".p/ng";
        // A dot plus seventeen letters is one over the sixteen allowed.
        QTest::newRow("too long") << "." + QString(17, u'a');
        QTest::newRow("space") << ". png";
    }
    void hostileImageExtensionNamesNoFile()
    {
        QFETCH(QString, ext);
        bool asked = false;
        const auto look = ImageMessageView::lookOf(imageMessage("bob", "done", ext), "me",
            [&](const QString &) { return asked = true; });
        QVERIFY(!asked);
        // A rejected extension leaves the path empty and the look in placeholder mode.
        QCOMPARE(look.path, QString());
        QCOMPARE(int(look.mode), int(ImageMessageView::Mode::placeholder));
    }

    void hostileIdentifierNamesNoFile_data()
    {
        QTest::addColumn<QString>("fileId");
        // Identifiers that are absolute paths, climb upwards or contain a separator must also
        // yield no path and no existence check.
        QTest::newRow("absolute path") << "/etc/passwd";
        QTest::newRow("parent steps") << "../../../../x";
        QTest::newRow("separator") << "ab/cd";
    }
    void hostileIdentifierNamesNoFile()
    {
        QFETCH(QString, fileId);
        bool asked = false;
        const auto look = ImageMessageView::lookOf(imageMessage("bob", "done", ".png", fileId),
            "me", [&](const QString &) { return asked = true; });
        QVERIFY(!asked);
        QVERIFY(look.path.isEmpty());
    }

    void pictureBox_data()
    {
        QTest::addColumn<int>("w");
        QTest::addColumn<int>("h");
        QTest::addColumn<QSizeF>("box");
        // boxFor is given max width 256, max height 400 and min width 100. 1000x500 is limited by
        // the width: 256 wide, and 256*500/1000 gives 128 high. 500x2000 is limited by the height:
        // 400 high, and 400*500/2000 gives 100 wide.
        QTest::newRow("wide, cut to the width") << 1000 << 500 << QSizeF(256, 128);
        QTest::newRow("tall, cut to the height") << 500 << 2000 << QSizeF(100, 400);
        QTest::newRow("small stays") << 120 << 90 << QSizeF(120, 90);
        // 10x400 scales to 10 wide, which is raised to the minimum of 100 while the height stays
        // 400.
        QTest::newRow("narrow keeps the minimum width") << 10 << 400 << QSizeF(100, 400);
        // Without a known size the box falls back to 256x160.
        QTest::newRow("no size") << 0 << 0 << QSizeF(256, 160);
    }
    void pictureBox()
    {
        QFETCH(int, w);
        QFETCH(int, h);
        QTEST(ImageMessageView::boxFor(w, h, 256, 400, 100), "box");
    }

    void galleryPagesAndKeys()
    {
        FullScreenGalleryPageState one;
        // With one picture the title is empty, the arrow keys are still handled but the index
        // stays 0, and any unrelated key is reported as not handled.
        one.setItems({"/tmp/a.png"});
        QCOMPARE(one.title(), QString());
        QVERIFY(one.handleKey(Qt::Key_Right));
        QVERIFY(one.handleKey(Qt::Key_Left));
        QCOMPARE(one.currentIndex(), 0);
        QVERIFY(!one.handleKey(Qt::Key_A));

        FullScreenGalleryPageState two;
        // An item without a slash is treated as an asset id and resolved through
        // AssetService::localFilePath; a path has its ".." steps removed, so /tmp/b/../b.png
        // becomes /tmp/b.png.
        two.setItems({"ab12cd34", "/tmp/b/../b.png"});
        two.setCurrentIndex(1);
        QCOMPARE(two.imagePaths(),
            QStringList({AssetService::localFilePath("ab12cd34"), QStringLiteral("/tmp/b.png")}));
        // The title is 1-based, current over count, and a right arrow on the last page keeps the
        // index instead of wrapping.
        QCOMPARE(two.title(), QStringLiteral("2 / 2"));
        QVERIFY(two.handleKey(Qt::Key_Right));
        QCOMPARE(two.currentIndex(), 1);
        QVERIFY(two.handleKey(Qt::Key_Left));
        QCOMPARE(two.title(), QStringLiteral("1 / 2"));
        QSignalSpy close(&two, &FullScreenGalleryPageState::closeRequested);
        // Escape is handled by emitting closeRequested exactly once.
        QVERIFY(two.handleKey(Qt::Key_Escape));
        QCOMPARE(close.count(), 1);
        QVERIFY(two.canSave());
        // Marking the gallery as burn turns saving off.
        two.setIsBurn(true);
        QVERIFY(!two.canSave());
    }

    void longPicturesScroll_data()
    {
        QTest::addColumn<qreal>("w");
        QTest::addColumn<qreal>("h");
        QTest::addColumn<bool>("isLong");
        // With a 1200x900 viewport, a 1:5 picture counts as long and scrolls, a 1:2 picture fits,
        // and an unknown zero size never counts as long.
        QTest::newRow("1000x5000 scrolls") << 1000.0 << 5000.0 << true;
        QTest::newRow("1000x2000 fits") << 1000.0 << 2000.0 << false;
        QTest::newRow("size unknown") << 0.0 << 0.0 << false;
    }
    void longPicturesScroll()
    {
        QFETCH(qreal, w);
        QFETCH(qreal, h);
        QTEST(FullScreenGalleryPageState::isLong(w, h, 1200, 900), "isLong");
    }

    void droppedKinds_data()
    {
        QTest::addColumn<QString>("path");
        QTest::addColumn<int>("kind");
        const int image = int(FileDropTargetState::Kind::image);
        const int video = int(FileDropTargetState::Kind::video);
        const int file = int(FileDropTargetState::Kind::file);
        // The kind depends on the file name's extension only, ignoring letter case, so a dot in a
        // folder name counts for nothing and a name with no extension is a plain file.
        QTest::newRow("JPG in capitals") << "/x/A.JPG" << image;
        QTest::newRow("heic") << "/x/a.heic" << image;
        QTest::newRow("bmp") << "/x/a.bmp" << image;
        QTest::newRow("mov") << "/x/a.MOV" << video;
        QTest::newRow("webm") << "/x/a.webm" << video;
        QTest::newRow("pdf") << "/x/a.pdf" << file;
        QTest::newRow("no extension") << "/x/README" << file;
        QTest::newRow("dot in the folder only") << "/x.png/README" << file;
    }
    void droppedKinds()
    {
        QFETCH(QString, path);
        QTEST(int(FileDropTargetState::kindOf(path)), "kind");
    }

    void firstUrlOfAText_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("url");
        // Only http and https count, with the scheme matched in any case. A trailing full stop or
        // closing parenthesis stays part of the address, while <, >, [ and ] end it.
        QTest::newRow("plain") << "see https://example.com/a" << "https://example.com/a";
        QTest::newRow("capital scheme") << "HTTP://EXAMPLE.com" << "HTTP://EXAMPLE.com";
        QTest::newRow("full stop kept") << "go to http://a.b/c." << "http://a.b/c.";
        QTest::newRow("parenthesis kept") << "(http://a.b/c)" << "http://a.b/c)";
        QTest::newRow("angle bracket ends") << "<http://a.b/c>" << "http://a.b/c";
        QTest::newRow("square bracket ends") << "[http://a.b/c]" << "http://a.b/c";
        QTest::newRow("first of two") << "http://one.example http://two.example"
                                      << "http://one.example";
        QTest::newRow("ftp is none") << "ftp://a.b/c" << "";
        // A scheme with nothing after it is not an address and gives an empty result.
        QTest::newRow("scheme alone") << "http://" << "";
        QTest::newRow("no address") << "hello" << "";
    }
    void firstUrlOfAText()
    {
        QFETCH(QString, text);
        QTEST(LinkPreviewState::firstUrlIn(text), "url");
    }

    void receivedFileExtensions_data()
    {
        QTest::addColumn<QString>("ext");
        QTest::addColumn<bool>("safe");
        // An empty extension is accepted. Otherwise it takes exactly one leading dot and one to
        // sixteen ASCII letters or digits, so ".abcdefghijklmn12" (sixteen) passes and
        // ".abcdefghijklmnopq" (seventeen) fails.
        QTest::newRow("none") << "" << true;
        QTest::newRow("pdf") << ".pdf" << true;
        QTest::newRow("one letter") << ".c" << true;
        QTest::newRow("sixteen letters and digits") << ".abcdefghijklmn12" << true;
        QTest::newRow("seventeen") << ".abcdefghijklmnopq" << false;
        QTest::newRow("dot alone") << "." << false;
        QTest::newRow("no dot") << "pdf" << false;
        QTest::newRow("two dots") << ".tar.gz" << false;
        QTest::newRow("separator") << ".p/df" << false;
        QTest::newRow("parent steps") << "/../x" << false;
        QTest::newRow("not ascii") << ".pdé" << false;
        QTest::newRow("space") << ".pd f" << false;
        // An embedded NUL character is rejected like any other character that is not a letter or
        // digit.
        QTest::newRow("nul") << QString(".pd") + QChar(0) << false;
    }
    void receivedFileExtensions()
    {
        QFETCH(QString, ext);
        QTEST(AssetService::isSafeExtension(ext), "safe");
    }

    void insertedPictureExtensions_data()
    {
        QTest::addColumn<QString>("mime");
        QTest::addColumn<QString>("ext");
        QTest::newRow("png") << "image/png" << ".png";
        QTest::newRow("gif") << "image/gif" << ".gif";
        // The mime type is matched ignoring case, and HEIC is given a .jpg extension, the same as
        // JPEG.
        QTest::newRow("webp") << "image/WEBP" << ".webp";
        QTest::newRow("jpeg") << "image/jpeg" << ".jpg";
        QTest::newRow("heic") << "image/heic" << ".jpg";
    }
    void insertedPictureExtensions()
    {
        QFETCH(QString, mime);
        QTEST(FileService::extensionForMime(mime), "ext");
    }

    // A big picture in reduced quality is a smaller JPEG no longer than 1920 on its longest
    // side; what cannot or should not be re-encoded stays the original.
    void reducedQualityCopy_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QSize>("size");
        QTest::addColumn<bool>("reduced");
        QTest::addColumn<QSize>("result");
        // The longest side is scaled to 1920 and the other side in proportion: 4000x2000 becomes
        // 1920x(2000*1920/4000)=1920x960, and 1000x6000 becomes (1000*1920/6000)x1920=320x1920.
        QTest::newRow("large png") << "big.png" << QSize(4000, 2000) << true << QSize(1920, 960);
        QTest::newRow("tall png") << "tall.png" << QSize(1000, 6000) << true << QSize(320, 1920);
        // A GIF and a file that does not decode are both returned unchanged, and their QSize
        // column is not used.
        QTest::newRow("gif stays") << "anim.gif" << QSize(3000, 100) << false << QSize();
        QTest::newRow("not a picture") << "fake.png" << QSize() << false << QSize();
    }
    void reducedQualityCopy()
    {
        QFETCH(QString, name);
        QFETCH(QSize, size);
        QFETCH(bool, reduced);
        const QString path = dir.filePath(name);
        if (name.endsWith(".gif")) {
            // A one-pixel GIF (Qt writes no GIF).
            QFile f(path);
            QVERIFY(f.open(QIODevice::WriteOnly));
            f.write(QByteArray::fromHex("47494638396101000100800000000000ffffff21f90401000000002c"
                                        "00000000010001000002024401003b"));
        } else if (size.isValid()) {
            QImage image(size, QImage::Format_RGB32);
            // Noise, so that PNG cannot squeeze it below a JPEG.
            QRandomGenerator random(7);
            for (int y = 0; y < size.height(); ++y)
                for (int x = 0; x < size.width(); ++x)
                    image.setPixel(x, y, random.generate() | 0xff000000u);
            QVERIFY(image.save(path));
        } else {
            QFile f(path);
            QVERIFY(f.open(QIODevice::WriteOnly));
            f.write("not a picture at all");
        }
        // Returns the original path when nothing is re-encoded, so the inequality shows whether a
        // copy was made.
        const QString out = FileService::reducedQualityCopy(path, dir.filePath("reduced"));
        QCOMPARE(out != path, reduced);
        // The original must survive whether a copy was made or not.
        QVERIFY(QFile::exists(path));
        if (reduced) {
            QImageReader reader(out);
            QCOMPARE(reader.format(), QByteArray("jpeg"));
            QTEST(reader.size(), "result");
            // The copy must be a JPEG of the expected size and smaller on disk than the noisy
            // original; it is removed so the next row starts without it.
            QVERIFY(QFileInfo(out).size() < QFileInfo(path).size());
            QFile::remove(out);
        }
    }
};

QUILLMERE_TEST(AttachmentRulesTest)
#include "tst_attachment_rules.moc"
