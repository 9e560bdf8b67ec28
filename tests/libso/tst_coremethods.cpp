// The method table against the core that serves it and the typed calls that use it.
#include "libso/NativeHandler.h"
#include "libso/PendingCalls.h"
#include "libso/api/Account.h"
#include "libso/api/Backup.h"
#include "libso/api/Calls.h"
#include "libso/api/Chat.h"
#include "libso/api/Contacts.h"
#include "libso/api/Conversations.h"
#include "libso/api/Groups.h"
#include "libso/api/History.h"
#include "libso/api/Media.h"
#include "libso/api/Polls.h"
#include "libso/api/System.h"

#include "quillmere_methods.h"

#include <QDirIterator>
#include <QRegularExpression>
#include <QSet>
#include <QtTest>
#include "TestRegistry.h"
#include "BuildPaths.h"
#include "FakeHandler.h"

#include <string_view>
#include <tuple>

namespace {

struct TableField
{
    QString key;
    QString type;
    bool optional = false;
};

// The fields of a row's object form, read from its text as a caller reads the table.
QList<TableField> tableFields(const quillmere::MethodSpec &spec)
{
    QList<TableField> out;
    const QString text = QString::fromUtf8(spec.params);
    if (text.isEmpty() || text.startsWith(u'='))
        return out;
    for (const QString &field : text.split(u' ', Qt::SkipEmptyParts)) {
        if (field == u"*" || field == u"=text")
            continue;
        const qsizetype colon = field.indexOf(u':');
        TableField f;
        f.key = field.left(colon);
        f.type = field.mid(colon + 1);
        f.optional = f.type.endsWith(u'?');
        if (f.optional)
            f.type.chop(1);
        out.append(f);
    }
    return out;
}

bool matchesType(const Json &value, const QString &type)
{
    if (type == u"text")
        return value.is_string();
    if (type == u"int")
        return value.is_number_integer();
    if (type == u"bool")
        return value.is_boolean();
    if (type == u"texts")
        return value.is_array()
            && std::all_of(value.begin(), value.end(), [](const Json &v) { return v.is_string(); });
    return type == u"json";
}

// What is wrong with the parameters a struct writes for its method; empty when nothing is.
QString paramsProblem(const quillmere::MethodSpec &spec, const Json &params)
{
    if (!params.is_object())
        return QStringLiteral("not a JSON object");
    const QList<TableField> fields = tableFields(spec);
    if (fields.isEmpty())
        return QStringLiteral("the table's row takes no JSON object");
    for (auto it = params.begin(); it != params.end(); ++it) {
        const QString key = QString::fromStdString(it.key());
        const auto field = std::find_if(
            fields.begin(), fields.end(), [&](const TableField &f) { return f.key == key; });
        if (field == fields.end()) {
            if (QString::fromUtf8(spec.params).endsWith(u" *"))
                continue;
            return QStringLiteral("writes \"%1\", which the table does not list").arg(key);
        }
        if (!matchesType(it.value(), field->type))
            return QStringLiteral("writes \"%1\" as %2, the table says %3")
                .arg(key, QString::fromUtf8(it.value().type_name()), field->type);
    }
    for (const TableField &f : fields) {
        if (!f.optional && !params.contains(f.key.toStdString()))
            return QStringLiteral("leaves out \"%1\", which the table requires").arg(f.key);
    }
    return {};
}

struct StructCase
{
    const quillmere::MethodSpec *method;
    Json params;
};

template<typename... P> void addStructs(QList<StructCase> &out, std::tuple<P...> *)
{
    (out.append(StructCase {&CoreCall::methodOf<P>, P().toJson()}), ...);
}

// Every parameter struct of every family's typed calls, written from its defaults.
QList<StructCase> everyParamStruct()
{
    QList<StructCase> out;
    addStructs(out, static_cast<CoreApi::Account::ParamTypes *>(nullptr));
    addStructs(out, static_cast<CoreApi::Backup::ParamTypes *>(nullptr));
    addStructs(out, static_cast<CoreApi::Calls::ParamTypes *>(nullptr));
    addStructs(out, static_cast<CoreApi::Chat::ParamTypes *>(nullptr));
    addStructs(out, static_cast<CoreApi::Contacts::ParamTypes *>(nullptr));
    addStructs(out, static_cast<CoreApi::Conversations::ParamTypes *>(nullptr));
    addStructs(out, static_cast<CoreApi::Groups::ParamTypes *>(nullptr));
    addStructs(out, static_cast<CoreApi::History::ParamTypes *>(nullptr));
    addStructs(out, static_cast<CoreApi::Media::ParamTypes *>(nullptr));
    addStructs(out, static_cast<CoreApi::Polls::ParamTypes *>(nullptr));
    addStructs(out, static_cast<CoreApi::System::ParamTypes *>(nullptr));
    return out;
}

// The families that have a typed header.
const QSet<QString> &typedFamilies()
{
    static const QSet<QString> families {QStringLiteral("Account"), QStringLiteral("Backup"), QStringLiteral("Calls"), QStringLiteral("Chat"), QStringLiteral("Contacts"), QStringLiteral("Conversations"), QStringLiteral("Groups"), QStringLiteral("History"), QStringLiteral("Media"), QStringLiteral("Polls"), QStringLiteral("System")};
    return families;
}

// The method names spelt in a client source, with the lines where they are.
QStringList spelledMethodNames(const QString &path, const QString &text)
{
    QStringList out;
    for (const quillmere::MethodSpec *spec : quillmere::methods::all) {
        const QString quoted = u'"' + QString::fromUtf8(spec->name) + u'"';
        for (qsizetype at = text.indexOf(quoted); at >= 0; at = text.indexOf(quoted, at + 1))
            out.append(QStringLiteral("%1:%2 %3").arg(path).arg(text.left(at).count(u'\n') + 1).arg(quoted));
    }
    return out;
}

// A line that spells a method on purpose (an error path's near miss, this check's own cases)
// says so in a comment.
constexpr QLatin1String spellingMarker("// literal on purpose");

bool identifierChar(QChar c)
{
    return c.isLetterOrNumber() || c == u'_';
}

// Where the string literals of a C++ source hold their text: [begin, end) offsets, comments and
// character literals passed over, raw strings read to their delimiter.
QList<std::pair<qsizetype, qsizetype>> stringLiterals(const QString &text)
{
    QList<std::pair<qsizetype, qsizetype>> out;
    const qsizetype n = text.size();
    qsizetype i = 0;
    const auto skipQuoted = [&](QChar quote) {
        const qsizetype begin = ++i;
        while (i < n && text[i] != quote && text[i] != u'\n')
            i += text[i] == u'\\' ? 2 : 1;
        const qsizetype end = std::min(i, n);
        ++i;
        return std::pair {begin, end};
    };
    while (i < n) {
        const QChar c = text[i];
        if (c == u'/' && i + 1 < n && text[i + 1] == u'/') {
            i = text.indexOf(u'\n', i);
            if (i < 0)
                break;
        } else if (c == u'/' && i + 1 < n && text[i + 1] == u'*') {
            const qsizetype close = text.indexOf(QStringLiteral("*/"), i + 2);
            i = close < 0 ? n : close + 2;
        } else if (c == u'R' && i + 1 < n && text[i + 1] == u'"'
            && (i == 0 || !identifierChar(text[i - 1]) || text.mid(i - 2, 2) == u"u8"
                || text[i - 1] == u'u' || text[i - 1] == u'U' || text[i - 1] == u'L')) {
            const qsizetype open = text.indexOf(u'(', i + 2);
            if (open < 0)
                break;
            const QString close = u')' + text.mid(i + 2, open - i - 2) + u'"';
            const qsizetype end = text.indexOf(close, open + 1);
            out.append({open + 1, end < 0 ? n : end});
            i = end < 0 ? n : end + close.size();
        } else if (c == u'"') {
            out.append(skipQuoted(u'"'));
        } else if (c == u'\'') {
            if (i > 0 && text[i - 1].isLetterOrNumber())
                ++i; // a digit separator: 3'600'000
            else
                skipQuoted(u'\'');
        } else {
            ++i;
        }
    }
    return out;
}

// The method names that the string literals of a source hold as whole names (alone, or in a
// longer text: "sync kv.set {...}"), with their lines; lines with spellingMarker are let be.
QStringList methodNamesInLiterals(const QString &path, const QString &text)
{
    QStringList out;
    for (const auto &[begin, end] : stringLiterals(text)) {
        const QStringView literal = QStringView(text).mid(begin, end - begin);
        for (const quillmere::MethodSpec *spec : quillmere::methods::all) {
            const QString name = QString::fromUtf8(spec->name);
            for (qsizetype at = literal.indexOf(name); at >= 0;
                 at = literal.indexOf(name, at + 1)) {
                // A whole name: not the end of a longer one, nor the start ("kv.getBatch").
                const qsizetype after = at + name.size();
                if (at > 0 && (identifierChar(literal[at - 1]) || literal[at - 1] == u'.'))
                    continue;
                if (after < literal.size()
                    && (identifierChar(literal[after])
                        || (literal[after] == u'.' && after + 1 < literal.size()
                            && identifierChar(literal[after + 1]))))
                    continue;
                const qsizetype offset = begin + at;
                const qsizetype lineStart = text.lastIndexOf(u'\n', offset) + 1;
                const qsizetype lineEnd = text.indexOf(u'\n', offset);
                const QStringView line = QStringView(text).mid(
                    lineStart, (lineEnd < 0 ? text.size() : lineEnd) - lineStart);
                if (line.contains(spellingMarker))
                    continue;
                out.append(QStringLiteral("%1:%2 %3")
                               .arg(path)
                               .arg(text.left(offset).count(u'\n') + 1)
                               .arg(name));
            }
        }
    }
    return out;
}

} // namespace

