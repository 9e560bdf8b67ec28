/*
 * Drives the chat's attachment views offscreen through one QML engine and one window at a time.
 * show() loads a snippet as the body of a window, and item() and popup() find what it made by
 * object name. Test files are written into a temporary directory that initTestCase makes the app's
 * support directory. Each test hands its message, state or file list to QML through a context
 * property before loading. Tests that hand QML an object living on their own stack delete the
 * window before they return, so no binding outlives that object; the others leave the window for
 * the next show() or for cleanupTestCase. RoundedThumbnails is also exercised directly, with no
 * window involved.
 */
#include "PageTestSupport.h"
#include "QuickItems.h"
#include "PictureBytes.h"
#include "TestRegistry.h"
#include "models/Global.h"
#include "conversation/ChatHistoryModel.h"
#include "conversation/PrivateChatPageState.h"
#include "conversation/attachments/ImageSendPreviewSheetState.h"
#include "services/AssetService.h"
#include "services/DownloadFolder.h"
#include "ui/Toast.h"
#include "media/RoundedThumbnails.h"
#include "models/Message.h"

#include <QImage>
#include <QQmlApplicationEngine>
#include <QQmlContext>
#include <QQuickItem>
#include <QQuickWindow>
#include <QTemporaryDir>
#include <QtTest>

namespace {

// Builds an image message from the given sender, with its asset file id and a status given as
// text. The client message id is derived from the file id, and the content always claims a .png of
// 4000 × 3000; the helper never touches the file on disk.
Message picture(const QString &sender, const QString &status, const QString &fileId)
{
    Message m;
    m.senderId = sender;
    m.clientMessageId = "c-" + fileId;
    m.contentType = "image";
    m.assetFileId = fileId;
    m.setAssetStatusText(status);
    m.content = QString::fromStdString(
        Json {{"image", {{"file_ext", ".png"}, {"width", 4000}, {"height", 3000}}}}.dump());
    return m;
}

} // namespace

// The attachment views offscreen, worked through their items: the picture of an image message
// (a huge one decoded small, a broken one with its caption), the menu's entries, the drop
// overlay, the send sheet's count and switch, and the gallery's pages and keys.
class AttachmentViewsTest : public QObject
{
    Q_OBJECT
    QTemporaryDir dir;
    // Created once in initTestCase and kept for every test, so a context property set by one test
    // stays until a later test overwrites it.
    QQmlApplicationEngine *engine = nullptr;
    // The window last loaded by show(), or nullptr once a test has deleted it; item() and popup()
    // search only this window.
    QQuickWindow *window = nullptr;

    // Wraps body in an 800 × 700 ApplicationWindow and waits until it is exposed, returning
    // nullptr if the newest root object is no window or never shows. The previous window is
    // deleted first, so only one test window is ever on screen. The QML has no file behind it, so
    // the module import is what brings in the app's types.
    QQuickWindow *show(const QByteArray &body)
    {
        delete window;
        window = nullptr;
        engine->loadData(R"(
            import QtQuick
            import QtQuick.Controls
            import Quillmere
            ApplicationWindow {
                visible: true; width: 800; height: 700
                )" + body + R"(
            })");
        window = qobject_cast<QQuickWindow *>(engine->rootObjects().last());
        return window && QTest::qWaitForWindowExposed(window) ? window : nullptr;
    }

    QQuickItem *item(const char *name) { return PageTest::findItem(window, QString::fromLatin1(name)); }
    // A popup (not an item) of that name, or nullptr.
    QObject *popup(const char *name)
    {
        // findChild walks the window's QObject children recursively, so a popup is found wherever
        // it is parented below the window, even though it is not in the visual item tree.
        return window ? window->findChild<QObject *>(QString::fromLatin1(name)) : nullptr;
    }

private slots:
    void initTestCase()
    {
        QVERIFY(dir.isValid());
        PageTest::prepareQml();
        // Set before the engine exists and before any asset path is built, so files the app keeps
        // under its support directory go into the temporary directory.
        Global::appSupportDir = dir.path();
        // The current user's id is "me", and the broken-state rows compare against it: a message
        // from "me" is one's own, and a message from "peer" is a received one.
        User me;
        me.userId = "me";
        Global::setCurrentUser(me);
        // Parented to the test object; cleanupTestCase deletes it explicitly, after the window.
        engine = new QQmlApplicationEngine(this);
    }
    void cleanupTestCase()
    {
        // The window goes before the engine that created it.
        delete window;
        delete engine;
    }

