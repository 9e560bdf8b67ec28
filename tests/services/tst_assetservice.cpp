/*
 * Tests AssetService: where a signed-in user's asset files live, the extension links made beside
 * them, the retry request it records through a fake handler, copies saved into a downloads folder
 * with the snack bar or error toast that follows, and opening files through a replaceable
 * launcher. Each test starts from a fresh temporary tree. init signs in "u1", writes the asset
 * bytes under support/prod/users/u1/files, points the downloads folder at the temporary Downloads
 * and fixes the clock at t. It also records launched paths instead of opening them and loads a new
 * window whose "screen" item receives the messages. cleanup deletes that window, flushes deferred
 * deletes and undoes the overrides, so no test sees another's bars or toasts. Saves are coroutines
 * run to completion with run(), and file-system effects are checked by comparing tree() listings.
 */
#include "common/Clock.h"
#include "PageTestSupport.h"
#include "models/Global.h"
#include "gen_l10n/L10n.h"
#include "media/LinkText.h"
#include "platform/UrlOpener.h"
#include "services/AssetService.h"
#include "services/RevealInFinder.h"
#include "models/Message.h"
#include "ui/Toast.h"

#include <QScopeGuard>
#include "TestRegistry.h"

#include <QDirIterator>
#include <QFile>

#include <sys/stat.h>
#include "TestFiles.h"

using testfiles::writeFile;
using testfiles::readFile;
using testfiles::tree;

using namespace PageTest;
using Status = DownloadFolder::SaveResult::Status;

namespace {

// Replaces the current user with one that carries only this id. AssetService::userDirectory() is
// derived from it, so tests sign out with setCurrentUser(std::nullopt) whenever they need every
// path to come back empty.
void signIn(const QString &userId)
{
    User me;
    me.userId = userId;
    Global::setCurrentUser(me);
}

// The minimal window loaded anew for each test. The item named "screen" is what tests hand to
// AssetService as the place where snack bars and toasts appear.
const char *windowQml = R"(
import QtQuick
import QtQuick.Controls
ApplicationWindow {
    visible: true; width: 600; height: 500
    Item { objectName: "screen"; anchors.fill: parent }
})";

} // namespace

class TestAssetService : public QObject
{
    Q_OBJECT
    FakeHandler fake;
    // The root of every path the tests touch. init wipes it, so each test starts with only the
    // asset file present.
    QTemporaryDir dir;
    QString support;
    QString downloads;
    std::unique_ptr<QQmlApplicationEngine> engine;
    QQuickWindow *window = nullptr;
    // The local paths given to the fake file launcher, in call order. openFile expects exactly the
    // opened path here, or nothing when the file is refused.
    QStringList launched;
    // The clock value init installs. Saved copy names embed this number, so every save in one test
    // gets the same stamp and name clashes must be resolved by the service.
    const qint64 t = 1700000000123;
    // The asset's bytes. Copies and links are judged by reading them back and comparing against
    // this value.
    const QByteArray content = "the asset's bytes";

    QString userFiles() const { return support + "/prod/users/u1/files"; }
    // The asset with id "ab12cd34", filed under the directories "ab" and "12" taken from the id's
    // first four characters, the layout that assetPaths checks.
    QString asset() const { return userFiles() + "/ab/12/ab12cd34"; }
    QQuickItem *screen() { return find(window, QStringLiteral("screen")); }

    // Blocks on the coroutine with QCoro::waitFor, so a test can inspect the finished outcome
    // right away.
    template<typename T> T run(QCoro::Task<T> task) { return QCoro::waitFor(std::move(task)); }

private slots:
    // The engine and the fake handler are shared by all tests. The qrc import path lets the loaded
    // QML resolve its resource modules.
    void initTestCase()
    {
        prepareQml();
        setHandler(&fake);
        engine = std::make_unique<QQmlApplicationEngine>();
        engine->addImportPath(QStringLiteral("qrc:/"));
    }
    // Teardown runs in reverse order: the engine goes before the handler is unset and the user
    // signed out.
    void cleanupTestCase()
    {
        engine.reset();
        setHandler(nullptr);
        Global::setCurrentUser(std::nullopt);
    }

