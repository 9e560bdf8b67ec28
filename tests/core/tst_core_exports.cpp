// What the core's two libraries offer to the programs that open them: the library the client
// loads has the nine entry points of the C interface as its only dynamic symbols, and no file
// layer of the tests under SQLite; the test variant adds the tests' four entries and its layer.
// The symbols are read from the files' dynamic symbol tables.

#include <elf.h>

#include <algorithm>
#include <cstring>
#include <fstream>
#include <iterator>
#include <set>
#include <string>

#include <dlfcn.h>
#include <sqlite3.h>

#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include "BuildPaths.h"
#include "TestRegistry.h"
#include "quillmere_core.h"

namespace {

const std::set<std::string> kCInterface {"InitC", "InitPublicC", "RegisterAndInitC",
    "FreeCString", "CallFunc", "CallFuncNoResp", "CallFuncAsync", "CallFuncComplex",
    "CallFuncComplexAsync"};
const std::set<std::string> kTestEntries {"QuillmereTestSetClock", "QuillmereTestAdvanceClock",
    "QuillmereTestStopAt", "QuillmereTestFillDisk", "QuillmereTestSetDiskSpace"};

// The names an ELF64 shared object defines in its dynamic symbol table, global and weak ones;
// an error text instead when the file is no such object.
struct DynamicSymbols
{
    std::set<std::string> names;
    std::string error;
};

template<class T> bool readAt(const std::string &bytes, std::uint64_t offset, T &out)
{
    if (offset > bytes.size() || bytes.size() - offset < sizeof(T))
        return false;
    std::memcpy(&out, bytes.data() + offset, sizeof(T));
    return true;
}

DynamicSymbols definedDynamicSymbols(const std::string &path)
{
    DynamicSymbols out;
    std::ifstream in(path, std::ios::binary);
    const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    Elf64_Ehdr header {};
    if (!readAt(bytes, 0, header) || std::memcmp(header.e_ident, ELFMAG, SELFMAG) != 0
        || header.e_ident[EI_CLASS] != ELFCLASS64 || header.e_shentsize != sizeof(Elf64_Shdr)) {
        out.error = path + " is no 64-bit ELF file";
        return out;
    }
    const auto section = [&](std::uint64_t index, Elf64_Shdr &s) {
        return index < header.e_shnum
            && readAt(bytes, header.e_shoff + index * sizeof(Elf64_Shdr), s);
    };
    for (std::uint64_t i = 0; i < header.e_shnum; ++i) {
        Elf64_Shdr symbols {};
        Elf64_Shdr strings {};
        if (!section(i, symbols) || symbols.sh_type != SHT_DYNSYM)
            continue;
        if (!section(symbols.sh_link, strings) || symbols.sh_entsize != sizeof(Elf64_Sym)) {
            out.error = path + ": the dynamic symbol table cannot be read";
            return out;
        }
        for (std::uint64_t at = 0; at + sizeof(Elf64_Sym) <= symbols.sh_size; at += sizeof(Elf64_Sym)) {
            Elf64_Sym symbol {};
            if (!readAt(bytes, symbols.sh_offset + at, symbol) || symbol.st_name >= strings.sh_size) {
                out.error = path + ": a symbol lies outside the file";
                return out;
            }
            const int binding = ELF64_ST_BIND(symbol.st_info);
            if (symbol.st_shndx == SHN_UNDEF || (binding != STB_GLOBAL && binding != STB_WEAK))
                continue;
            const std::uint64_t name = strings.sh_offset + symbol.st_name;
            const auto end = bytes.find('\0', name);
            if (end == std::string::npos) {
                out.error = path + ": a symbol's name is cut off";
                return out;
            }
            out.names.insert(bytes.substr(name, end - name));
        }
        return out;
    }
    out.error = path + " has no dynamic symbol table";
    return out;
}

QString listOf(const std::set<std::string> &names)
{
    QStringList list;
    for (const std::string &name : names)
        list << QString::fromStdString(name);
    return list.join(QStringLiteral(", "));
}

} // namespace

class CoreExportsTest : public QObject
{
    Q_OBJECT

private slots:
    void librariesExportTheirEntriesAlone_data();
    void librariesExportTheirEntriesAlone();
    void shippedLibraryLeavesSqliteAlone();
};

void CoreExportsTest::librariesExportTheirEntriesAlone_data()
{
    QTest::addColumn<QString>("library");
    QTest::addColumn<bool>("testing");
    QTest::newRow("shipped") << QString::fromUtf8(QUILLMERE_SHIPPED_CORE) << false;
    QTest::newRow("test variant") << QString::fromUtf8(QUILLMERE_TESTING_CORE) << true;
}

void CoreExportsTest::librariesExportTheirEntriesAlone()
{
    QFETCH(QString, library);
    QFETCH(bool, testing);
    const DynamicSymbols found = definedDynamicSymbols(buildPath(library.toUtf8().constData()));
    QVERIFY2(found.error.empty(), found.error.c_str());
    std::set<std::string> expected = kCInterface;
    if (testing)
        expected.insert(kTestEntries.begin(), kTestEntries.end());
    std::set<std::string> extra;
    std::set<std::string> missing;
    std::set_difference(found.names.begin(), found.names.end(), expected.begin(), expected.end(),
        std::inserter(extra, extra.end()));
    std::set_difference(expected.begin(), expected.end(), found.names.begin(), found.names.end(),
        std::inserter(missing, missing.end()));
    QVERIFY2(extra.empty(), qPrintable(QStringLiteral("exported beyond its entries: ") + listOf(extra)));
    QVERIFY2(missing.empty(), qPrintable(QStringLiteral("not exported: ") + listOf(missing)));
}

// The shipped core opens its stores through SQLite's own file layer: none is registered as it
// loads or as a store opens. The test variant puts its layer in place as it loads.
void CoreExportsTest::shippedLibraryLeavesSqliteAlone()
{
    sqlite3_vfs *system = sqlite3_vfs_find(nullptr);
    QVERIFY(system);
    void *shipped = dlopen(buildPath(QUILLMERE_SHIPPED_CORE).c_str(), RTLD_NOW | RTLD_LOCAL);
    QVERIFY2(shipped, dlerror());
    QTemporaryDir support;
    QVERIFY(support.isValid());
    auto initPublic = reinterpret_cast<decltype(&::InitPublicC)>(dlsym(shipped, "InitPublicC"));
    auto freeString = reinterpret_cast<decltype(&::FreeCString)>(dlsym(shipped, "FreeCString"));
    QVERIFY(initPublic && freeString);
    std::string dir = support.path().toStdString();
    char none[] = "";
    char zone[] = "UTC";
    char *answer = initPublic(dir.data(), none, zone, false);
    QVERIFY(answer);
    const std::string text = answer;
    freeString(answer);
    QVERIFY2(text.find("\"error\"") == std::string::npos, text.c_str());
    QVERIFY(QFile::exists(support.filePath(QStringLiteral("prod/public/public.db"))));
    QCOMPARE(sqlite3_vfs_find(nullptr), system);
    QVERIFY(!sqlite3_vfs_find("quillmere"));

    void *variant = dlopen(buildPath(QUILLMERE_TESTING_CORE).c_str(), RTLD_NOW | RTLD_LOCAL);
    QVERIFY2(variant, dlerror());
    QVERIFY(sqlite3_vfs_find("quillmere"));
    QCOMPARE(sqlite3_vfs_find(nullptr), sqlite3_vfs_find("quillmere"));
}

QUILLMERE_TEST(CoreExportsTest)
#include "tst_core_exports.moc"
