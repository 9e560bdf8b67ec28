// A group of 5,000 and of 100,000 members opened as the user opens it: the real group screen in a
// window, over the local core, the group owned by a quillmere-peer user and its other members
// written straight into the network directory. For each size: the resident memory the open adds
// (at once and once settled), what the open asked of the core (member map and member reads, page
// information), then the member sheet opened and left at rest (the frames drawn and the CPU the
// process spent in two seconds), and at 5,000 a rename by the owner as the open conversation
// takes it (its reads, the interface thread's CPU until the new name shows and the events after
// it are handled).
//
// GROUP_SCALE_SIZES="5000 100000" build/bin/group_scale_view_bench   (those sizes are the default)

#include "ConversationCore.h"
#include "CountingHandler.h"
#include "CrowdedGroup.h"
#include "PageTestSupport.h"
#include "QuickItems.h"

#include <QElapsedTimer>
#include <QFile>
#include <QGuiApplication>
#include <QQuickWindow>
#include <QtTest>

#include <ctime>
#include <sys/resource.h>

namespace {

double residentMiB()
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return 0;
    for (const QByteArray &line : status.readAll().split('\n'))
        if (line.startsWith("VmRSS:"))
            return line.mid(6).trimmed().split(' ').first().toDouble() / 1024.0;
    return 0;
}

double processCpuMs()
{
    rusage usage {};
    getrusage(RUSAGE_SELF, &usage);
    return (usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) * 1000.0
        + (usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1000.0;
}

double threadCpuMs()
{
    timespec t {};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return t.tv_sec * 1000.0 + t.tv_nsec / 1e6;
}

QString textOf(QQuickWindow *window, const char *name)
{
    QQuickItem *item = anywhere(window, name);
    return item ? item->property("text").toString() : QString();
}

} // namespace

class GroupScaleViewBench : public QObject
{
    Q_OBJECT
    ConversationCore env;
    PeerProcess ren;
    std::unique_ptr<CountingHandler> counting;
    QList<int> sizes;

    bool smoke() const { return qEnvironmentVariableIsSet("BENCH_SMOKE"); }

    QString groupWithMe(const QString &name)
    {
        return env.groupOf(ren, name, 20000);
    }

    void measure(int members);

private slots:
    void initTestCase()
    {
        PageTest::prepareQml();
        const QString failed = env.startWithFriend(this, ren);
        QVERIFY2(failed.isEmpty(), qPrintable(failed));
        env.engine->addImportPath(QStringLiteral("qrc:/"));
        counting = std::make_unique<CountingHandler>(handler());
        setHandler(counting.get());
        if (smoke()) {
            sizes = {200};
        } else {
            const QString asked = qEnvironmentVariable("GROUP_SCALE_SIZES");
            for (const QString &size : asked.split(QLatin1Char(' '), Qt::SkipEmptyParts))
                if (size.toInt() > 0)
                    sizes << size.toInt();
            if (sizes.isEmpty())
                sizes = {5000, 100000};
        }
    }
    void cleanupTestCase()
    {
        ren.stop();
        setHandler(nullptr);
        env.stop();
    }
    void openTheGroup()
    {
        for (int members : std::as_const(sizes)) {
            measure(members);
            if (QTest::currentTestFailed())
                return;
        }
    }
};

