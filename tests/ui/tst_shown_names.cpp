// Names others chose reach the views shown (models/ShownName.h): a view that binds such a name
// to a text reads it from a state class or a list model, whose C++ applies the rule, or passes
// it through UiHelpers.shownName; a name read straight from a record's JSON in QML and bound as
// it is would let a right-to-left override reverse what the user reads.

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QHash>
#include <QRegularExpression>
#include <QTest>

#include "TestRegistry.h"
#include "ui/UtilsQml.h"

namespace {

QString shownNamesSourceDir()
{
    return qEnvironmentVariable("QUILLMERE_CLIENT_SOURCE_DIR");
}

// The names of what others chose, as the views' properties and roles call them.
const QRegularExpression &peerNameUse()
{
    static const QRegularExpression use(QStringLiteral(
        "\\b((?:\\w+\\.)*)(\\w*(?:nickname|Nickname|groupName|GroupName|senderName|SenderName"
        "|inviterName|InviterName|fileName|FileName|contactName|ContactName))\\b"));
    return use;
}

// Qualifiers whose values come from C++ (a screen's state, a model's row, a service), where
// the rule is applied and tested; labels of our own (L10n.tr.nickname) are no names.
bool fromShownSource(const QString &qualified)
{
    static const QRegularExpression shownSource(QStringLiteral(
        "^(L10n\\.tr|pageState|profileState|state|\\w+State|row|model|modelData|tile|card|"
        "resultRow|root\\.bubble|root\\.composer|root\\.overlay|bar|CallService)\\."));
    return shownSource.match(qualified).hasMatch();
}

struct ShownNamesFile
{
    QString path;
    QStringList lines;
    QHash<QString, QString> properties; // name -> its binding, as declared in the file
};

// Whether the expression binds a peer's name raw; what names it, in why. A property of the
// same file ("root.fileName" declared as "root.bubble.fileName") is followed to its binding.
bool bindsRawName(const ShownNamesFile &file, const QString &expression, int depth, QString *why)
{
    if (expression.contains(QLatin1String("UiHelpers.shownName(")))
        return false;
    auto it = peerNameUse().globalMatch(expression);
    while (it.hasNext()) {
        const auto m = it.next();
        const QString qualifier = m.captured(1);
        const QString name = m.captured(2);
        if (fromShownSource(qualifier + name))
            continue;
        const bool local = qualifier.isEmpty() || qualifier == QLatin1String("root.");
        if (local && depth < 4 && file.properties.contains(name)) {
            if (bindsRawName(file, file.properties.value(name), depth + 1, why))
                return true;
            continue;
        }
        *why = qualifier + name;
        return true;
    }
    return false;
}

} // namespace

class TestShownNamesInViews : public QObject
{
    Q_OBJECT

private slots:
    // The helper the views call is the rule itself.
    void helperShowsNamesAsWritten()
    {
        QCOMPARE(UiHelpers::shownName(QStringLiteral("\u202Eecila")), QStringLiteral("\u2068ecila\u2069"));
        QCOMPARE(UiHelpers::shownName(QStringLiteral("Ada")), QStringLiteral("Ada"));
    }

    // No view binds a peer's name raw to a text or a title.
    void viewsBindNoPeerNameRaw()
    {
        const QString dir = shownNamesSourceDir();
        QVERIFY2(QDir(dir).exists(QStringLiteral("conversation")), "QUILLMERE_CLIENT_SOURCE_DIR");
        static const QRegularExpression property(
            QStringLiteral("^\\s*(?:readonly\\s+|required\\s+)*property\\s+\\S+\\s+(\\w+)\\s*:\\s*(.+)$"));
        static const QRegularExpression binding(QStringLiteral("^\\s*(?:text|title)\\s*:\\s*(.+)$"));
        QStringList raw;
        int bindings = 0;
        QDirIterator it(dir, {QStringLiteral("*.qml")}, QDir::Files, QDirIterator::Subdirectories);
        while (it.hasNext()) {
            ShownNamesFile file;
            file.path = it.next();
            QFile in(file.path);
            QVERIFY(in.open(QIODevice::ReadOnly));
            file.lines = QString::fromUtf8(in.readAll()).split(QLatin1Char('\n'));
            for (const QString &line : std::as_const(file.lines))
                if (const auto m = property.match(line); m.hasMatch())
                    file.properties.insert(m.captured(1), m.captured(2));
            for (qsizetype i = 0; i < file.lines.size(); ++i) {
                const auto m = binding.match(file.lines.at(i));
                if (!m.hasMatch())
                    continue;
                ++bindings;
                QString why;
                if (bindsRawName(file, m.captured(1), 0, &why))
                    raw << QDir(dir).relativeFilePath(file.path) + QLatin1Char(':')
                            + QString::number(i + 1) + QStringLiteral(" binds ") + why;
            }
        }
        QVERIFY2(bindings > 100, "the scan found too few bindings to have read the views");
        QVERIFY2(raw.isEmpty(), qPrintable(raw.join(QLatin1Char('\n'))));
    }

    // The scan sees the fault it is for: a card's nickname read from its JSON and bound raw.
    void scanFlagsARawName()
    {
        ShownNamesFile file;
        file.properties.insert(QStringLiteral("contact"), QStringLiteral("root.bubble.content.contact"));
        file.properties.insert(QStringLiteral("nickname"),
            QStringLiteral("contact.nickname !== undefined ? String(contact.nickname) : \"\""));
        QString why;
        QVERIFY(bindsRawName(file, QStringLiteral("root.nickname"), 0, &why));
        QCOMPARE(why, QStringLiteral("contact.nickname"));
        QVERIFY(!bindsRawName(file, QStringLiteral("UiHelpers.shownName(root.nickname)"), 0, &why));
        QVERIFY(!bindsRawName(file, QStringLiteral("pageState.groupName"), 0, &why));
    }
};

QUILLMERE_TEST(TestShownNamesInViews)
#include "tst_shown_names.moc"
