// The desktop file picker's own checks, whatever chooser answered: the filters, the limit of a
// multiple choice, the folder it opens in, typed paths, folders (empty ones too), and the
// options it hands to the desktop portal.
#include "TestRegistry.h"
#include "services/FilePicker.h"
#include "platform/DesktopFilePicker.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusContext>
#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QDir>
#include <QFile>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QtTest>

#include <qcoro/qcorotask.h>

namespace {

QUrl touch(const QTemporaryDir &dir, const QString &name)
{
    QFile f(dir.filePath(name));
    if (f.open(QIODevice::WriteOnly))
        f.write("x");
    return QUrl::fromLocalFile(f.fileName());
}

QStringList names(const QList<QUrl> &urls)
{
    QStringList out;
    for (const QUrl &u : urls)
        out << QFileInfo(u.toLocalFile()).fileName();
    return out;
}

// A desktop portal on its own bus connection: it takes the file chooser's call and then, as
// told, never answers it or answers with an error.
class HangingPortal : public QObject, protected QDBusContext
{
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.portal.FileChooser")
public:
    bool fails = false;
    int calls = 0;
    QList<QDBusMessage> held;

public slots:
    QDBusObjectPath OpenFile(const QString &, const QString &, const QVariantMap &)
    {
        ++calls;
        if (fails) {
            sendErrorReply(QDBusError::Failed, QStringLiteral("no backend"));
        } else {
            setDelayedReply(true);
            held << message();
        }
        return {};
    }
};

} // namespace

class TestFilePicker : public QObject
{
    Q_OBJECT
    QTemporaryDir dir;

private slots:
    void init() { DesktopFilePicker::forgetFolders(); }

    void filtersTakeTheirPatterns_data()
    {
        QTest::addColumn<QStringList>("filters");
        QTest::addColumn<QString>("file");
        QTest::addColumn<bool>("taken");
        const QStringList video {QStringLiteral("Videos (*.mp4 *.mov *.webm)")};
        const QStringList backup {QStringLiteral("Backup (*.rva)")};
        QTest::newRow("video") << video << "clip.mp4" << true;
        QTest::newRow("video in capitals") << video << "CLIP.MOV" << true;
        QTest::newRow("a picture is no video") << video << "cat.png" << false;
        QTest::newRow("a name that only contains the suffix") << video << "clip.mp4.txt" << false;
        QTest::newRow("backup") << backup << "ravolo_backup_20260101_101010.rva" << true;
        QTest::newRow("not a backup") << backup << "notes.txt" << false;
        QTest::newRow("no filter takes all") << QStringList() << "anything.bin" << true;
        QTest::newRow("two filters") << QStringList {QStringLiteral("A (*.a)"), QStringLiteral("B (*.b)")}
                                     << "x.b" << true;
    }
    void filtersTakeTheirPatterns()
    {
        QFETCH(QStringList, filters);
        QFETCH(QString, file);
        QFETCH(bool, taken);
        QCOMPARE(DesktopFilePicker::matchesFilters(file, filters), taken);
    }

    // What a chooser answers is checked again: filters, existence, the count.
    void acceptChecksWhatWasChosen()
    {
        QVERIFY(dir.isValid());
        QList<QUrl> photos;
        for (int i = 0; i < 8; ++i)
            photos << touch(dir, QStringLiteral("p%1.jpg").arg(i));
        const QUrl text = touch(dir, QStringLiteral("notes.txt"));
        FilePickerOptions options;
        options.multiple = true;
        options.maxCount = 6;
        options.nameFilters = {QStringLiteral("Images (*.jpg *.png)")};
        options.purpose = QStringLiteral("images");
        QList<QUrl> chosen = photos;
        chosen.insert(2, text);
        chosen.insert(3, QUrl::fromLocalFile(dir.filePath(QStringLiteral("gone.jpg"))));
        chosen.insert(4, QUrl(QStringLiteral("https://example.org/p.jpg")));
        const FilePickerResult r = DesktopFilePicker::accept(options, chosen);
        QCOMPARE(names(r.files), QStringList({"p0.jpg", "p1.jpg", "p2.jpg", "p3.jpg", "p4.jpg", "p5.jpg"}));
        QVERIFY(r.truncated);
        QCOMPARE(r.refused.size(), 3);
        // One file only: the first that fits.
        options.multiple = false;
        options.maxCount = 1;
        const FilePickerResult one = DesktopFilePicker::accept(options, {text, photos[3], photos[4]});
        QCOMPARE(names(one.files), QStringList {"p3.jpg"});
        QVERIFY(one.truncated);
    }