    // A very large picture is decoded at the size of its box, never whole.
    void hugePictureIsDecodedSmall()
    {
        // The asset file itself is written at 4000 × 3000, so the view has a genuinely large file
        // to decode, matching the size the message content claims.
        const QString path = AssetService::localFilePath("hugepic01") + ".png";
        QDir().mkpath(QFileInfo(path).absolutePath());
        QImage big(4000, 3000, QImage::Format_RGB32);
        big.fill(Qt::darkGreen);
        QVERIFY(big.save(path));
        engine->rootContext()->setContextProperty("fixtureMessage",
            QVariant::fromValue(picture("peer", "done", "hugepic01")));
        // With maxWidth 256 the box keeps the content's 4:3 shape: 256 wide and 256 × 3000 / 4000
        // = 192 high. The two size checks below confirm those numbers.
        QVERIFY(show(R"(AssetImageWidget { objectName: "subject"; message: fixtureMessage;
                        content: ({ image: { width: 4000, height: 3000 } }); maxWidth: 256 })"));
        QQuickItem *image = item("bubblePicture");
        QVERIFY(image);
        QTRY_COMPARE(image->property("status").toInt(), 1); // Image.Ready
        QCOMPARE(item("subject")->width(), 256.0);
        QCOMPARE(item("subject")->height(), 192.0);
        // The decoded size may be up to twice the 256 × 192 box on each side, but nowhere near
        // 4000 × 3000. On failure the message prints what was decoded.
        const QSize decoded = image->property("sourceSize").toSize();
        QVERIFY2(decoded.width() <= 512 && decoded.height() <= 384,
            qPrintable(QStringLiteral("%1x%2").arg(decoded.width()).arg(decoded.height())));
        // Once the picture is ready, no visible placeholder remains inside the view.
        QVERIFY(!findVisible(item("subject"), "imagePlaceholder"));
        // Rounded: the corner shows the window behind, the middle the picture.
        const QImage shot = window->grabWindow();
        // Scene coordinates are multiplied by the grab's device pixel ratio to address pixels of
        // the grabbed image.
        const QPointF origin = item("subject")->mapToScene(QPointF(0, 0)) * shot.devicePixelRatio();
        // The pixel one in from the top-left corner lies inside the rounding, so it must not show
        // the picture's green.
        const QColor corner = shot.pixelColor(origin.toPoint() + QPoint(1, 1));
        // The offset 128, 96 is half of 256 × 192, the centre of the box.
        const QColor middle = shot.pixelColor((origin + QPointF(128, 96)).toPoint());
        QCOMPARE(middle, QColor(Qt::darkGreen));
        QVERIFY2(corner != QColor(Qt::darkGreen), qPrintable(corner.name()));
    }

