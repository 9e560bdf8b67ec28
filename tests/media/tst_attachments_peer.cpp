/*
 * Runs the client's conversation states against a local core and two peer processes that share one
 * network directory. It checks what the peers and the store receive when pictures, files, pastes
 * and drops are sent, and what the client holds when they arrive. The file picker is replaced for
 * the whole run by a panel that returns nextPick, so a test sets that list before it activates an
 * entry; drops and pastes are driven through FileDropTargetState and the clipboard directly. Link
 * previews are fetched from a canned HTTP server on loopback, which the core reaches only while
 * the environment setting for local fetches is set. Tests depend on one another: init drains the
 * first peer's inbox, toasts are dismissed so later tests see none, and request counts span the
 * server's whole life.
 */
#include "CannedHttpServer.h"
#include "ConversationCore.h"
#include "PageTestSupport.h"
#include "PeerProcess.h"
#include "TestRegistry.h"
#include "conversation/ChatHistoryModel.h"
#include "conversation/PrivateChatPageState.h"
#include "conversation/attachments/ChatAttachments.h"
#include "conversation/attachments/FileDropTargetState.h"
#include "conversation/attachments/ImageSendPreviewSheetState.h"
#include "conversation/composer/LinkPreviewState.h"
#include "services/FilePicker.h"
#include "media/ImageMessageView.h"
#include "media/PreviewImages.h"
#include "libso/KVStore.h"
#include "libso/NativeHandler.h"
#include "libso/api/Backup.h"
#include "ui/Toast.h"

#include <QBuffer>
#include <QQmlComponent>
#include <QQuickItem>
#include <QClipboard>
#include <QGuiApplication>
#include <QImage>
#include <QMimeData>
#include <QRandomGenerator>
#include <QScopeGuard>
#include <QSignalSpy>
#include <QtTest>

#include <qcoro/qcorosignal.h>

#include <sys/stat.h>
#include "QuickItems.h"
#include "TestFiles.h"

using testfiles::writeFile;

namespace {

// Returns the string at key, or an empty string when j is not an object, lacks the key or holds
// another type there. A malformed reply therefore fails as a comparison instead of throwing.
QString text(const Json &j, const char *key)
{
    return j.is_object() && j.contains(key) && j[key].is_string()
        ? QString::fromStdString(j[key].get<std::string>())
        : QString();
}

// A picture of noise (so that it does not squeeze to nothing) of the given size.
bool writePicture(const QString &path, QSize size, const char *format = nullptr)
{
    QImage image(size, QImage::Format_RGB32);
    // Seeded with 11, so every call draws the same noise. Setting the top byte makes each pixel
    // fully opaque.
    QRandomGenerator random(11);
    for (int y = 0; y < size.height(); ++y)
        for (int x = 0; x < size.width(); ++x)
            image.setPixel(x, y, random.generate() | 0xff000000u);
    // The parent folder is made first. A null format lets QImage choose the format from the file's
    // suffix.
    QDir().mkpath(QFileInfo(path).absolutePath());
    return image.save(path, format);
}

QByteArray htmlPage(const QByteArray &title, const QByteArray &image)
{
    // The title also builds the description, and the og:image tag is left out when image is empty.
    // image is given as a path on the same server; previewFollowsTheText expects the core to
    // report it joined to the server's address.
    const QByteArray body = "<html><head><title>" + title + "</title>"
        "<meta property=\"og:description\" content=\"About " + title + "\">"
        "<meta property=\"og:site_name\" content=\"Loopback\">"
        + (image.isEmpty() ? QByteArray() : "<meta property=\"og:image\" content=\"" + image + "\">")
        + "</head><body>x</body></html>";
    return CannedHttpServer::response("200 OK", "Content-Type: text/html\r\n", body);
}

// A 32 × 16 PNG made in memory. previewPictureComesThroughTheCore checks that size on the cached
// copy.
QByteArray pngBytes()
{
    QImage image(32, 16, QImage::Format_RGB32);
    image.fill(Qt::darkMagenta);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes;
}

} // namespace

// Pictures and files between the client's states and quillmere-peer through the local core:
// picked pictures sent from the send sheet (original and reduced), picked files, a pasted
// picture, drops with their limits and their gate, received pictures and files with a hostile
// name, and link previews fetched from a server on loopback and carried to the peer.
class AttachmentsPeerTest : public QObject
{
    Q_OBJECT
    ConversationCore env;
    // First peer. init drains its inbox before every test, so peerReceives sees only what that
    // test sent.
    PeerProcess ren;
    // Second peer. It is never drained, so tests on it compare stored message counts instead of
    // waiting on its inbox.
    PeerProcess kai;
    // Paths the replaced file picker returns on its next use; tests set it before activating an
    // entry.
    QStringList nextPick;
    // Serves the fixed responses listed in initTestCase and keeps the head of every request it
    // gets.
    std::unique_ptr<CannedHttpServer> web;
    // The server's address, prefixed to every path the tests use.
    QByteArray base;

    int requestsFor(const QByteArray &path) const
    {
        int n = 0;
        // A head counts only if it starts with "GET <path> ". The trailing space keeps "/card"
        // from also counting "/card.png".
        for (const QByteArray &head : web->requests())
            n += head.startsWith("GET " + path + " ") ? 1 : 0;
        return n;
    }
    // Runs the text through the preview state as if typed letter by letter.
    static void type(LinkPreviewState *preview, const QString &text, int from = 0)
    {
        // from skips what is already typed. With text "ab" and from 0 it schedules "a" then "ab";
        // with from 1 it schedules only "ab".
        for (int i = from + 1; i <= text.size(); ++i)
            preview->schedule(text.left(i));
    }

    std::unique_ptr<PrivateChatPageState> open(PeerProcess &peer)
    {
        auto state = std::make_unique<PrivateChatPageState>();
        state->setPage(env.page());
        state->setChatId(peer.userId());
        state->setTitle(peer.nickname());
        // The spy is made before start(), so an early enterFinished is not missed.
        QSignalSpy entered(state.get(), &ConversationController::enterFinished);
        state->start();
        // A timed-out wait is not checked here.
        entered.wait(ConversationCore::eventWait);
        // The callers check that it became ready.
        (void)QTest::qWaitFor([&] { return state->ready(); }, ConversationCore::eventWait);
        return state;
    }