    void init()
    {
        QVERIFY(dir.isValid());
        // Deletes everything the previous test left behind, including links and saved copies, so
        // tree() snapshots taken later contain only what this test made.
        QDir(dir.path()).removeRecursively();
        support = dir.filePath("support");
        downloads = dir.filePath("Downloads");
        Global::appSupportDir = support;
        signIn("u1");
        QVERIFY(writeFile(asset(), content));
        DownloadFolder::setDirectoryOverride(downloads);
        // With the clock fixed, the expected file names can be built from t.
        Clock::setSourceForTests([this] { return t; });
        launched.clear();
        // The fake launcher reports success and opens nothing. Tests that need a refusal install a
        // launcher that returns false.
        AssetService::setFileLauncher([this](const QUrl &url) {
            launched << url.toLocalFile();
            return true;
        });
        fake.calls.clear();
        // Each loadData adds another root object, so last() is the window just loaded.
        engine->loadData(windowQml);
        window = qobject_cast<QQuickWindow *>(engine->rootObjects().last());
        QVERIFY(QTest::qWaitForWindowExposed(window));
    }
    void cleanup()
    {
        // The window is deleted and deferred deletes are flushed so this test's bars and capsules
        // are gone before the next init looks for the current ones.
        delete window;
        window = nullptr;
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        DownloadFolder::setDirectoryOverride(std::nullopt);
        Clock::resetForTests();
        AssetService::setFileLauncher(nullptr);
    }

    // --- paths ---

    void assetPaths_data()
    {
        QTest::addColumn<QString>("userId");
        QTest::addColumn<QString>("id");
        QTest::addColumn<QString>("expected"); // after the user directory; "-" for ""
        // Ids shorter than four characters are not split into directories and sit directly under
        // files.
        QTest::newRow("short id") << "u1" << "abc" << "/files/abc";
        // "abcd" becomes ab/cd/abcd: the first two characters, the next two, then the whole id.
        QTest::newRow("four characters") << "u1" << "abcd" << "/files/ab/cd/abcd";
        QTest::newRow("long id") << "u1" << "ab12cd34" << "/files/ab/12/ab12cd34";
        QTest::newRow("empty id") << "u1" << "" << "-";
        QTest::newRow("nobody signed in") << "" << "ab12cd34" << "-";
        // Identifiers come from messages: none may name a path outside the tree.
        QTest::newRow("absolute path") << "u1" << "/tmp/x.png" << "-";
        // These rows all expect the empty string: the id is rejected rather than joined onto the
        // tree.
        QTest::newRow("parent steps") << "u1" << "../../../etc/passwd" << "-";
        QTest::newRow("separator") << "u1" << "ab/cd" << "-";
        QTest::newRow("dot") << "u1" << "." << "-";
    }
    void assetPaths()
    {
        QFETCH(QString, userId);
        QFETCH(QString, id);
        QFETCH(QString, expected);
        // An empty userId means nobody is signed in, which makes both userDirectory() and every
        // localFilePath empty.
        if (userId.isEmpty())
            Global::setCurrentUser(std::nullopt);
        else
            signIn(userId);
        QCOMPARE(AssetService::userDirectory(),
            userId.isEmpty() ? QString() : support + "/prod/users/" + userId);
        // expected is appended to userDirectory(), so the rows do not depend on where the
        // temporary directory lies.
        QCOMPARE(AssetService::localFilePath(id),
            expected == "-" ? QString() : AssetService::userDirectory() + expected);
    }

    void videoThumbnailPath()
    {
        // A message without a thumbnail id has no thumbnail path.
        Message m;
        QCOMPARE(AssetService::videoThumbnailPath(m), QString());
        m.thumbnailFileId = QStringLiteral("ff00ee11");
        // The thumbnail id uses the same two-level layout as an asset and gains ".jpg".
        QCOMPARE(AssetService::videoThumbnailPath(m), userFiles() + "/ff/00/ff00ee11.jpg");
        Global::setCurrentUser(std::nullopt);
        QCOMPARE(AssetService::videoThumbnailPath(m), QString());
    }