class TestCoreMethods : public QObject
{
    Q_OBJECT
private slots:
    void tableNamesEveryMethodOnce()
    {
        QSet<QString> names;
        QSet<QString> typed;
        for (const quillmere::MethodSpec *spec : quillmere::methods::all) {
            const QString name = QString::fromUtf8(spec->name);
            QVERIFY2(!names.contains(name), qPrintable(name + " has two rows"));
            names.insert(name);
            const QString where = QString::fromUtf8(spec->family) + QStringLiteral("::")
                + QString::fromUtf8(spec->typedName);
            QVERIFY2(!typed.contains(where), qPrintable(where + " names two methods"));
            typed.insert(where);
            QVERIFY2(spec->entryPoints != 0, qPrintable(name + " has no entry point"));
        }
    }

    // A row the core does not serve answers 404 at run time; every row must be served. The
    // parameters are invalid UTF-8, so no method gets as far as doing anything.
    void coreServesEveryMethodOfTheTable()
    {
        NativeHandler core(buildFile(QUILLMERE_CORE_LIBRARY));
        const Json unknown = core.callFunc("chat.noSuchMethod", "\xff"); // literal on purpose
        QCOMPARE(unknown.value("code", 0), 404);
        QStringList missing;
        for (const quillmere::MethodSpec *spec : quillmere::methods::all) {
            const Json answer = core.callFunc(spec->name, "\xff");
            if (answer.value("code", 0) == 404)
                missing.append(QString::fromUtf8(spec->name));
            else
                QVERIFY2(answer.value("code", 0) != 0, spec->name);
        }
        QVERIFY2(missing.isEmpty(), qPrintable(missing.join(u", ")));
    }