    // The conversation's message list over the state, on the host page.
    std::unique_ptr<QQuickItem> listOf(ConversationController *state)
    {
        QQmlComponent component(env.engine);
        // The QUrl only names the inline source in error messages. The state is given as an
        // initial property, so the list never exists without one.
        component.setData("import QtQuick\nimport Quillmere\nChatMessageList { width: 400; height: 600 }",
            QUrl(QStringLiteral("qrc:/tests/MessageList.qml")));
        std::unique_ptr<QQuickItem> list(qobject_cast<QQuickItem *>(
            component.createWithInitialProperties({{QStringLiteral("chatState"), QVariant::fromValue(state)}})));
        // On failure the component's errors are logged and nullptr is returned; otherwise the list
        // is placed on the page so that it lays out.
        if (!list)
            qWarning("%s", qPrintable(component.errorString()));
        else
            list->setParentItem(env.page());
        return list;
    }
    // The list's preview card draws the picture of the address from a kept file, 150 high.
    static bool cardPictureShows(QQuickItem *list, const QString &picture)
    {
        QQuickItem *card = nullptr;
        QQuickItem *image = nullptr;
        // Waits up to 15 s for a visible card holding a visible picture at its full 150-pixel
        // height.
        const bool shown = QTest::qWaitFor([&] {
            card = findVisible(list, QStringLiteral("linkPreviewBubbleCard"));
            image = card ? findVisible(card, QStringLiteral("previewImage")) : nullptr;
            return image && image->implicitHeight() == 150.0;
        }, 15000);
        if (!shown) {
            qWarning("no picture: card %d, image %d, height %g", card != nullptr, image != nullptr,
                image ? image->implicitHeight() : -1.0);
            return false;
        }
        // The source must be an existing local file equal to the cache entry PreviewImages holds
        // for the picture's address, so a picture taken straight from the server fails.
        const QString file = QUrl(image->property("source").toString()).toLocalFile();
        if (!QFileInfo(file).isFile() || file != QUrl(PreviewImages::cachedSource(picture)).toLocalFile()) {
            qWarning("the picture is not the kept file: %s", qPrintable(file));
            return false;
        }
        return true;
    }

    // The peer's next received message with a fetched file.
    Json peerReceives(PeerProcess &peer)
    {
        // The peer waits up to 15 s on its side; the outer 20 s lets that wait end first and still
        // report.
        return peer.run(QStringLiteral("wait-asset 15000"), 20000);
    }

    // Number of messages the local store holds for the chat with that peer.
    int storedCount(PeerProcess &peer) { return int(env.storedMessages(peer.userId()).size()); }

private slots:
    void initTestCase()
    {
        // The core starts first. Each peer gets its own directory and shares the network
        // directory, and then each is made a friend.
        QVERIFY(env.start(this));
        QVERIFY2(ren.start(env.dir("peer1"), env.dir("network"), QStringLiteral("Ren")),
            qPrintable(ren.error()));
        QVERIFY2(kai.start(env.dir("peer2"), env.dir("network"), QStringLiteral("Kai")),
            qPrintable(kai.error()));
        QVERIFY(env.befriend(ren));
        QVERIFY(env.befriend(kai));
        // Each page path is paired with its own picture path, so requestsFor can tell which test
        // fetched which picture; /other has no picture.
        web = std::make_unique<CannedHttpServer>(std::map<QByteArray, QByteArray> {
            {"/page", htmlPage("First page", "/pic.png")},
            {"/other", htmlPage("Other page", "")},
            {"/pic.png", CannedHttpServer::response("200 OK", "Content-Type: image/png\r\n", pngBytes())},
            {"/card", htmlPage("Card page", "/card.png")},
            {"/card.png", CannedHttpServer::response("200 OK", "Content-Type: image/png\r\n", pngBytes())},
            {"/bubble.png", CannedHttpServer::response("200 OK", "Content-Type: image/png\r\n", pngBytes())},
            {"/restored", htmlPage("Restored page", "/restored.png")},
            {"/restored.png", CannedHttpServer::response("200 OK", "Content-Type: image/png\r\n", pngBytes())},
        });
        // A port of 0 ends the run before base is read.
        QVERIFY(web->listen() != 0);
        base = web->base();
        // The core reaches this machine only with its setting for tests.
        qputenv("QUILLMERE_FETCH_ALLOW_LOCAL", "1");
        // The panel ignores the anchor item and the mode, and returns nextPick as it stands when
        // the panel is called.
        FilePicker::setPanel([this](QPointer<QQuickItem>, FilePicker::Mode) -> QCoro::Task<QStringList> {
            // A copy: QCoro moves from an lvalue given to co_return.
            QStringList picked = nextPick;
            co_return picked;
        });
    }

    void cleanupTestCase()
    {
        // The environment setting is removed first, then the server is stopped and the picker
        // restored; the peers and the core stop last.
        qunsetenv("QUILLMERE_FETCH_ALLOW_LOCAL");
        web.reset();
        FilePicker::setPanel(nullptr);
        ren.stop();
        kai.stop();
        env.stop();
    }

    // Every test starts with the first peer's inbox empty.
    void init() { ren.run("drain"); }

    // The sheet sends each picture; "Original" decides whether the peer gets it whole.
    void picturesFromTheSheetReachThePeer_data()
    {
        QTest::addColumn<bool>("original");
        QTest::addColumn<int>("expectedWidth");
        // A 2600-wide picture stays 2600 wide when sent as original; reduced, it arrives 1920
        // wide.
        QTest::newRow("original quality") << true << 2600;
        QTest::newRow("reduced quality") << false << 1920;
    }
    void picturesFromTheSheetReachThePeer()
    {
        QFETCH(bool, original);
        QFETCH(int, expectedWidth);
        const QString path = env.dir(original ? "pick/original.png" : "pick/reduced.png");
        // 2600 × 1300 of noise, so the reduced copy has real content to shrink.
        QVERIFY(writePicture(path, QSize(2600, 1300)));
        auto state = open(ren);
        nextPick = {path};
        QSignalSpy sheet(state->attachments(), &ChatAttachments::imageSheetRequested);
        // The photos entry goes through the picker, which returns nextPick, and asks for the sheet
        // with those paths.
        state->attachments()->activate("photos");
        QTRY_COMPARE_WITH_TIMEOUT(sheet.count(), 1, 5000);
        QCOMPARE(sheet.at(0).at(0).toStringList(), QStringList {path});

        // The sheet's state is driven here without QML, over the same chat state.
        ImageSendPreviewSheetState sheetState;
        sheetState.setChatState(state.get());
        sheetState.setFiles(sheet.at(0).at(0).toStringList());
        // The header keeps the plural "images" even for one.
        QCOMPARE(sheetState.headerText(), QStringLiteral("1 images selected"));
        QCOMPARE(sheetState.sendText(), QStringLiteral("Send (1)"));
        // Switched on first and then set to the row's value, so the reduced row also passes
        // through a switch that was on.
        sheetState.toggleAllOriginal(true);
        sheetState.toggleAllOriginal(original);
        QVERIFY(sheetState.send());

        const Json got = peerReceives(ren);
        QVERIFY2(got.contains("assets"), got.dump().c_str());
        const Json asset = got["assets"][0];
        QCOMPARE(text(asset, "content_type"), QStringLiteral("image"));
        QCOMPARE(text(asset, "asset_status"), QStringLiteral("done"));
        QVERIFY(asset.value("readable", false));
        // content is a JSON string inside the first payload entry. Its image width is the width
        // the peer actually got.
        const Json content = Json::parse(got["payload"][0].value("content", "{}"));
        QCOMPARE(content["image"].value("width", 0), expectedWidth);
        // The picked file itself is untouched.
        QCOMPARE(QImage(path).width(), 2600);
    }