void GroupScaleViewBench::measure(int members)
{
    const QString gid = groupWithMe(QStringLiteral("Crowd%1").arg(members));
    QVERIFY(!gid.isEmpty());
    // Ren and the user are members already.
    const QString crowd = addCrowd(env.dir("network") + QStringLiteral("/network.db"), gid, members - 2);
    QVERIFY2(crowd.isEmpty(), qPrintable(crowd));
    // Some lines of Ren's for the screen to name.
    for (int i = 0; i < 5; ++i)
        QCOMPARE(ren.run(QStringLiteral("send-group %1 line %2").arg(gid).arg(i)).value("code", -1), 0);
    QVERIFY(QTest::qWaitFor([&] { return env.storedMessages(gid).size() >= 5; }, 20000));

    for (int i = 0; i < 3; ++i)
        QCoreApplication::processEvents();
    const double before = residentMiB();
    counting->counts.clear();
    QElapsedTimer wall;
    wall.start();
    const qsizetype roots = env.engine->rootObjects().size();
    env.engine->loadData(pageWindowQml(
        QStringLiteral("GroupChatPage { chatId: \"%1\"; title: \"Crowd\" }").arg(gid), 480, 800));
    QCOMPARE(env.engine->rootObjects().size(), roots + 1);
    auto *window = qobject_cast<QQuickWindow *>(env.engine->rootObjects().last());
    QVERIFY(window && QTest::qWaitForWindowExposed(window));
    const QString counted = QStringLiteral("%1 members").arg(members);
    QVERIFY2(QTest::qWaitFor([&] { return textOf(window, "memberCount") == counted; }, 60000),
        qPrintable(textOf(window, "memberCount")));
    QVERIFY(QTest::qWaitFor([&] { return anywhere(window, "groupMembersButton") != nullptr; }, 20000));
    const double openMs = double(wall.nsecsElapsed()) / 1e6;
    const double atOpen = residentMiB();
    QTest::qWait(smoke() ? 50 : 1000); // what the open left running settles
    const double settled = residentMiB();
    qInfo("%d members: open to the count shown %.0f ms; resident +%.1f MiB at the count, +%.1f MiB"
          " a second later (%.1f -> %.1f MiB)",
        members, openMs, atOpen - before, settled - before, before, settled);
    qInfo("%d members: the open asked the member map %d times, members by id %d times, the page"
          " information %d times, member pages %d times",
        members, counting->of(M::Groups::joinedMemberMap.name),
        counting->of(M::Groups::membersByIds.name), counting->of(M::Groups::pageInfo.name),
        counting->of(M::Groups::membersPaged.name));
    // The bounds: the open reads the count and the names it shows, never the member map nor a
    // member page, and what it adds does not grow with the group (well under the 18 MB map).
    QCOMPARE(counting->of(M::Groups::joinedMemberMap.name), 0);
    QCOMPARE(counting->of(M::Groups::membersPaged.name), 0);
    QVERIFY(counting->of(M::Groups::membersByIds.name) <= 4);
    if (!smoke())
        QVERIFY2(settled - before < 100.0, "the open added 100 MiB or more");

    // The member sheet, opened from the header's button and left alone.
    click(window, anywhere(window, "groupMembersButton"));
    QVERIFY(QTest::qWaitFor([&] { return anywhere(window, "memberTile") != nullptr; }, 20000));
    QVERIFY(waitForFrames(window, 3));
    // What the opening started is drawn: a while of 200 ms without a frame (up to ten seconds).
    for (int tries = 0; tries < 50; ++tries) {
        int drawn = 0;
        const auto settling = connect(window, &QQuickWindow::frameSwapped, this, [&drawn] { ++drawn; });
        QTest::qWait(200);
        disconnect(settling);
        if (drawn == 0)
            break;
    }
    int frames = 0;
    const auto counter = connect(window, &QQuickWindow::frameSwapped, this, [&frames] { ++frames; });
    const double cpu0 = processCpuMs();
    const int restMs = smoke() ? 200 : 2000;
    QTest::qWait(restMs); // a bench measures what a sheet at rest costs over time
    const double cpu = processCpuMs() - cpu0;
    disconnect(counter);
    qInfo("%d members: the open sheet at rest, %d ms: %d frames drawn, process CPU %.0f ms (%.0f %%"
          " of a core)",
        members, restMs, frames, cpu, 100.0 * cpu / restMs);
    // At rest the sheet draws nothing.
    QCOMPARE(frames, 0);

    if (members <= 5000) {
        QObject *sheet = window->findChild<QObject *>(QStringLiteral("memberListSheet"));
        QVERIFY(sheet);
        QMetaObject::invokeMethod(sheet, "close");
        QTest::qWait(smoke() ? 50 : 300);
        counting->counts.clear();
        const double cpuStart = threadCpuMs();
        QElapsedTimer renamed;
        renamed.start();
        QCOMPARE(ren.run(QStringLiteral("group-info %1 Crowd renamed").arg(gid)).value("code", -1), 0);
        QVERIFY(QTest::qWaitFor([&] { return textOf(window, "chatTitle") == QLatin1String("Crowd renamed"); }, 20000));
        const double shownMs = double(renamed.nsecsElapsed()) / 1e6;
        const double cpuShown = threadCpuMs() - cpuStart;
        QTest::qWait(smoke() ? 50 : 500); // the events after the one that renamed it
        qInfo("%d members: a rename by the owner shown after %.0f ms; the interface thread's CPU"
              " %.1f ms to it and %.1f ms with what followed; member map %d, members by id %d,"
              " page information %d, member pages %d",
            members, shownMs, cpuShown, threadCpuMs() - cpuStart,
            counting->of(M::Groups::joinedMemberMap.name),
            counting->of(M::Groups::membersByIds.name), counting->of(M::Groups::pageInfo.name),
            counting->of(M::Groups::membersPaged.name));
        // A rename reads no member.
        QCOMPARE(counting->of(M::Groups::joinedMemberMap.name)
                + counting->of(M::Groups::membersByIds.name)
                + counting->of(M::Groups::membersPaged.name),
            0);
    }
    delete window;
    QTest::qWait(smoke() ? 20 : 200);
}

QTEST_MAIN(GroupScaleViewBench)
#include "group_scale_view_bench.moc"
