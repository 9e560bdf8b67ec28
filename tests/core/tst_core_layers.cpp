#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QMap>
#include <QRegularExpression>
#include <QSet>
#include <QTest>

#include "BuildPaths.h"
#include "TestRegistry.h"
#include "quillmere_events.h"

// The core's sources as a whole: how its folders include each other, how its events are named.
class CoreLayersTest : public QObject
{
    Q_OBJECT
private slots:
    void layerCheckFindsWrongIncludes_data();
    void layerCheckFindsWrongIncludes();
    void coreLayersPointDown();
    void eventCheckFindsSpeltNames_data();
    void eventCheckFindsSpeltNames();
    void noCoreFileSpellsAnEvent();
};

namespace {

// Each folder of core/src on its floor: a folder includes its own floor's or lower ones.
int floorOfLayer(const QString &layer)
{
    static const QMap<QString, int> floors {
        {QStringLiteral("infra"), 0},
        {QStringLiteral("account"), 1},
        {QStringLiteral("events"), 1},
        {QStringLiteral("net"), 1},
        {QStringLiteral("methods"), 2},
        {QStringLiteral("abi"), 3},
    };
    return floors.value(layer, -1);
}

// Text with its comments blanked (string literals kept), so that a line quoting an include or
// an event in a comment is let be.
QString layersWithoutComments(const QString &text)
{
    QString out = text;
    enum { Code, Line, Block, String, Char } state = Code;
    for (qsizetype i = 0; i < out.size(); ++i) {
        const QChar c = out[i];
        const QChar next = i + 1 < out.size() ? out[i + 1] : QChar();
        switch (state) {
        case Code:
            if (c == u'/' && next == u'/')
                state = Line;
            else if (c == u'/' && next == u'*')
                state = Block;
            else if (c == u'"')
                state = String;
            else if (c == u'\'' && !(i > 0 && out[i - 1].isDigit()))
                state = Char;
            break;
        case Line:
            if (c == u'\n')
                state = Code;
            else
                out[i] = u' ';
            break;
        case Block:
            if (c == u'*' && next == u'/') {
                out[i] = out[i + 1] = u' ';
                ++i;
                state = Code;
            } else if (c != u'\n') {
                out[i] = u' ';
            }
            break;
        case String:
        case Char:
            if (c == u'\\')
                ++i;
            else if (c == (state == String ? u'"' : u'\''))
                state = Code;
            break;
        }
    }
    return out;
}

struct LayerSource
{
    QString layer; // the folder under core/src
    QString path; // for the messages
    QString text;
};

// "path:line what" for every include of a layer above the file's own, and "a <-> b" for every
// two layers that include each other.
QStringList wrongIncludes(const QList<LayerSource> &sources)
{
    static const QRegularExpression include(
        QStringLiteral(R"(^\s*#\s*include\s*"([a-z_]+)/)"), QRegularExpression::MultilineOption);
    QStringList found;
    QSet<QString> edges;
    for (const LayerSource &source : sources) {
        const int own = floorOfLayer(source.layer);
        if (own < 0) {
            found << source.path + QStringLiteral(": a folder without a floor");
            continue;
        }
        const QString text = layersWithoutComments(source.text);
        auto it = include.globalMatch(text);
        while (it.hasNext()) {
            const auto m = it.next();
            const QString target = m.captured(1);
            const int floor = floorOfLayer(target);
            if (floor < 0 || target == source.layer)
                continue;
            const int line = int(text.left(m.capturedStart()).count(u'\n')) + 1;
            if (floor > own)
                found << QStringLiteral("%1:%2 includes %3/, a floor above").arg(source.path).arg(line).arg(target);
            edges.insert(source.layer + u'>' + target);
        }
    }
    QStringList loops;
    for (const QString &edge : std::as_const(edges)) {
        const QStringList ends = edge.split(u'>');
        if (ends[0] < ends[1] && edges.contains(ends[1] + u'>' + ends[0]))
            loops << ends[0] + QStringLiteral(" <-> ") + ends[1];
    }
    loops.sort();
    return found + loops;
}

// "path:line name" for every event the text names by a literal: any literal given to a push,
// and any literal that is an event of the table. "error" alone is let be, the JSON key of
// refusals (a push with it is still a literal given to a push).
QStringList speltEvents(const QString &path, const QString &source)
{
    static const QRegularExpression pushed(
        QStringLiteral(R"re(\bpush\w*\s*\(\s*(?:\{\s*)?"([^"\\]*)")re"));
    static const QRegularExpression literal(QStringLiteral(R"re("([A-Za-z]+)")re"));
    static const QSet<QString> names = [] {
        QSet<QString> out;
        for (const quillmere::EventSpec &spec : quillmere::eventtable::all)
            out.insert(QString::fromLatin1(spec.name));
        return out;
    }();
    const QString text = layersWithoutComments(source);
    QMap<qsizetype, QString> at;
    auto p = pushed.globalMatch(text);
    while (p.hasNext()) {
        const auto m = p.next();
        at.insert(m.capturedStart(1), m.captured(1));
    }
    auto l = literal.globalMatch(text);
    while (l.hasNext()) {
        const auto m = l.next();
        if (names.contains(m.captured(1)) && m.captured(1) != QLatin1String("error"))
            at.insert(m.capturedStart(1), m.captured(1));
    }
    QStringList found;
    for (auto it = at.cbegin(); it != at.cend(); ++it) {
        const int line = int(text.left(it.key()).count(u'\n')) + 1;
        found << QStringLiteral("%1:%2 %3").arg(path).arg(line).arg(it.value());
    }
    return found;
}

// Every .cpp and .h under core/src, with its folder.
QList<LayerSource> layersCoreSources()
{
    const QString root = buildFile(QUILLMERE_CORE_SOURCES);
    QList<LayerSource> out;
    QDirIterator it(root, {QStringLiteral("*.cpp"), QStringLiteral("*.h")}, QDir::Files,
        QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        const QString relative = QDir(root).relativeFilePath(path);
        QFile file(path);
        if (!file.open(QIODevice::ReadOnly))
            qFatal("cannot read %s", qPrintable(path));
        out.append({relative.section(u'/', 0, 0), relative, QString::fromUtf8(file.readAll())});
    }
    return out;
}

} // namespace

// The check itself: what it must find, and what it must let be.
void CoreLayersTest::layerCheckFindsWrongIncludes_data()
{
    QTest::addColumn<QStringList>("files"); // "layer|text" each
    QTest::addColumn<QStringList>("found");
    const auto row = [](const char *name, QStringList files, QStringList found) {
        QTest::newRow(name) << files << found;
    };
    row("down a floor", {"methods|#include \"infra/a.h\"\n#include \"net/b.h\""}, {});
    row("same floor, one way", {"net|#include \"account/a.h\"", "account|#include \"infra/x.h\""}, {});
    row("up a floor", {"events|x\n#include \"abi/framing.h\""},
        {"events/f.cpp:2 includes abi/, a floor above"});
    row("two layers include each other",
        {"net|#include \"account/a.h\"", "account|  #  include \"net/inbox.h\""},
        {"account <-> net"});
    row("commented out", {"infra|// #include \"methods/a.h\"\n/* #include \"abi/b.h\" */"}, {});
    row("an unknown folder", {"extra|#include \"infra/a.h\""},
        {"extra/f.cpp: a folder without a floor"});
}

void CoreLayersTest::layerCheckFindsWrongIncludes()
{
    QFETCH(QStringList, files);
    QFETCH(QStringList, found);
    QList<LayerSource> sources;
    for (const QString &file : files) {
        const QString layer = file.section(u'|', 0, 0);
        sources.append({layer, layer + QStringLiteral("/f.cpp"), file.section(u'|', 1)});
    }
    QCOMPARE(wrongIncludes(sources), found);
}

// abi -> methods -> net, account, events -> infra, and no two folders include each other.
void CoreLayersTest::coreLayersPointDown()
{
    const QList<LayerSource> sources = layersCoreSources();
    QVERIFY2(sources.size() > 100, qPrintable(QString::number(sources.size())));
    const QStringList wrong = wrongIncludes(sources);
    QVERIFY2(wrong.isEmpty(), qPrintable(wrong.join(u'\n')));
}

void CoreLayersTest::eventCheckFindsSpeltNames_data()
{
    QTest::addColumn<QString>("source");
    QTest::addColumn<QStringList>("found");
    const auto row = [](const char *name, const char *source, QStringList found) {
        QTest::newRow(name) << QString::fromUtf8(source) << found;
    };
    row("a push by name", "x;\nevents::push(\"chatMessageNew\", p);", {"f.cpp:2 chatMessageNew"});
    row("a push of a name outside the table", "server().push(\"chatMesageNew\", p);",
        {"f.cpp:1 chatMesageNew"});
    row("pushJson", "events::pushJson(\"groupCreated\", j);", {"f.cpp:1 groupCreated"});
    row("a pair for later", "out.push_back({\"callICE\", d});", {"f.cpp:1 callICE"});
    row("a name kept for later", "c.out.emplace_back(\"friendRequest\", id);",
        {"f.cpp:1 friendRequest"});
    row("a choice of names", "a ? \"groupJoinApproved\" : \"groupJoinRejected\"",
        {"f.cpp:1 groupJoinApproved", "f.cpp:1 groupJoinRejected"});
    row("from the table", "events::push(Event::chatMessageNew, p);", {});
    row("in comments", "// push(\"assetBurned\")\n/* \"forceUpgrade\" */", {});
    row("the error key", "Json {{\"error\", e.what()}};", {});
    row("longer texts", "\"chatMessageNewX\" \"a conversationUpdate\"", {});
}

void CoreLayersTest::eventCheckFindsSpeltNames()
{
    QFETCH(QString, source);
    QFETCH(QStringList, found);
    QCOMPARE(speltEvents(QStringLiteral("f.cpp"), source), found);
}

// The core names its events by the table's constants (Event::<name>), so that a misspelt one
// does not compile; no file spells one.
void CoreLayersTest::noCoreFileSpellsAnEvent()
{
    const QList<LayerSource> sources = layersCoreSources();
    QVERIFY2(sources.size() > 100, qPrintable(QString::number(sources.size())));
    QStringList spelt;
    for (const LayerSource &source : sources)
        spelt += speltEvents(source.path, source.text);
    QVERIFY2(spelt.isEmpty(), qPrintable(spelt.join(u'\n')));
}

QUILLMERE_TEST(CoreLayersTest)
#include "tst_core_layers.moc"
