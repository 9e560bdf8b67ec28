// Pages and icons are named, never addressed by path: every page name and every icon name that
// the client's sources use is one the build has, and no source names a file of either.

#include "theme/Icons.h"
#include "ui/PageNames.h"
#include "ui/PageRegistry.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QImageReader>
#include <QRegularExpression>
#include <QTest>

#include <cstdlib>

#include "TestRegistry.h"

namespace {

// One use of a page or icon name and the file:line where it was found, for the failure message.
struct NameUse
{
    QString name;
    QString where; // "file:line"
};

int lineAt(const QString &text, qsizetype offset)
{
    return int(text.left(offset).count(QLatin1Char('\n'))) + 1;
}

// The literal names ("send") that an argument or a binding gives: not the values it compares
// ("approved" in status === "approved"), not empty ones or formats ("file_%1"); a name made
// of parts (base + "_filled") is not checked here.
QStringList literalNames(const QString &text)
{
    // Only identifier-like literals count, which leaves out empty strings and formats such as
    // "file_%1".
    static const QRegularExpression literal(QStringLiteral("\"([A-Za-z0-9_]+)\""));
    // A literal with == or != (including === and !==) right before or after it is a compared
    // value: in status === "approved", the text before "approved" ends in ==, so it is skipped.
    static const QRegularExpression comparedBefore(QStringLiteral("[=!]=\\s*$"));
    static const QRegularExpression comparedAfter(QStringLiteral("^\\s*[=!]="));
    QStringList names;
    // Any + in the text drops every literal in it, since any one of them may be only part of a
    // name.
    if (text.contains(u'+'))
        return names;
    for (auto it = literal.globalMatch(text); it.hasNext();) {
        const QRegularExpressionMatch m = it.next();
        if (comparedBefore.match(text.left(m.capturedStart())).hasMatch()
            || comparedAfter.match(text.mid(m.capturedEnd())).hasMatch())
            continue;
        names << m.captured(1);
    }
    return names;
}

// The text from an opening parenthesis to its match (without them).
QString balanced(const QString &text, qsizetype open)
{
    // Counts parentheses starting at open, which must index the opening one, and returns the text
    // inside up to its match, or the rest of the text if it never closes; parentheses inside
    // string literals are counted as well.
    int depth = 0;
    for (qsizetype i = open; i < text.size(); ++i) {
        if (text.at(i) == QLatin1Char('('))
            ++depth;
        else if (text.at(i) == QLatin1Char(')') && --depth == 0)
            return text.mid(open + 1, i - open - 1);
    }
    return text.mid(open + 1);
}

// The icon names of a source: the literals given to Icons.url / Icons::urlOf / Icons::pathOf,
// and those bound to an AppIcon's name.
QList<NameUse> iconNamesIn(const QString &file, const QString &text)
{
    QList<NameUse> uses;
    // A call to one of the three icon lookups; capturedEnd() - 1 below is the index of its opening
    // parenthesis, which balanced() needs.
    static const QRegularExpression call(QStringLiteral("\\bIcons(?:\\.url|::urlOf|::pathOf)\\s*\\("));
    for (auto it = call.globalMatch(text); it.hasNext();) {
        const QRegularExpressionMatch m = it.next();
        // Each literal argument, such as both names of a ternary, becomes a use at the call's
        // line.
        for (const QString &name : literalNames(balanced(text, m.capturedEnd() - 1)))
            uses << NameUse {name, file + u':' + QString::number(lineAt(text, m.capturedStart()))};
    }
    static const QRegularExpression appIcon(QStringLiteral("\\bAppIcon\\s*\\{"));
    // name: is matched only when it is not preceded by a letter, digit, underscore or dot, so
    // objectName and icon.name do not match; the value runs to a newline, ; or }, but continues
    // over a newline whose next line starts with ? or :, which keeps a ternary split across lines
    // whole.
    static const QRegularExpression nameBinding(QStringLiteral("(?<![A-Za-z0-9_.])name\\s*:((?:[^\\n;}]|\\n\\s*[?:])*)"));
    for (auto it = appIcon.globalMatch(text); it.hasNext();) {
        const QRegularExpressionMatch m = it.next();
        // The block of this AppIcon, without the blocks nested in it.
        qsizetype end = m.capturedEnd();
        QString own;
        // Starts at depth 1, just inside the brace; characters are kept only at depth 1 and braces
        // never, so a nested Text's text or objectName never reaches the name binding.
        for (int depth = 1; end < text.size() && depth > 0; ++end) {
            const QChar c = text.at(end);
            if (c == QLatin1Char('{'))
                ++depth;
            else if (c == QLatin1Char('}'))
                --depth;
            else if (depth == 1)
                own += c;
        }
        // Only the first name binding of the block is read, and its uses are placed at the
        // AppIcon's line.
        const QRegularExpressionMatch binding = nameBinding.match(own);
        if (!binding.hasMatch())
            continue;
        for (const QString &name : literalNames(binding.captured(1)))
            uses << NameUse {name, file + u':' + QString::number(lineAt(text, m.capturedStart()))};
    }
    return uses;
}

// The page names of a view: every member of the Pages singleton it reads.
QList<NameUse> pageNamesIn(const QString &file, const QString &text)
{
    QList<NameUse> uses;
    // Every Pages.<member> read counts wherever it appears, so page names passed inside other
    // calls are found too.
    static const QRegularExpression member(QStringLiteral("\\bPages\\.([A-Za-z_][A-Za-z0-9_]*)"));
    for (auto it = member.globalMatch(text); it.hasNext();) {
        const QRegularExpressionMatch m = it.next();
        uses << NameUse {m.captured(1), file + u':' + QString::number(lineAt(text, m.capturedStart()))};
    }
    return uses;
}

// What names a page or an icon by its file rather than by its name.
QStringList pathsIn(const QString &file, const QString &text)
{
    // Each pattern marks one way of addressing by file, and a text can match several of them, each
    // reported: a qrc icon path counts twice, once for icons/ and once for .svg followed by a
    // quote.
    static const QList<QRegularExpression> addressed {
        // an icon's file or folder
        QRegularExpression(QStringLiteral("icons/|\\.svg[\"']")),
        // a page by a literal instead of Pages
        QRegularExpression(QStringLiteral("\\bNavigation\\.pageUrl\\s*\\(\\s*[\"']")),
        QRegularExpression(QStringLiteral("\\bNavigation\\.push\\s*\\([^,()]*,\\s*[\"']")),
        // a component by its file
        QRegularExpression(QStringLiteral("\\bQt\\.createComponent\\s*\\(\\s*[\"']")),
    };
    QStringList found;
    for (const QRegularExpression &re : addressed) {
        for (auto it = re.globalMatch(text); it.hasNext();) {
            const QRegularExpressionMatch m = it.next();
            // Each hit reads file:line followed by the matched text.
            found << file + u':' + QString::number(lineAt(text, m.capturedStart())) + u' '
                    + m.captured(0);
        }
    }
    return found;
}

// The components a view makes with Qt.createComponent and gives no owner (its third
// argument): only the script holds them, so a collection may free one a list still uses.
QStringList unownedComponentsIn(const QString &file, const QString &text)
{
    static const QRegularExpression call(QStringLiteral("\\bQt\\.createComponent\\s*\\("));
    QStringList found;
    for (auto it = call.globalMatch(text); it.hasNext();) {
        const QRegularExpressionMatch m = it.next();
        // The arguments inside the call's own parentheses.
        const QString args = balanced(text, m.capturedEnd() - 1);
        int commas = 0;
        int depth = 0;
        for (const QChar c : args) {
            // Commas nested in calls or arrays belong to inner arguments and are not counted, so
            // only top-level commas separate createComponent's own arguments.
            if (c == QLatin1Char('(') || c == QLatin1Char('['))
                ++depth;
            else if (c == QLatin1Char(')') || c == QLatin1Char(']'))
                --depth;
            else if (c == QLatin1Char(',') && depth == 0)
                ++commas;
        }
        // Fewer than two top-level commas means there is no third argument: "url,
        // Component.Asynchronous" has one and is reported, while "url, mode, list" has two and is
        // not.
        if (commas < 2)
            found << file + u':' + QString::number(lineAt(text, m.capturedStart()));
    }
    return found;
}

struct Source
{
    QString file; // relative to src/
    QString text;
};

// The client's source folder, which the test's environment names.
QString clientSourceDir()
{
    // An unset variable yields an empty string, which QDir takes as the current directory.
    return qEnvironmentVariable("QUILLMERE_CLIENT_SOURCE_DIR");
}

QList<Source> clientSources(const QStringList &patterns)
{
    const QDir src(clientSourceDir());
    QList<Source> sources;
    QDirIterator it(src.path(), patterns, QDir::Files, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        QFile f(path);
        // Paths are kept relative to the source folder, and files that cannot be opened are left
        // out.
        if (f.open(QIODevice::ReadOnly))
            sources << Source {src.relativeFilePath(path), QString::fromUtf8(f.readAll())};
    }
    return sources;
}

// Lists each use whose name the given check rejects, as "file:line name".
QStringList missing(const QList<NameUse> &uses, bool (*exists)(const QString &))
{
    QStringList out;
    for (const NameUse &use : uses) {
        if (!exists(use.name))
            out << use.where + u' ' + use.name;
    }
    return out;
}

// Gives the registry lookup the plain function signature that missing() takes.
bool pageExists(const QString &name)
{
    return PageRegistry::contains(name);
}

} // namespace

