/*
 * Checks DownloadFolder, which copies an asset file into a downloads folder under a cleaned-up
 * name. Before every test, init rebuilds a temporary tree holding home/Downloads, an asset at
 * assets/ab12cd34 and a decoy file home/x. Each test then calls sanitizeFileName, numberedName,
 * copyInto or the coroutine copyIn and checks both the returned SaveResult and the disk. Copies
 * are expected to land only inside the folder and to be owner-only. They must never overwrite or
 * follow anything already there, and must take a numbered name on a clash. A failure must report a
 * status and an error and leave the tree unchanged.
 */
#include "services/DownloadFolder.h"
#include "TestRegistry.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

#include <qcoro/qcorotask.h>

#include <sys/stat.h>
#include "TestFiles.h"

using testfiles::writeFile;
using testfiles::readFile;
using testfiles::tree;

using DownloadFolder::SaveResult;

namespace {

QByteArray utf8(const QString &s)
{
    return s.toUtf8();
}

// Returns the permission bits of the entry itself, or -1 when it cannot be read; the 07777 mask
// also keeps the setuid, setgid and sticky bits. lstat does not follow a symbolic link, so a link
// left at the path reports its own mode rather than its target's.
int modeOf(const QString &path)
{
    struct stat st {};
    return ::lstat(QFile::encodeName(path).constData(), &st) == 0 ? int(st.st_mode & 07777) : -1;
}

} // namespace

class TestDownloadFolder : public QObject
{
    Q_OBJECT
    QTemporaryDir root;
    // Absolute path of home/Downloads, set again in init before each test.
    QString downloads;
    // Path of the asset that most tests copy; init writes content to it.
    QString source;
    // The explicit length of 30 keeps the embedded NUL and the bytes after it, so a copy that
    // stops at the first NUL or alters binary data fails the readFile comparisons.
    const QByteArray content = QByteArray("%PDF-1.4 the asset's bytes\n\0\x01", 30);

private slots:
    void init()
    {
        QVERIFY(root.isValid());
        // QTemporaryDir makes its directory once per test object, so its contents are wiped and
        // the folder remade here to give every test function and data row the same starting tree.
        QDir(root.path()).removeRecursively();
        QVERIFY(QDir().mkpath(root.path()));
        downloads = root.filePath("home/Downloads");
        QVERIFY(QDir().mkpath(downloads));
        QVERIFY(QDir().mkpath(root.filePath("assets")));
        source = root.filePath("assets/ab12cd34");
        QVERIFY(writeFile(source, content));
        // A file that a name escaping the folder would hit.
        QVERIFY(writeFile(root.filePath("home/x"), "outside"));
    }

