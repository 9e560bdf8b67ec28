/*
 * Tests the share hand-over end to end. LaunchArguments parsing turns a command line into shared
 * items, links and errors. SingleInstance passes items and links from a second start to the
 * primary over a local socket, and the real program binary does the same as a child process. The
 * QML home scene opens share screens through RavoloAppState once HomeGate allows it. One engine
 * and the ScriptedHandler serve the whole case, and each scene test loads a new window on that
 * engine. Cleanup deletes the window, drains deferred deletes, empties SharedMedia and clears the
 * lock flag, so no pending item reaches the next test.
 */
#include "PageTestSupport.h"
#include "libso/NativeHandler.h"
#include "shell/HomePageState.h"
#include "shell/HomeRouter.h"
#include "shell/RavoloAppState.h"
#include "platform/DeepLinks.h"
#include "services/SingleInstance.h"
#include "services/AuthService.h"
#include "services/SharedMedia.h"
#include "ui/Navigation.h"

#include <QLocalSocket>
#include <QProcess>
#include <QSignalSpy>

#include <unistd.h>
#include "TestRegistry.h"
#include "BuildPaths.h"

using namespace PageTest;

namespace {

// %1 is the window width that loadHome fills in; the tests use 800 for the tab layout and 1000 for
// the layout with a right panel.
const char *shareSceneQml = R"(
import QtQuick
import QtQuick.Controls
import Quillmere
ApplicationWindow {
    visible: true; width: %1; height: 700
    StackView {
        id: stack
        objectName: "rootStack"; anchors.fill: parent
        initialItem: Navigation.pageUrl("HomePage")
    }
    RavoloAppState { objectName: "appState"; rootStack: stack }
})";

using Kind = SharedItem::Kind;

QString describe(const QList<SharedItem> &items)
{
    QStringList out;
    for (const SharedItem &item : items)
        out << SharedItem::kindName(item.kind) + QLatin1Char('=') + item.content;
    return out.join(QLatin1Char('|'));
}

} // namespace

class TestShareHandOver : public QObject
{
    Q_OBJECT
    QTemporaryDir dir;
    // Installed as the handler in initTestCase and removed in cleanupTestCase, after the engine is
    // gone.
    ScriptedHandler fake;
    std::unique_ptr<QQmlApplicationEngine> engine;
    // Set by loadHome and deleted by cleanup after every test.
    QQuickWindow *window = nullptr;

    QString path(const QString &name) const { return dir.filePath(name); }
    // Creates or truncates the file in the temporary folder, writes one byte and returns its full
    // path, or an empty string if it cannot be opened.
    QString touch(const QString &name)
    {
        QFile f(path(name));
        if (!f.open(QIODevice::WriteOnly))
            return {};
        f.write("x");
        return f.fileName();
    }

    void loadHome(int width)
    {
        // Each load adds another root object to the same engine, so last() is the window just
        // created.
        engine->loadData(QString::fromLatin1(shareSceneQml).arg(width).toUtf8());
        QVERIFY(!engine->rootObjects().isEmpty());
        window = qobject_cast<QQuickWindow *>(engine->rootObjects().last());
        QVERIFY(QTest::qWaitForWindowExposed(window));
        // Navigation is pointed at this window's stack before the wait, because earlier windows
        // were deleted.
        Navigation::setRootStack(find(window, QStringLiteral("rootStack")));
        QTRY_VERIFY(HomeGate::instance().homeReady()); // the first frame's checks ran
    }
    RavoloAppState *appState() { return window->findChild<RavoloAppState *>(QStringLiteral("appState")); }
    QQuickItem *rootStack() { return find(window, QStringLiteral("rootStack")); }
    // The share screens of the window, with the items each was given.
    QStringList shareScreens()
    {
        QStringList out;
        // Breadth-first walk over the whole item tree from the content item, so a share page in
        // the root stack or in the right panel each give one entry, its sharedFiles turned back
        // into items.
        QList<QQuickItem *> queue {window->contentItem()};
        while (!queue.isEmpty()) {
            QQuickItem *item = queue.takeFirst();
            if (item->objectName() == QLatin1String("shareReceivePage"))
                out << describe(
                    SharedMedia::fromVariantList(item->property("sharedFiles").toList()));
            queue += item->childItems();
        }
        return out;
    }

private slots:
    void initTestCase()
    {
        QVERIFY(dir.isValid());
        prepareQml();
        setHandler(&fake);
        engine = std::make_unique<QQmlApplicationEngine>();
        engine->addImportPath(QStringLiteral("qrc:/"));
    }
    void cleanupTestCase()
    {
        engine.reset();
        setHandler(nullptr);
    }
    void cleanup()
    {
        // Deleted pages may have scheduled deleteLater; sending DeferredDelete removes them before
        // the next scene loads.
        delete window;
        window = nullptr;
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QCoreApplication::processEvents();
        // Taking the pending items empties SharedMedia, so an item left by one test never opens in
        // the next.
        SharedMedia::instance().take();
        HomeGate::instance().setLockScreenShown(false);
    }

