/*
 * Tests QrCodec's encode, render and decode round trip, the QR display page, and how
 * ScanQrPageState routes what it reads, on a SecurityFixture window opened per test. Pictures are
 * written to a temporary directory owned by the class and fed back through DesktopFilePicker's
 * test chooser, so file scanning needs no dialog. Decoded text goes through payload parsing. A
 * user code or a group invitation replaces the scanner with the page it opens. Any other text
 * raises a toast and leaves the scanner open. Tests that change the locale or the chooser restore
 * them with scope guards.
 */
#include "SecurityFixture.h"
#include "TestRegistry.h"
#include "identity/security/QrCodeItem.h"
#include "identity/security/QrCodec.h"
#include "identity/security/ScanQrPageState.h"
#include "models/QrPayload.h"
#include "platform/DesktopFilePicker.h"
#include "ui/PageRegistry.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QSignalSpy>

using namespace PageTest;

namespace {

// An invitation as the core writes it: about 500 bytes, a name in Japanese.
QString invitation()
{
    // The note repeats a 7-character phrase 20 times: 140 characters at 3 UTF-8 bytes each, 420
    // bytes in all. The JSON around it brings the total to about 500.
    QString note;
    for (int i = 0; i < 20; ++i)
        note += QStringLiteral("招待状のテスト");
    // This JSON has no type key, only invitation keys, and it is parsed as a group invitation, not
    // as a user payload.
    return QStringLiteral(R"({"link_id":"lk-8f2a","server_group_id":"g-1234567890","link_type":"approval",)"
                          R"("group_name":"週末の山歩き","group_avatar":"","note":"%1"})")
        .arg(note);
}

// Reads one byte per pixel from each scanline, which matches an 8-bit image. Any value other than
// 0 or 255 means that module edges were blended.
bool onlyBlackAndWhite(const QImage &image)
{
    for (int y = 0; y < image.height(); ++y) {
        const uchar *row = image.constScanLine(y);
        for (int x = 0; x < image.width(); ++x)
            if (row[x] != 0 && row[x] != 255)
                return false;
    }
    return true;
}

// Uses qGray, so any pixel format works. Each pixel outside the inner square must be pure white;
// with a 280-pixel image and a margin of 10, that inner square runs from 10 up to 269 on both
// axes.
bool marginIsWhite(const QImage &image, int margin)
{
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            const bool inside = x >= margin && y >= margin && x < image.width() - margin
                && y < image.height() - margin;
            if (!inside && qGray(image.pixel(x, y)) != 255)
                return false;
        }
    }
    return true;
}

} // namespace

// Drawing QR codes and reading them back, the display screen, and the
// scanner's routing of what it reads.
class TestQrCodes : public QObject
{
    Q_OBJECT
    SecurityFixture f;
    // One directory for the whole class. Pictures with the same name overwrite each other between
    // tests.
    QTemporaryDir dir;

    // Returns an empty path if saving fails, so the failure shows up where the path is used.
    QString writePicture(const QString &name, const QImage &image)
    {
        const QString path = dir.filePath(name);
        return image.save(path) ? path : QString();
    }

private slots:
    void initTestCase()
    {
        // Checked first, because later tests write every picture into this directory.
        QVERIFY(dir.isValid());
        f.setUp();
    }
    void cleanupTestCase() { f.tearDown(); }
    void init() { f.openWindow(); }
    void cleanup() { f.closeWindow(); }