    void pickingEightPicturesOffersSix()
    {
        auto state = open(ren);
        nextPick.clear();
        // Eight paths, none written: only their number and order matter before the sheet.
        for (int i = 0; i < 8; ++i)
            nextPick << env.dir("pick/%1.png").arg(i);
        QSignalSpy sheet(state->attachments(), &ChatAttachments::imageSheetRequested);
        state->attachments()->pickAndSendImages();
        QTRY_COMPARE_WITH_TIMEOUT(sheet.count(), 1, 5000);
        // The sheet gets the first six in picking order.
        QCOMPARE(sheet.at(0).at(0).toStringList(), nextPick.mid(0, 6));
        // The two left out are said, not dropped in silence.
        QCOMPARE(ConversationCore::toast(),
            QStringLiteral("At most 6 pictures at a time: the first 6 are kept"));
        // Gone at once: the tests after count on no toast.
        QMetaObject::invokeMethod(currentCapsule(), "dismissed");
        QTRY_VERIFY(!currentCapsule());

        // Picking none opens no sheet.
        nextPick.clear();
        state->attachments()->pickAndSendImages();
        QTest::qWait(100); // picking none opens no sheet afterwards either
        // Still only the one sheet, from the eight.
        QCOMPARE(sheet.count(), 1);
    }

    void pickedFilesReachThePeer()
    {
        // A name with a space in it.
        const QString a = env.dir("pick/report 2026.pdf");
        const QString b = env.dir("pick/notes.txt");
        QVERIFY(writeFile(a, "%PDF-1.7\nreport\n"));
        QVERIFY(writeFile(b, "two lines\nof notes\n"));
        auto state = open(ren);
        nextPick = {a, b};
        QSignalSpy sent(state->attachments(), &ChatAttachments::filesSent);
        state->attachments()->activate("file");
        QTRY_COMPARE_WITH_TIMEOUT(sent.count(), 1, 5000);
        // filesSent reports how many files went: 2.
        QCOMPARE(sent.at(0).at(0).toInt(), 2);
        QSet<qint64> sizes;
        // The two arrive in no fixed order, so their sizes are compared as a set.
        for (int i = 0; i < 2; ++i) {
            const Json got = peerReceives(ren);
            QVERIFY2(got.contains("assets"), got.dump().c_str());
            QCOMPARE(text(got["assets"][0], "content_type"), QStringLiteral("file"));
            sizes << got["assets"][0].value("size", qint64(-1));
        }
        QCOMPARE(sizes, (QSet<qint64> {QFileInfo(a).size(), QFileInfo(b).size()}));
    }

    void pastedPictureIsSentAfterTheUserSaysSo_data()
    {
        QTest::addColumn<bool>("send");
        QTest::newRow("Send") << true;
        QTest::newRow("Cancel") << false;
    }
    void pastedPictureIsSentAfterTheUserSaysSo()
    {
        QFETCH(bool, send);
        auto state = open(ren);
        QImage image(40, 30, QImage::Format_RGB32);
        image.fill(Qt::darkCyan);
        // An image on the clipboard makes pasteFromClipboard take the paste and ask before
        // sending.
        QGuiApplication::clipboard()->setImage(image);
        QSignalSpy ask(state->attachments(), &ChatAttachments::pasteConfirmRequested);
        QVERIFY(state->attachments()->pasteFromClipboard());
        QCOMPARE(ask.count(), 1);
        // The preview is written to a local file for the question. It is removed as soon as the
        // answer is given, whichever answer that is.
        const QString preview = QUrl(state->attachments()->pastePreview()).toLocalFile();
        QVERIFY(QFile::exists(preview));
        const int before = storedCount(ren);
        QSignalSpy sent(state->attachments(), &ChatAttachments::imageBytesSent);
        state->attachments()->answerPaste(send);
        QVERIFY(!QFile::exists(preview));
        if (!send) {
            // Cancel: nothing is sent within half a second, and the store is unchanged.
            QVERIFY(!sent.wait(500));
            QCOMPARE(storedCount(ren), before);
            return;
        }
        QVERIFY(sent.wait(10000));
        // imageBytesSent carries success as its first argument.
        QVERIFY(sent.at(0).at(0).toBool());
        const Json got = peerReceives(ren);
        QVERIFY2(got.contains("assets"), got.dump().c_str());
        QCOMPARE(text(got["assets"][0], "content_type"), QStringLiteral("image"));
        const Json content = Json::parse(got["payload"][0].value("content", "{}"));
        // The peer gets the 40-pixel width and a .png extension for the pasted image.
        QCOMPARE(content["image"].value("width", 0), 40);
        QCOMPARE(content["image"].value("file_ext", ""), std::string(".png"));
    }

    void textOnTheClipboardIsLeftToTheField()
    {
        auto state = open(ren);
        QGuiApplication::clipboard()->setText(QStringLiteral("just words"));
        QSignalSpy ask(state->attachments(), &ChatAttachments::pasteConfirmRequested);
        // Text is left to the field: the call returns false and asks nothing.
        QVERIFY(!state->attachments()->pasteFromClipboard());
        QCOMPARE(ask.count(), 0);
    }