    // A folder choice takes a folder, an empty one too, and no file.
    void folderChoiceTakesAnEmptyFolder()
    {
        QVERIFY(QDir(dir.path()).mkpath(QStringLiteral("empty")));
        FilePickerOptions options;
        options.folder = true;
        options.purpose = QStringLiteral("backupFolder");
        const QUrl empty = QUrl::fromLocalFile(dir.filePath(QStringLiteral("empty")));
        QCOMPARE(DesktopFilePicker::accept(options, {empty}).files, QList<QUrl> {empty});
        QVERIFY(DesktopFilePicker::accept(options, {touch(dir, QStringLiteral("f.txt"))}).files.isEmpty());
    }

    // A chooser opens at home, then where the last choice of its kind was made, while that
    // folder exists; other kinds keep their own.
    void startFolderIsHomeThenTheLastUsed()
    {
        QCOMPARE(DesktopFilePicker::startFolder(QStringLiteral("videos")), QDir::homePath());
        QVERIFY(QDir(dir.path()).mkpath(QStringLiteral("clips")));
        QTemporaryDir clips(dir.filePath(QStringLiteral("clips/XXXXXX")));
        QVERIFY(clips.isValid());
        const QUrl clip = touch(clips, QStringLiteral("c.mp4"));
        FilePickerOptions options;
        options.purpose = QStringLiteral("videos");
        QCOMPARE(DesktopFilePicker::accept(options, {clip}).files.size(), 1);
        QCOMPARE(DesktopFilePicker::startFolder(QStringLiteral("videos")), clips.path());
        QCOMPARE(DesktopFilePicker::startFolder(QStringLiteral("backup")), QDir::homePath());
        clips.remove();
        QCOMPARE(DesktopFilePicker::startFolder(QStringLiteral("videos")), QDir::homePath());
    }

    void typedPathIsReadLikeAShell_data()
    {
        QTest::addColumn<QString>("typed");
        QTest::addColumn<bool>("folder");
        QTest::addColumn<QString>("found"); // relative to the test folder; "" for none
        QTest::newRow("relative file") << "typed.txt" << false << "typed.txt";
        QTest::newRow("absolute file") << "<dir>/typed.txt" << false << "typed.txt";
        QTest::newRow("file URL") << "file://<dir>/typed.txt" << false << "typed.txt";
        QTest::newRow("spaces around") << "  typed.txt  " << false << "typed.txt";
        QTest::newRow("missing file") << "nothere.txt" << false << "";
        QTest::newRow("a folder is no file") << "sub" << false << "";
        QTest::newRow("folder") << "sub" << true << "sub";
        QTest::newRow("empty") << "" << false << "";
    }
    void typedPathIsReadLikeAShell()
    {
        QFETCH(QString, typed);
        QFETCH(bool, folder);
        QFETCH(QString, found);
        touch(dir, QStringLiteral("typed.txt"));
        QDir(dir.path()).mkpath(QStringLiteral("sub"));
        typed.replace(QStringLiteral("<dir>"), dir.path());
        const std::optional<QUrl> url = DesktopFilePicker::typedPath(typed, dir.path(), folder);
        QCOMPARE(url.has_value(), !found.isEmpty());
        if (url)
            QCOMPARE(url->toLocalFile(), dir.filePath(found));
    }

    void homeInATypedPath()
    {
        const std::optional<QUrl> home = DesktopFilePicker::typedPath(QStringLiteral("~"), dir.path(), true);
        QVERIFY(home);
        QCOMPARE(home->toLocalFile(), QDir::homePath());
    }

    // The portal is asked for what the screen allows: several files or one, a folder, the
    // filters, and the folder to open in.
    void portalOptionsSayWhatIsAllowed()
    {
        FilePickerOptions photos;
        photos.multiple = true;
        photos.maxCount = 6;
        photos.nameFilters = {QStringLiteral("Images (*.jpg *.png)")};
        photos.purpose = QStringLiteral("images");
        QVariantMap o = DesktopFilePicker::portalOptions(photos);
        QCOMPARE(o.value(QStringLiteral("multiple")).toBool(), true);
        QCOMPARE(o.value(QStringLiteral("directory")).toBool(), false);
        QVERIFY(o.contains(QStringLiteral("filters")));
        QCOMPARE(o.value(QStringLiteral("current_folder")).toByteArray(),
            QFile::encodeName(QDir::homePath()) + QByteArray(1, '\0'));

        FilePickerOptions folder;
        folder.folder = true;
        o = DesktopFilePicker::portalOptions(folder);
        QCOMPARE(o.value(QStringLiteral("directory")).toBool(), true);
        QCOMPARE(o.value(QStringLiteral("multiple")).toBool(), false);
        QVERIFY(!o.contains(QStringLiteral("filters")));

        FilePickerOptions video;
        video.nameFilters = {QStringLiteral("Videos (*.mp4)")};
        QCOMPARE(DesktopFilePicker::portalOptions(video).value(QStringLiteral("multiple")).toBool(), false);
    }

