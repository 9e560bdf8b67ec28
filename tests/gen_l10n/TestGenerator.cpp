/*
 * Runs the localisation generator as a separate process on catalogues written to a temporary
 * directory, then checks what it reports and what it writes. goodFiles builds one consistent
 * catalogue: the argument list, the language list and six tables. Each checks row replaces or
 * drops one of those files. runGenerator writes the files and passes every table as --table
 * code=path. The test then reads the exit code and stderr, and expects either a full output
 * directory or an empty one. generatedCode drops the ko table without --require-all and inspects
 * the generated header and sources as plain text.
 */
#include "L10nTestSupport.h"
#include "TestRegistry.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>
#include "BuildPaths.h"

using namespace Qt::StringLiterals;

namespace {

using Files = QMap<QString, QByteArray>;

// A table file: keys and texts in the order given, duplicates kept.
QByteArray table(std::initializer_list<std::pair<const char *, const char *>> texts)
{
    // Because out starts as "{", a size above 1 means an entry was already written, so the ", "
    // separator goes only between entries: {{"a","b"},{"c","d"}} gives {"a": "b", "c": "d"}. Pairs
    // are appended in order to a byte string rather than put in a map, which is what lets the
    // "duplicate key" row write hello twice.
    QByteArray out = "{";
    for (const auto &[key, text] : texts)
        out += (out.size() > 1 ? ", \"" : "\"") + QByteArray(key) + "\": \"" + text + '"';
    return out + '}';
}

// A messages.json naming the arguments of greet, count and msgJoined, plus an extra entry.
QByteArray messages(const char *greetType, const char *greetName = "name",
    const char *joinedType = "String", const char *extra = "")
{
    // greetType and greetName fill greet's single argument, and joinedType fills msgJoined's first
    // argument. extra is pasted just before the closing brace, so a caller must begin it with a
    // comma, as the "arguments of an unknown key" row does.
    return QByteArray(R"({"greet": [{"name": ")") + greetName + R"(", "type": ")" + greetType
        + R"("}], "count": [{"name": "n", "type": "int"}], "msgJoined": [{"name": "member", )"
        + R"("type": ")" + joinedType + R"("}, {"name": "group", "type": "String"}])" + extra + '}';
}

// The list of languages, as src/gen_l10n/languages.json has it; the labels are keys of the
// tables above.
QByteArray languageList(const char *zhTwBase = "zh", const char *screen = R"("en", "es", "ja", "zh", "zh_TW", "ko")",
    const char *enLabel = "hello")
{
    // zhTwBase fills zh_TW's base, screen is the inner text of the "screen" array and enLabel is
    // en's label. The resolution order stays fixed as en, zh, zh_TW, ko, ja, es, and generatedCode
    // relies on zh coming before ko there. Passing "ko" as the base is bad because ko sits after
    // zh_TW in the "languages" array.
    return QByteArray(R"({"languages": [{"code": "en", "label": ")") + enLabel
        + R"(", "core": "English"}, {"code": "zh", "label": "hello", "core": "Chinese"},)"
        + R"( {"code": "zh_TW", "label": "hello", "core": "ChineseTaiwan", "base": ")" + zhTwBase
        + R"("}, {"code": "es", "label": "hello", "core": "Spanish"},)"
        + R"( {"code": "ja", "label": "hello", "core": "Japanese"},)"
        + R"( {"code": "ko", "label": "hello", "core": "Korean"}],)"
        + R"( "resolution": ["en", "zh", "zh_TW", "ko", "ja", "es"], "screen": [)" + screen + "]}";
}