    // --- links ---

    void linkPointsAtTheAssetAndReplacesAnEarlierLink()
    {
        // A decoy file is linked in advance at the asset's ".pdf" path. linkWithExtension must
        // re-point that link at the asset and leave the decoy's own bytes alone, as the check at
        // the end confirms.
        const QString other = userFiles() + "/ab/12/other";
        QVERIFY(writeFile(other, "other"));
        QVERIFY(QFile::link(other, asset() + ".pdf"));
        const QString link = AssetService::linkWithExtension("ab12cd34", ".pdf");
        QCOMPARE(link, asset() + ".pdf");
        QVERIFY(QFileInfo(link).isSymLink());
        // Reading through the link yields the asset's bytes, so it now points at the asset and not
        // at the decoy.
        QCOMPARE(readFile(link), content);
        // Again: replaced, still right.
        QCOMPARE(AssetService::linkWithExtension("ab12cd34", ".pdf"), link);
        QCOMPARE(readFile(link), content);
        QCOMPARE(readFile(other), QByteArray("other"));
    }

    void linkNeverTouchesWhatIsNotALink_data()
    {
        QTest::addColumn<QString>("ext");
        QTest::addColumn<QString>("expected"); // suffix of the answer after the asset path
        // A regular file already at the link path is returned as it is and is not replaced by a
        // link.
        QTest::newRow("regular file at the link path") << ".pdf" << ".pdf";
        QTest::newRow("empty extension: the asset itself") << "" << "";
        // For each refused extension the answer is the asset's own path (expected ""), and nothing
        // is created.
        QTest::newRow("extension with parent steps") << "/../../../x" << "";
        QTest::newRow("extension with a separator") << ".p/df" << "";
        QTest::newRow("extension with a space") << ". pdf" << "";
        // A dot followed by 40 letters is refused as too long.
        QTest::newRow("extension too long") << "." + QString(40, u'a') << "";
    }
    void linkNeverTouchesWhatIsNotALink()
    {
        QFETCH(QString, ext);
        QFETCH(QString, expected);
        // A regular file is put where a ".pdf" link would go before the snapshot, so no row may
        // replace or delete it.
        QVERIFY(writeFile(asset() + ".pdf", "a regular file"));
        const QStringList before = tree(dir.path());
        QCOMPARE(AssetService::linkWithExtension("ab12cd34", ext), asset() + expected);
        // An unchanged listing shows that no link was made anywhere in the temporary tree,
        // including by the rows with parent steps.
        QCOMPARE(tree(dir.path()), before);
        QCOMPARE(readFile(asset() + ".pdf"), QByteArray("a regular file"));
        QCOMPARE(readFile(asset()), content);
    }

    void noLinkWithoutAnAsset()
    {
        Global::setCurrentUser(std::nullopt);
        // Signed out, there is no asset path to link beside, so the answer is empty.
        QCOMPARE(AssetService::linkWithExtension("ab12cd34", ".pdf"), QString());
    }

    // --- fetching again ---

    void retryAsksTheCoreAndDoesNotWait()
    {
        // The call is not run through run(). The fake's record must therefore already be there
        // when retryDownload returns: exactly one call, tagged "async", whose JSON carries both
        // ids.
        AssetService::retryDownload("sender-1", "cm-9");
        QCOMPARE(fake.calls,
            QStringList {recordedCall("async", M::Chat::retryDownload, R"({"client_message_id":"cm-9","sender_id":"sender-1"})")});
    }

    // --- saving ---

