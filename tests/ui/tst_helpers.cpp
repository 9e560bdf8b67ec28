/*
 * Checks client helpers one by one against fakes, with a fresh fake key-value handler installed
 * before each test and removed after it. The desktop three-column rule is fed from that fake's
 * public store and a width, and file reveal is driven either through a stub opener script or
 * through a fake file manager on the session bus. Asset paths and text formatters are compared
 * with fixed strings. The handler, reveal opener, current user and support folder are process-wide
 * state; the tests set the opener and the user back afterwards.
 */
#include "FakeKvHandler.h"

#include "models/Global.h"
#include "models/MessageContent.h"
#include "services/AssetService.h"
#include "ui/DesktopLayout.h"
#include "services/RevealInFinder.h"
#include "ui/UtilsQml.h"

#include <QDBusConnection>
#include <QFile>
#include <QGuiApplication>
#include <QQuickWindow>
#include <QTemporaryDir>
#include <QTest>
#include "TestRegistry.h"

// A file manager on the test's session bus, keeping what it was asked to show.
class FakeFileManager : public QObject
{
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.FileManager1")
public:
    // Every URI passed to ShowItems, in call order.
    QStringList shown;
public slots:
    // Exported under the FileManager1 interface by ExportAllSlots, so a ShowItems call made on the
    // bus lands here; the startup id is ignored.
    void ShowItems(const QStringList &uris, const QString &startupId)
    {
        Q_UNUSED(startupId);
        shown << uris;
    }
};

class TestHelpers : public QObject
{
    Q_OBJECT

    FakeKvHandler *core = nullptr;

private slots:
    // A new fake for each test keeps one test's call records out of the next, which the one-call
    // count in desktopThreeColumn relies on.
    void init()
    {
        core = new FakeKvHandler;
        setHandler(core);
    }
    void cleanup()
    {
        // Pending events run while the fake is still installed, so work a test left queued reaches
        // the fake instead of a detached or deleted handler.
        for (int i = 0; i < 5; ++i)
            QCoreApplication::processEvents();
        setHandler(nullptr);
        delete core;
        core = nullptr;
        // Undoes the current user set by assetServicePaths.
        Global::setCurrentUser(std::nullopt);
    }

    // With no usable setting the layout follows the width, with three columns from 900 up; only a
    // JSON boolean overrides that, so text or a number falls back to the width rule and "0" at
    // 1000 gives true.
    void desktopThreeColumn_data()
    {
        QTest::addColumn<QString>("setting"); // JSON, or "<absent>"
        QTest::addColumn<int>("width");
        QTest::addColumn<bool>("threeColumns");
        QTest::newRow("absent at 900") << "<absent>" << 900 << true;
        QTest::newRow("absent at 899") << "<absent>" << 899 << false;
        QTest::newRow("true at 1400") << "true" << 1400 << true;
        QTest::newRow("false at 1400") << "false" << 1400 << false;
        QTest::newRow("false at 900") << "false" << 900 << false;
        QTest::newRow("text counts as absent") << "\"false\"" << 1000 << true;
        QTest::newRow("0 counts as absent") << "0" << 1000 << true;
    }
    void desktopThreeColumn()
    {
        QFETCH(QString, setting);
        QFETCH(int, width);
        // An absent setting leaves the key out of the store entirely.
        if (setting != QLatin1String("<absent>"))
            core->publicStore.insert(
                "desktopThreeColumnLayout", Json::parse(setting.toStdString()));
        QTEST(isDesktopThreeColumn(qreal(width)), "threeColumns");
        // Read on every call, from the public store.
        QCOMPARE(core->callsOf(M::PublicKv::get).size(), 1);
    }

    // The window overload goes by the window's width and the item overload by its window's; an
    // item with no window, or a null window, gives false.
    void desktopThreeColumnOfWindowsAndItems()
    {
        QQuickWindow window;
        window.resize(1000, 600);
        QVERIFY(isDesktopThreeColumn(&window));
        QVERIFY(isDesktopThreeColumn(window.contentItem()));
        window.resize(899, 600);
        QVERIFY(!isDesktopThreeColumn(&window));
        QQuickItem orphan;
        QVERIFY(!isDesktopThreeColumn(&orphan)); // in no window
        QVERIFY(!isDesktopThreeColumn(static_cast<const QWindow *>(nullptr)));
    }