    void sanitizedNames_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("expected");
        QTest::newRow("plain name kept") << "report.pdf" << "report.pdf";
        // Worked case: the slashes become underscores, giving .._.._x, then the leading dots are
        // dropped, leaving _.._x. The same dot stripping turns ..bashrc into bashrc and reduces .
        // and .. to nothing, which falls back to file.
        QTest::newRow("parent steps lose their slashes") << "../../x" << "_.._x";
        QTest::newRow("absolute path is one name") << "/etc/passwd" << "_etc_passwd";
        QTest::newRow("separator") << "a/b" << "a_b";
        QTest::newRow("backslash") << "a\\b.txt" << "a_b.txt";
        QTest::newRow("empty becomes the fallback") << "" << "file";
        QTest::newRow("dot dot") << ".." << "file";
        QTest::newRow("dot") << "." << "file";
        QTest::newRow("hidden file loses its dots") << "..bashrc" << "bashrc";
        QTest::newRow("only white space") << " \t " << "file";
        // The explicit length of 7 keeps the NUL inside the string instead of ending the text at
        // a.
        QTest::newRow("NUL dropped") << QString::fromUtf16(u"a\0b.txt", 7) << "ab.txt";
        QTest::newRow("newline dropped") << "first\nsecond.txt" << "firstsecond.txt";
        QTest::newRow("direction override dropped")
            << QString::fromUtf16(u"invoice\u202Efdp.exe") << "invoicefdp.exe";
        QTest::newRow("trailing dots and spaces") << "notes.txt. . " << "notes.txt";
        QTest::newRow("CJK and emoji kept")
            << QString::fromUtf8("報告書😀.pdf") << QString::fromUtf8("報告書😀.pdf");
        // 0xd83d is a high surrogate with no low surrogate after it, so it cannot be encoded and
        // is expected to vanish.
        QTest::newRow("lone surrogate dropped")
            << (QString(QChar(0xd83d)) + QStringLiteral("a.txt")) << "a.txt";
    }
    void sanitizedNames()
    {
        QFETCH(QString, name);
        QFETCH(QString, expected);
        QCOMPARE(DownloadFolder::sanitizeFileName(name), expected);
    }

    void longNamesAreCutInBytesKeepingTheExtension_data()
    {
        QTest::addColumn<QString>("stemUnit");
        QTest::newRow("ASCII") << "a";
        QTest::newRow("CJK, three bytes each") << QString::fromUtf8("字");
        QTest::newRow("emoji, four bytes each") << QString::fromUtf8("😀");
        QTest::newRow("flag sequence, eight bytes") << QString::fromUtf8("🇯🇵");
    }
    void longNamesAreCutInBytesKeepingTheExtension()
    {
        QFETCH(QString, stemUnit);
        // Three hundred units plus .pdf is far over the byte limit for every row, from 304 bytes
        // for ASCII up to 2404 for the eight-byte flag.
        const QString name = stemUnit.repeated(300) + QStringLiteral(".pdf");
        const QString safe = DownloadFolder::sanitizeFileName(name);
        QVERIFY(utf8(safe).size() <= DownloadFolder::maxNameBytes);
        // Only whole units are dropped, so the gap left below the limit is smaller than one unit;
        // with the eight-byte flag that gap is at most 7 bytes, hence the lower bound of
        // maxNameBytes - 8.
        QVERIFY(utf8(safe).size() > DownloadFolder::maxNameBytes - 8);
        QVERIFY(safe.endsWith(QStringLiteral(".pdf")));
        // Cut between whole units: nothing broken, no replacement characters.
        const QString stem = safe.chopped(4);
        // Sizes here count UTF-16 code units, so an emoji counts 2 and a flag 4; a remainder would
        // mean a surrogate pair or a flag was split.
        QCOMPARE(stem.size() % stemUnit.size(), 0);
        QCOMPARE(stem, stemUnit.repeated(stem.size() / stemUnit.size()));
        // The numbered name of a clash fits too.
        const QString numbered = DownloadFolder::numberedName(safe, 1234);
        QVERIFY(utf8(numbered).size() <= DownloadFolder::maxNameBytes);
        QVERIFY(numbered.endsWith(QStringLiteral(" (1234).pdf")));
    }

    void copiesStayInTheFolderAndNeverReplace_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QStringList>("existing"); // names made in the folder first
        QTest::addColumn<QString>("expected");
        const QStringList none;
        QTest::newRow("plain") << "report.pdf" << none << "report.pdf";
        QTest::newRow("parent steps") << "../../x" << none << "_.._x";
        QTest::newRow("absolute path") << "/etc/passwd" << none << "_etc_passwd";
        QTest::newRow("separator") << "a/b" << none << "a_b";
        QTest::newRow("empty") << "" << none << "file";
        QTest::newRow("dot dot") << ".." << none << "file";
        QTest::newRow("dot") << "." << none << "file";
        QTest::newRow("NUL") << QString::fromUtf16(u"x\0.txt", 6) << none << "x.txt";
        QTest::newRow("newline") << "a\nb" << none << "ab";
        // 296 n plus .txt is 300 bytes; the expected name keeps .txt and 251 n, 255 bytes in all.
        QTest::newRow("300-byte name") << QString(296, u'n') + ".txt" << none
                                       << QString(251, u'n') + ".txt";
        QTest::newRow("existing file") << "report.pdf" << QStringList {"report.pdf"}
                                       << "report (1).pdf";
        QTest::newRow("existing file and its first number")
            << "report.pdf" << QStringList {"report.pdf", "report (1).pdf"} << "report (2).pdf";
        QTest::newRow("name without extension") << "README" << QStringList {"README"}
                                                << "README (1)";
        // A prefix before the colon picks what the test makes at that name: link points at the
        // victim file, dangling points at a path that does not exist, and dir is a folder; an
        // entry with no prefix is a regular file.
        QTest::newRow("symbolic link at the target")
            << "report.pdf" << QStringList {"link:report.pdf"} << "report (1).pdf";
        QTest::newRow("dangling symbolic link at the target")
            << "report.pdf" << QStringList {"dangling:report.pdf"} << "report (1).pdf";
        QTest::newRow("folder at the target")
            << "report.pdf" << QStringList {"dir:report.pdf"} << "report (1).pdf";
    }
    void copiesStayInTheFolderAndNeverReplace()
    {
        QFETCH(QString, name);
        QFETCH(QStringList, existing);
        QFETCH(QString, expected);
        // A file outside the folder that the link rows point at; it must still read precious
        // afterwards, showing the copy did not write through a link.
        const QString victim = root.filePath("home/victim");
        QVERIFY(writeFile(victim, "precious"));
        for (const QString &entry : existing) {
            // section(':', 0, 0) gives the kind and section(':', -1) the bare name; for an entry
            // with no colon both return the whole string, which matches no kind and so is written
            // as a regular file.
            const QString kind = entry.section(u':', 0, 0);
            const QString file = QDir(downloads).filePath(entry.section(u':', -1));
            if (kind == "link")
                QVERIFY(QFile::link(victim, file));
            else if (kind == "dangling")
                QVERIFY(QFile::link(root.filePath("home/nothing-here"), file));
            else if (kind == "dir")
                QVERIFY(QDir().mkpath(file));
            else
                QVERIFY(writeFile(file, "earlier copy"));
        }
        // Snapshot taken after the existing entries are made, so only the effect of the copy is
        // compared.
        const QStringList outsideBefore = tree(root.filePath("home"));

        const SaveResult r = DownloadFolder::copyInto(downloads, source, name);
        QVERIFY2(r.saved(), qPrintable(r.error));
        QCOMPARE(r.path, QDir(downloads).filePath(expected));
        QCOMPARE(r.fileName(), expected);
        QCOMPARE(readFile(r.path), content);
        // 0600 means the new copy is readable and writable by its owner only.
        QCOMPARE(modeOf(r.path), 0600);
        // One new entry, in the folder; nothing else changed.
        QStringList outsideAfter = tree(root.filePath("home"));
        // removeOne drops just the expected new path; any other entry added or removed under home
        // makes the two lists differ.
        outsideAfter.removeOne(QStringLiteral("Downloads/") + expected);
        QCOMPARE(outsideAfter, outsideBefore);
        QCOMPARE(readFile(victim), QByteArray("precious"));
        QCOMPARE(readFile(root.filePath("home/x")), QByteArray("outside"));
        for (const QString &entry : existing) {
            // Entries with a kind prefix are links or folders with no content of their own to
            // check; plain ones must still read earlier copy.
            if (!entry.contains(u':'))
                QCOMPARE(readFile(QDir(downloads).filePath(entry)), QByteArray("earlier copy"));
        }
    }

    void missingFolderIsMadeOwnerOnly()
    {
        // None of the three levels exists yet, and copyInto is expected to create all of them.
        const QString folder = root.filePath("fresh/deeper/Downloads");
        const SaveResult r = DownloadFolder::copyInto(folder, source, "a.pdf");
        QVERIFY2(r.saved(), qPrintable(r.error));
        QCOMPARE(modeOf(folder), 0700);
        // The topmost new level is checked as well, so every created parent folder must be
        // owner-only, not just the last one.
        QCOMPARE(modeOf(root.filePath("fresh")), 0700);
        QCOMPARE(readFile(r.path), content);
    }

    void copyReadsThroughALinkToTheAsset()
    {
        const QString link = source + ".pdf";
        // The link target is relative, so it resolves against the link's own folder to
        // assets/ab12cd34.
        QVERIFY(QFile::link("ab12cd34", link));
        const SaveResult r = DownloadFolder::copyInto(downloads, link, "ravolo_1.pdf");
        QVERIFY2(r.saved(), qPrintable(r.error));
        // The result must be a regular file holding the asset's bytes, not a copy of the link.
        QVERIFY(!QFileInfo(r.path).isSymLink());
        QCOMPARE(readFile(r.path), content);
    }

    void failuresAreReportedAndLeaveNothing_data()
    {
        QTest::addColumn<QString>("folder");
        QTest::addColumn<QString>("source");
        QTest::addColumn<int>("status");
        // An empty folder column is passed as a null QString, which copyInto reports as
        // noDirectory; the other rows give real paths that cannot be used and expect failed.
        QTest::newRow("no folder") << "" << "assets/ab12cd34" << int(SaveResult::Status::noDirectory);
        QTest::newRow("missing source") << "home/Downloads" << "assets/missing"
                                        << int(SaveResult::Status::failed);
        QTest::newRow("source is a folder") << "home/Downloads" << "assets"
                                            << int(SaveResult::Status::failed);
        // home/x is a regular file, so no folder can be made at that path, and its content must
        // survive the attempt.
        QTest::newRow("folder path is a file") << "home/x" << "assets/ab12cd34"
                                               << int(SaveResult::Status::failed);
    }
    void failuresAreReportedAndLeaveNothing()
    {
        QFETCH(QString, folder);
        QFETCH(QString, source);
        QFETCH(int, status);
        // The whole temporary tree, not just Downloads, must be the same afterwards: no partial
        // file and no created folder.
        const QStringList before = tree(root.path());
        const SaveResult r = DownloadFolder::copyInto(
            folder.isEmpty() ? QString() : root.filePath(folder), root.filePath(source), "a.pdf");
        QCOMPARE(int(r.status), status);
        QVERIFY(!r.saved());
        QVERIFY(!r.error.isEmpty());
        QVERIFY(r.path.isEmpty());
        QCOMPARE(tree(root.path()), before);
        QCOMPARE(readFile(root.filePath("home/x")), QByteArray("outside"));
    }

    void asyncCopyUsesTheFolderOverride()
    {
        // copyIn takes no folder argument, so the override decides where both copies go.
        DownloadFolder::setDirectoryOverride(downloads);
        const SaveResult first = QCoro::waitFor(DownloadFolder::copyIn(source, "same.bin"));
        // The second copy clashes with the first and so is expected to take the numbered name same
        // (1).bin.
        const SaveResult second = QCoro::waitFor(DownloadFolder::copyIn(source, "same.bin"));
        // Cleared before any check, since a failing QVERIFY returns at once and would leave the
        // override in place for later tests.
        DownloadFolder::setDirectoryOverride(std::nullopt);
        QVERIFY(first.saved() && second.saved());
        QCOMPARE(first.fileName(), QStringLiteral("same.bin"));
        QCOMPARE(second.fileName(), QStringLiteral("same (1).bin"));
        // With the override cleared, directory() falls back to Qt's writable download location.
        QCOMPARE(DownloadFolder::directory(),
            QStandardPaths::writableLocation(QStandardPaths::DownloadLocation));
    }
};

QUILLMERE_TEST(TestDownloadFolder)
#include "tst_downloadfolder.moc"