    void checkerFindsWhatDoesNotMatchTheTable_data()
    {
        QTest::addColumn<QString>("params");
        QTest::addColumn<QString>("problem");
        QTest::newRow("misspelt key")
            << R"({"sender_id":"a","pol_id":"p"})" << "writes \"pol_id\", which the table does not list";
        QTest::newRow("required key left out")
            << R"({"sender_id":"a"})" << "leaves out \"poll_id\", which the table requires";
        QTest::newRow("number for a text")
            << R"({"sender_id":"a","poll_id":7})" << "writes \"poll_id\" as number, the table says text";
        QTest::newRow("as the table says") << R"({"sender_id":"a","poll_id":"p"})" << "";
    }
    void checkerFindsWhatDoesNotMatchTheTable()
    {
        QFETCH(QString, params);
        QFETCH(QString, problem);
        QCOMPARE(paramsProblem(CoreMethod::Polls::detail, Json::parse(params.toStdString())), problem);
    }

    void everyParamStructWritesTheTableFields()
    {
        for (const StructCase &c : everyParamStruct()) {
            const QString problem = paramsProblem(*c.method, c.params);
            QVERIFY2(problem.isEmpty(), qPrintable(QString::fromUtf8(c.method->name) + ": " + problem));
        }
    }

    // A family with a typed header has a parameter struct for each method that takes an object.
    void everyObjectMethodOfATypedFamilyHasAStruct()
    {
        QSet<const quillmere::MethodSpec *> covered;
        for (const StructCase &c : everyParamStruct())
            covered.insert(c.method);
        QStringList missing;
        for (const quillmere::MethodSpec *spec : quillmere::methods::all) {
            if (!typedFamilies().contains(QString::fromUtf8(spec->family)))
                continue;
            if (!tableFields(*spec).isEmpty() && !covered.contains(spec))
                missing.append(QString::fromUtf8(spec->name));
        }
        QVERIFY2(missing.isEmpty(), qPrintable(missing.join(u", ")));
    }