    void commandLine_data()
    {
        QTest::addColumn<QStringList>("args");
        QTest::addColumn<QString>("items"); // describe() of the items
        QTest::addColumn<QStringList>("links");
        QTest::addColumn<QString>("error"); // a part of the first error, "" for none
        // Relative arguments resolve against this folder because parse receives it as the base;
        // the files the rows name are created here.
        const QString d = dir.path();
        touch(QStringLiteral("a.txt"));
        touch(QStringLiteral("p.PNG"));
        touch(QStringLiteral("-dash.mkv"));
        QDir().mkpath(path(QStringLiteral("folder")));
        QTest::newRow("text") << QStringList {"--share-text", "hi there"} << "text=hi there"
                              << QStringList {} << "";
        // Only the first '=' separates option from value, so "a=b\nc" is kept whole, newline
        // included.
        QTest::newRow("text with equals")
            << QStringList {"--share-text=a=b\nc"} << "text=a=b\nc" << QStringList {} << "";
        // Surrounding spaces are trimmed from the link.
        QTest::newRow("link") << QStringList {"--share-link", " https://a.org/x "}
                              << "url=https://a.org/x" << QStringList {} << "";
        // A bare http address, in any letter case, becomes a url item kept as typed.
        QTest::newRow("plain web address")
            << QStringList {"HTTP://B.ORG"} << "url=HTTP://B.ORG" << QStringList {} << "";
        QTest::newRow("relative file")
            << QStringList {"a.txt"} << "file=" + d + "/a.txt" << QStringList {} << "";
        // The "./" prefix is resolved and the upper-case ".PNG" ending still gives an image item.
        QTest::newRow("file option, image") << QStringList {"--share-file=./p.PNG"}
                                            << "image=" + d + "/p.PNG" << QStringList {} << "";
        QTest::newRow("file address") << QStringList {QUrl::fromLocalFile(d + "/a.txt").toString()}
                                      << "file=" + d + "/a.txt" << QStringList {} << "";
        // After "--" every argument is a path: "-dash.mkv" gives a video item, and "--share-text"
        // is taken as a file that does not exist, which is the error checked.
        QTest::newRow("after --") << QStringList {"--", "-dash.mkv", "--share-text"}
                                  << "video=" + d + "/-dash.mkv" << QStringList {}
                                  << "no such file";
        // The join link goes to links, not items, and the two items keep their order around it.
        QTest::newRow("order kept with a link")
            << QStringList {"a.txt", "quillMere://join?p=1", "--share-text", "t"}
            << "file=" + d + "/a.txt|text=t" << QStringList {"quillMere://join?p=1"} << "";
        QTest::newRow("nothing") << QStringList {} << "" << QStringList {} << "";
        QTest::newRow("text missing")
            << QStringList {"--share-text"} << "" << QStringList {} << "--share-text needs a text";
        QTest::newRow("blank text")
            << QStringList {"--share-text", "  "} << "" << QStringList {} << "not empty";
        // One ASCII character more than maxTextBytes, so the text is one byte over the limit.
        QTest::newRow("long text")
            << QStringList {"--share-text", QString(LaunchArguments::maxTextBytes + 1, 'x')} << ""
            << QStringList {} << "longer than";
        QTest::newRow("not a web link") << QStringList {"--share-link", "ftp://a.org"} << ""
                                        << QStringList {} << "not an http or https address";
        QTest::newRow("missing file")
            << QStringList {"nope.txt"} << "" << QStringList {} << d + "/nope.txt: no such file";
        QTest::newRow("folder") << QStringList {"folder"} << "" << QStringList {}
                                << "not a regular file";
        QTest::newRow("remote file address") << QStringList {"file://host/etc/x"} << ""
                                             << QStringList {} << "not a local file address";
        // A misspelt option is reported rather than taken as a file name.
        QTest::newRow("unknown option") << QStringList {"--shar-text", "x"} << "" << QStringList {}
                                        << "unknown option --shar-text";
    }
    void commandLine()
    {
        QFETCH(QStringList, args);
        QFETCH(QString, items);
        QFETCH(QStringList, links);
        QFETCH(QString, error);
        // The first element stands for the program path, as in argv, so rows list only the
        // arguments after it.
        args.prepend(QStringLiteral("/usr/bin/quillmere"));
        const LaunchArguments parsed = LaunchArguments::parse(args, dir.path());
        QCOMPARE(parsed.links, links);
        // Rows with an error check only that the first error contains the expected part; their
        // items are not compared.
        if (error.isEmpty()) {
            QCOMPARE(parsed.errors, QStringList());
            QCOMPARE(describe(parsed.sharedItems), items);
        } else {
            QVERIFY(!parsed.errors.isEmpty());
            QVERIFY2(parsed.errors.first().contains(error), qPrintable(parsed.errors.first()));
        }
    }

