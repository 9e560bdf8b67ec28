// The file card's icon: the name's ending first, then the MIME type, both in
// lower case, each list tried in its order.

#include "conversation/FileIcon.h"

#include <QtTest>

#include "TestRegistry.h"

// Data-driven checks of FileIcon::kindFor, plus a check that each kind's icon resolves to an
// existing resource.
class ConversationFileIcon : public QObject
{
    Q_OBJECT

private slots:
    void kindFor_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("mime");
        QTest::addColumn<QString>("kind");

        QTest::newRow("upper-case name") << "REPORT.PDF" << "" << "pdf";
        // The name and the type disagree here, and the name's ending decides.
        QTest::newRow("the name wins over the type") << "clip.mov" << "application/pdf" << "video";
        // Only the text after the last dot counts, so "gz" is looked up, not "tar.gz".
        QTest::newRow("last ending only: .tar.gz is an archive") << "src.tar.gz" << "" << "archive";
        QTest::newRow("svg is a picture, not code") << "logo.svg" << "image/svg+xml" << "image";
        // Without a dot there is no ending, so "c" is not read as C source; with an empty type the
        // result falls back to "file".
        QTest::newRow("an ending without its dot") << "notes_c" << "" << "file";
        QTest::newRow("c source") << "main.c" << "" << "code";
        QTest::newRow("md is an article") << "README.md" << "" << "article";
        QTest::newRow("epub") << "novel.EPUB" << "" << "book";
        QTest::newRow("apk") << "app.apk" << "" << "android";
        QTest::newRow("ipa") << "app.ipa" << "" << "phone";
        QTest::newRow("csv is a table") << "data.csv" << "" << "table";
        QTest::newRow("pptx") << "deck.pptx" << "" << "slideshow";
        // "text/xml" yields "article", so a text/ prefix must be checked before any xml rule that
        // would give "code".
        QTest::newRow("text/ before xml") << "notes" << "text/xml" << "article";
        // The upper-case type still matches because it is lower-cased before the lookup.
        QTest::newRow("image type") << "scan" << "IMAGE/PNG" << "image";
        QTest::newRow("audio type") << "memo" << "audio/ogg" << "audio";
        QTest::newRow("pdf in the type") << "doc" << "application/pdf" << "pdf";
        QTest::newRow("word type") << "cv" << "application/msword" << "document";
        QTest::newRow("spreadsheet type")
            << "q3" << "application/vnd.oasis.opendocument.spreadsheet" << "table";
        QTest::newRow("presentation type")
            << "talk" << "application/vnd.ms-powerpoint" << "slideshow";
        QTest::newRow("gzip type") << "dump" << "application/gzip" << "archive";
        QTest::newRow("json type") << "cfg" << "application/json" << "code";
        QTest::newRow("nothing known") << "blob" << "application/octet-stream" << "file";
        QTest::newRow("nothing at all") << "" << "" << "file";
    }
    void kindFor()
    {
        QFETCH(QString, name);
        QFETCH(QString, mime);
        QFETCH(QString, kind);
        QCOMPARE(FileIcon::kindFor(name, mime), kind);
    }

    // Every kind has its picture in the module.
    void everyKindHasAnIcon()
    {
        // There is one name per kind, and "a.bin" stands for the generic "file" kind.
        for (const char *name : {"a.png", "a.mp4", "a.mp3", "a.pdf", "a.doc", "a.xls", "a.ppt",
                 "a.zip", "a.js", "a.txt", "a.epub", "a.apk", "a.ipa", "a.bin"}) {
            QString path = FileIcon::iconFor(QLatin1String(name), QString());
            // iconFor returns a "qrc:" URL; rewriting it to a ":" path gives a resource path that
            // QFile::exists can check.
            path.replace(QStringLiteral("qrc:"), QStringLiteral(":"));
            // On failure the missing path is printed.
            QVERIFY2(QFile::exists(path), qPrintable(path));
        }
    }
};

QUILLMERE_TEST(ConversationFileIcon)
#include "tst_file_icon.moc"