    // Each typed call reaches the core through the entry point of its row, under its name.
    void typedCallsUseTheTableEntryPoint_data()
    {
        QTest::addColumn<QString>("call");
        QTest::addColumn<QString>("recorded");
        QTest::newRow("sync") << "clearUnread"
                              << recordedCall("sync", CoreMethod::Conversations::clearUnread, "c1");
        QTest::newRow("async") << "pollDetail"
                               << recordedCall("async", CoreMethod::Polls::detail,
                                      R"({"sender_id":"s1","poll_id":"p1"})");
        QTest::newRow("fire and forget") << "clientMeta"
            << recordedCall("noresp", CoreMethod::System::setClientMeta,
                   R"({"version":"1","language":"en","user_agent":"ua","git_commit":"c","os_version":"os"})");
        QTest::newRow("bytes") << "imageBytes"
            << recordedCall("complex", CoreMethod::Chat::sendImageBytes,
                   R"({"ext":".png","chat_id":"g1","conv_type":"G"} 3)");
    }
    void typedCallsUseTheTableEntryPoint()
    {
        QFETCH(QString, call);
        QFETCH(QString, recorded);
        FakeHandler fake;
        setHandler(&fake);
        std::optional<QCoro::Task<Json>> waiting;
        if (call == u"clearUnread")
            CoreApi::Conversations::clearUnread(QStringLiteral("c1"));
        else if (call == u"pollDetail")
            waiting.emplace(CoreApi::Polls::detail({QStringLiteral("s1"), QStringLiteral("p1")}));
        else if (call == u"clientMeta")
            CoreApi::System::setClientMeta({QStringLiteral("1"), QStringLiteral("en"),
                QStringLiteral("ua"), QStringLiteral("c"), QStringLiteral("os")});
        else
            waiting.emplace(CoreApi::Chat::sendImageBytes(
                {QStringLiteral(".png"), QStringLiteral("g1"), QStringLiteral("G")}, "png"));
        QCOMPARE(fake.calls, QStringList {recorded});
        if (waiting) {
            PendingCalls::expireAll();
            QCOMPARE(QCoro::waitFor(std::move(*waiting)).value("code", 0), 100000);
        }
        setHandler(nullptr);
    }

    // Outside the bridge no client file names a core method: it calls CoreApi::<family>.
    void noClientFileOutsideTheBridgeSpellsAMethodName()
    {
        const QString sources = buildFile(QUILLMERE_CLIENT_SOURCES);
        QVERIFY2(QFileInfo(sources + QStringLiteral("/libso/CoreCall.h")).isFile(), qPrintable(sources));
        QStringList spelt;
        int files = 0;
        QDirIterator it(sources, {QStringLiteral("*.cpp"), QStringLiteral("*.h"), QStringLiteral("*.qml")},
            QDir::Files, QDirIterator::Subdirectories);
        while (it.hasNext()) {
            const QString path = it.next();
            const QString relative = QDir(sources).relativeFilePath(path);
            if (relative.startsWith(QStringLiteral("libso/")))
                continue;
            QFile file(path);
            QVERIFY2(file.open(QIODevice::ReadOnly), qPrintable(path));
            spelt += spelledMethodNames(relative, QString::fromUtf8(file.readAll()));
            ++files;
        }
        QVERIFY2(files > 100, qPrintable(QString::number(files)));
        QVERIFY2(spelt.isEmpty(), qPrintable(spelt.join(u'\n')));
    }

    // The check finds a name wherever it is spelt, and only a whole one.
    void spellingCheckFindsQuotedNames()
    {
        QCOMPARE(spelledMethodNames(QStringLiteral("a.cpp"),
                     QStringLiteral("x\ncall(QStringLiteral(\"storage.getMessages\"), p);")), // literal on purpose
            QStringList {QStringLiteral("a.cpp:2 \"storage.getMessages\"")}); // literal on purpose
        QVERIFY(spelledMethodNames(QStringLiteral("a.cpp"), QStringLiteral("\"storage.getMessagesX\"")).isEmpty());
    }