    // A thumbnail is decoded small, cut to its box around the centre and rounded, with the
    // corners left transparent; a file that is no picture gives none.
    void thumbnailsAreCutAndRounded_data()
    {
        QTest::addColumn<QSize>("picture");
        QTest::addColumn<QSize>("box");
        QTest::addColumn<int>("radius");
        // 400 × 100 into 100 × 100: the wide picture is cut to its centre square, and the 16-pixel
        // radius clears the corners.
        QTest::newRow("wide into a square") << QSize(400, 100) << QSize(100, 100) << 16;
        // 90 × 900 into 200 × 150: a tall picture cut to a wide box, the opposite direction of
        // cut.
        QTest::newRow("tall into a wide box") << QSize(90, 900) << QSize(200, 150) << 24;
        // 6000 × 4000 into 512 × 384 still needs a cut, since 3:2 is not the box's 4:3.
        QTest::newRow("huge") << QSize(6000, 4000) << QSize(512, 384) << 24;
        // A radius of 0 turns the expected corner alpha below into 255, so the same checks cover
        // an uncut corner.
        QTest::newRow("square corners") << QSize(50, 50) << QSize(50, 50) << 0;
    }
    void thumbnailsAreCutAndRounded()
    {
        QFETCH(QSize, picture);
        QFETCH(QSize, box);
        QFETCH(int, radius);
        // The file name carries the picture size, so each data row writes its own file.
        const QString path = dir.filePath(QStringLiteral("thumb_%1x%2.jpg").arg(picture.width()).arg(picture.height()));
        QImage source(picture, QImage::Format_RGB32);
        source.fill(Qt::blue);
        // Saved as JPEG at quality 95, so the render path reads a lossy file; only alpha is
        // checked afterwards, and that does not depend on the JPEG colours.
        QVERIFY(source.save(path, "JPEG", 95));
        QSize original;
        // render fills original with the source picture's full size. The check below compares it
        // with the size written, not with the box.
        const QImage thumb = RoundedThumbnails::render(path, box, radius, &original);
        QCOMPARE(thumb.size(), box);
        QCOMPARE(original, picture);
        // The centre and the middle of the top edge stay opaque: the rounding touches only the
        // corners, and the cut leaves no transparent band along an edge.
        QCOMPARE(qAlpha(thumb.pixel(box.width() / 2, box.height() / 2)), 255);
        QCOMPARE(qAlpha(thumb.pixel(box.width() / 2, 0)), 255);
        // With a radius above 0, both the top-left and the bottom-right pixels must be fully
        // transparent; with 0 they stay opaque.
        QCOMPARE(qAlpha(thumb.pixel(0, 0)), radius > 0 ? 0 : 255);
        QCOMPARE(qAlpha(thumb.pixel(box.width() - 1, box.height() - 1)), radius > 0 ? 0 : 255);

        // Through the provider's address, as the views ask for it.
        RoundedThumbnails provider;
        // section(…, 3) keeps everything after the third slash of the address that source() gives.
        // That remainder is the id the provider is handed when a view asks for the image.
        const QString id = RoundedThumbnails::source(path, radius).section(QLatin1Char('/'), 3);
        QSize reported;
        // The box passed as the requested size comes back as the image size, just as it does from
        // render.
        QCOMPARE(provider.requestImage(id, &reported, box).size(), box);

        const QString bad = dir.filePath(QStringLiteral("not_a_picture.jpg"));
        QFile f(bad);
        QVERIFY(f.open(QIODevice::WriteOnly));
        // A .jpg whose few bytes do not decode as a picture.
        f.write("\xff\xd8\xff not really");
        f.close();
        // For such a file, render returns a null image rather than a blank box.
        QVERIFY(RoundedThumbnails::render(bad, box, radius).isNull());
    }

    // A file that is not a picture shows the broken state, with the retry for received ones.
    void undecodablePictureShowsItsBrokenState_data()
    {
        QTest::addColumn<QString>("sender");
        QTest::addColumn<QString>("caption");
        QTest::addColumn<bool>("tappable");
        // Received row: the caption offers a retry, and the tap area is enabled.
        QTest::newRow("received") << "peer" << "Download failed, tap to retry" << true;
        // Own row: the sender is the current user set in initTestCase, so there is nothing to
        // fetch again and the tap area stays off.
        QTest::newRow("own") << "me" << "Image load failed" << false;
    }
    void undecodablePictureShowsItsBrokenState()
    {
        QFETCH(QString, sender);
        // The file id includes the sender, so the two rows use distinct asset files.
        const QString id = "broken" + sender;
        const QString path = AssetService::localFilePath(id) + ".png";
        QDir().mkpath(QFileInfo(path).absolutePath());
        QFile f(path);
        QVERIFY(f.open(QIODevice::WriteOnly));
        // A .png whose contents cannot be decoded. Because the file exists and the status is done,
        // the view gets as far as decoding and fails there.
        f.write("\x89PNG\r\n\x1a\nnot really a picture");
        f.close();
        engine->rootContext()->setContextProperty("fixtureMessage",
            QVariant::fromValue(picture(sender, "done", id)));
        // isMine is bound from the message's sender, so the same snippet serves both rows.
        QVERIFY(show(R"(AssetImageWidget { objectName: "subject"; message: fixtureMessage;
                        isMine: fixtureMessage.senderId === "me"
                        content: ({ image: { width: 4000, height: 3000 } }); maxWidth: 256 })"));
        QQuickItem *caption = nullptr;
        // Only visible items count, and the lookup is retried until the failed decode has made the
        // caption appear.
        QTRY_VERIFY((caption = findVisible(item("subject"), "imageCaption")));
        QTEST(caption->property("text").toString(), "caption");
        QTEST(item("imageTapArea")->property("enabled").toBool(), "tappable");
        // The broken state is 160 high, not the 192 that 4000 × 3000 content would give at width
        // 256.
        QCOMPARE(item("subject")->height(), 160.0);
    }

