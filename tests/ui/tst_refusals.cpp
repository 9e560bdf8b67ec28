// What the desktop refuses to open is said in one wording, in every language: a link no
// browser takes and a file no application takes differ only in what was not opened.

#include "gen_l10n/L10n.h"

#include <QtTest>

#include "TestRegistry.h"

namespace {

// The length of the words the two texts begin with and end with alike.
int sharedEnds(const QString &a, const QString &b)
{
    int head = 0;
    while (head < a.size() && head < b.size() && a[head] == b[head])
        ++head;
    int tail = 0;
    while (tail < a.size() - head && tail < b.size() - head
        && a[a.size() - 1 - tail] == b[b.size() - 1 - tail])
        ++tail;
    return head + tail;
}

} // namespace

class RefusalWordings : public QObject
{
    Q_OBJECT

private slots:
    void cleanup() { L10n::instance().setLocaleCode(QStringLiteral("en")); }

    void linkAndFileRefusalsShareTheirWording_data()
    {
        QTest::addColumn<QString>("language");
        for (const char *language : {"en", "es", "ja", "ko", "zh", "zh_TW"})
            QTest::newRow(language) << QString::fromLatin1(language);
    }
    void linkAndFileRefusalsShareTheirWording()
    {
        QFETCH(QString, language);
        QVERIFY(L10n::instance().setLocaleCode(language));
        const AppLocalizations &tr = L10n::instance().tr();
        const QString link = tr.linkCannotBeOpened();
        const QString file = tr.noAppOpensThisFile();
        QVERIFY(!link.isEmpty() && !file.isEmpty());
        QVERIFY(link != file);
        // All but the thing named ("this link", "this kind of file") is the same.
        const int shorter = int(std::min(link.size(), file.size()));
        QVERIFY2(sharedEnds(link, file) * 10 >= shorter * 6,
            qPrintable(QStringLiteral("\"%1\" / \"%2\"").arg(link, file)));
    }
};

QUILLMERE_TEST(RefusalWordings)
#include "tst_refusals.moc"
