// The client's folders stand on floors that point down: no folder includes, directly or through
// others, a folder that includes it.

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QMap>
#include <QRegularExpression>
#include <QSet>
#include <QTest>

#include "TestRegistry.h"

namespace {

// One include of another folder's header: from folder, to folder, and where.
struct FolderInclude
{
    QString from;
    QString to;
    QString where; // "file:line"
};

using FolderGraph = QMap<QString, QMap<QString, QString>>; // from -> to -> first "file:line"

// Collapses the includes into folder pairs, keeping the first location seen for each pair and
// dropping a folder's includes of itself, which are no loop: "a>a" adds nothing.
FolderGraph graphOf(const QList<FolderInclude> &includes)
{
    FolderGraph graph;
    for (const FolderInclude &include : includes)
        if (include.from != include.to && !graph[include.from].contains(include.to))
            graph[include.from][include.to] = include.where;
    return graph;
}

// Walks the graph depth-first from start with an explicit stack and returns every folder reached
// through at least one edge; start itself is in the result only when some path leads back to it.
QSet<QString> reachableFrom(const FolderGraph &graph, const QString &start)
{
    QSet<QString> seen;
    QList<QString> todo {start};
    while (!todo.isEmpty()) {
        const QString at = todo.takeLast();
        for (auto it = graph.value(at).cbegin(); it != graph.value(at).cend(); ++it)
            if (!seen.contains(it.key())) {
                seen.insert(it.key());
                todo.append(it.key());
            }
    }
    return seen;
}

// Every pair of folders that reach each other, as "a <-> b (a's include at file:line)".
QStringList loopsOf(const FolderGraph &graph)
{
    QStringList loops;
    // Each edge whose target can reach its source is reported, so a loop is named once per edge on
    // it: a ring of three gives three lines, and two folders that include each other give two.
    for (auto from = graph.cbegin(); from != graph.cend(); ++from)
        for (auto to = from->cbegin(); to != from->cend(); ++to)
            if (reachableFrom(graph, to.key()).contains(from.key()))
                loops.append(QStringLiteral("%1 -> %2 (%3) leads back to %1")
                                 .arg(from.key(), to.key(), to.value()));
    return loops;
}

// The includes between the top folders of src/ ("conversation/X.h" in src/media/Y.cpp).
QList<FolderInclude> clientIncludes(const QString &srcDir)
{
    // Captures the first path segment of a quoted include, such as conversation from
    // "conversation/X.h"; angle-bracket includes and includes without a folder do not match, and
    // MultilineOption makes ^ match at the start of each line.
    static const QRegularExpression include(
        QStringLiteral("^\\s*#\\s*include\\s+\"([A-Za-z0-9_]+)/[^\"]+\""),
        QRegularExpression::MultilineOption);
    QList<FolderInclude> out;
    const QDir src(srcDir);
    QDirIterator it(src.path(), {QStringLiteral("*.h"), QStringLiteral("*.cpp")}, QDir::Files,
        QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        const QString relative = src.relativeFilePath(path);
        if (!relative.contains(QLatin1Char('/')))
            continue; // main.cpp stands above every folder
        const QString folder = relative.section(QLatin1Char('/'), 0, 0);
        QFile file(path);
        if (!file.open(QIODevice::ReadOnly))
            continue;
        const QString text = QString::fromUtf8(file.readAll());
        for (auto m = include.globalMatch(text); m.hasNext();) {
            const auto match = m.next();
            // The line number is the count of newlines before the match plus one.
            const int line = int(text.left(match.capturedStart()).count(QLatin1Char('\n'))) + 1;
            // Only first segments that name a folder of src/ count, so quoted includes that reach
            // outside it are dropped.
            if (src.exists(match.captured(1)))
                out.append({folder, match.captured(1), QStringLiteral("%1:%2").arg(relative).arg(line)});
        }
    }
    return out;
}

} // namespace

class FolderFloors : public QObject
{
    Q_OBJECT
private slots:
    void loopsAreFound_data()
    {
        QTest::addColumn<QStringList>("edges"); // "from>to"
        QTest::addColumn<int>("loops");
        QTest::newRow("two folders including each other") << QStringList {"a>b", "b>a"} << 2;
        QTest::newRow("a ring of three") << QStringList {"a>b", "b>c", "c>a"} << 3;
        QTest::newRow("a chain points down") << QStringList {"a>b", "b>c", "a>c"} << 0;
        QTest::newRow("a folder's own includes") << QStringList {"a>a", "a>b"} << 0;
    }
    void loopsAreFound()
    {
        QFETCH(QStringList, edges);
        QFETCH(int, loops);
        QList<FolderInclude> includes;
        // Each "from>to" string becomes one include at a dummy location.
        for (const QString &edge : edges)
            includes.append({edge.section(QLatin1Char('>'), 0, 0),
                edge.section(QLatin1Char('>'), 1, 1), QStringLiteral("x.cpp:1")});
        QCOMPARE(loopsOf(graphOf(includes)).size(), loops);
    }

    void clientFoldersPointDown()
    {
        const QString srcDir = qEnvironmentVariable("QUILLMERE_CLIENT_SOURCE_DIR");
        // The environment must name the client's src/ folder; having a services folder in it is
        // the check, and the failure message names the variable to set.
        QVERIFY2(QDir(srcDir).exists(QStringLiteral("services")), "QUILLMERE_CLIENT_SOURCE_DIR");
        const QList<FolderInclude> includes = clientIncludes(srcDir);
        // Requiring more than a hundred includes keeps a wrong folder or a broken pattern from
        // passing with nothing to check.
        QVERIFY(includes.size() > 100);
        const QStringList loops = loopsOf(graphOf(includes));
        // On failure the message lists every loop, one per line.
        QVERIFY2(loops.isEmpty(), qPrintable(loops.join(QLatin1Char('\n'))));
    }
};

QUILLMERE_TEST(FolderFloors)
#include "tst_floors.moc"