    void dropsKeepTheirLimits_data()
    {
        QTest::addColumn<QStringList>("names"); // "dir:" a folder, "big:" over 100 MiB
        QTest::addColumn<QStringList>("sentKinds");
        QTest::addColumn<QString>("toast");
        QStringList seven;
        for (int i = 0; i < 7; ++i)
            seven << QStringLiteral("f%1.txt").arg(i);
        // The first six of the seven names.
        QStringList six = seven.mid(0, 6);
        // Rows without a toast first: a toast stays on show for a while.
        QTest::newRow("six files send all")
            << six << QStringList(6, QStringLiteral("file")) << "";
        // The folder is skipped without a toast. a.JPG still counts as a picture despite its
        // capital extension.
        QTest::newRow("a folder is skipped") << QStringList {"dir:folder", "a.JPG"}
                                              << QStringList {"image"} << "";
        // Neither .pdf nor a name without an extension counts as a picture.
        QTest::newRow("pdf and no extension are files")
            << QStringList {"doc.pdf", "README"} << QStringList {"file", "file"} << "";
        // Seven is over the limit, so the whole drop is refused rather than cut to six, unlike
        // picking eight pictures.
        QTest::newRow("seven files send none") << seven << QStringList() << "Maximum 6 files per drop";
        // The oversized file is left out with a toast, and the picture still goes.
        QTest::newRow("too large is skipped, the rest goes")
            << QStringList {"big:huge.mp4", "small.png"} << QStringList {"image"}
            << "File size cannot exceed 100MB";
    }
    void dropsKeepTheirLimits()
    {
        QFETCH(QStringList, names);
        QFETCH(QStringList, sentKinds);
        QFETCH(QString, toast);
        // Each row builds its files under a folder named for its data tag, so rows never share a
        // file.
        const QString root = env.dir("drops/") + QTest::currentDataTag();
        QList<QUrl> urls;
        for (const QString &entry : names) {
            if (entry.startsWith("dir:")) {
                QDir().mkpath(root + "/" + entry.mid(4));
                urls << QUrl::fromLocalFile(root + "/" + entry.mid(4));
            } else if (entry.startsWith("big:")) {
                const QString path = root + "/" + entry.mid(4);
                QDir().mkpath(root);
                QFile f(path);
                QVERIFY(f.open(QIODevice::WriteOnly));
                QVERIFY(f.resize(FileDropTargetState::maxFileBytes + 1)); // sparse
                urls << QUrl::fromLocalFile(path);
            } else {
                const QString path = root + "/" + entry;
                // Files the drop will take as pictures are written as real PNG data whatever their
                // suffix; others get a line of text.
                if (FileDropTargetState::kindOf(path) == FileDropTargetState::Kind::image)
                    QVERIFY(writePicture(path, QSize(20, 10), "PNG"));
                else
                    QVERIFY(writeFile(path, "content of " + entry.toUtf8()));
                urls << QUrl::fromLocalFile(path);
            }
        }
        // Drops go to the second peer, whose store count is the measure.
        auto state = open(kai);
        const int before = storedCount(kai);
        FileDropTargetState drop;
        drop.setChatState(state.get());
        // The drag is entered first, and the drop must end the dragging state at once, before any
        // sending has finished.
        drop.dragEntered();
        QVERIFY(drop.isDragging());
        QSignalSpy done(&drop, &FileDropTargetState::dropFinished);
        drop.dropped(urls);
        QVERIFY(!drop.isDragging());
        QTRY_COMPARE_WITH_TIMEOUT(done.count(), 1, 20000);
        // dropFinished carries the send requests made, in order.
        const auto sent = done.at(0).at(0).value<QList<StartSendChatAssetReq>>();
        QStringList kinds;
        for (const StartSendChatAssetReq &r : sent) {
            kinds << r.contentType;
            // Every request is for the private conversation with this peer and is never sent as
            // original.
            QCOMPARE(r.convType, QStringLiteral("P"));
            QCOMPARE(r.chatId, kai.userId());
            QVERIFY(!r.original);
        }
        QCOMPARE(kinds, sentKinds);
        // In time, the store grows by the number of requests.
        QTRY_COMPARE_WITH_TIMEOUT(storedCount(kai), before + int(sentKinds.size()), 10000);
        // Rows with an empty toast expect none shown.
        QCOMPARE(ConversationCore::toast(), toast);
    }

    // A file over 100 MB is told the same way whether it was dropped or picked through Send
    // File: nothing of it is sent, and the rest goes.
    void tooLargeFileIsToldOnEveryPath_data()
    {
        QTest::addColumn<bool>("picked");
        QTest::newRow("dropped") << false;
        QTest::newRow("picked through Send File") << true;
    }
    void tooLargeFileIsToldOnEveryPath()
    {
        QFETCH(bool, picked);
        const QString root = env.dir("large/") + QTest::currentDataTag();
        QDir().mkpath(root);
        // One file just over the limit, written sparse, next to a small one.
        const QString big = root + "/film.bin";
        QFile f(big);
        QVERIFY(f.open(QIODevice::WriteOnly));
        QVERIFY(f.resize(FileDropTargetState::maxFileBytes + 1)); // sparse
        f.close();
        const QString small = root + "/notes.txt";
        QVERIFY(writeFile(small, "a few words"));
        auto state = open(kai);
        const int before = storedCount(kai);
        if (picked) {
            nextPick = {big, small};
            QSignalSpy sent(state->attachments(), &ChatAttachments::filesSent);
            state->attachments()->activate("file");
            QTRY_COMPARE_WITH_TIMEOUT(sent.count(), 1, 5000);
            // Through Send File, only the small file is counted as sent: 1.
            QCOMPARE(sent.at(0).at(0).toInt(), 1);
        } else {
            FileDropTargetState drop;
            drop.setChatState(state.get());
            QSignalSpy done(&drop, &FileDropTargetState::dropFinished);
            drop.dropped({QUrl::fromLocalFile(big), QUrl::fromLocalFile(small)});
            QTRY_COMPARE_WITH_TIMEOUT(done.count(), 1, 10000);
        }
        // Both paths show the same text, as an error toast.
        QTRY_COMPARE(ConversationCore::toast(), QStringLiteral("File size cannot exceed 100MB"));
        QCOMPARE(currentCapsule()->property("variant").toInt(), int(ToastVariant::error));
        // The small file alone reaches the store.
        QTRY_COMPARE_WITH_TIMEOUT(storedCount(kai), before + 1, 10000);
        // Dismissed, so the next test starts with no toast.
        QMetaObject::invokeMethod(currentCapsule(), "dismissed");
        QTRY_VERIFY(!currentCapsule());
    }