class UiNamesInSources : public QObject
{
    Q_OBJECT
private slots:
    // The checks below find what they look for (else they would pass on anything).
    void checksFindTheirCases_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QStringList>("icons");
        QTest::addColumn<QStringList>("pages");
        QTest::addColumn<int>("paths");
        QTest::newRow("control's icon") << "icon.source: Icons.url(\"send\")" << QStringList {"send"}
                                        << QStringList() << 0;
        QTest::newRow("either of two icons")
            << "icon.source: Icons.url(on ? \"mic_off\" : \"mic_on\")"
            << QStringList {"mic_off", "mic_on"} << QStringList() << 0;
        QTest::newRow("C++ icon") << "return Icons::urlOf(QStringLiteral(\"cloud_off\"));"
                                  << QStringList {"cloud_off"} << QStringList() << 0;
        QTest::newRow("format is no name")
            << "Icons::urlOf(QStringLiteral(\"file_%1\").arg(kind))" << QStringList() << QStringList() << 0;
        QTest::newRow("AppIcon's name, not its parts'")
            << "AppIcon { id: a; name: \"lock\"; Text { objectName: \"x\"; text: \"y\" } }"
            << QStringList {"lock"} << QStringList() << 0;
        QTest::newRow("AppIcon bound to a choice")
            << "AppIcon {\n    name: pinned ? \"push_pin\" : \"push_pin_filled\"\n    size: 18\n}"
            << QStringList {"push_pin", "push_pin_filled"} << QStringList() << 0;
        // The second literal sits on a line that starts with :, which the name binding carries
        // over.
        QTest::newRow("a choice over lines")
            << "AppIcon {\n    name: on ? \"lock_closed\"\n          : \"lock_open\"\n    size: 20\n}"
            << QStringList {"lock_closed", "lock_open"} << QStringList() << 0;
        // "approved" follows ===, so only the two outcomes count.
        QTest::newRow("compared values are no names")
            << "AppIcon { name: card.status === \"approved\" ? \"check_circle\" : \"schedule\" }"
            << QStringList {"check_circle", "schedule"} << QStringList() << 0;
        // The + drops both literals.
        QTest::newRow("a name of parts is not checked")
            << "AppIcon { name: base + (filled ? \"_filled\" : \"\") }" << QStringList()
            << QStringList() << 0;
        QTest::newRow("page by name") << "Navigation.push(root, Pages.UserDetailPage, {})"
                                      << QStringList() << QStringList {"UserDetailPage"} << 0;
        // its folder and its file
        QTest::newRow("icon by path") << "icon.source: \"qrc:/Quillmere/theme/icons/send.svg\""
                                      << QStringList() << QStringList() << 2;
        // .svg followed by a quote matches, and there is no icons/ folder part.
        QTest::newRow("icon by file") << "source: base + \"send.svg\"" << QStringList()
                                      << QStringList() << 1;
        QTest::newRow("page by literal") << "Navigation.push(root, \"UserDetailPage\", {})"
                                         << QStringList() << QStringList() << 1;
        QTest::newRow("page url by literal") << "source: Navigation.pageUrl(\"SplashPage\")"
                                             << QStringList() << QStringList() << 1;
        // A createComponent call with a literal argument is one hit.
        QTest::newRow("component by file") << "header: Qt.createComponent(\"TopNewsHeader.qml\")"
                                           << QStringList() << QStringList() << 1;
    }
    void checksFindTheirCases()
    {
        QFETCH(QString, text);
        QFETCH(QStringList, icons);
        QFETCH(QStringList, pages);
        QFETCH(int, paths);
        QStringList foundIcons;
        for (const NameUse &use : iconNamesIn(QStringLiteral("t.qml"), text))
            foundIcons << use.name;
        QStringList foundPages;
        for (const NameUse &use : pageNamesIn(QStringLiteral("t.qml"), text))
            foundPages << use.name;
        QCOMPARE(foundIcons, icons);
        QCOMPARE(foundPages, pages);
        // Only the number of path hits is compared.
        QCOMPARE(pathsIn(QStringLiteral("t.qml"), text).size(), paths);
    }

    void everyPageNameOfTheViewsExists()
    {
        const QList<Source> views = clientSources({QStringLiteral("*.qml")});
        // The count floors keep a wrong source folder from passing with nothing scanned.
        QVERIFY(views.size() > 100);
        QStringList unknown;
        int uses = 0;
        for (const Source &s : views) {
            const QList<NameUse> found = pageNamesIn(s.file, s.text);
            uses += int(found.size());
            // Each unknown name is listed with its location, and all of them are reported
            // together.
            unknown << missing(found, pageExists);
        }
        QVERIFY(uses > 10);
        QVERIFY2(unknown.isEmpty(), qPrintable(unknown.join(u'\n')));
    }

    void everyIconNameExists()
    {
        const QList<Source> sources = clientSources(
            {QStringLiteral("*.qml"), QStringLiteral("*.cpp"), QStringLiteral("*.h")});
        QStringList unknown;
        int uses = 0;
        for (const Source &s : sources) {
            const QList<NameUse> found = iconNamesIn(s.file, s.text);
            uses += int(found.size());
            unknown << missing(found, Icons::contains);
        }
        // More than 150 icon uses must be found, so a pattern that stopped matching fails here
        // instead of passing on nothing.
        QVERIFY(uses > 150);
        QVERIFY2(unknown.isEmpty(), qPrintable(unknown.join(u'\n')));
    }

    void unownedComponentsAreFound_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<int>("unowned");
        QTest::newRow("no owner") << "header: Qt.createComponent(Navigation.pageUrl(Pages.TopNewsHeader))" << 1;
        QTest::newRow("a mode, no owner")
            << "footer: Qt.createComponent(Navigation.pageUrl(Pages.LoadMoreFooter), Component.Asynchronous)" << 1;
        QTest::newRow("owned by the list")
            << "footer: Qt.createComponent(Navigation.pageUrl(Pages.LoadMoreFooter), Component.PreferSynchronous, list)"
            << 0;
    }
    void unownedComponentsAreFound()
    {
        QFETCH(QString, text);
        QFETCH(int, unowned);
        QCOMPARE(unownedComponentsIn(QStringLiteral("t.qml"), text).size(), unowned);
    }

    // Every component a view makes has an owner that outlives its use.
    void everyMadeComponentHasAnOwner()
    {
        QStringList found;
        for (const Source &s : clientSources({QStringLiteral("*.qml")}))
            found << unownedComponentsIn(s.file, s.text);
        QVERIFY2(found.isEmpty(), qPrintable(found.join(u'\n')));
    }

    // Only the icon component knows where the set lives.
    void noViewNamesAFile()
    {
        QStringList found;
        for (const Source &s : clientSources({QStringLiteral("*.qml")}))
            found << pathsIn(s.file, s.text);
        QVERIFY2(found.isEmpty(), qPrintable(found.join(u'\n')));
    }

    // One set: no other folder of icons beside it.
    void oneIconFolder()
    {
        QStringList folders;
        QVERIFY2(QDir(clientSourceDir()).exists(QStringLiteral("theme")), "QUILLMERE_CLIENT_SOURCE_DIR");
        // Collects every directory named icons at any depth below the source folder.
        QDirIterator it(clientSourceDir(), {QStringLiteral("icons")},
            QDir::Dirs | QDir::NoDotAndDotDot, QDirIterator::Subdirectories);
        while (it.hasNext())
            folders << QDir(clientSourceDir()).relativeFilePath(it.next());
        // Exactly one such folder is allowed, at theme/icons.
        QCOMPARE(folders, QStringList {QStringLiteral("theme/icons")});
    }

    void iconAddresses_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<bool>("exists");
        QTest::newRow("in the set") << "send" << true;
        QTest::newRow("kept apart from its twin") << "video_clip" << true;
        QTest::newRow("unknown") << "sendd" << false;
        QTest::newRow("empty") << "" << false;
        QTest::newRow("a path") << "../theme/icons/send" << false;
        QTest::newRow("with its suffix") << "send.svg" << false;
    }
    void iconAddresses()
    {
        QFETCH(QString, name);
        QFETCH(bool, exists);
        // A known name must map to its qrc URL, and the file at pathOf must exist.
        QCOMPARE(Icons::contains(name), exists);
        if (exists && !name.isEmpty()) {
            QCOMPARE(Icons::urlOf(name), QStringLiteral("qrc:/Quillmere/theme/icons/%1.svg").arg(name));
            QVERIFY(QFile::exists(Icons::pathOf(name)));
        } else {
            // An unknown non-empty name logs a warning and gives an empty URL; the empty name is
            // expected to give an empty URL with no warning declared.
            if (!name.isEmpty())
                QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("no icon named")));
            QCOMPARE(Icons::urlOf(name), QString());
        }
    }

    // An icon in a colour: the icon's shape at the size asked for, its drawn pixels in the
    // colour (their coverage times the colour's alpha); a transparent colour leaves it as drawn.
    void tintedIcons_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QColor>("color");
        QTest::addColumn<int>("size");
        QTest::newRow("opaque colour") << "send" << QColor(200, 30, 40) << 24;
        QTest::newRow("translucent colour, larger") << "chat" << QColor::fromRgbF(0.2f, 0.4f, 0.6f, 0.3f) << 64;
        QTest::newRow("transparent, as drawn") << "lock" << QColor(Qt::transparent) << 14;
    }
    void tintedIcons()
    {
        QFETCH(QString, name);
        QFETCH(QColor, color);
        QFETCH(int, size);
        const QString prefix = QStringLiteral("image://icons/");
        // tinted() gives an image-provider source, and the part after the prefix is the id the
        // provider receives.
        const QString source = Icons().tinted(name, color);
        QVERIFY2(source.startsWith(prefix), qPrintable(source));
        TintedIcons provider;
        QSize drawn;
        // Converted to non-premultiplied ARGB32, like the plain render below, so alpha and colour
        // channels compare directly.
        const QImage tinted = provider.requestImage(source.mid(prefix.size()), &drawn, QSize(size, size))
                                  .convertToFormat(QImage::Format_ARGB32);
        QCOMPARE(drawn, QSize(24, 24)); // the set draws on 24 x 24
        QCOMPARE(tinted.size(), QSize(size, size));
        // The plain icon drawn at the same size is the reference shape.
        QImageReader reader(Icons::pathOf(name));
        reader.setScaledSize(QSize(size, size));
        const QImage plain = reader.read().convertToFormat(QImage::Format_ARGB32);
        const int slack = color.alpha() == 255 ? 1 : 4; // rounding of a translucent premultiplied fill
        int full = 0;
        for (int y = 0; y < size; ++y) {
            for (int x = 0; x < size; ++x) {
                const QRgb got = tinted.pixel(x, y);
                const QRgb shape = plain.pixel(x, y);
                // A transparent colour leaves every pixel exactly as the plain render draws it.
                if (color.alpha() == 0) {
                    QCOMPARE(got, shape);
                    continue;
                }
                // Alpha is the shape's coverage times the colour's alpha, within 1: a fully
                // covered pixel under a colour of alpha 0.3 must be within 1 of qRound(255 × 0.3),
                // which is about 77.
                QVERIFY(std::abs(qAlpha(got) - qRound(qAlpha(shape) * color.alphaF())) <= 1);
                // Colour is checked only where the shape is fully covered, because edge blending
                // cannot shift it there.
                if (qAlpha(shape) == 255) {
                    ++full;
                    QVERIFY2(std::abs(qRed(got) - color.red()) <= slack && std::abs(qGreen(got) - color.green()) <= slack
                            && std::abs(qBlue(got) - color.blue()) <= slack,
                        qPrintable(QColor::fromRgba(got).name(QColor::HexArgb)));
                }
            }
        }
        // A non-transparent colour must have met at least one fully covered pixel, so the colour
        // check really ran.
        QVERIFY(color.alpha() == 0 || full > 0);
    }

    void tintedIconRefusals()
    {
        // An unknown name logs a warning and gives no source, and an empty name gives none either.
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("no icon named sendd")));
        QCOMPARE(Icons().tinted(QStringLiteral("sendd"), QColor(Qt::red)), QString());
        QCOMPARE(Icons().tinted(QString(), QColor(Qt::red)), QString());
        TintedIcons provider;
        QSize drawn;
        // Each of these ids must be refused by the provider with a null image and a "no tinted
        // icon" warning.
        for (const char *id : {"zz/send", "ffff0000ffff0000/../icons/send", "send"}) {
            QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("no tinted icon")));
            // Only an id whose part before the first slash is 16 characters long is also expected
            // to log "no icon named"; of these three, that is the second.
            if (QByteArray(id).contains('/') && QByteArray(id).indexOf('/') == 16)
                QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("no icon named")));
            QVERIFY(provider.requestImage(QString::fromLatin1(id), &drawn, QSize(24, 24)).isNull());
        }
    }

    // The generated constants name the registry's components, for C++ and for the views.
    void pageConstantsNameComponents()
    {
        QVERIFY(PageRegistry::contains(QLatin1String(PageName::UserDetailPage)));
        QVERIFY(!PageRegistry::url(QLatin1String(PageName::RavoloApp)).isEmpty());
        // PageNames exposes each name as a property whose value is the name itself, and an unknown
        // name is no property at all.
        PageNames pages;
        QCOMPARE(pages.property("UserDetailPage").toString(), QStringLiteral("UserDetailPage"));
        QVERIFY(!pages.property("NoSuchPage").isValid());
    }
};

QUILLMERE_TEST(UiNamesInSources)
#include "tst_names.moc"