    // Neither the fakes and helpers of the tests, nor the tests, nor the benchmarks spell a
    // method's name: a renamed method would leave them matching nothing. They name it as
    // M::<family>::<typed name>.
    void noTestFileSpellsAMethodName_data()
    {
        QTest::addColumn<QString>("sources");
        QTest::addColumn<QString>("landmark"); // a file the folder has
        QTest::addColumn<int>("atLeast"); // files the folder has at least
        QTest::newRow("tests") << buildFile(QUILLMERE_TEST_SOURCES)
                               << QStringLiteral("support/FakeKvHandler.h") << 100;
        QTest::newRow("benchmarks") << buildFile(QUILLMERE_BENCH_SOURCES)
                                    << QStringLiteral("BenchSupport.h") << 10;
    }

    void noTestFileSpellsAMethodName()
    {
        QFETCH(QString, sources);
        QFETCH(QString, landmark);
        QFETCH(int, atLeast);
        QVERIFY2(QFileInfo(sources + u'/' + landmark).isFile(), qPrintable(sources));
        QStringList spelt;
        int files = 0;
        QDirIterator it(sources, {QStringLiteral("*.cpp"), QStringLiteral("*.h")}, QDir::Files,
            QDirIterator::Subdirectories);
        while (it.hasNext()) {
            const QString path = it.next();
            const QString relative = QDir(sources).relativeFilePath(path);
            QFile file(path);
            QVERIFY2(file.open(QIODevice::ReadOnly), qPrintable(path));
            spelt += methodNamesInLiterals(relative, QString::fromUtf8(file.readAll()));
            ++files;
        }
        QVERIFY2(files >= atLeast, qPrintable(QString::number(files)));
        QVERIFY2(spelt.isEmpty(), qPrintable(spelt.join(u'\n')));
    }

    // The tests' check finds a name in any string literal, alone or in a longer text, and only
    // a whole one; comments, and lines marked as spelling it on purpose, are let be.
    void literalCheckFindsNamesInStrings_data()
    {
        QTest::addColumn<QString>("source");
        QTest::addColumn<QStringList>("found");
        const auto row = [](const char *name, const char *source, QStringList found) {
            QTest::newRow(name) << QString::fromUtf8(source) << found;
        };
        // Sources the check reads: their lines are marked, as they spell names on purpose.
        row("alone", "x\nfake.sync.insert(QStringLiteral(\"storage.getMessages\"), a);", // literal on purpose
            {QStringLiteral("t.cpp:2 storage.getMessages")}); // literal on purpose
        row("in a recorded call", "QCOMPARE(fake.calls, {\"sync kv.set {}\"});", // literal on purpose
            {QStringLiteral("t.cpp:1 kv.set")}); // literal on purpose
        row("in a raw string", "a(\nR\"x(async poll.getDetail {\"a\":1})x\");", // literal on purpose
            {QStringLiteral("t.cpp:2 poll.getDetail")}); // literal on purpose
        row("a peer's action", "peer.run(\"call http.searchUser \" + id);", // literal on purpose
            {QStringLiteral("t.cpp:1 http.searchUser")}); // literal on purpose
        row("longer names", "\"public.kv.get\" \"kv.getBatchX\" \"kv.get.x\"", // literal on purpose
            {QStringLiteral("t.cpp:1 public.kv.get")}); // literal on purpose
        row("after a character literal", "c == '\"' ? \"kv.del\" : 3'600'000; \"kv.set\"", // literal on purpose
            {QStringLiteral("t.cpp:1 kv.del"), QStringLiteral("t.cpp:1 kv.set")}); // literal on purpose
        row("comments", "// \"kv.set\"\n/* \"kv.del\" */ x(\"kv.setX\");", {}); // literal on purpose
        row("marked", "call(\"kv.get \"); // literal on purpose: a reason", {}); // literal on purpose
        row("from the table", "call(M::Kv::get.name, \"kv\");", {});
    }
    void literalCheckFindsNamesInStrings()
    {
        QFETCH(QString, source);
        QFETCH(QStringList, found);
        QCOMPARE(methodNamesInLiterals(QStringLiteral("t.cpp"), source), found);
    }
};

QUILLMERE_TEST(TestCoreMethods)
#include "tst_coremethods.moc"