    void revealOpensTheContainingFolder()
    {
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        const QString script = dir.filePath("opener.sh");
        const QString record = dir.filePath("args.txt");
        QFile f(script);
        QVERIFY(f.open(QIODevice::WriteOnly));
        // The stub writes each argument it receives, in brackets and on its own line, into the
        // file named by REVEAL_RECORD, so the record shows exactly how the path was split into
        // arguments.
        f.write(
            "#!/bin/sh\nfor a in \"$@\"; do printf '[%s]\\n' \"$a\"; done > \"$REVEAL_RECORD\"\n");
        f.close();
        f.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        qputenv("REVEAL_RECORD", record.toLocal8Bit());
        // The current opener is saved so it can be set back at the end.
        const QString previous = revealOpener();
        setRevealOpener(script);

        // A path with spaces and shell characters reaches the program as one argument.
        QVERIFY(QDir(dir.path()).mkpath("a b;$(touch x)"));
        const QString file = dir.filePath("a b;$(touch x)/file name.txt");
        QVERIFY(QCoro::waitFor(revealInFinder(file)));
        QFile out(record);
        QVERIFY(out.open(QIODevice::ReadOnly));
        // A single bracketed line holding the containing folder shows that the opener gets the
        // folder, not the file, as one argument.
        QCOMPARE(QString::fromLocal8Bit(out.readAll()),
            QStringLiteral("[%1]\n").arg(dir.filePath("a b;$(touch x)")));
        // The absence of a file named x shows that no shell ran the $(...) in the path.
        QVERIFY(!QFile::exists(dir.filePath("x")));

        // A relative path is made absolute.
        const QString cwd = QDir::currentPath();
        // The working directory is switched only around the call and then restored; the file does
        // not need to exist.
        QDir::setCurrent(dir.path());
        QVERIFY(QCoro::waitFor(revealInFinder("rel/file.txt")));
        QDir::setCurrent(cwd);
        // The record is closed and reopened to read what the second run wrote.
        QVERIFY(out.seek(0));
        out.close();
        QVERIFY(out.open(QIODevice::ReadOnly));
        QCOMPARE(QString::fromLocal8Bit(out.readAll()),
            QStringLiteral("[%1]\n").arg(QDir(dir.path()).absoluteFilePath("rel")));

        // A missing opener program makes the reveal report failure.
        setRevealOpener(dir.filePath("no-such-program"));
        QVERIFY(!QCoro::waitFor(revealInFinder(file)));
        setRevealOpener(previous);
    }

    // With a file manager on the session bus the file is shown selected in it, and the
    // folder opener is not run.
    void revealSelectsTheFileInTheFileManager()
    {
        QDBusConnection bus = QDBusConnection::sessionBus();
        if (!bus.isConnected())
            QSKIP("no session bus");
        FakeFileManager manager;
        QVERIFY(bus.registerObject(QStringLiteral("/org/freedesktop/FileManager1"), &manager,
            QDBusConnection::ExportAllSlots));
        QVERIFY(bus.registerService(QStringLiteral("org.freedesktop.FileManager1")));
        QTemporaryDir dir;
        const QString previous = revealOpener();
        // The opener points at a missing program, so a true result can only come through the bus.
        setRevealOpener(dir.filePath("no-such-program"));
        const QString file = dir.filePath("a b/report #1.pdf");
        const bool shown = QCoro::waitFor(revealInFinder(file));
        // Unregistered before the checks, so a failing check still leaves the bus as it was.
        bus.unregisterService(QStringLiteral("org.freedesktop.FileManager1"));
        bus.unregisterObject(QStringLiteral("/org/freedesktop/FileManager1"));
        setRevealOpener(previous);
        QVERIFY(shown);
        // Exactly one call is expected, carrying the file's own URL rather than its folder's, with
        // the space and # encoded as QUrl encodes them.
        QCOMPARE(manager.shown, QStringList {QUrl::fromLocalFile(file).toString()});
    }

    void assetServicePaths()
    {
        Global::appSupportDir = QStringLiteral("/home/u/.local/share/q");
        // With no current user there is no user folder, so no path.
        QCOMPARE(AssetService::localFilePath("abcdef"), QString());
        User me;
        me.userId = QStringLiteral("u1");
        Global::setCurrentUser(me);
        // The first two pairs of characters become two folder levels under the user's files
        // folder, so "abcdef" lands in ab/cd.
        QCOMPARE(AssetService::localFilePath("abcdef"),
            QStringLiteral("/home/u/.local/share/q/prod/users/u1/files/ab/cd/abcdef"));
        // A two-character name gets no subfolders.
        QCOMPARE(AssetService::localFilePath("ab"),
            QStringLiteral("/home/u/.local/share/q/prod/users/u1/files/ab"));
        QCOMPARE(AssetService::localFilePath(""), QString());
        // Names that climb out of the files folder are refused with an empty path.
        QCOMPARE(AssetService::localFilePath("../../../../etc/passwd"), QString());
        QCOMPARE(AssetService::localFilePath("ab/../../x"), QString());
    }

    void uiHelpers()
    {
        // Eighteen characters keep their first seven and last seven around three dots.
        QCOMPARE(
            UiHelpers::middleEllipsis("abcdefghijklmnopqr"), QStringLiteral("abcdefg...lmnopqr"));
        // 1536 bytes is 1.5 times 1024, so sizes are counted in units of 1024.
        QCOMPARE(formatFileSize(1536), QStringLiteral("1.5 KB"));
    }
};

QUILLMERE_TEST(TestHelpers)
#include "tst_helpers.moc"