// A small, good catalogue: a plain key, a text and an integer argument, a keyword key and a
// template whose markers Traditional Chinese puts the other way round.
Files goodFiles()
{
    // hello has the same text in zh and zh_TW while greet differs, so the zh_TW class should
    // override greet but not hello. zh_TW's msgJoined puts {1} before {0}, and generatedCode
    // checks that this order survives into the generated source.
    return {
        {u"messages.json"_s, messages("String")},
        {u"languages.json"_s, languageList()},
        {u"en.json"_s,
            table({{"hello", "Hello"}, {"greet", "Hi {0}"}, {"count", "{0} items"},
                {"delete", "Delete"}, {"msgJoined", "{0} joined {1}"}})},
        {u"es.json"_s,
            table({{"hello", "Hola"}, {"greet", "Hola {0}"}, {"count", "{0} elementos"},
                {"delete", "Borrar"}, {"msgJoined", "{0} se unió a {1}"}})},
        {u"ja.json"_s,
            table({{"hello", "こんにちは"}, {"greet", "{0}さん"}, {"count", "{0}件"},
                {"delete", "削除"}, {"msgJoined", "{0}が{1}に参加"}})},
        {u"ko.json"_s,
            table({{"hello", "안녕하세요"}, {"greet", "{0}님"}, {"count", "{0}개"},
                {"delete", "삭제"}, {"msgJoined", "{0}님이 {1}에 참여"}})},
        {u"zh.json"_s,
            table({{"hello", "你好"}, {"greet", "你好 {0}"}, {"count", "{0} 项"},
                {"delete", "删除"}, {"msgJoined", "{0} 加入了 {1}"}})},
        {u"zh_TW.json"_s,
            table({{"hello", "你好"}, {"greet", "您好 {0}"}, {"count", "{0} 項"},
                {"delete", "刪除"}, {"msgJoined", "{1}：{0} 加入"}})},
    };
}

// exitCode stays -1 when runGenerator returns early with {} (a file write failed or the 60 s wait
// ran out) and when the process crashed. A -1 therefore fails both the == 0 and == 1 checks.
struct Run
{
    int exitCode = -1;
    QString out;
    QString err;
};

Run runGenerator(const QString &dir, const Files &files, bool requireAll)
{
    QStringList args {u"--messages"_s, dir + u"/messages.json"_s, u"--languages"_s,
        dir + u"/languages.json"_s, u"--out"_s, dir + u"/out"_s};
    if (requireAll)
        args << u"--require-all"_s;
    for (auto it = files.begin(); it != files.end(); ++it) {
        QFile file(dir + u'/' + it.key());
        if (!file.open(QIODevice::WriteOnly) || file.write(it.value()) != it.value().size())
            return {};
        if (it.key() != u"messages.json" && it.key() != u"languages.json")
            args << u"--table"_s << it.key().chopped(5) + u'=' + file.fileName();
    }
    QProcess process;
    process.start(buildFile(QL_L10N_GEN), args);
    if (!process.waitForFinished(60000))
        return {};
    // A crash maps to -1 rather than the leftover exit code; both streams are decoded as UTF-8 so
    // the non-ASCII expected messages can match.
    return {process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1,
        QString::fromUtf8(process.readAllStandardOutput()),
        QString::fromUtf8(process.readAllStandardError())};
}

QString readFile(const QString &path)
{
    QFile file(path);
    // An unreadable file yields an empty string, so the contains checks that follow fail instead
    // of the test stopping.
    return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
}

} // namespace