    // A received picture too large to decode says so, and offers no download again.
    void pictureTooLargeToDecodeSaysSo()
    {
        const QString id = QStringLiteral("hugeheader1");
        const QString path = AssetService::localFilePath(id) + ".png";
        QDir().mkpath(QFileInfo(path).absolutePath());
        QFile f(path);
        QVERIFY(f.open(QIODevice::WriteOnly));
        // The file holds what PictureBytes::pngHeaderOnly returns for 30000 × 30000, and the
        // message content claims the same size.
        f.write(PictureBytes::pngHeaderOnly(30000, 30000));
        f.close();
        engine->rootContext()->setContextProperty("fixtureMessage",
            QVariant::fromValue(picture("peer", "done", id)));
        QVERIFY(show(R"(AssetImageWidget { objectName: "subject"; message: fixtureMessage
                        content: ({ image: { width: 30000, height: 30000 } }); maxWidth: 256 })"));
        QQuickItem *caption = nullptr;
        QTRY_VERIFY((caption = findVisible(item("subject"), "imageCaption")));
        QCOMPARE(caption->property("text").toString(), QStringLiteral("This picture is too large to show"));
        // Unlike the undecodable received picture, no retry is offered here, so the tap area is
        // disabled even though the sender is a peer.
        QVERIFY(!item("imageTapArea")->property("enabled").toBool());
    }

    void menuShowsItsEntries()
    {
        // The state lives on this stack frame, so the window is deleted at the end, before the
        // state goes.
        PrivateChatPageState state;
        engine->rootContext()->setContextProperty("fixtureState", &state);
        QVERIFY(show(R"(ChatAttachmentViews { objectName: "views"; chatState: fixtureState })"));
        // The menu is opened through the state's attachments object; the view reacts by showing
        // its popup.
        QMetaObject::invokeMethod(&state, [&] { state.attachments()->openMenu(); });
        // A popup's opened property turns true only after its enter transition ends, hence the
        // retried check.
        QTRY_VERIFY(popup("attachmentMenu") && popup("attachmentMenu")->property("opened").toBool());
        for (const char *name : {"attachmentEntry_photos", "attachmentEntry_file", "attachmentEntry_cancel"}) {
            QQuickItem *entry = item(name);
            QVERIFY2(entry && entry->isVisible(), name);
        }
        // The private screen has no poll entry (nor any entry whose screen is not built).
        QVERIFY(!item("attachmentEntry_poll"));
        // Cancel closes the menu; the popup object remains, merely hidden, as the next check reads
        // it.
        PageTest::click(item("attachmentEntry_cancel"));
        QTRY_VERIFY(!popup("attachmentMenu")->property("visible").toBool());
        // Deleted while state is still alive, so no binding reads a destroyed state.
        delete window;
        window = nullptr;
    }

    // A received file opens with its application only after the user says Open.
    void receivedFileOpensOnlyAfterTheQuestion()
    {
        // Without a suffix this is the asset's stored file. The .pdf twin beside it is the one the
        // final comparison expects the launcher to get.
        const QString asset = AssetService::localFilePath("report01");
        QDir().mkpath(QFileInfo(asset).absolutePath());
        for (const QString &path : {asset, asset + ".pdf"}) {
            QFile f(path);
            QVERIFY(f.open(QIODevice::WriteOnly));
            f.write("%PDF-1.7\n");
        }
        QList<QUrl> opened;
        // The launcher is replaced, so nothing really opens: it records each address and reports
        // success.
        AssetService::setFileLauncher([&](const QUrl &url) {
            opened << url;
            return true;
        });
        PrivateChatPageState state;
        engine->rootContext()->setContextProperty("fixtureState", &state);
        QVERIFY(show(R"(ChatAttachmentViews { objectName: "views"; chatState: fixtureState })"));
        QObject *views = item("views");
        // confirmOpen takes the file id, suffix and display name as QVariant arguments, invoked by
        // name on the QML item.
        const auto ask = [&] {
            QMetaObject::invokeMethod(views, "confirmOpen", Q_ARG(QVariant, QStringLiteral("report01")),
                Q_ARG(QVariant, QStringLiteral(".pdf")), Q_ARG(QVariant, QStringLiteral("report.pdf")));
        };
        // Asked for before it was made in idle time: made at once.
        ask();
        QObject *dialog = popup("openFileDialog");
        QVERIFY(dialog);
        QTRY_VERIFY(dialog->property("opened").toBool());
        // Showing the question alone launches nothing.
        QVERIFY(opened.isEmpty());
        PageTest::click(item("openFileCancel"));
        QTRY_VERIFY(!dialog->property("visible").toBool());
        // Cancel launches nothing either.
        QVERIFY(opened.isEmpty());

        // The second question reuses the same dialog object that was found the first time.
        ask();
        QTRY_VERIFY(dialog->property("opened").toBool());
        PageTest::click(item("openFileConfirm"));
        QTRY_COMPARE(opened.size(), 1);
        // The launched file is the asset path with the suffix given to confirmOpen.
        QCOMPARE(opened.at(0).toLocalFile(), asset + ".pdf");
        // Reset, because the recording lambda refers to a list on this stack frame.
        AssetService::setFileLauncher(nullptr);
        delete window;
        window = nullptr;
    }

