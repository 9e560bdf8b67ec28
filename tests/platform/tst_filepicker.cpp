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
#include <QQuickItem>
#include <QQuickWindow>
#include <QWindow>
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

// A portal's request object, which the caller may close.
class FakePortalRequest : public QObject
{
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.portal.Request")
public:
    int closes = 0;

public slots:
    void Close() { ++closes; }
};

// A desktop portal on its own bus connection: it takes the file chooser's call and then, as
// told, never answers it, answers with an error, or answers with the request's handle and never
// sends the request's Response (as the portal does when its chooser's back end hangs).
class HangingPortal : public QObject, protected QDBusContext
{
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.portal.FileChooser")
public:
    enum Answer { never, failure, handleOnly };
    explicit HangingPortal(QDBusConnection bus) : _bus(std::move(bus)) { }
    Answer answer = never;
    int calls = 0;
    QString parentWindow;
    QList<QDBusMessage> held;
    FakePortalRequest request;

public slots:
    QDBusObjectPath OpenFile(const QString &parent, const QString &, const QVariantMap &options)
    {
        ++calls;
        parentWindow = parent;
        if (answer == failure) {
            sendErrorReply(QDBusError::Failed, QStringLiteral("no backend"));
        } else if (answer == never) {
            setDelayedReply(true);
            held << message();
        } else {
            QString sender = message().service().mid(1);
            sender.replace(QLatin1Char('.'), QLatin1Char('_'));
            const QString path = QStringLiteral("/org/freedesktop/portal/desktop/request/") + sender
                + QLatin1Char('/') + options.value(QStringLiteral("handle_token")).toString();
            _bus.unregisterObject(path);
            _bus.registerObject(path, &request, QDBusConnection::ExportAllSlots);
            return QDBusObjectPath(path);
        }
        return {};
    }

private:
    QDBusConnection _bus;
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

    // The portal is told the window as it reads it: X11's window id in hex; elsewhere none, as
    // a handle it cannot read makes it show no chooser.
    void portalNamesTheWindow_data()
    {
        QTest::addColumn<QString>("platform");
        QTest::addColumn<quint64>("id");
        QTest::addColumn<QString>("expected");
        QTest::newRow("x11") << "xcb" << quint64(0x4a0000b) << "x11:4a0000b";
        QTest::newRow("x11, no window yet") << "xcb" << quint64(0) << "";
        QTest::newRow("wayland") << "wayland" << quint64(0x12) << "";
        QTest::newRow("offscreen") << "offscreen" << quint64(0x12) << "";
    }
    void portalNamesTheWindow()
    {
        QFETCH(QString, platform);
        QFETCH(quint64, id);
        QFETCH(QString, expected);
        QCOMPARE(DesktopFilePicker::portalParentWindow(platform, quintptr(id)), expected);
    }