class TestGenerator : public QObject
{
    Q_OBJECT

private slots:
    // An empty file name leaves the good catalogue untouched. content is null only for the
    // default-constructed gone, which removes the file; any other byte array, even an empty one,
    // replaces it. requireAll adds --require-all, and errors lists texts expected on stderr.
    void checks_data()
    {
        QTest::addColumn<QString>("file");
        QTest::addColumn<QByteArray>("content"); // null: the file is left out
        QTest::addColumn<bool>("requireAll");
        QTest::addColumn<QStringList>("errors");

        const QByteArray gone;
        QTest::newRow("good tables") << QString() << gone << true << QStringList {};
        QTest::newRow("missing key")
            << "es.json"
            << table({{"hello", "Hola"}, {"greet", "Hola {0}"}, {"count", "{0}"},
                   {"msgJoined", "{0} {1}"}})
            << true << QStringList {u"es.json: key \"delete\" is missing"_s};
        QTest::newRow("extra key")
            << "ja.json"
            << table({{"hello", "a"}, {"greet", "{0}"}, {"count", "{0}"}, {"delete", "b"},
                   {"msgJoined", "{0}{1}"}, {"bye", "c"}})
            << true << QStringList {u"ja.json: key \"bye\" is not a message key of en.json"_s};
        QTest::newRow("wrong marker")
            << "zh.json"
            << table({{"hello", "你好"}, {"greet", "你好 {1}"}, {"count", "{0} 项"},
                   {"delete", "删除"}, {"msgJoined", "{0} {1}"}})
            << true
            << QStringList {
                   u"zh.json: key \"greet\": markers {1} do not match the English text's {0}"_s};
        QTest::newRow("marker dropped")
            << "ko.json"
            << table({{"hello", "a"}, {"greet", "b"}, {"count", "{0}"}, {"delete", "c"},
                   {"msgJoined", "{0}{1}"}})
            << true
            << QStringList {
                   u"ko.json: key \"greet\": markers none do not match the English text's {0}"_s};
        QTest::newRow("marker in a plain text")
            << "es.json"
            << table({{"hello", "Hola {0}"}, {"greet", "{0}"}, {"count", "{0}"}, {"delete", "b"},
                   {"msgJoined", "{0}{1}"}})
            << true
            << QStringList {
                   u"es.json: key \"hello\": markers {0} do not match the English text's none"_s};
        QTest::newRow("second marker missing")
            << "zh_TW.json"
            << table({{"hello", "a"}, {"greet", "{0}"}, {"count", "{0}"}, {"delete", "b"},
                   {"msgJoined", "{0}{0}"}})
            << true
            << QStringList {u"zh_TW.json: key \"msgJoined\": markers {0} do not match the "
                            u"English text's {0}, {1}"_s};
        // Four separate problems in one table must all be reported in a single run, so the
        // generator has to keep checking after the first. The marker messages are given only as
        // prefixes, which works because checks matches with contains.
        QTest::newRow("several problems at once")
            << "es.json" << table({{"hello", "Hola {0}"}, {"greet", "Hola"}, {"count", "{0}"}})
            << true
            << QStringList {u"es.json: key \"hello\": markers"_s,
                   u"es.json: key \"greet\": markers"_s, u"es.json: key \"delete\" is missing"_s,
                   u"es.json: key \"msgJoined\" is missing"_s};
        // Duplicates cannot pass through a JSON object parser unseen, so the generator must detect
        // the repeated key in the raw text; table() keeps both entries for this.
        QTest::newRow("duplicate key")
            << "es.json"
            << table({{"hello", "a"}, {"hello", "b"}, {"greet", "{0}"}, {"count", "{0}"},
                   {"delete", "c"}, {"msgJoined", "{0}{1}"}})
            << true << QStringList {u"es.json: key \"hello\" appears twice"_s};
        QTest::newRow("empty text")
            << "es.json"
            << table({{"hello", ""}, {"greet", "{0}"}, {"count", "{0}"}, {"delete", "c"},
                   {"msgJoined", "{0}{1}"}})
            << true << QStringList {u"es.json: key \"hello\": the text is empty"_s};
        QTest::newRow("text not a string")
            << "es.json" << QByteArray(R"({"hello": 5})") << true
            << QStringList {u"es.json: key \"hello\": the text must be a JSON string"_s};
        QTest::newRow("not JSON") << "ja.json" << QByteArray(R"({"hello": "a",)") << true
                                  << QStringList {u"ja.json: not valid JSON"_s};
        // Bytes that are not valid UTF-8 are expected to be reported the same way as broken
        // syntax.
        QTest::newRow("not UTF-8") << "ja.json" << QByteArray("{\"hello\": \"\xff\xfe\"}") << true
                                   << QStringList {u"ja.json: not valid JSON"_s};
        QTest::newRow("not an object") << "ja.json" << QByteArray("[]") << true
                                       << QStringList {u"ja.json: must hold one JSON object"_s};
        // The English order is hello, greet and so on; putting greet first in es.json makes hello
        // the key reported out of order.
        QTest::newRow("keys out of order")
            << "es.json"
            << table({{"greet", "{0}"}, {"hello", "a"}, {"count", "{0}"}, {"delete", "c"},
                   {"msgJoined", "{0}{1}"}})
            << true << QStringList {u"es.json: key \"hello\" is out of order"_s};
        QTest::newRow("English marker without an argument")
            << "en.json"
            << table({{"hello", "Hello {0}"}, {"greet", "Hi {0}"}, {"count", "{0} items"},
                   {"delete", "Delete"}, {"msgJoined", "{0} joined {1}"}})
            << true
            << QStringList {
                   u"en.json: key \"hello\": markers {0} do not match its 0 argument(s)"_s};
        QTest::newRow("arguments of an unknown key")
            << "messages.json"
            << messages("String", "name", "String", R"(, "bye": [{"name": "a", "type": "int"}])")
            << true
            << QStringList {u"messages.json: key \"bye\" is not a message key of en.json"_s};
        QTest::newRow("unknown argument type")
            << "messages.json" << messages("double") << true
            << QStringList {u"messages.json: key \"greet\": argument type \"double\" is neither "
                            u"\"String\" nor \"int\""_s};
        QTest::newRow("keyword as argument name")
            << "messages.json" << messages("String", "new") << true
            << QStringList {u"messages.json: key \"greet\": argument name \"new\" is not a "
                            u"usable lowerCamel name"_s};
        QTest::newRow("template with an integer")
            << "messages.json" << messages("String", "name", "int") << true
            << QStringList {u"messages.json: key \"msgJoined\": a system-message template takes "
                            u"only texts"_s};
        // This row and the next drop the same ko table; only requireAll decides between an error
        // and an English fallback.
        QTest::newRow("table missing, all required")
            << "ko.json" << gone << true << QStringList {u"table \"ko\" is missing (ko.json)"_s};
        QTest::newRow("table missing, English in its place")
            << "ko.json" << gone << false << QStringList {};
        // The English table is required even without --require-all, since it is what every missing
        // table falls back to.
        QTest::newRow("English table missing")
            << "en.json" << gone << false << QStringList {u"table \"en\" is missing"_s};
        // The listed codes follow the order of the "languages" array in languageList, not the
        // resolution order.
        QTest::newRow("unknown table") << "fr.json" << table({{"hello", "Bonjour"}}) << false
                                       << QStringList {u"table \"fr\" is not one of en, zh, "
                                                       u"zh_TW, es, ja, ko (add it to "
                                                       u"languages.json)"_s};
        QTest::newRow("list of languages missing")
            << "languages.json" << gone << true << QStringList {u"languages.json: cannot be read"_s};
        QTest::newRow("list of languages not JSON")
            << "languages.json" << QByteArray(R"({"languages": [)") << true
            << QStringList {u"languages.json: not valid JSON"_s};
        QTest::newRow("language left off the screen")
            << "languages.json" << languageList("zh", R"("en", "es", "ja", "zh", "zh_TW")") << true
            << QStringList {u"languages.json: \"screen\" lacks \"ko\""_s};
        QTest::newRow("screen names an unknown language")
            << "languages.json"
            << languageList("zh", R"("en", "es", "ja", "zh", "zh_TW", "ko", "fr")") << true
            << QStringList {
                   u"languages.json: \"screen\" names \"fr\", which is not in \"languages\""_s};
        QTest::newRow("screen names a language twice")
            << "languages.json"
            << languageList("zh", R"("en", "es", "ja", "zh", "zh_TW", "ko", "ja")") << true
            << QStringList {u"languages.json: \"screen\" names \"ja\" twice"_s};
        QTest::newRow("base listed after its table")
            << "languages.json" << languageList("ko") << true
            << QStringList {u"languages.json: the base \"ko\" of \"zh_TW\" must be listed "
                            u"before it"_s};
        QTest::newRow("label that is no message")
            << "languages.json" << languageList("zh", R"("en", "es", "ja", "zh", "zh_TW", "ko")", "bye")
            << true
            << QStringList {u"languages.json: the label \"bye\" of \"en\" is not a message key "
                            u"of en.json"_s};
    }