    void fileSaveCopiesAndOffersReveal()
    {
        // A plain file save: the copy is named from t plus the extension and placed directly in
        // downloads.
        const auto outcome = run(AssetService::saveFileToDownloads(screen(), "ab12cd34", ".pdf"));
        const QString name = QStringLiteral("ravolo_%1.pdf").arg(t);
        QVERIFY2(outcome.saved(), qPrintable(outcome.error));
        QCOMPARE(outcome.path, downloads + "/" + name);
        QCOMPARE(readFile(outcome.path), content);
        // Saving also leaves the extension link beside the asset.
        QVERIFY(QFileInfo(asset() + ".pdf").isSymLink());
        QQuickItem *bar = currentSnackBar();
        QVERIFY(bar);
        // The bar names only the copy's file name, not its folder.
        QCOMPARE(bar->property("message").toString(), "Saved to downloads: " + name);
        QCOMPARE(bar->property("actionLabel").toString(), QStringLiteral("Show in Folder"));

        // The action shows the copy's folder in the file manager.
        const QString record = dir.filePath("reveal.txt");
        const QString script = dir.filePath("opener.sh");
        QVERIFY(writeFile(script, "#!/bin/sh\nprintf '%s' \"$1\" > \"$REVEAL_RECORD\"\n",
            QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
        qputenv("REVEAL_RECORD", record.toLocal8Bit());
        const QString previous = revealOpener();
        setRevealOpener(script);
        auto *action = find(bar, QStringLiteral("snackBarAction"));
        QVERIFY(action);
        // Waits until the action button has been laid out, so the click lands on it.
        QTRY_VERIFY(action->width() > 0);
        clickWhenSettled(action);
        // The record holds the downloads folder, not the copy's own path.
        QTRY_COMPARE(readFile(record), downloads.toUtf8());
        setRevealOpener(previous);
    }

    void savesInTheSameMillisecondKeepBothCopies()
    {
        // Both saves see the same clock value, so their base names collide.
        const auto first = run(AssetService::saveFileToDownloads(screen(), "ab12cd34", ".pdf"));
        const auto second = run(AssetService::saveFileToDownloads(screen(), "ab12cd34", ".pdf"));
        QVERIFY(first.saved() && second.saved());
        QCOMPARE(first.fileName(), QStringLiteral("ravolo_%1.pdf").arg(t));
        // The second copy gets " (1)" before the extension instead of overwriting the first, and
        // the bar reports the second one.
        QCOMPARE(second.fileName(), QStringLiteral("ravolo_%1 (1).pdf").arg(t));
        QCOMPARE(readFile(first.path), content);
        QCOMPARE(readFile(second.path), content);
        QCOMPARE(currentSnackBar()->property("message").toString(),
            "Saved to downloads: " + second.fileName());
    }

    // The extension comes from the sender's file name.
    void hostileExtensionStaysInDownloads_data()
    {
        QTest::addColumn<QString>("ext");
        QTest::addColumn<QString>("name"); // after "ravolo_<t>"
        // Each "/" becomes "_", so the name stays a single path component inside downloads.
        QTest::newRow("parent steps") << "/../../../x" << "_.._.._.._x";
        // The string is six UTF-16 units long so that the trailing NUL is included. Both the
        // newline and the NUL are dropped.
        QTest::newRow("newline and NUL") << QString::fromUtf16(u".p\ndf\0", 6) << ".pdf";
        // The direction-override character is removed and the remaining letters keep their given
        // order.
        QTest::newRow("direction override") << QString::fromUtf16(u".\u202Efdp") << ".fdp";
        // Trailing dots are stripped from the name.
        QTest::newRow("trailing dots") << ".pdf..." << ".pdf";
    }
    void hostileExtensionStaysInDownloads()
    {
        QFETCH(QString, ext);
        QFETCH(QString, name);
        const QStringList before = tree(dir.path());
        const auto outcome = run(AssetService::saveFileToDownloads(screen(), "ab12cd34", ext));
        QVERIFY2(outcome.saved(), qPrintable(outcome.error));
        QCOMPARE(outcome.fileName(), QStringLiteral("ravolo_%1").arg(t) + name);
        QCOMPARE(QFileInfo(outcome.path).absolutePath(), downloads);
        QCOMPARE(readFile(outcome.path), content);
        // Apart from the new copy and the Downloads folder the save created, the listing must
        // equal the earlier one: nothing was written anywhere else.
        QStringList after = tree(dir.path());
        after.removeOne("Downloads/" + outcome.fileName());
        after.removeOne("Downloads");
        QCOMPARE(after, before);
    }

    void fileSaveFailuresAreShown_data()
    {
        QTest::addColumn<QString>("setup");
        QTest::addColumn<int>("status");
        QTest::addColumn<QString>("toastStart");
        // An empty override leaves no usable downloads folder, which is reported as noDirectory,
        // not as failed.
        QTest::newRow("no downloads folder") << "nofolder" << int(Status::noDirectory)
                                             << "Cannot get downloads directory";
        QTest::newRow("asset file missing") << "missing" << int(Status::failed) << "Save failed: ";
        // A regular file sits at the downloads path, so no folder can be made there.
        QTest::newRow("downloads path is a file") << "file" << int(Status::failed)
                                                  << "Save failed: ";
        QTest::newRow("nobody signed in") << "signedout" << int(Status::failed) << "Save failed: ";
    }
    void fileSaveFailuresAreShown()
    {
        QFETCH(QString, setup);
        QFETCH(int, status);
        QFETCH(QString, toastStart);
        if (setup == "nofolder")
            DownloadFolder::setDirectoryOverride(QString());
        else if (setup == "missing")
            QFile::remove(asset());
        else if (setup == "file")
            QVERIFY(writeFile(downloads, "in the way"));
        else
            Global::setCurrentUser(std::nullopt);
        // A QPointer, so that a bar deleted in the meantime compares as null instead of dangling.
        const QPointer<QQuickItem> barBefore = currentSnackBar();
        const auto outcome = run(AssetService::saveFileToDownloads(screen(), "ab12cd34", ".pdf"));
        QCOMPARE(int(outcome.status), status);
        // A failed save shows no bar of its own, only the error capsule checked next.
        QCOMPARE(currentSnackBar(), barBefore.data()); // no bar of this save
        QQuickItem *capsule = currentCapsule();
        QVERIFY(capsule);
        QCOMPARE(capsule->property("variant").toInt(), int(ToastVariant::error));
        QVERIFY2(capsule->property("message").toString().startsWith(toastStart),
            qPrintable(capsule->property("message").toString()));
        // Either downloads is not a folder (the empty-override and file rows) or it is left empty:
        // a failure leaves no partial copy behind.
        QVERIFY(!QFileInfo(downloads).isDir() || QDir(downloads).isEmpty());
    }

    // The reasons of a failed save are in the user's language, as the toast around them.
    void saveFailureReasonsFollowTheLanguage_data()
    {
        QTest::addColumn<QString>("locale");
        QTest::addColumn<QString>("missingFile"); // a message file not on this device
        QTest::addColumn<QString>("notAFile"); // a picture path that is a folder
        QTest::newRow("en") << "en" << "Save failed: the file is not on this device"
                            << "Save failed: “pics” is not a file";
        QTest::newRow("es") << "es" << "el archivo no está en este dispositivo"
                            << "«pics» no es un archivo";
        QTest::newRow("ja") << "ja" << "このファイルはこのデバイスにありません"
                            << "「pics」はファイルではありません";
        QTest::newRow("ko") << "ko" << "이 파일은 이 기기에 없습니다" << "‘pics’은(는) 파일이 아닙니다";
        QTest::newRow("zh") << "zh" << "此文件不在本设备上" << "“pics”不是文件";
        QTest::newRow("zh_TW") << "zh_TW" << "此檔案不在這台裝置上" << "「pics」不是檔案";
    }
    void saveFailureReasonsFollowTheLanguage()
    {
        QFETCH(QString, locale);
        QFETCH(QString, missingFile);
        QFETCH(QString, notAFile);
        L10n::instance().setLocaleCode(locale);
        // The guard restores English even when a check returns early, so later tests still see
        // English texts.
        const auto reset = qScopeGuard([] { L10n::instance().setLocaleCode(QStringLiteral("en")); });
        auto toast = [] {
            QQuickItem *capsule = currentCapsule();
            return capsule ? capsule->property("message").toString() : QString();
        };
        // No file exists for "ffff0000", so this save fails with the missing-file reason.
        const auto missing = run(AssetService::saveFileToDownloads(screen(), "ffff0000", ".pdf"));
        QVERIFY(!missing.saved());
        QVERIFY2(toast().endsWith(missingFile), qPrintable(toast()));
        // The toast is saveFailed wrapped around the reason, so it starts with saveFailed of an
        // empty argument.
        QVERIFY(toast().startsWith(L10n::instance().tr().saveFailed(QString())));
        // A folder is handed to saveGalleryImageFile, which fails with the not-a-file reason
        // naming the folder "pics".
        QVERIFY(QDir().mkpath(dir.filePath("pics")));
        const auto folder = run(AssetService::saveGalleryImageFile(screen(), dir.filePath("pics")));
        QVERIFY(!folder.saved());
        QVERIFY2(toast().endsWith(notAFile), qPrintable(toast()));
    }

    void closedScreenGetsNoMessageButTheCopy()
    {
        const QPointer<QQuickItem> barBefore = currentSnackBar();
        const QPointer<QQuickItem> capsuleBefore = currentCapsule();
        // The check after the copy sees the screen as it is then: taken out of its window, or
        // gone altogether.
        QPointer<QQuickItem> gone = screen();
        // Taken out of its parent, the screen is no longer in the window when the copy finishes.
        gone->setParentItem(nullptr);
        const auto detached = run(AssetService::saveFileToDownloads(gone, "ab12cd34", ".pdf"));
        // Deleting the item nulls the QPointer, so the second save receives a null screen.
        delete gone.data();
        const auto deleted = run(AssetService::saveFileToDownloads(gone, "ab12cd34", ".pdf"));
        // Both copies are still made. Only the messages are withheld, which the unchanged bar and
        // capsule confirm.
        for (const auto &outcome : {detached, deleted}) {
            QVERIFY(outcome.saved());
            QCOMPARE(readFile(outcome.path), content);
        }
        QCOMPARE(currentSnackBar(), barBefore.data());
        QCOMPARE(currentCapsule(), capsuleBefore.data());
    }

    void galleryImageSave()
    {
        const auto outcome = run(AssetService::saveGalleryImage(screen(), "ab12cd34"));
        QVERIFY2(outcome.saved(), qPrintable(outcome.error));
        // Gallery saves use their own name and the ".jpg" extension, and leave a ".jpg" link
        // beside the asset.
        QCOMPARE(outcome.fileName(), QStringLiteral("ravolo_image_%1.jpg").arg(t));
        QCOMPARE(readFile(outcome.path), content);
        QVERIFY(QFileInfo(asset() + ".jpg").isSymLink());
        QCOMPARE(currentSnackBar()->property("message").toString(),
            QStringLiteral("Image saved to gallery"));
        QCOMPARE(currentSnackBar()->property("actionLabel").toString(),
            QStringLiteral("Show in Folder"));
    }

    void pickedImageIsLinkedBesideItself()
    {
        // The picked file lies outside the asset tree. Its ".jpg" link is made beside the picked
        // file itself.
        const QString picked = dir.filePath("Pictures/holiday.png");
        QVERIFY(writeFile(picked, "png bytes"));
        const auto outcome = run(AssetService::saveGalleryImageFile(screen(), picked));
        QVERIFY2(outcome.saved(), qPrintable(outcome.error));
        QVERIFY(QFileInfo(picked + ".jpg").isSymLink());
        QCOMPARE(readFile(outcome.path), QByteArray("png bytes"));

        // Only an absolute path of a file.
        const auto relative = run(AssetService::saveGalleryImageFile(screen(), "holiday.png"));
        QCOMPARE(int(relative.status), int(Status::failed));
        QVERIFY(currentCapsule()->property("message").toString().startsWith("Save failed: "));
    }

    void videoSaveClosesTheSheetThenShowsTheBar()
    {
        bool barWhenClosed = true;
        int closes = 0;
        // The callback closes the sheet. The test counts its calls and notes whether a bar already
        // existed at that moment: it must run exactly once, before the bar appears.
        const auto outcome = run(AssetService::saveVideoToDownloads(screen(), "ab12cd34", [&] {
            ++closes;
            barWhenClosed = currentSnackBar() != nullptr;
        }));
        QVERIFY2(outcome.saved(), qPrintable(outcome.error));
        QCOMPARE(outcome.fileName(), QStringLiteral("ravolo_video_%1.mp4").arg(t));
        QCOMPARE(readFile(outcome.path), content);
        QVERIFY(QFileInfo(asset() + ".mp4").isSymLink());
        QCOMPARE(closes, 1);
        QVERIFY(!barWhenClosed);
        QCOMPARE(currentSnackBar()->property("message").toString(),
            QStringLiteral("Video saved to gallery"));
    }

    // --- opening ---

    void openFile_data()
    {
        QTest::addColumn<QString>("ext");
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<bool>("executable");
        QTest::addColumn<int>("result");
        QTest::addColumn<QString>("toast"); // "" for none
        const QString refusedText
            = "This kind of file is not opened from here. Save it to Downloads instead.";
        const int opened = int(AssetService::OpenResult::opened);
        const int refused = int(AssetService::OpenResult::refused);
        QTest::newRow("document") << ".pdf" << QByteArray("%PDF-1.4") << false << opened << "";
        QTest::newRow("no extension") << "" << QByteArray("notes") << false << opened << "";
        // Launcher entries, shell scripts and web pages are refused by extension even though the
        // file exists.
        QTest::newRow("launcher") << ".desktop" << QByteArray("[Desktop Entry]\nExec=sh") << false
                                  << refused << refusedText;
        QTest::newRow("shell script") << ".sh" << QByteArray("#!/bin/sh\n") << false << refused
                                      << refusedText;
        // Uppercase ".HTML" is refused too, so the extension check ignores case.
        QTest::newRow("web page") << ".HTML" << QByteArray("<html>") << false << refused
                                  << refusedText;
        // A harmless extension is still refused when the file carries the owner's execute bit.
        QTest::newRow("executable bit") << ".pdf" << QByteArray("%PDF-1.4") << true << refused
                                        << refusedText;
        // This row is refused although no file is written for it.
        QTest::newRow("unsafe extension") << "/../../x" << QByteArray("x") << false << refused
                                          << refusedText;
        // Empty bytes means no file is written, so the result is notDownloaded with its own toast.
        QTest::newRow("not downloaded") << ".zip" << QByteArray() << false
                                        << int(AssetService::OpenResult::notDownloaded)
                                        << "Local file not found, please re-download";
    }
    void openFile()
    {
        QFETCH(QString, ext);
        QFETCH(QByteArray, bytes);
        QFETCH(bool, executable);
        QFETCH(int, result);
        QFETCH(QString, toast);
        const QString path = asset() + ext;
        // A file is written only when there are bytes and the extension holds no "/". The "not
        // downloaded" and "unsafe extension" rows therefore have nothing at the path.
        if (!bytes.isEmpty() && !ext.contains(u'/'))
            QVERIFY(writeFile(path, bytes,
                executable ? QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner
                           : QFile::ReadOwner | QFile::WriteOwner));
        const QPointer<QQuickItem> capsuleBefore = currentCapsule();
        QCOMPARE(int(AssetService::openFile(screen(), "ab12cd34", ext)), result);
        // The launcher receives the file only when the result is opened. Refusals never reach it.
        QCOMPARE(launched,
            result == int(AssetService::OpenResult::opened) ? QStringList {path} : QStringList {});
        if (toast.isEmpty()) {
            QCOMPARE(currentCapsule(), capsuleBefore.data());
        } else {
            QVERIFY(currentCapsule());
            QCOMPARE(currentCapsule()->property("message").toString(), toast);
        }
    }

    void openFileReportsAPlatformRefusal()
    {
        QVERIFY(writeFile(asset() + ".pdf", "%PDF-1.4"));
        // A launcher that returns false stands for the platform declining the file. This gives
        // failed, not refused.
        AssetService::setFileLauncher([](const QUrl &) { return false; });
        QCOMPARE(AssetService::openFile(screen(), "ab12cd34", ".pdf"),
            AssetService::OpenResult::failed);
        QVERIFY(currentCapsule());
        QCOMPARE(currentCapsule()->property("message").toString(),
            L10n::instance().tr().noAppOpensThisFile());
    }

    // A link no browser takes and a file no application takes are the same refusal: one
    // wording (see tst_refusals) and one level.
    void linkAndFileRefusalsShareTheirLevel_data()
    {
        QTest::addColumn<bool>("link");
        QTest::newRow("a link") << true;
        QTest::newRow("a file") << false;
    }
    void linkAndFileRefusalsShareTheirLevel()
    {
        QFETCH(bool, link);
        // Both launchers are reset after either row, whichever one the row replaced.
        const auto restore = qScopeGuard([] {
            UrlOpener::setLauncher(nullptr);
            AssetService::setFileLauncher(nullptr);
        });
        if (link) {
            UrlOpener::setLauncher([](const QUrl &) { return false; });
            // openFrom reports false when the URL launcher declines the link.
            QVERIFY(!LinkText::openFrom(screen(), QStringLiteral("https://example.com/")));
        } else {
            QVERIFY(writeFile(asset() + ".pdf", "%PDF-1.4"));
            AssetService::setFileLauncher([](const QUrl &) { return false; });
            QCOMPARE(AssetService::openFile(screen(), "ab12cd34", ".pdf"),
                AssetService::OpenResult::failed);
        }
        QVERIFY(currentCapsule());
        const AppLocalizations &tr = L10n::instance().tr();
        QCOMPARE(currentCapsule()->property("message").toString(),
            link ? tr.linkCannotBeOpened() : tr.noAppOpensThisFile());
        // Both refusals use the error variant.
        QCOMPARE(currentCapsule()->property("variant").toInt(), int(ToastVariant::error));
    }

    // The desktop's opener finds no application for the kind and says so only when it ends
    // (as xdg-open does, with its own exit code): the user is told, in the user's words.
    void openFileSaysWhenTheDesktopHasNoApplication_data()
    {
        QTest::addColumn<int>("exitCode");
        QTest::addColumn<bool>("told");
        QTest::newRow("no application (3)") << 3 << true;
        QTest::newRow("opened (0)") << 0 << false;
    }
    void openFileSaysWhenTheDesktopHasNoApplication()
    {
        QFETCH(int, exitCode);
        QFETCH(bool, told);
        QVERIFY(writeFile(asset() + ".pdf", "%PDF-1.4"));
        const QString script = dir.filePath("opener.sh");
        const QString record = dir.filePath("opened.txt");
        // Removes any record left by the previous row, so its existence can show that this row's
        // script ran.
        QFile::remove(record);
        // The record appears whole (renamed into place), so its existence means it is written.
        QVERIFY(writeFile(script,
            QStringLiteral("#!/bin/sh\nprintf '%s' \"$1\" > '%1.part' && mv '%1.part' '%1'\nexit %2\n")
                .arg(record).arg(exitCode).toUtf8(),
            QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
        // Clearing the fake launcher makes openFile run the external opener program set just
        // below.
        AssetService::setFileLauncher(nullptr);
        AssetService::setOpenerProgram(script);
        const auto restore = qScopeGuard([] { AssetService::setOpenerProgram(QStringLiteral("xdg-open")); });
        const QPointer<QQuickItem> capsuleBefore = currentCapsule();
        // openFile answers opened at once, before the program ends. A refusal reported by the exit
        // code can only arrive later, as a toast.
        QCOMPARE(AssetService::openFile(screen(), "ab12cd34", ".pdf"), AssetService::OpenResult::opened);
        QTRY_VERIFY(QFile::exists(record));
        QFile opened(record);
        QVERIFY(opened.open(QIODevice::ReadOnly));
        QCOMPARE(QString::fromUtf8(opened.readAll()), asset() + ".pdf");
        if (told) {
            // Waits for a capsule other than the one present before opening.
            QTRY_VERIFY(currentCapsule() && currentCapsule() != capsuleBefore.data());
            QCOMPARE(currentCapsule()->property("message").toString(),
                L10n::instance().tr().noAppOpensThisFile());
        } else {
            // Gives a late capsule time to appear before checking that none did.
            QTest::qWait(100); // no capsule comes afterwards either
            QCOMPARE(currentCapsule(), capsuleBefore.data());
        }
    }
};

QUILLMERE_TEST(TestAssetService)
#include "tst_assetservice.moc"