    // The conversation's pickers ask the desktop for their kind: photos up to six, one video,
    // files of any kind; and take no more than they asked for.
    void conversationPickersAskForTheirKinds_data()
    {
        QTest::addColumn<int>("mode");
        QTest::addColumn<bool>("multiple");
        QTest::addColumn<int>("limit");
        QTest::addColumn<QString>("taken");
        QTest::addColumn<QString>("left");
        QTest::newRow("photos") << int(FilePicker::Mode::images) << true << 6 << "a.jpg" << "a.mp4";
        QTest::newRow("video") << int(FilePicker::Mode::videos) << false << 1 << "a.mp4" << "a.jpg";
        QTest::newRow("files") << int(FilePicker::Mode::files) << true << 100 << "a.bin" << "";
    }
    void conversationPickersAskForTheirKinds()
    {
        QFETCH(int, mode);
        QFETCH(bool, multiple);
        QFETCH(int, limit);
        QFETCH(QString, taken);
        QFETCH(QString, left);
        QList<FilePickerOptions> asked;
        QList<QUrl> offered;
        for (int i = 0; i < 8; ++i)
            offered << touch(dir, QStringLiteral("%1-").arg(i) + taken);
        if (!left.isEmpty())
            offered.prepend(touch(dir, left));
        DesktopFilePicker::setChooserForTests([&](const FilePickerOptions &o) {
            asked << o;
            return std::optional<QList<QUrl>>(offered);
        });
        const auto restore = qScopeGuard([] { DesktopFilePicker::setChooserForTests(nullptr); });
        const QStringList paths = QCoro::waitFor(FilePicker::pick(nullptr, FilePicker::Mode(mode)));
        QCOMPARE(asked.size(), 1);
        QCOMPARE(asked.first().folder, false);
        QCOMPARE(asked.first().multiple, multiple);
        QCOMPARE(asked.first().maxCount, limit);
        QCOMPARE(int(paths.size()), std::min(limit, 8));
        for (const QString &path : paths)
            QVERIFY(path.endsWith(taken));
    }

    // A portal that takes the call and never answers it leaves no one waiting: after the
    // time-out Qt's own dialog opens with the same choice; one that answers with an error gets
    // the dialog at once.
    void portalThatNeverAnswersFallsBackToTheDialog_data()
    {
        QTest::addColumn<bool>("fails");
        QTest::newRow("never answers") << false;
        QTest::newRow("answers with an error") << true;
    }
    void portalThatNeverAnswersFallsBackToTheDialog()
    {
        QFETCH(bool, fails);
        QDBusConnection bus = QDBusConnection::connectToBus(QDBusConnection::SessionBus, QStringLiteral("fakePortal"));
        if (!bus.isConnected())
            QSKIP("no session bus (run through tools/test.sh)");
        const auto disconnect = qScopeGuard([] { QDBusConnection::disconnectFromBus(QStringLiteral("fakePortal")); });
        HangingPortal portal;
        portal.fails = fails;
        QVERIFY(bus.registerObject(QStringLiteral("/org/freedesktop/portal/desktop"), &portal,
            QDBusConnection::ExportAllSlots));
        // Another test program may hold the name for a moment (the suite shares one session bus).
        QTRY_VERIFY_WITH_TIMEOUT(bus.registerService(QStringLiteral("org.freedesktop.portal.Desktop")), 20000);
        const auto unregister = qScopeGuard([&] { bus.unregisterService(QStringLiteral("org.freedesktop.portal.Desktop")); });
        QTRY_VERIFY(QDBusConnection::sessionBus().interface()->isServiceRegistered(
            QStringLiteral("org.freedesktop.portal.Desktop")));

        const QUrl clip = touch(dir, QStringLiteral("harbour.mp4"));
        QList<FilePickerOptions> dialogs;
        DesktopFilePicker::setDialogForTests([&](const FilePickerOptions &o, DesktopFilePicker::Done done) {
            dialogs << o;
            done(DesktopFilePicker::accept(o, {clip}));
        });
        DesktopFilePicker::setPortalAnswerTimeout(std::chrono::milliseconds(200));
        const auto restore = qScopeGuard([] {
            DesktopFilePicker::setDialogForTests(nullptr);
            DesktopFilePicker::setPortalAnswerTimeout(DesktopFilePicker::defaultPortalAnswerTimeout);
        });
        if (!fails)
            QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("did not answer")));
        else
            QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("no backend")));
        // "Send Video", as the conversation asks for it.
        const QStringList paths = QCoro::waitFor(FilePicker::pick(nullptr, FilePicker::Mode::videos));
        QCOMPARE(portal.calls, 1);
        QCOMPARE(dialogs.size(), 1);
        QCOMPARE(dialogs.first().multiple, false);
        QVERIFY(dialogs.first().nameFilters.join(QLatin1Char(' ')).contains(QStringLiteral("*.mp4")));
        QCOMPARE(paths, QStringList {clip.toLocalFile()});
        QCOMPARE(portal.held.size(), fails ? 0 : 1);
    }
};

QUILLMERE_TEST(TestFilePicker)
#include "tst_filepicker.moc"