    // A picker opened from a view belongs to the view's window: the dialog is modal to it and
    // the portal's request names it as this platform can.
    void chooserBelongsToTheWindowOfItsView()
    {
        HangingPortal *portal = startPortal(HangingPortal::failure);
        QVERIFY(portal);
        QQuickWindow quick;
        QList<FilePickerOptions> dialogs;
        DesktopFilePicker::setDialogForTests([&](const FilePickerOptions &o, DesktopFilePicker::Done done) {
            dialogs << o;
            done({});
        });
        const auto restore = qScopeGuard([] { DesktopFilePicker::setDialogForTests(nullptr); });
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("no backend")));
        auto picked = FilePicker::pick(quick.contentItem(), FilePicker::Mode::files);
        QTRY_VERIFY_WITH_TIMEOUT(picked.isReady(), 5000);
        QCoro::waitFor(std::move(picked));
        QCOMPARE(portal->calls, 1);
        QCOMPARE(portal->parentWindow, DesktopFilePicker::portalParentWindow(&quick));
        QCOMPARE(dialogs.size(), 1);
        QCOMPARE(dialogs.first().window.data(), static_cast<QWindow *>(&quick));
    }

    // A portal that takes the call and never answers it leaves no one waiting: after the
    // time-out Qt's own dialog opens with the same choice; one that answers with an error gets
    // the dialog at once.
    void portalThatNeverAnswersFallsBackToTheDialog_data()
    {
        QTest::addColumn<int>("answer");
        QTest::addColumn<QString>("warning");
        QTest::newRow("never answers") << int(HangingPortal::never) << "did not answer";
        QTest::newRow("answers with an error") << int(HangingPortal::failure) << "no backend";
        QTest::newRow("answers the call, never the request")
            << int(HangingPortal::handleOnly) << "showed nothing";
    }
    void portalThatNeverAnswersFallsBackToTheDialog()
    {
        QFETCH(int, answer);
        QFETCH(QString, warning);
        HangingPortal *portal = startPortal(HangingPortal::Answer(answer));
        QVERIFY(portal);
        const QUrl clip = touch(dir, QStringLiteral("harbour.mp4"));
        QList<FilePickerOptions> dialogs;
        DesktopFilePicker::setDialogForTests([&](const FilePickerOptions &o, DesktopFilePicker::Done done) {
            dialogs << o;
            done(DesktopFilePicker::accept(o, {clip}));
        });
        const auto restore = qScopeGuard([] { DesktopFilePicker::setDialogForTests(nullptr); });
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression(warning));
        // "Send Video", as the conversation asks for it.
        auto picked = FilePicker::pick(nullptr, FilePicker::Mode::videos);
        QTRY_VERIFY_WITH_TIMEOUT(picked.isReady(), 5000);
        const QStringList paths = QCoro::waitFor(std::move(picked));
        QCOMPARE(portal->calls, 1);
        QCOMPARE(dialogs.size(), 1);
        QCOMPARE(dialogs.first().multiple, false);
        QVERIFY(dialogs.first().nameFilters.join(QLatin1Char(' ')).contains(QStringLiteral("*.mp4")));
        QCOMPARE(paths, QStringList {clip.toLocalFile()});
        QCOMPARE(portal->held.size(), answer == HangingPortal::never ? 1 : 0);
        // The portal's request is closed, so that its chooser cannot come up after the dialog.
        if (answer == HangingPortal::handleOnly)
            QTRY_COMPARE(portal->request.closes, 1);
    }

    // Clicked again while the portal shows nothing: no second request; the first one's dialog
    // opens, and once it is closed the next click asks the portal again.
    void aSecondTryWhileOneWaitsAsksForNothing()
    {
        HangingPortal *portal = startPortal(HangingPortal::handleOnly);
        QVERIFY(portal);
        int dialogs = 0;
        DesktopFilePicker::setDialogForTests([&](const FilePickerOptions &, DesktopFilePicker::Done done) {
            ++dialogs;
            done({});
        });
        const auto restore = qScopeGuard([] { DesktopFilePicker::setDialogForTests(nullptr); });
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("showed nothing")));
        auto first = FilePicker::pick(nullptr, FilePicker::Mode::videos);
        QTRY_COMPARE(portal->calls, 1);
        const QStringList second = QCoro::waitFor(FilePicker::pick(nullptr, FilePicker::Mode::videos));
        QVERIFY(second.isEmpty());
        QCOMPARE(dialogs, 0);
        QTRY_VERIFY_WITH_TIMEOUT(first.isReady(), 5000);
        QVERIFY(QCoro::waitFor(std::move(first)).isEmpty());
        QCOMPARE(dialogs, 1);
        QCOMPARE(portal->calls, 1);
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("showed nothing")));
        auto third = FilePicker::pick(nullptr, FilePicker::Mode::videos);
        QTRY_VERIFY_WITH_TIMEOUT(third.isReady(), 5000);
        QCOMPARE(portal->calls, 2);
        QCOMPARE(dialogs, 2);
    }

    // A chooser that shows takes the focus: while the application is without it the user is
    // choosing, for as long as they like; when the focus comes back with no answer, the dialog
    // opens after the same wait.
    void aChooserThatShowsIsWaitedFor()
    {
        QWindow window;
        window.resize(200, 100);
        window.show();
        window.requestActivate();
        QTRY_COMPARE(QGuiApplication::applicationState(), Qt::ApplicationActive);
        HangingPortal *portal = startPortal(HangingPortal::handleOnly);
        QVERIFY(portal);
        int dialogs = 0;
        DesktopFilePicker::setDialogForTests([&](const FilePickerOptions &, DesktopFilePicker::Done done) {
            ++dialogs;
            done({});
        });
        const auto restore = qScopeGuard([] { DesktopFilePicker::setDialogForTests(nullptr); });
        auto picked = FilePicker::pick(nullptr, FilePicker::Mode::videos);
        QTRY_COMPARE(portal->calls, 1);
        // The chooser comes up and takes the focus. The offscreen platform keeps the focus in
        // the application whatever shows, so what a desktop tells the application then is told
        // here.
        emit qGuiApp->applicationStateChanged(Qt::ApplicationInactive);
        // A fixed wait: three times the time-out passes and no dialog opens over the chooser.
        QTest::qWait(600);
        QCOMPARE(dialogs, 0);
        QCOMPARE(portal->request.closes, 0);
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("showed nothing")));
        emit qGuiApp->applicationStateChanged(Qt::ApplicationActive);
        QTRY_VERIFY_WITH_TIMEOUT(picked.isReady(), 5000);
        QVERIFY(QCoro::waitFor(std::move(picked)).isEmpty());
        QCOMPARE(dialogs, 1);
        QTRY_COMPARE(portal->request.closes, 1);
    }

private:
    // A portal of the test's own under the portal's name, with a short time-out; gone with the
    // test function.
    HangingPortal *startPortal(HangingPortal::Answer answer)
    {
        QDBusConnection bus = QDBusConnection::connectToBus(QDBusConnection::SessionBus, QStringLiteral("fakePortal"));
        if (!bus.isConnected()) {
            qWarning("no session bus (run through tools/test.sh)");
            return nullptr;
        }
        _portal = std::make_unique<HangingPortal>(bus);
        _portal->answer = answer;
        if (!bus.registerObject(QStringLiteral("/org/freedesktop/portal/desktop"), _portal.get(),
                QDBusConnection::ExportAllSlots)
            || !bus.registerService(QStringLiteral("org.freedesktop.portal.Desktop"))) {
            qWarning() << "the fake portal cannot take its name:" << bus.lastError().message();
            return nullptr;
        }
        DesktopFilePicker::setPortalAnswerTimeout(std::chrono::milliseconds(200));
        return _portal.get();
    }

    std::unique_ptr<HangingPortal> _portal;

private slots:
    void cleanup()
    {
        DesktopFilePicker::setPortalAnswerTimeout(DesktopFilePicker::defaultPortalAnswerTimeout);
        if (!_portal)
            return;
        QDBusConnection bus(QStringLiteral("fakePortal"));
        bus.unregisterService(QStringLiteral("org.freedesktop.portal.Desktop"));
        _portal.reset();
        QDBusConnection::disconnectFromBus(QStringLiteral("fakePortal"));
    }
};

QUILLMERE_TEST(TestFilePicker)
#include "tst_filepicker.moc"