    // The question before a received file opens reads the file's name as it was written: a
    // direction override in it cannot make "…fdp.desktop" look like a PDF.
    void openQuestionShowsTheNameAsWritten()
    {
        Message file;
        file.senderId = "peer";
        file.clientMessageId = "c-named";
        file.contentType = "file";
        file.assetFileId = "named01";
        file.assetStatus = Message::AssetStatus::Done;
        // U+202E is the right-to-left override. Placed before "fdp", it reverses what follows, so
        // the name could read as ending in a PDF extension.
        file.content = QString::fromStdString(
            Json {{"file", {{"file_name", "invoice\u202Efdp.desktop"}, {"file_size", 2048}}}}.dump());
        ChatHistoryModel rows;
        rows.setMessages({file});
        QCOMPARE(rows.rowCount(), 1);
        // The role number is found by name, with -1 when the model has no such role.
        const int role = rows.roleNames().key("fileName", -1);
        QVERIFY(role >= 0);
        const QString shown = rows.data(rows.index(0), role).toString();
        // The override is gone and the name is wrapped in U+2068 and U+2069, first strong isolate
        // and pop directional isolate, so it cannot reorder the text around it.
        QCOMPARE(shown, QStringLiteral("\u2068invoicefdp.desktop\u2069"));

        PrivateChatPageState state;
        engine->rootContext()->setContextProperty("fixtureState", &state);
        QVERIFY(show(R"(ChatAttachmentViews { objectName: "views"; chatState: fixtureState })"));
        // The name passed in is the model's isolated form, just as the list hands it on.
        QMetaObject::invokeMethod(item("views"), "confirmOpen", Q_ARG(QVariant, QStringLiteral("named01")),
            Q_ARG(QVariant, QStringLiteral(".desktop")), Q_ARG(QVariant, shown));
        QObject *dialog = popup("openFileDialog");
        QVERIFY(dialog);
        QTRY_VERIFY(dialog->property("opened").toBool());
        // The dialog's text is read from its content item. It must contain the isolated name and
        // no override character anywhere.
        const QString text = dialog->property("contentItem").value<QQuickItem *>()->property("text").toString();
        QVERIFY2(text.contains(shown), qPrintable(text));
        QVERIFY2(!text.contains(QChar(0x202E)), qPrintable(text));
        PageTest::screenshotThemesAndJapanese(window, QStringLiteral("open-file-question"));
        PageTest::click(item("openFileCancel"));
        QTRY_VERIFY(!dialog->property("visible").toBool());
        delete window;
        window = nullptr;
    }

    void dragShowsTheOverlay()
    {
        PrivateChatPageState state;
        engine->rootContext()->setContextProperty("fixtureState", &state);
        QVERIFY(show(R"(FileDropTarget { id: t; objectName: "target"; anchors.fill: parent; chatState: fixtureState })"));
        // The overlay is made at the first drag; nothing shows before.
        QQuickItem *overlay = item("dropOverlay");
        QVERIFY(!overlay || !overlay->isVisible());
        // The drop logic sits in a state object exposed as the target's state property. Calling
        // its slots by name drives the overlay without any real drag events.
        QObject *dropState = qvariant_cast<QObject *>(item("target")->property("state"));
        QMetaObject::invokeMethod(dropState, "dragEntered");
        QTRY_VERIFY((overlay = item("dropOverlay")) && overlay->isVisible());
        QMetaObject::invokeMethod(dropState, "dragExited");
        // Leaving the target hides the overlay. The overlay remains created, since the same
        // pointer is checked.
        QTRY_VERIFY(!overlay->isVisible());
        delete window;
        window = nullptr;
    }