    // QTemporaryDir deletes the directory and all generated files when the row ends.
    void checks()
    {
        QFETCH(QString, file);
        QFETCH(QByteArray, content);
        QFETCH(bool, requireAll);
        QFETCH(QStringList, errors);

        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        Files files = goodFiles();
        if (!file.isEmpty()) {
            if (content.isNull())
                files.remove(file);
            else
                files[file] = content;
        }
        const Run run = runGenerator(dir.path(), files, requireAll);
        const QStringList generated = QDir(dir.path() + u"/out"_s).entryList(QDir::Files);
        // On success the output must hold exactly 11 files. On failure the exit code must be
        // exactly 1, every expected error must appear after "error: ", and the output directory
        // must be empty, so a failing check must stop the generator from writing anything.
        if (errors.isEmpty()) {
            QVERIFY2(run.exitCode == 0, qPrintable(run.err));
            QCOMPARE(generated.size(), 11);
            return;
        }
        QCOMPARE(run.exitCode, 1);
        for (const QString &error : errors)
            QVERIFY2(run.err.contains(u"error: "_s + error), qPrintable(run.err));
        QVERIFY2(generated.isEmpty(), qPrintable(generated.join(u' ')));
    }

    void generatedCode()
    {
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        Files files = goodFiles();
        // Dropping ko without --require-all is the one missing-table case that still succeeds; the
        // generator then only warns on stdout.
        files.remove(u"ko.json"_s);
        const Run run = runGenerator(dir.path(), files, false);
        QVERIFY2(run.exitCode == 0, qPrintable(run.err));
        QVERIFY2(run.out.contains(u"table \"ko\" is missing; it holds the English text"_s),
            qPrintable(run.out));

        const QString out = dir.path() + u"/out/"_s;
        const QString header = readFile(out + u"AppLocalizations.h"_s);
        // The key delete is checked as delete_, and count's int argument keeps its declared type.
        QVERIFY(header.contains(u"virtual QString delete_() const = 0;"_s));
        QVERIFY(header.contains(u"virtual QString count(int n) const = 0;"_s));
        QVERIFY(header.contains(u"virtual QString msgJoined(const QString &member, "
                                u"const QString &group) const = 0;"_s));

        // Traditional Chinese overrides only what differs from Simplified Chinese.
        const qsizetype zhTwAt = header.indexOf(u"class AppLocalizationsZhTw"_s);
        QVERIFY(zhTwAt >= 0);
        // The slice runs from the ZhTw class to the next "\nclass ". When there is none, indexOf
        // gives -1, the length turns negative and mid returns the rest of the header.
        const QString zhTw = header.mid(zhTwAt, header.indexOf(u"\nclass "_s, zhTwAt) - zhTwAt);
        QVERIFY(zhTw.contains(u": public AppLocalizationsZh"_s));
        QVERIFY(zhTw.contains(u"QString greet(const QString &name) const override;"_s));
        // hello is expected to be absent because its zh_TW text equals the zh text inherited from
        // AppLocalizationsZh.
        QVERIFY(!zhTw.contains(u"hello()"_s));

        // The arguments are joined in the table's own order, with no parsing at run time.
        QVERIFY(
            readFile(out + u"AppLocalizationsZhTw.cpp"_s)
                .contains(u"return group + u\"\\uFF1A\"_s + member + u\" \\u52A0\\u5165\"_s;"_s));
        // An int argument is turned into text with QString::number and joined to the literal, with
        // no template filled at run time.
        QVERIFY(readFile(out + u"AppLocalizationsEn.cpp"_s)
                    .contains(u"return QString::number(n) + u\" items\"_s;"_s));
        // A missing table holds the English text.
        QVERIFY(readFile(out + u"AppLocalizationsKo.cpp"_s).contains(u"u\"Hello\"_s"_s));
        // The lists of languages, in the list's two orders, and a table for each code.
        const QString languageHeader = readFile(out + u"AppLanguages.h"_s);
        // The search for an entry starts where the list's name first appears, and the lambda
        // returns -1 when the name is missing. The two comparisons below therefore compare
        // positions within the named list.
        const auto at = [&](const QString &list, const QString &entry) {
            const qsizetype start = languageHeader.indexOf(list);
            return start < 0 ? -1 : languageHeader.indexOf(entry, start);
        };
        const QString zhTwEntry = u"{u\"zh_TW\", u\"zh\", u\"TW\", u\"hello\"}"_s;
        QVERIFY2(at(u"kResolutionLanguages"_s, zhTwEntry) >= 0, qPrintable(languageHeader));
        // zh before ko follows the resolution array in languageList, while es before zh follows
        // its screen array.
        QVERIFY(at(u"kResolutionLanguages"_s, u"{u\"zh\","_s)
            < at(u"kResolutionLanguages"_s, u"{u\"ko\","_s));
        QVERIFY(at(u"kScreenLanguages"_s, u"{u\"es\","_s)
            < at(u"kScreenLanguages"_s, u"{u\"zh\","_s));
        // Only templates are found by key.
        const QString keys = readFile(out + u"AppLocalizations.cpp"_s);
        // Only msgJoined, the system-message template, can be reached by key, and it is called
        // with its own markers as arguments. greet takes an argument too, but it must not appear
        // there.
        QVERIFY(keys.contains(u"return msgJoined(u\"{0}\"_s, u\"{1}\"_s);"_s));
        QVERIFY(keys.contains(u"if (code == u\"zh_TW\")\n        return &tableZhTw;"_s));
        QVERIFY(!keys.contains(u"return greet("_s));
    }
};

QUILLMERE_TEST(TestGenerator)

#include "TestGenerator.moc"