    // A choice still open when the screen turns to another conversation sends nothing into
    // either: the pictures open no sheet there and the files go nowhere.
    void choiceAfterASwitchSendsNothing_data()
    {
        QTest::addColumn<QString>("entry");
        QTest::newRow("photos") << "photos";
        QTest::newRow("file") << "file";
    }
    void choiceAfterASwitchSendsNothing()
    {
        QFETCH(QString, entry);
        const QString picture = env.dir("switch/") + entry + ".png";
        QVERIFY(writePicture(picture, QSize(12, 12), "PNG"));
        // The object serves only as a gate. The panel suspends on its objectNameChanged, so the
        // choice stays open until the test renames it.
        QObject gate;
        // Set when the panel is entered, which shows the picker is now waiting.
        bool asked = false;
        FilePicker::setPanel([&](QPointer<QQuickItem>, FilePicker::Mode) -> QCoro::Task<QStringList> {
            asked = true;
            co_await qCoro(&gate, &QObject::objectNameChanged);
            co_return QStringList {picture};
        });
        // Puts back the panel that returns nextPick when the test ends, however it ends.
        const auto restore = qScopeGuard([this] {
            FilePicker::setPanel([this](QPointer<QQuickItem>, FilePicker::Mode) -> QCoro::Task<QStringList> {
                QStringList picked = nextPick;
                co_return picked;
            });
        });
        auto state = open(ren);
        const int renBefore = storedCount(ren);
        const int kaiBefore = storedCount(kai);
        QSignalSpy sheet(state->attachments(), &ChatAttachments::imageSheetRequested);
        QSignalSpy files(state->attachments(), &ChatAttachments::filesSent);
        state->attachments()->activate(entry);
        QTRY_VERIFY(asked);
        // The switch happens while the panel is still waiting.
        QVERIFY(state->switchConversation(kai.userId(), kai.nickname(), {}, {}));
        // Renaming releases the panel, which now returns the picture into a conversation that is
        // no longer shown.
        gate.setObjectName(QStringLiteral("chosen"));
        QTest::qWait(300); // nothing is sent afterwards either
        QCOMPARE(sheet.count(), 0);
        QCOMPARE(files.count(), 0);
        // Neither conversation's store has changed.
        QCOMPARE(storedCount(ren), renBefore);
        QCOMPARE(storedCount(kai), kaiBefore);
    }

    // While the disabled bar shows (here: the peer is blocked) no picker opens and nothing of
    // a drop or a paste is sent.
    void heldSendsSendNothing()
    {
        // Status 2 for the second peer makes the conversation hold its sends; status 0 at the end
        // sets it back for later tests.
        QVERIFY(env.call(M::Contacts::changeRelationshipStatus.name,
                       Json {{"user_id", kai.userIdUtf8()}, {"status", 2}})
                    .value("code", -1)
            == 0);
        auto state = open(kai);
        QVERIFY(state->sendHeld());
        const int before = storedCount(kai);

        const QString picture = env.dir("held/p.png");
        QVERIFY(writePicture(picture, QSize(10, 10), "PNG"));
        FileDropTargetState drop;
        drop.setChatState(state.get());
        QSignalSpy done(&drop, &FileDropTargetState::dropFinished);
        drop.dropped({QUrl::fromLocalFile(picture)});
        QTRY_COMPARE_WITH_TIMEOUT(done.count(), 1, 5000);
        // The drop ends with no requests at all, and the toast shows the disabled bar's own text.
        QVERIFY(done.at(0).at(0).value<QList<StartSendChatAssetReq>>().isEmpty());
        QCOMPARE(ConversationCore::toast(), state->composerDisabledText());

        nextPick = {picture};
        QSignalSpy sheet(state->attachments(), &ChatAttachments::imageSheetRequested);
        QSignalSpy files(state->attachments(), &ChatAttachments::filesSent);
        QSignalSpy menu(state->attachments(), &ChatAttachments::menuRequested);
        // Menu, photos, file and paste are each tried; the spies below show that none of them did
        // anything.
        state->attachments()->openMenu();
        state->attachments()->activate("photos");
        state->attachments()->activate("file");
        QImage image(8, 8, QImage::Format_RGB32);
        image.fill(Qt::red);
        QGuiApplication::clipboard()->setImage(image);
        QSignalSpy ask(state->attachments(), &ChatAttachments::pasteConfirmRequested);
        // The paste is still taken, so the image is not left to the text field, yet no question
        // follows.
        QVERIFY(state->attachments()->pasteFromClipboard());

        ImageSendPreviewSheetState sheetState;
        sheetState.setChatState(state.get());
        sheetState.setFiles({picture});
        // The sheet's send is refused outright.
        QVERIFY(!sheetState.send());

        QTest::qWait(100); // the refused send opens nothing afterwards either
        QCOMPARE(menu.count(), 0);
        QCOMPARE(sheet.count(), 0);
        QCOMPARE(files.count(), 0);
        QCOMPARE(ask.count(), 0);
        QCOMPARE(storedCount(kai), before);

        QVERIFY(env.call(M::Contacts::changeRelationshipStatus.name,
                       Json {{"user_id", kai.userIdUtf8()}, {"status", 0}})
                    .value("code", -1)
            == 0);
    }