    void sheetCountsAndSwitches()
    {
        const QString a = dir.filePath("a.png");
        const QString b = dir.filePath("b.png");
        QImage small(30, 20, QImage::Format_RGB32);
        small.fill(Qt::blue);
        QVERIFY(small.save(a) && small.save(b));
        // Two identical 30 × 20 files make a count of two.
        engine->rootContext()->setContextProperty("fixtureFiles", QStringList {a, b});
        // The sheet is created under the window's content item with no chat state and opened at
        // once. Closing it destroys it, which the last check relies on.
        QVERIFY(show(R"(
            Component.onCompleted: sheetComponent.createObject(contentItem, { chatState: null, files: fixtureFiles }).open()
            Component { id: sheetComponent; ImageSendPreviewSheet {} })"));
        QTRY_VERIFY(popup("imageSendSheet") && popup("imageSendSheet")->property("opened").toBool());
        QQuickItem *header = item("imageSheetHeader");
        QVERIFY(header);
        // The header and the send button both count the files: 2.
        QCOMPARE(header->property("text").toString(), QStringLiteral("2 images selected"));
        QCOMPARE(item("imageSheetSend")->property("text").toString(), QStringLiteral("Send (2)"));
        QQuickItem *check = item("originalCheck");
        QVERIFY(!check->property("checked").toBool());
        // Thumbnails appear after the sheet opens, so the second one, index 1, is waited for.
        QTRY_VERIFY(item("imageSheetThumb_1"));
        // One item per picture, each with its own flag, which the switch sets.
        auto *sheetState = qvariant_cast<ImageSendPreviewSheetState *>(popup("imageSendSheet")->property("state"));
        QVERIFY(sheetState);
        auto originals = [&] {
            QList<bool> out;
            for (const ImageSendItem &i : sheetState->items())
                out << i.original;
            return out;
        };
        QCOMPARE(sheetState->items().size(), 2);
        QCOMPARE(sheetState->items().at(1).file, b);
        QCOMPARE(originals(), (QList<bool> {false, false}));
        // One click on the switch sets original on every item; a second click clears them all.
        PageTest::click(check);
        QTRY_VERIFY(check->property("checked").toBool());
        QCOMPARE(originals(), (QList<bool> {true, true}));
        PageTest::click(check);
        QTRY_VERIFY(!check->property("checked").toBool());
        QCOMPARE(originals(), (QList<bool> {false, false}));
        PageTest::click(item("imageSheetClose"));
        // Closed and destroyed, nothing sent (there is no conversation to send to).
        QTRY_VERIFY(!popup("imageSendSheet"));
    }

    void galleryTurnsPagesAndCloses()
    {
        const QString a = dir.filePath("g1.png");
        const QString b = dir.filePath("g2.png");
        QImage small(60, 40, QImage::Format_RGB32);
        small.fill(Qt::red);
        QVERIFY(small.save(a) && small.save(b));
        engine->rootContext()->setContextProperty("fixtureFiles", QStringList {a, b});
        // Opened at index 1, the second of two files, so the title reads 2 / 2.
        QVERIFY(show(R"(Item { objectName: "host"; anchors.fill: parent
                        Component.onCompleted: ImageGallery.open(this, fixtureFiles, 1) })"));
        QQuickItem *title = nullptr;
        QTRY_VERIFY((title = item("galleryTitle")) && title->isVisible());
        QCOMPARE(title->property("text").toString(), QStringLiteral("2 / 2"));
        QTest::keyClick(window, Qt::Key_Right);
        // Right on the last page changes nothing, even at once: the gallery does not wrap round to
        // the first page.
        QCOMPARE(title->property("text").toString(), QStringLiteral("2 / 2"));
        QTest::keyClick(window, Qt::Key_Left);
        // Left turns to the first page. The title may change only after the page has moved, hence
        // the retry.
        QTRY_COMPARE(title->property("text").toString(), QStringLiteral("1 / 2"));
        // The save button is on show on the page displayed.
        QVERIFY(item("gallerySave")->isVisible());
        QVERIFY(popup("imageGallery"));
        // Escape closes the gallery and destroys its popup object.
        QTest::keyClick(window, Qt::Key_Escape);
        QTRY_VERIFY(!popup("imageGallery"));
    }

    // The viewer as a desktop viewer has it: a picture smaller than the window is shown at its
    // own size, not blown up; the wheel zooms around the pointer, keeping the picture's point
    // under it in place.
    void viewerShowsSmallPicturesWholeAndZoomsAtThePointer()
    {
        const QString small = dir.filePath("small.png");
        const QString large = dir.filePath("large.png");
        QImage a(60, 40, QImage::Format_RGB32);
        a.fill(Qt::red);
        QImage b(1600, 1400, QImage::Format_RGB32);
        b.fill(Qt::blue);
        QVERIFY(a.save(small) && b.save(large));
        engine->rootContext()->setContextProperty("fixtureFiles", QStringList {small, large});
        QVERIFY(show(R"(Item { objectName: "host"; anchors.fill: parent
                        Component.onCompleted: ImageGallery.open(this, fixtureFiles, 0) })"));
        QQuickItem *picture = nullptr;
        QTRY_VERIFY((picture = item("viewerImage")) && picture->property("status").toInt() == 1);
        // 60 × 40 fits well inside 800 × 700 and is shown at exactly its own size, not scaled up.
        QCOMPARE(QSizeF(picture->width(), picture->height()), QSizeF(60, 40));
        PageTest::screenshotThemesAndJapanese(window, QStringLiteral("gallery-small-picture"));

        QTest::keyClick(window, Qt::Key_Right);
        QQuickItem *title = item("galleryTitle");
        QTRY_COMPARE(title->property("text").toString(), QStringLiteral("2 / 2"));
        QQuickItem *big = nullptr;
        // The walk climbs to the top item, so the search below covers every item in the scene.
        QQuickItem *top = window->contentItem();
        while (top->parentItem())
            top = top->parentItem();
        QTRY_VERIFY([&] {
            // More than one viewerImage can exist at once. The one wanted is ready, wider than the
            // 60-pixel picture and at x 0 in the scene.
            for (QQuickItem *i : shownAll(top, QStringLiteral("viewerImage"))) {
                // The page turned all the way: the picture starts at the window's left edge.
                if (i->property("status").toInt() == 1 && i->width() > 100
                    && qAbs(i->mapToScene(QPointF(0, 0)).x()) < 0.5) {
                    big = i;
                    return true;
                }
            }
            return false;
        }());
        // Fitted: 1600 × 1400 in 800 × 700.
        QCOMPARE(QSizeF(big->width(), big->height()), QSizeF(800, 700));
        // The fit scale is min(800 / 1600, 700 / 1400) = 0.5, which fits both sides exactly.
        // before is the point under the pointer in the picture's own coordinates, and fraction is
        // that point relative to the picture's size.
        const QPointF pointer(600, 200);
        const QPointF before = big->mapFromScene(pointer);
        const QPointF fraction(before.x() / big->width(), before.y() / big->height());
        // One wheel notch: angle delta 120 upward, with no pixel delta, buttons, modifiers or
        // scroll phase.
        QWheelEvent wheel(pointer, window->mapToGlobal(pointer.toPoint()), QPoint(), QPoint(0, 120),
            Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
        QCoreApplication::sendEvent(window, &wheel);
        QTRY_VERIFY(big->width() > 800);
        // One notch zooms from 800 to 1000 wide, a factor of 1.25.
        QCOMPARE(big->width(), 1000.0);
        PageTest::screenshot(window, QStringLiteral("gallery-zoomed"));
        const QPointF after = big->mapFromScene(pointer);
        // After the zoom, the pointer must lie over the same fraction of the picture to within 1
        // %. So the picture was shifted to keep that point under the pointer.
        QVERIFY2(qAbs(after.x() / big->width() - fraction.x()) < 0.01
                && qAbs(after.y() / big->height() - fraction.y()) < 0.01,
            qPrintable(QStringLiteral("the point under the pointer moved from %1,%2 to %3,%4")
                    .arg(fraction.x()).arg(fraction.y())
                    .arg(after.x() / big->width()).arg(after.y() / big->height())));
        QTest::keyClick(window, Qt::Key_Escape);
        QTRY_VERIFY(!popup("imageGallery"));
    }

    // The picture saved from a gallery that covers more than the window once did (the window
    // grown to the screen's size, before the save or while its snack bar shows): the snack bar
    // lies along the bottom of what the gallery covers, not in the window's former area.
    void gallerySnackBarLiesAtTheBottomOfTheGallery_data()
    {
        QTest::addColumn<bool>("growFirst");
        QTest::newRow("grown, then saved") << true;
        QTest::newRow("saved, then grown") << false;
    }
    void gallerySnackBarLiesAtTheBottomOfTheGallery()
    {
        QFETCH(bool, growFirst);
        const QString file = dir.filePath("saved.png");
        QImage picture(60, 40, QImage::Format_RGB32);
        picture.fill(Qt::green);
        QVERIFY(picture.save(file));
        QTemporaryDir downloads;
        // Saving writes into a temporary downloads folder. The scope guard clears the override
        // however the test ends.
        DownloadFolder::setDirectoryOverride(downloads.path());
        const auto restore = qScopeGuard([] { DownloadFolder::setDirectoryOverride(std::nullopt); });
        engine->rootContext()->setContextProperty("fixtureFiles", QStringList {file});
        QVERIFY(show(R"(Item { objectName: "host"; anchors.fill: parent
                        Component.onCompleted: ImageGallery.open(this, fixtureFiles, 0) })"));
        // The window is first enlarged from 800 × 700 to 1100 × 720, and the content item must
        // follow before the gallery is used.
        window->resize(1100, 720);
        QTRY_COMPARE(window->contentItem()->size(), QSizeF(1100, 720));
        QQuickItem *save = nullptr;
        QTRY_VERIFY((save = item("gallerySave")) && save->isVisible());
        QObject *gallery = popup("imageGallery");
        QVERIFY(gallery);
        // Growing to 1920 × 1080 counts only once the gallery's own width and height reach that
        // size, which grow() waits for.
        const QSize grown(1920, 1080);
        const auto grow = [&] {
            window->resize(grown);
            QTRY_COMPARE(QSizeF(gallery->property("width").toReal(),
                             gallery->property("height").toReal()),
                QSizeF(grown));
        };
        // growFirst decides whether the growth comes before the save or while the snack bar is
        // already showing.
        if (growFirst)
            grow();
        PageTest::click(save);
        QTRY_VERIFY(currentSnackBar() && currentSnackBar()->isVisible());
        if (!growFirst)
            grow();
        QQuickItem *bar = currentSnackBar();
        auto *covered = gallery->property("contentItem").value<QQuickItem *>();
        QVERIFY(covered);
        // The area the gallery covers, in scene coordinates, must be 1920 × 1080.
        const QRectF area = covered->mapRectToScene(QRectF(0, 0, covered->width(), covered->height()));
        QCOMPARE(area.size(), QSizeF(grown));
        const auto shown = [bar] { return bar->mapRectToScene(QRectF(0, 0, bar->width(), bar->height())); };
        // The bar must lie wholly inside that area, with its bottom within 32 pixels of the area's
        // bottom and its width at least the area's minus 64. The check is retried while the bar
        // settles after a resize.
        QTRY_VERIFY2(area.contains(shown()) && area.bottom() - shown().bottom() <= 32
                && shown().width() >= area.width() - 64,
            qPrintable(QStringLiteral("the bar at %1,%2 %3x%4 in %5x%6")
                    .arg(shown().x()).arg(shown().y()).arg(shown().width()).arg(shown().height())
                    .arg(area.width()).arg(area.height())));
        // Screenshots are taken in one row only.
        if (growFirst)
            PageTest::screenshotThemesAndJapanese(window, QStringLiteral("gallery-snack-bar"));
        QTest::keyClick(window, Qt::Key_Escape);
        QTRY_VERIFY(!popup("imageGallery"));
    }

    // A gallery picture that cannot be decoded shows the broken state; Retry decodes the file
    // again (here once it has been written whole) and keeps the gallery open.
    void galleryRetriesABrokenPicture()
    {
        const QString path = dir.filePath("late.png");
        QFile f(path);
        QVERIFY(f.open(QIODevice::WriteOnly));
        // A short file that does not decode, as if it were still being written.
        f.write("\x89PNG\r\n\x1a\nhalf written");
        f.close();
        engine->rootContext()->setContextProperty("fixtureFiles", QStringList {path});
        QVERIFY(show(R"(Item { objectName: "host"; anchors.fill: parent
                        Component.onCompleted: ImageGallery.open(this, fixtureFiles, 0) })"));
        QQuickItem *broken = nullptr;
        QTRY_VERIFY((broken = item("viewerBroken")) && broken->isVisible());
        QImage whole(60, 40, QImage::Format_RGB32);
        whole.fill(Qt::yellow);
        // The whole picture is written over it before Retry is clicked.
        QVERIFY(whole.save(path));
        PageTest::click(item("viewerRetry"));
        QTRY_COMPARE(item("viewerImage")->property("status").toInt(), 1); // Image.Ready
        // With the image ready, the broken state is hidden and the gallery popup still exists.
        QVERIFY(!broken->isVisible());
        QVERIFY(popup("imageGallery"));
        QTest::keyClick(window, Qt::Key_Escape);
        QTRY_VERIFY(!popup("imageGallery"));
    }
};

QUILLMERE_TEST(AttachmentViewsTest)
#include "tst_attachment_views.moc"