    void unreadableFileIsRefused()
    {
        // A process running as root can read the file whatever its permissions, so the refusal
        // could not be seen.
        if (::geteuid() == 0)
            QSKIP("root reads every file");
        const QString file = touch(QStringLiteral("secret.txt"));
        // Only the owner's write permission is left, so the file exists but cannot be read.
        QFile::setPermissions(file, QFileDevice::WriteOwner);
        const LaunchArguments parsed = LaunchArguments::parse({"q", file}, dir.path());
        QCOMPARE(parsed.errors.size(), 1);
        QVERIFY(parsed.errors[0].contains(QStringLiteral("cannot be read")));
    }

    void tooManyItemsAreRefused()
    {
        QStringList args {"q"};
        // The loop runs maxItems + 1 times, since i goes from 0 to maxItems inclusive, so the list
        // is one item over the limit.
        for (int i = 0; i <= LaunchArguments::maxItems; ++i)
            args << "--share-text" << QString::number(i);
        QVERIFY(!LaunchArguments::parse(args, dir.path()).errors.isEmpty());
    }

    void secondStartHandsItemsOverWithItsLinks()
    {
        // Each test uses its own key and socket paths, so its primary instance cannot meet one
        // from another test.
        SingleInstance first(path("k1"), path("s1"));
        QCOMPARE(first.start({}), SingleInstance::Role::primary);
        QSignalSpy items(&first, &SingleInstance::sharedItemsReceived);
        QSignalSpy links(&first, &SingleInstance::linkReceived);
        QSignalSpy shown(&first, &SingleInstance::activationRequested);
        // Newlines, braces and a non-ASCII character check that the transfer keeps text unchanged.
        const QList<SharedItem> shared {{Kind::text, QStringLiteral("two\nlines, {braces} ✓")},
            {Kind::url, QStringLiteral("https://a.org")}, {Kind::image, path("p.PNG")}};
        SingleInstance second(path("k1"), path("s1"));
        QCOMPARE(second.start({QStringLiteral("quillmere://join?p=1")}, shared),
            SingleInstance::Role::handedOver);
        // Items and links are checked only after the activation request, so both have arrived by
        // the time it does.
        QTRY_COMPARE(shown.size(), 1);
        QCOMPARE(items.size(), 1);
        QCOMPARE(items[0][0].value<QList<SharedItem>>(), shared);
        QCOMPARE(links.size(), 1);
        QCOMPARE(links[0][0].toString(), QStringLiteral("quillmere://join?p=1"));
    }