    // Pictures and files from the peer arrive with their files inside the asset tree, never
    // executable; a hostile name keeps no unsafe extension.
    void receivedPicturesAndFilesArrive_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("kind");
        QTest::addColumn<QString>("ext");
        // A picture keeps its .png extension.
        QTest::newRow("picture") << "holiday.png" << "image" << ".png";
        // A script keeps .sh, but the stored file loses its executable bits.
        QTest::newRow("script with an executable bit") << "run.sh" << "file" << ".sh";
        // A name full of shell and path characters ends up with no extension at all.
        QTest::newRow("hostile name") << "..;rm;$(id)`x`|..%2f.p-d-f" << "file" << "";
        // An extension of 17 letters is dropped.
        QTest::newRow("extension of seventeen") << "x.abcdefghijklmnopq" << "file" << "";
        // An extension of 16 letters is kept whole.
        QTest::newRow("extension of sixteen") << "x.abcdefghijklmnop" << "file" << ".abcdefghijklmnop";
    }
    void receivedPicturesAndFilesArrive()
    {
        QFETCH(QString, name);
        QFETCH(QString, kind);
        QFETCH(QString, ext);
        // The file goes in the first peer's outgoing folder, from which the peer sends it.
        const QString path = env.dir("peer1/out/") + name;
        if (kind == "image")
            QVERIFY(writePicture(path, QSize(300, 200), "PNG"));
        else
            QVERIFY(writeFile(path, "#!/bin/sh\necho hi\n"));
        // Every executable bit is set on the source, so the check below shows that the receiving
        // side clears them.
        QFile::setPermissions(path, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner
                | QFile::ExeGroup | QFile::ExeOther | QFile::ReadGroup);
        auto state = open(ren);
        // The peer sends the file to this account as an image or a file, following the row's kind.
        const Json sent = ren.run(QStringList {"send-file", env.me, path, kind}.join(' '));
        QVERIFY2(sent.value("code", -1) == 0, sent.dump().c_str());
        QString key;
        // Polls the model for a done message from the peer: any image message for a picture, or
        // the one with this row's file name for a file. Its key is kept for the lookup after the
        // loop.
        QTRY_VERIFY_WITH_TIMEOUT(
            [&] {
                for (int row = 0; row < state->model()->count(); ++row) {
                    const Message &m = state->model()->at(row);
                    if (m.senderId == ren.userId() && m.assetStatus == Message::AssetStatus::Done
                        && (kind == "image" ? m.contentType == "image"
                                            : m.parsedContent().file.fileName == QFileInfo(path).fileName())) {
                        key = ChatHistoryModel::keyOf(m);
                        return true;
                    }
                }
                return false;
            }(),
            15000);
        const Message m = *state->model()->find(key);
        const QString fileExt = kind == "image" ? m.parsedContent().image.fileExt
                                                : m.parsedContent().file.fileExt;
        QCOMPARE(fileExt, ext);
        // The stored asset lies in this account's files folder under the app's support directory.
        const QString asset = m.localFilePath();
        QVERIFY(asset.startsWith(Global::appSupportDir + "/prod/users/" + env.me + "/files/"));
        // The copy with the extension added also exists as a file.
        const QString shown = m.localFilePathWithSuffix(fileExt);
        QVERIFY2(QFileInfo(shown).isFile(), qPrintable(shown));
        struct stat st {};
        QCOMPARE(::stat(QFile::encodeName(asset).constData(), &st), 0);
        // No execute bit for owner, group or others.
        QCOMPARE(int(st.st_mode & 0111), 0);
        if (kind == "image") {
            // Given that the file exists, the image view chooses the picture look, and its path
            // opens as the 300 × 200 picture that was sent.
            const auto look = ImageMessageView::lookOf(m, env.me,
                [](const QString &p) { return QFileInfo(p).isFile(); });
            QCOMPARE(int(look.mode), int(ImageMessageView::Mode::picture));
            QCOMPARE(QImage(look.path).size(), QSize(300, 200));
        }
    }
    // Typing fetches once after the pause, for the whole address; a closed preview stays closed
    // for that address; another address is fetched; deleting the address hides the preview.
    void previewFollowsTheText()
    {
        auto state = open(kai);
        LinkPreviewState *preview = state->linkPreview();
        // A short pause, so each fetch is waited for only briefly.
        preview->setDebounceMs(40);
        const QString page = QString::fromLatin1(base) + "/page";
        const int before = requestsFor("/page");
        QSignalSpy fetched(preview, &LinkPreviewState::fetchFinished);
        // Typed letter by letter, the address passes through many partial forms, yet only one
        // fetch is made: for the whole address, after the pause.
        type(preview, "look at " + page);
        QVERIFY(fetched.wait(10000));
        QCOMPARE(fetched.at(0).at(0).toString(), page);
        QCOMPARE(requestsFor("/page"), before + 1);
        QVERIFY(preview->hasPreview());
        QCOMPARE(preview->previewMap().value("title").toString(), QStringLiteral("First page"));
        QCOMPARE(preview->previewMap().value("description").toString(), QStringLiteral("About First page"));
        QCOMPARE(preview->previewMap().value("siteName").toString(), QStringLiteral("Loopback"));
        QCOMPARE(preview->previewMap().value("imageUrl").toString(), QString::fromLatin1(base) + "/pic.png");

        // More words after the same address: nothing new.
        type(preview, "look at " + page + " now", int(("look at " + page).size()));
        // Only the added words are typed, starting after the address, and nothing is fetched
        // within 300 ms.
        QVERIFY(!fetched.wait(300));

        // Once dismissed, the same address stays closed even in new text and causes no request.
        preview->dismiss();
        QVERIFY(!preview->hasPreview());
        preview->schedule("look at " + page + " again");
        QVERIFY(!fetched.wait(300));
        QCOMPARE(requestsFor("/page"), before + 1);

        const QString other = QString::fromLatin1(base) + "/other";
        preview->schedule("now " + other);
        QVERIFY(fetched.wait(10000));
        QCOMPARE(preview->previewMap().value("title").toString(), QStringLiteral("Other page"));
        // The other page has no picture, so its preview has no image address.
        QCOMPARE(preview->previewMap().value("imageUrl").toString(), QString());

        // Text without an address hides the preview. The other address typed again is then fetched
        // again.
        preview->schedule("no address");
        QVERIFY(!preview->hasPreview());
        preview->schedule("now " + other);
        QVERIFY(fetched.wait(10000));
        QVERIFY(preview->hasPreview());
    }

    void previewsOffFetchNothing()
    {
        // Turned off through the key-value store and confirmed; turned back on at the end so later
        // tests fetch.
        QVERIFY(QCoro::waitFor(KVStore::setLinkPreviewEnabled(false)).isSuccess());
        QVERIFY(!KVStore::isLinkPreviewEnabled());
        auto state = open(kai);
        state->linkPreview()->setDebounceMs(20);
        const int before = requestsFor("/page");
        QSignalSpy fetched(state->linkPreview(), &LinkPreviewState::fetchFinished);
        state->linkPreview()->schedule(QString::fromLatin1(base) + "/page");
        // Nothing arrives within 300 ms, and no request reached the server.
        QVERIFY(!fetched.wait(300));
        QCOMPARE(requestsFor("/page"), before);
        QVERIFY(QCoro::waitFor(KVStore::setLinkPreviewEnabled(true)).isSuccess());
        QVERIFY(KVStore::isLinkPreviewEnabled());
    }

    // A preview still in the text goes with it, and the peer gets it; one whose address has
    // left the text does not.
    void previewGoesWithTheText_data()
    {
        QTest::addColumn<bool>("keepAddress");
        QTest::newRow("address still in the text") << true;
        QTest::newRow("address deleted before the send") << false;
    }
    void previewGoesWithTheText()
    {
        QFETCH(bool, keepAddress);
        auto state = open(ren);
        LinkPreviewState *preview = state->linkPreview();
        preview->setDebounceMs(20);
        const QString page = QString::fromLatin1(base) + "/page";
        QSignalSpy fetched(preview, &LinkPreviewState::fetchFinished);
        preview->schedule("read " + page);
        QVERIFY(fetched.wait(10000));
        QVERIFY(preview->hasPreview());
        // Either the address stays in the words sent or the text has none. The data tag makes each
        // row's text distinct.
        const QString words = keepAddress ? "read " + page + " please" : QStringLiteral("read it please");
        state->composer()->setTextFromCode(words + " " + QTest::currentDataTag());
        // Drained again after the fetch, so the next new message the peer waits for is this one.
        ren.run("drain");
        QSignalSpy sent(state.get(), &ConversationController::sendFinished);
        state->send();
        QVERIFY(sent.wait(10000));
        QVERIFY(sent.at(0).at(0).toBool());
        // After the send the preview is cleared, in both rows.
        QVERIFY(!preview->hasPreview());
        const Json got = ren.run(QStringLiteral("wait chatMessageNew 10000"), 15000);
        const Json payload = got.value("payload", Json::array());
        const Json m = payload.is_array() && !payload.empty() ? payload[0] : Json::object();
        // Parsed without exceptions: bad JSON gives a discarded value, which fails the object
        // check and prints the reply.
        const Json content = Json::parse(m.value("content", "{}"), nullptr, false);
        QVERIFY2(content.is_object(), got.dump().c_str());
        QCOMPARE(content.contains("link_preview"), keepAddress);
        if (keepAddress) {
            QCOMPARE(content["link_preview"].value("url", ""), page.toStdString());
            QCOMPARE(content["link_preview"].value("title", ""), std::string("First page"));
        }
    }

    // The preview's picture comes through the core into its cache, never from the address
    // by the client; the card shows that file.
    void previewPictureComesThroughTheCore()
    {
        const QString url = QString::fromLatin1(base) + "/pic.png";
        // No cached copy exists yet for /pic.png.
        QCOMPARE(PreviewImages::cachedSource(url), QString());
        QSignalSpy ready(PreviewImages::instance(), &PreviewImages::ready);
        PreviewImages::instance()->fetch(url);
        PreviewImages::instance()->fetch(url); // one request while one is under way
        QVERIFY(ready.wait(10000));
        QCOMPARE(ready.at(0).at(0).toString(), url);
        const QString file = QUrl(PreviewImages::cachedSource(url)).toLocalFile();
        // The copy lies in the test's cache directory and keeps the 32 × 16 size the server sent.
        QVERIFY(file.startsWith(env.dir("cache")));
        QCOMPARE(QImage(file).size(), QSize(32, 16));
        // The count spans the server's whole life, so it also shows that no earlier test fetched
        // this picture.
        QCOMPARE(requestsFor("/pic.png"), 1);
    }

    // The cards draw the page's picture as the core's kept copy, asked for as soon as they are
    // made; the input card takes its preview coming and going without a QML warning.
    void previewCardsDrawThePagesPicture()
    {
        // Any QML warning about assignment or a type error fails the test.
        QTest::failOnWarning(QRegularExpression(QStringLiteral("Unable to assign|TypeError")));
        auto state = open(kai);
        LinkPreviewState *preview = state->linkPreview();
        preview->setDebounceMs(10);
        QQmlComponent component(env.engine);
        component.setData("import QtQuick\nimport Quillmere\nLinkPreviewInputCard { width: 400 }",
            QUrl(QStringLiteral("qrc:/tests/InputCard.qml")));
        std::unique_ptr<QQuickItem> card(qobject_cast<QQuickItem *>(component.createWithInitialProperties(
            {{QStringLiteral("linkPreview"), QVariant::fromValue(preview)}})));
        QVERIFY2(card, qPrintable(component.errorString()));
        card->setParentItem(env.page());
        // Hidden while there is no preview.
        QVERIFY(!card->isVisible());

        const QString page = QString::fromLatin1(base) + "/card";
        const QString picture = QString::fromLatin1(base) + "/card.png";
        QCOMPARE(PreviewImages::cachedSource(picture), QString());
        QSignalSpy fetched(preview, &LinkPreviewState::fetchFinished);
        preview->schedule("see " + page);
        QVERIFY(fetched.wait(10000));
        QVERIFY(card->isVisible());
        QQuickItem *image = nullptr;
        QTRY_VERIFY_WITH_TIMEOUT((image = card->findChild<QQuickItem *>(QStringLiteral("previewImage"))), 5000);
        // Drawn from the core's copy in its cache, 48 pixels square.
        QTRY_COMPARE_WITH_TIMEOUT(image->implicitWidth(), 48.0, 10000);
        const QString shown = QUrl(image->property("source").toString()).toLocalFile();
        QVERIFY2(shown.startsWith(env.dir("cache")), qPrintable(shown));
        // Exactly one request reached the server for the picture.
        QCOMPARE(requestsFor("/card.png"), 1);

        // Closed, and shown again for another address without a picture.
        preview->dismiss();
        QVERIFY(!card->isVisible());
        preview->schedule("now " + QString::fromLatin1(base) + "/other");
        QVERIFY(fetched.wait(10000));
        QVERIFY(card->isVisible());
        // The other page has no picture, so the card has no image item.
        QTRY_VERIFY(!card->findChild<QQuickItem *>(QStringLiteral("previewImage")));

        // The bubble's card of a received preview whose picture nobody fetched yet.
        const QString bubblePicture = QString::fromLatin1(base) + "/bubble.png";
        QQmlComponent bubbleComponent(env.engine);
        bubbleComponent.setData("import QtQuick\nimport Quillmere\nLinkPreviewBubbleCard { maxWidth: 300 }",
            QUrl(QStringLiteral("qrc:/tests/BubbleCard.qml")));
        const QVariantMap received {{QStringLiteral("url"), page}, {QStringLiteral("title"), QStringLiteral("Card page")},
            {QStringLiteral("imageUrl"), bubblePicture}};
        std::unique_ptr<QQuickItem> bubble(qobject_cast<QQuickItem *>(bubbleComponent.createWithInitialProperties(
            {{QStringLiteral("preview"), received}})));
        QVERIFY2(bubble, qPrintable(bubbleComponent.errorString()));
        bubble->setParentItem(env.page());
        QQuickItem *bubbleImage = bubble->findChild<QQuickItem *>(QStringLiteral("previewImage"));
        QVERIFY(bubbleImage);
        // The bubble fetches through the core as soon as it is made and draws at 150 high.
        QTRY_COMPARE_WITH_TIMEOUT(bubbleImage->implicitHeight(), 150.0, 10000);
        QVERIFY(QUrl(bubbleImage->property("source").toString()).toLocalFile().startsWith(env.dir("cache")));
        QCOMPARE(requestsFor("/bubble.png"), 1);

        // The first page again: its kept picture is drawn at once, not fetched again.
        preview->schedule("see " + page);
        QVERIFY(fetched.wait(10000));
        QTRY_VERIFY((image = card->findChild<QQuickItem *>(QStringLiteral("previewImage"))));
        QTRY_COMPARE(image->implicitWidth(), 48.0);
        // Still one request: the kept copy was used.
        QCOMPARE(requestsFor("/card.png"), 1);

        // Both cards as a conversation lays them out, for the pictures.
        QQmlComponent backdrop(env.engine);
        backdrop.setData("import QtQuick\nimport Quillmere\nRectangle { anchors.fill: parent; color: Theme.pageBackground }",
            QUrl(QStringLiteral("qrc:/tests/Backdrop.qml")));
        std::unique_ptr<QQuickItem> back(qobject_cast<QQuickItem *>(backdrop.create()));
        QVERIFY2(back, qPrintable(backdrop.errorString()));
        back->setParentItem(env.page());
        // Placed behind the cards, so the screenshots show them on the page colour.
        back->setZ(-1);
        bubble->setPosition(QPointF(16, 24));
        card->setWidth(env.page()->width());
        card->setPosition(QPointF(0, env.page()->height() - card->height() - 24));
        PageTest::screenshotThemesAndJapanese(env.window, QStringLiteral("link-preview-cards"));
    }

    // A sent text's preview, its picture kept; the account backed up, the device wiped and the
    // account restored: the conversation opened again from the store draws the card with its
    // picture, from the core's copy made on this device again.
    void restoredPreviewShowsItsPicture()
    {
        const QString page = QString::fromLatin1(base) + "/restored";
        const QString picture = QString::fromLatin1(base) + "/restored.png";
        {
            auto state = open(ren);
            LinkPreviewState *preview = state->linkPreview();
            preview->setDebounceMs(10);
            QSignalSpy fetched(preview, &LinkPreviewState::fetchFinished);
            preview->schedule("before the restore " + page);
            QVERIFY(fetched.wait(10000));
            QVERIFY(preview->hasPreview());
            state->composer()->setTextFromCode("before the restore " + page);
            QSignalSpy sent(state.get(), &ConversationController::sendFinished);
            state->send();
            QVERIFY(sent.wait(10000));
            QVERIFY(sent.at(0).at(0).toBool());
            std::unique_ptr<QQuickItem> list = listOf(state.get());
            QVERIFY(list);
            QVERIFY(cardPictureShows(list.get(), picture));
        }
        // The request count before the restore.
        const int fetchedBefore = requestsFor("/restored.png");

        // The account's phrase, used both for the backup and for the restore.
        const QString phrase = QString::fromStdString(
            env.call(M::Backup::mnemonic.name, Json(""))["data"].value("mnemonic", std::string()));
        QVERIFY(!phrase.isEmpty());
        const QString file = env.dir("backup/restore.rva");
        QDir().mkpath(QFileInfo(file).absolutePath());
        const Json backed = QCoro::waitFor(
            CoreApi::Backup::backupAccount({file, QStringLiteral("pw"), QString(), phrase, false}, 60));
        QVERIFY2(backed.value("code", -1) == 0, backed.dump().c_str());
        // After the wipe, the preview's cached picture is gone too.
        QCOMPARE(env.call(M::System::nukeLocalData.name, Json(""))["code"], 0);
        QCOMPARE(PreviewImages::cachedSource(picture), QString());
        const Json restored = QCoro::waitFor(CoreApi::Backup::restore({phrase, QStringLiteral("pw"), file,
            PlatformPaths::appSupportDir(), PlatformPaths::appCacheDir(), false, false}, 60));
        QVERIFY2(restored.value("code", -1) == 0, restored.dump().c_str());

        // The conversation now comes from the restored store.
        auto state = open(ren);
        QVERIFY(state->ready());
        std::unique_ptr<QQuickItem> list = listOf(state.get());
        QVERIFY(list);
        QVERIFY(cardPictureShows(list.get(), picture));
        // Exactly one new request: the picture is fetched once more for this device.
        QCOMPARE(requestsFor("/restored.png"), fetchedBefore + 1);
        PageTest::screenshotThemesAndJapanese(env.window, QStringLiteral("restored-link-preview"));
    }

    void refusedAddressesShowNoPreview_data()
    {
        QTest::addColumn<QString>("url");
        QTest::addColumn<bool>("allowLocal");
        // The loopback server, with the environment setting removed for this row.
        QTest::newRow("loopback without the test setting") << "{base}/page" << false;
        // An address carrying a user name and password.
        QTest::newRow("credentials") << "http://user:pw@127.0.0.1/page" << true;
        // A path the server has no response for.
        QTest::newRow("missing page") << "{base}/nothing" << true;
    }
    void refusedAddressesShowNoPreview()
    {
        QFETCH(QString, url);
        QFETCH(bool, allowLocal);
        // {base} is replaced by the server's address.
        url.replace("{base}", QString::fromLatin1(base));
        if (!allowLocal)
            qunsetenv("QUILLMERE_FETCH_ALLOW_LOCAL");
        auto state = open(kai);
        state->linkPreview()->setDebounceMs(10);
        QSignalSpy fetched(state->linkPreview(), &LinkPreviewState::fetchFinished);
        state->linkPreview()->schedule("see " + url);
        const bool ended = fetched.wait(15000);
        // Set back before the checks, so a failure here still leaves later rows and tests able to
        // reach the server.
        qputenv("QUILLMERE_FETCH_ALLOW_LOCAL", "1");
        QVERIFY(ended);
        // The fetch ends reporting failure in its second argument, and no preview is left.
        QVERIFY(!fetched.at(0).at(1).toBool());
        QVERIFY(!state->linkPreview()->hasPreview());
    }
};

QUILLMERE_TEST(AttachmentsPeerTest)
#include "tst_attachments_peer.moc"