    void renderThenDecode_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("isUser");
        QTest::newRow("user") << UserQrPayload {QStringLiteral("8uP2vQ7kLm3Xn9RtYb4Wc")}.toQrText()
                              << true;
        QTest::newRow("group invitation") << invitation() << false;
    }
    void renderThenDecode()
    {
        QFETCH(QString, text);
        QFETCH(bool, isUser);
        // Rendered at 280 pixels with a margin of 10, and both are checked below against the
        // image's size and border.
        const QImage image = QrCodec::render(text, 280, 10);
        QCOMPARE(image.size(), QSize(280, 280));
        QVERIFY2(onlyBlackAndWhite(image), "grey pixels: modules were blended at their edges");
        QVERIFY(marginIsWhite(image, 10));

        const QString path = writePicture(QStringLiteral("code.png"), image);
        // decodeFile returns every code it finds; exactly one is expected here.
        const QStringList decoded = QrCodec::decodeFile(path);
        QCOMPARE(decoded.size(), 1);
        QCOMPARE(decoded.first(), text); // byte for byte
        // The decoded text must also parse, and its kind must match the row: a user payload or an
        // invitation.
        const auto payload = parseQrPayload(decoded.first());
        QVERIFY(payload);
        QCOMPARE(std::holds_alternative<UserQrPayload>(*payload), isUser);
    }

    void levelLKeepsTheSymbolSmall()
    {
        // 49 bytes fit version 3 at level L (53 bytes) but not at level M (42).
        const QString text = UserQrPayload {QStringLiteral("8uP2vQ7kLm3Xn9RtYb4Wc")}.toQrText();
        // 49 bytes of UTF-8, which falls between the level-M and level-L capacities of version 3.
        QCOMPARE(text.toUtf8().size(), 49);
        QCOMPARE(QrCodec::encode(text).version, 3);
    }

    void textsThatCannotBeDrawn_data()
    {
        QTest::addColumn<QString>("text");
        QTest::newRow("empty") << QString();
        // 3000 bytes is more than version 40 at level L can hold (2953 bytes), so no symbol fits.
        QTest::newRow("too long") << QString(3000, QLatin1Char('x'));
        QTest::newRow("NUL inside") << QStringLiteral("ab") + QChar(0) + QStringLiteral("cd");
    }
    void textsThatCannotBeDrawn()
    {
        QFETCH(QString, text);
        const QrCodec::Matrix m = QrCodec::encode(text);
        // An invalid matrix carries an error message, and render returns a null image for the same
        // text.
        QVERIFY(!m.isValid());
        QVERIFY(!m.error.isEmpty());
        QVERIFY(QrCodec::render(text, 280, 10).isNull());
    }

    void displayScreenDrawsWhatItIsGiven_data()
    {
        QTest::addColumn<QVariant>("link");
        QTest::addColumn<bool>("linkRow");
        // A null QVariant sets no link, while the second row passes an empty string. Neither shows
        // the link row.
        QTest::newRow("own code") << QVariant() << false;
        QTest::newRow("empty link") << QVariant(QString()) << false;
        QTest::newRow("invitation")
            << QVariant(QStringLiteral("quillMere://join?p=eyJsaW5rX2lkIjoibGstOGYyYSJ9")) << true;
    }
    void displayScreenDrawsWhatItIsGiven()
    {
        QFETCH(QVariant, link);
        QFETCH(bool, linkRow);
        const QString data = linkRow ? invitation() : QStringLiteral(R"({"type":"user","user_id":"u1"})");
        // The title, subtitle, data, link and group flag are handed to the page as initial
        // properties.
        auto *state = f.open<QObject>(QStringLiteral("QrDisplayPage"), QStringLiteral("qrDisplayPage"),
            QStringLiteral("qrDisplayState"),
            {{QStringLiteral("title"), QStringLiteral("Akira")}, {QStringLiteral("subtitle"), QString()},
                {QStringLiteral("qrData"), data}, {QStringLiteral("linkText"), link},
                {QStringLiteral("isGroup"), linkRow}});
        QVERIFY(state);
        auto *code = qobject_cast<QrCodeItem *>(f.item(QStringLiteral("qrCode")));
        QVERIFY(code);
        // The code is drawn at 280 by 280 whatever the length of the data, from a short user
        // payload to the 500-byte invitation.
        QCOMPARE(code->width(), 280.0);
        QCOMPARE(code->height(), 280.0);
        QVERIFY(code->valid());
        // Decoding the item's own image must give back exactly the data it was given.
        QCOMPARE(QrCodec::decode(code->image()), QStringList {data});
        QVERIFY(!f.item(QStringLiteral("qrSubtitle"))); // no empty line under the title
        QCOMPARE(bool(f.item(QStringLiteral("linkRow"))), linkRow);
        if (linkRow) {
            click(f.item(QStringLiteral("copyLinkButton")));
            QCOMPARE(QGuiApplication::clipboard()->text(), link.toString());
            QCOMPARE(f.toastText(), QStringLiteral("Invite link copied"));
        }
        // On Linux, saving to the gallery ends with this toast.
        click(f.item(QStringLiteral("saveToGalleryButton")));
        QCOMPARE(f.toastText(), QStringLiteral("unsupported platform: linux"));
    }

    // No camera on the machine: the scanner says so in the user's language, shows neither the
    // camera's frame nor the torch, and offers the picture file from its body.
    void withoutACameraTheScannerSaysSo_data()
    {
        QTest::addColumn<QString>("locale");
        // Only the beginning is compared, so the rest of the sentence can change without breaking
        // the test.
        QTest::addColumn<QString>("start"); // how the text begins
        QTest::newRow("en") << "en" << "No camera found";
        QTest::newRow("es") << "es" << "No se encontró ninguna cámara";
        QTest::newRow("ja") << "ja" << "カメラが見つかりません";
        QTest::newRow("ko") << "ko" << "카메라를 찾을 수 없습니다";
        QTest::newRow("zh") << "zh" << "未找到摄像头";
        QTest::newRow("zh_TW") << "zh_TW" << "找不到相機";
    }
    void withoutACameraTheScannerSaysSo()
    {
        QFETCH(QString, locale);
        QFETCH(QString, start);
        L10n::instance().setLocaleCode(locale);
        auto reset = qScopeGuard([] { L10n::instance().setLocaleCode(QStringLiteral("en")); });
        auto *state = f.open<ScanQrPageState>(QStringLiteral("ScanQrPage"), QStringLiteral("scanQrPage"),
            QStringLiteral("scanQrState"));
        QVERIFY(state);
        // This test can only run on a machine without a camera.
        if (state->cameraAvailable())
            QSKIP("this machine has a camera");
        QQuickItem *text = f.item(QStringLiteral("noCameraText"));
        QVERIFY(text);
        QVERIFY2(text->property("text").toString().startsWith(start),
            qPrintable(text->property("text").toString()));
        // Without a camera, the torch, the frame and the camera view are all absent.
        QVERIFY(!f.item(QStringLiteral("torchButton")));
        QVERIFY(!f.item(QStringLiteral("scanFrame")));
        QVERIFY(!f.item(QStringLiteral("cameraView")));
        int asked = 0;
        // The chooser counts its calls and returns an empty optional, which reads as a cancelled
        // pick.
        DesktopFilePicker::setChooserForTests([&asked](const FilePickerOptions &) {
            ++asked;
            return std::optional<QList<QUrl>>(); // cancelled
        });
        const auto chooser = qScopeGuard([] { DesktopFilePicker::setChooserForTests(nullptr); });
        // The button first asks the state for a picker, and the state then calls the chooser
        // exactly once.
        QSignalSpy picker(state, &ScanQrPageState::imagePickerRequested);
        click(f.item(QStringLiteral("noCameraPickButton")));
        QTRY_COMPARE(picker.size(), 1);
        QTRY_COMPARE(asked, 1);
        // Screenshots are taken from the English row only, once for the whole set of rows.
        if (locale == QLatin1String("en"))
            screenshotThemesAndJapanese(f.window, QStringLiteral("scan-no-camera"));
    }

    void scannedPictureIsRouted_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("toast"); // empty: the scanner is replaced
        QTest::addColumn<QString>("property");
        QTest::addColumn<QString>("value");
        QTest::newRow("user") << QStringLiteral(R"({"type":"user","user_id":"u-42"})") << QString()
                              << QStringLiteral("userId") << QStringLiteral("u-42");
        // The invitation's raw text, spaces and null id included, reaches the opened page
        // unchanged as linkText.
        QTest::newRow("group invitation, handed on unchanged")
            << QStringLiteral(R"({ "server_group_id": null, "link_id": "x" })") << QString()
            << QStringLiteral("linkText") << QStringLiteral(R"({ "server_group_id": null, "link_id": "x" })");
        // The type key decides the outcome: a user with an empty id is rejected even though the
        // text also has invitation keys.
        QTest::newRow("user without an identifier, even with invitation keys")
            << QStringLiteral(R"({"type":"user","user_id":"","link_id":1,"server_group_id":2})")
            << QStringLiteral("Unrecognized QR code") << QString() << QString();
        QTest::newRow("a web address") << QStringLiteral("https://example.org/x")
                                       << QStringLiteral("Unrecognized QR code") << QString() << QString();
        QTest::newRow("a JSON array") << QStringLiteral("[1,2]")
                                      << QStringLiteral("Unrecognized QR code") << QString() << QString();
    }
    void scannedPictureIsRouted()
    {
        QFETCH(QString, text);
        QFETCH(QString, toast);
        QFETCH(QString, property);
        QFETCH(QString, value);
        // A stand-in for the join preview where this build has none.
        if (!PageRegistry::contains(QStringLiteral("JoinGroupPreviewPage"))) {
            PageRegistry::add(QStringLiteral("JoinGroupPreviewPage"),
                QUrl(PageTest::writePage(dir, QStringLiteral("Opened.qml"),
                    "import QtQuick\nimport QtQuick.Controls\nPage { objectName: \"openedPage\";"
                    " property string linkText }\n")));
        }
        auto *state = f.open<ScanQrPageState>(QStringLiteral("ScanQrPage"), QStringLiteral("scanQrPage"),
            QStringLiteral("scanQrState"));
        QVERIFY(state);
        // With a camera the frame shows; without one the page offers the picture in its place.
        QQuickItem *pick = state->cameraAvailable() ? f.item(QStringLiteral("pickPictureButton"))
                                                    : f.item(QStringLiteral("noCameraPickButton"));
        QVERIFY(f.item(QString::fromLatin1(state->cameraAvailable() ? "scanFrame" : "noCameraNotice")));
        QVERIFY(pick);
        // Rendered at 400 pixels with a margin of 40, then saved as the picture the chooser hands
        // back.
        const QString path = writePicture(QStringLiteral("scan.png"), QrCodec::render(text, 400, 40));
        // The chooser hands back the saved picture at once, with no dialog.
        DesktopFilePicker::setChooserForTests([path](const FilePickerOptions &) {
            return std::optional<QList<QUrl>>(QList<QUrl> {QUrl::fromLocalFile(path)});
        });
        const auto chooser = qScopeGuard([] { DesktopFilePicker::setChooserForTests(nullptr); });
        QSignalSpy scanned(state, &ScanQrPageState::pictureScanned);
        click(pick);
        if (toast.isEmpty()) {
            // Waits until a page other than the scanner is on top, then reads the row's property
            // from it.
            QTRY_VERIFY(f.currentPageName() != QStringLiteral("scanQrPage"));
            QQuickItem *opened = Navigation::currentPage(f.rootStack);
            QCOMPARE(opened->property(property.toUtf8()).toString(), value);
            // Replaced, not pushed: Back does not return to the scanner.
            QCOMPARE(Navigation::depth(f.rootStack), 2);
        } else {
            // When the text is rejected, the test waits up to 3 s for the scan to finish before
            // checking the toast.
            QTRY_VERIFY_WITH_TIMEOUT(scanned.size() > 0, 3000);
            QCOMPARE(f.toastText(), toast);
            // After a rejection, the state is no longer processing, and the scanner stays on top.
            QVERIFY(!state->processing()); // scanning goes on
            QCOMPARE(f.currentPageName(), QStringLiteral("scanQrPage"));
        }
    }

    void pictureWithoutACode()
    {
        auto *state = f.open<ScanQrPageState>(QStringLiteral("ScanQrPage"), QStringLiteral("scanQrPage"),
            QStringLiteral("scanQrState"));
        QVERIFY(state);
        // A plain white picture contains no code.
        QImage blank(300, 300, QImage::Format_RGB32);
        blank.fill(Qt::white);
        QSignalSpy scanned(state, &ScanQrPageState::pictureScanned);
        // A picture without a code, and a file that does not exist, both end with a pictureScanned
        // signal and the same toast, so the count goes to 1 and then to 2.
        state->scanPicture(QUrl::fromLocalFile(writePicture(QStringLiteral("blank.png"), blank)));
        QTRY_COMPARE_WITH_TIMEOUT(scanned.size(), 1, 3000);
        QCOMPARE(f.toastText(), QStringLiteral("No QR code found"));
        state->scanPicture(QUrl::fromLocalFile(dir.filePath(QStringLiteral("missing.png"))));
        QTRY_COMPARE_WITH_TIMEOUT(scanned.size(), 2, 3000);
        QCOMPARE(f.toastText(), QStringLiteral("No QR code found"));
    }

    void repeatedCameraReportsRouteOnce()
    {
        auto *state = f.open<ScanQrPageState>(QStringLiteral("ScanQrPage"), QStringLiteral("scanQrPage"),
            QStringLiteral("scanQrState"));
        QVERIFY(state);
        const QString user = QStringLiteral(R"({"type":"user","user_id":"u-7"})");
        // Calls the camera's detection handler directly: the same user code twice, then text that
        // is not a code.
        state->onCodesDetected({user});
        state->onCodesDetected({user});
        state->onCodesDetected({QStringLiteral("noise")});
        QTRY_VERIFY(f.currentPageName() != QStringLiteral("scanQrPage"));
        QTest::qWait(100); // the repeated codes open nothing more afterwards
        // Only the first report opens a page: the scanner is replaced once, and the stack stays at
        // two pages.
        QCOMPARE(Navigation::depth(f.rootStack), 2);
        QCOMPARE(Navigation::currentPage(f.rootStack)->property("userId").toString(),
            QStringLiteral("u-7"));
    }
};

QUILLMERE_TEST(TestQrCodes)
#include "tst_qrcodes.moc"