    void unreadableItemLinesAreDropped()
    {
        SingleInstance first(path("k2"), path("s2"));
        QCOMPARE(first.start({}), SingleInstance::Role::primary);
        QSignalSpy items(&first, &SingleInstance::sharedItemsReceived);
        QSignalSpy shown(&first, &SingleInstance::activationRequested);
        // Four lines are dropped with the warning: a relative file path, a cut-off object, an
        // unknown kind and a non-string content. The last line has no line end and is not
        // delivered either, so only "kept" remains.
        for (int i = 0; i < 4; ++i)
            QTest::ignoreMessage(QtWarningMsg, "dropped an unreadable shared item");
        // A raw socket writes the lines directly, bypassing SingleInstance's own sending.
        QLocalSocket raw;
        raw.connectToServer(first.socketPath());
        QVERIFY(raw.waitForConnected(1000));
        raw.write(R"({"kind":"file","content":"relative/x"}
{"kind":"text"
{"kind":"sticker","content":"x"}
{"kind":"text","content":7}
{"kind":"text","content":"kept"}
{"kind":"text","content":"cut off"})");
        QVERIFY(raw.waitForBytesWritten(1000));
        raw.disconnectFromServer();
        QTRY_COMPARE(shown.size(), 1);
        QCOMPARE(items.size(), 1);
        QCOMPARE(describe(items[0][0].value<QList<SharedItem>>()), QStringLiteral("text=kept"));
    }

    // The real program as the second start: it parses its command line, hands
    // the items over and ends; a bad argument hands over nothing.
    void secondProgramHandsItsItemsOver()
    {
        // The child gets this folder as XDG_RUNTIME_DIR, which is expected to be owner-only, and
        // the primary listens on the socket path inside it.
        const QString runtime = path("rt");
        QVERIFY(QDir().mkpath(runtime));
        QFile::setPermissions(
            runtime, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
        const QString support = path("support");
        // Set in this process as well, so PlatformPaths::appSupportDir here gives the same folder
        // the child uses; it is unset at the end.
        qputenv("QUILLMERE_APP_SUPPORT_DIR", support.toUtf8());
        SingleInstance first(PlatformPaths::appSupportDir(), runtime + "/quillmere");
        QCOMPARE(first.start({}), SingleInstance::Role::primary);
        QSignalSpy items(&first, &SingleInstance::sharedItemsReceived);
        QSignalSpy shown(&first, &SingleInstance::activationRequested);
        touch(QStringLiteral("a.txt"));

        // Returns the exit code, or -1 if the program is still running after ten seconds. It polls
        // rather than calling waitForFinished, which would block this thread's event loop.
        auto run = [&](const QStringList &args, QByteArray *err) {
            QProcess p;
            QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
            env.insert("XDG_RUNTIME_DIR", runtime);
            env.insert("QUILLMERE_APP_SUPPORT_DIR", support);
            env.insert("QT_QPA_PLATFORM", "offscreen");
            p.setProcessEnvironment(env);
            p.setWorkingDirectory(dir.path());
            p.start(buildFile(QUILLMERE_BIN), args);
            // The running instance answers while the program waits.
            QDeadlineTimer deadline(10000);
            while (p.state() != QProcess::NotRunning && !deadline.hasExpired())
                QTest::qWait(20); // the event loop answers the program meanwhile
            *err = p.readAllStandardError();
            return p.state() == QProcess::NotRunning ? p.exitCode() : -1;
        };
        QByteArray err;
        // Exit code 0, and the items arrive in argument order, with a.txt resolved against the
        // child's working folder.
        QCOMPARE(run({"--share-text", "from the shell", "a.txt"}, &err), 0);
        QTRY_COMPARE(shown.size(), 1);
        QCOMPARE(items.size(), 1);
        QCOMPARE(describe(items[0][0].value<QList<SharedItem>>()),
            "text=from the shell|file=" + path("a.txt"));

        // One bad argument gives exit code 2 and the valid text is not handed over either.
        QCOMPARE(run({"--share-text", "lost?", "missing.txt"}, &err), 2);
        QVERIFY2(err.contains("missing.txt: no such file"), err.constData());
        QVERIFY(err.contains("nothing was shared"));
        QTest::qWait(100); // the refused share shows nothing afterwards either
        QCOMPARE(shown.size(), 1);
        QCOMPARE(items.size(), 1);
        qunsetenv("QUILLMERE_APP_SUPPORT_DIR");
    }

    // The usage is printed without a display: the platform plugin is never loaded for it.
    void helpNeedsNoDisplay_data()
    {
        QTest::addColumn<QStringList>("args");
        QTest::newRow("--help") << QStringList {QStringLiteral("--help")};
        // -h is recognised even after a link.
        QTest::newRow("-h after a link") << QStringList {QStringLiteral("https://a.org"), QStringLiteral("-h")};
    }
    void helpNeedsNoDisplay()
    {
        QFETCH(QStringList, args);
        QProcess p;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        // With no display variables and the xcb platform forced, loading the platform plugin could
        // not succeed, so a clean exit shows the usage is printed first.
        env.remove(QStringLiteral("DISPLAY"));
        env.remove(QStringLiteral("WAYLAND_DISPLAY"));
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
        p.setProcessEnvironment(env);
        p.start(buildFile(QUILLMERE_BIN), args);
        QVERIFY(p.waitForFinished(10000));
        QCOMPARE(p.exitStatus(), QProcess::NormalExit);
        QCOMPARE(p.exitCode(), 0);
        // The program's error output is shown if the check fails.
        QVERIFY2(p.readAllStandardOutput().startsWith("Usage: quillmere"),
            p.readAllStandardError().constData());
    }

    void pendingItemsOpenOnceAfterTheFirstFrame_data()
    {
        QTest::addColumn<int>("width");
        QTest::addColumn<bool>("inPanel");
        QTest::newRow("tabs: root stack") << 800 << false;
        QTest::newRow("three columns: right panel") << 1000 << true;
    }
    void pendingItemsOpenOnceAfterTheFirstFrame()
    {
        QFETCH(int, width);
        QFETCH(bool, inPanel);
        // Two separate adds before the scene exists come out as one share screen holding both
        // items.
        SharedMedia::instance().add({{Kind::text, QStringLiteral("hello")}});
        SharedMedia::instance().add({{Kind::url, QStringLiteral("https://a.org")}});
        loadHome(width);
        QTRY_COMPARE(shareScreens(), QStringList {"text=hello|url=https://a.org"});
        // Once the screen opens, nothing remains pending.
        QVERIFY(!SharedMedia::instance().pending().has_value());
        QQuickItem *stack = inPanel ? Navigation::rightPanelStack() : rootStack();
        QVERIFY(stack);
        QTRY_COMPARE(
            Navigation::currentPage(stack)->objectName(), QStringLiteral("shareReceivePage"));
        // After the pop, the wait that follows shows the items already shown do not open again.
        QVERIFY(Navigation::popPage(Navigation::currentPage(stack)));
        QTRY_VERIFY(shareScreens().isEmpty());
        QTest::qWait(50); // nothing opens another afterwards
        QVERIFY(shareScreens().isEmpty());
    }

    // The share screen shows Back in both layouts: Escape and Alt+Left leave it, home stays.
    void keysLeaveTheShareScreen_data()
    {
        QTest::addColumn<int>("width");
        QTest::addColumn<int>("key");
        QTest::addColumn<int>("modifiers");
        QTest::newRow("tabs, Escape") << 800 << int(Qt::Key_Escape) << int(Qt::NoModifier);
        QTest::newRow("tabs, Alt+Left") << 800 << int(Qt::Key_Left) << int(Qt::AltModifier);
        QTest::newRow("panel, Escape") << 1000 << int(Qt::Key_Escape) << int(Qt::NoModifier);
        QTest::newRow("panel, Alt+Left") << 1000 << int(Qt::Key_Left) << int(Qt::AltModifier);
    }
    void keysLeaveTheShareScreen()
    {
        QFETCH(int, width);
        QFETCH(int, key);
        QFETCH(int, modifiers);
        SharedMedia::instance().add({{Kind::text, QStringLiteral("hello")}});
        loadHome(width);
        // The 900 threshold separates the two data widths, 800 and 1000: the wider window shows
        // the screen in the right panel.
        QQuickItem *stack = width >= 900 ? Navigation::rightPanelStack() : rootStack();
        QVERIFY(stack);
        QTRY_COMPARE(
            Navigation::currentPage(stack)->objectName(), QStringLiteral("shareReceivePage"));
        // StackView is busy during a transition, so the key is sent and the screenshots taken only
        // once the push has ended.
        QTRY_VERIFY(!stack->property("busy").toBool());
        if (width >= 900 && key == Qt::Key_Escape)
            screenshotThemesAndJapanese(window, QStringLiteral("share-in-panel"));
        // The window is activated so the key press reaches it.
        window->requestActivate();
        QTest::keyClick(window, Qt::Key(key), Qt::KeyboardModifiers(modifiers));
        QTRY_VERIFY(shareScreens().isEmpty());
        // Depth 1 on the root stack means only the home page remains.
        QCOMPARE(Navigation::depth(rootStack()), 1);
    }

    void itemsArrivingLaterOpenWhenNothingIsInTheWay()
    {
        loadHome(800);
        QVERIFY(shareScreens().isEmpty());
        // With the home page shown and nothing open, the router may open at once.
        QVERIFY(appState()->router().mayOpen());

        // Home shown: at once.
        SharedMedia::instance().add({{Kind::text, QStringLiteral("one")}});
        QTRY_COMPARE(shareScreens(), QStringList {"text=one"});

        // A share screen is open: the next waits for it to close.
        SharedMedia::instance().add({{Kind::text, QStringLiteral("two")}});
        QTest::qWait(50); // nothing opens it meanwhile
        QCOMPARE(shareScreens(), QStringList {"text=one"});
        QVERIFY(SharedMedia::instance().hasPending());
        // Popping the first share screen lets the waiting one open.
        QVERIFY(Navigation::popPage(Navigation::currentPage(rootStack())));
        QTRY_COMPARE(shareScreens(), QStringList {"text=two"});
        QVERIFY(Navigation::popPage(Navigation::currentPage(rootStack())));
        QTRY_VERIFY(shareScreens().isEmpty());

        // The lock screen is in the way: they wait for the unlock.
        HomeGate::instance().setLockScreenShown(true);
        SharedMedia::instance().add({{Kind::text, QStringLiteral("three")}});
        QTest::qWait(50); // nothing opens it meanwhile
        QVERIFY(shareScreens().isEmpty());
        QVERIFY(SharedMedia::instance().hasPending());
        HomeGate::instance().setLockScreenShown(false);
        QTRY_COMPARE(shareScreens(), QStringList {"text=three"});
        QVERIFY(!SharedMedia::instance().hasPending());
    }

    // This first check shows that the gate's home flag is false again after the earlier windows
    // were removed, so the early item must wait for the home page.
    void nothingOpensBeforeTheHomeScreen()
    {
        QVERIFY(!HomeGate::instance().homeReady());
        SharedMedia::instance().add({{Kind::text, QStringLiteral("early")}});
        QTest::qWait(50); // nothing opens it meanwhile
        QVERIFY(SharedMedia::instance().hasPending());
        loadHome(800);
        QTRY_COMPARE(shareScreens(), QStringList {"text=early"});
    }
};

QUILLMERE_TEST(TestShareHandOver)
#include "tst_sharehandover.moc"
