#include "services/DownloadFolder.h"

#include <QDir>
#include <QFileInfo>
#include <QStandardPaths>
#include <QTextBoundaryFinder>
#include <QtConcurrent/QtConcurrentRun>

#include <qcoro/qcorofuture.h>

#include <cerrno>
#include <cstring>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace DownloadFolder {

namespace {

std::optional<QString> &directoryOverride()
{
    static std::optional<QString> path;
    return path;
}

// Longest extension kept whole when a name is cut.
constexpr int maxExtensionBytes = 32;

bool isDropped(char32_t c)
{
    if (c < 0x20 || (c >= 0x7f && c <= 0x9f))
        return true; // C0, DEL, C1
    // Direction marks, embeddings, overrides and isolates ("gpj.exe" shown as "exe.jpg").
    if (c == 0x200e || c == 0x200f || (c >= 0x202a && c <= 0x202e) || (c >= 0x2066 && c <= 0x2069))
        return true;
    // Line and paragraph separators, byte-order mark, noncharacters.
    if (c == 0x2028 || c == 0x2029 || c == 0xfeff || (c & 0xfffe) == 0xfffe
        || (c >= 0xfdd0 && c <= 0xfdef))
        return true;
    return false;
}

// Drops what may not stand in a name; lone surrogates count as dropped characters.
QString cleaned(QStringView name)
{
    QString out;
    out.reserve(name.size());
    for (qsizetype i = 0; i < name.size(); ++i) {
        const QChar c = name[i];
        if (c.isHighSurrogate() && i + 1 < name.size() && name[i + 1].isLowSurrogate()) {
            const char32_t code = QChar::surrogateToUcs4(c, name[i + 1]);
            if (!isDropped(code)) {
                out += c;
                out += name[i + 1];
            }
            ++i;
            continue;
        }
        if (c.isSurrogate() || isDropped(c.unicode()))
            continue;
        out += (c == u'/' || c == u'\\') ? QChar(u'_') : c;
    }
    // No hidden files and nothing that reads as "." or "..": dots and white space go from both
    // ends.
    qsizetype start = 0;
    while (start < out.size() && (out[start] == u'.' || out[start].isSpace()))
        ++start;
    qsizetype end = out.size();
    while (end > start && (out[end - 1] == u'.' || out[end - 1].isSpace()))
        --end;
    return out.mid(start, end - start);
}

qsizetype utf8Size(QStringView text)
{
    qsizetype bytes = 0;
    for (qsizetype i = 0; i < text.size(); ++i) {
        const char16_t u = text[i].unicode();
        if (u < 0x80)
            bytes += 1;
        else if (u < 0x800)
            bytes += 2;
        else if (QChar::isHighSurrogate(u))
            bytes += 4, ++i; // the pair (cleaned() leaves no lone halves)
        else
            bytes += 3;
    }
    return bytes;
}

// The longest prefix within maxBytes that ends at a grapheme boundary (an emoji sequence or a
// letter with its marks is never split).
QString cutToBytes(const QString &text, qsizetype maxBytes)
{
    if (utf8Size(text) <= maxBytes)
        return text;
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
    qsizetype best = 0;
    for (qsizetype pos = finder.toNextBoundary(); pos > 0; pos = finder.toNextBoundary()) {
        if (utf8Size(QStringView(text).left(pos)) > maxBytes)
            break;
        best = pos;
    }
    return text.left(best);
}

// Splits at the last dot into the stem and the extension (with its dot) when the extension is
// short enough to be one.
std::pair<QString, QString> splitExtension(const QString &name)
{
    const qsizetype dot = name.lastIndexOf(u'.');
    if (dot <= 0)
        return {name, QString()};
    const QString ext = name.mid(dot);
    if (utf8Size(ext) > maxExtensionBytes || ext.size() < 2)
        return {name, QString()};
    return {name.left(dot), ext};
}

// A stem and an extension joined, with the stem cut so that the whole fits in maxBytes.
QString fittedName(const QString &stem, const QString &middle, const QString &ext)
{
    const qsizetype room = maxNameBytes - utf8Size(middle) - utf8Size(ext);
    QString cut = cutToBytes(stem, std::max<qsizetype>(room, 0));
    // Cutting may leave white space or dots at the end of the stem.
    while (cut.size() < stem.size() && !cut.isEmpty() && (cut.back() == u'.' || cut.back().isSpace()))
        cut.chop(1);
    if (cut.isEmpty())
        cut = QStringLiteral("file");
    return cut + middle + ext;
}

QString errnoText(int err)
{
    return QString::fromLocal8Bit(std::strerror(err));
}

// mkdir -p with owner-only mode for what it creates.
bool makeFolder(const QString &folder, QString &error)
{
    const QString absolute = QDir::cleanPath(QFileInfo(folder).absoluteFilePath());
    const QStringList parts = absolute.split(u'/', Qt::SkipEmptyParts);
    QString path;
    for (const QString &part : parts) {
        path += u'/' + part;
        const QByteArray native = QFile::encodeName(path);
        if (::mkdir(native.constData(), 0700) == 0 || errno == EEXIST) {
            struct stat st {};
            if (::stat(native.constData(), &st) == 0 && S_ISDIR(st.st_mode))
                continue;
            error = QStringLiteral("%1 is not a folder").arg(path);
            return false;
        }
        error = QStringLiteral("cannot create %1: %2").arg(path, errnoText(errno));
        return false;
    }
    return true;
}

class Fd
{
public:
    explicit Fd(int fd = -1) : _fd(fd) { }
    ~Fd()
    {
        if (_fd >= 0)
            ::close(_fd);
    }
    Fd(const Fd &) = delete;
    Fd &operator=(const Fd &) = delete;
    int get() const { return _fd; }

private:
    int _fd;
};

bool copyBytes(int from, int to, QString &error)
{
    char buffer[64 * 1024];
    for (;;) {
        const ssize_t n = ::read(from, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0) {
            error = QStringLiteral("cannot read the file: %1").arg(errnoText(errno));
            return false;
        }
        if (n == 0)
            return true;
        ssize_t done = 0;
        while (done < n) {
            const ssize_t w = ::write(to, buffer + done, std::size_t(n - done));
            if (w < 0 && errno == EINTR)
                continue;
            if (w <= 0) {
                error = QStringLiteral("cannot write the copy: %1").arg(errnoText(errno));
                return false;
            }
            done += w;
        }
    }
}

} // namespace

QString directory()
{
    if (directoryOverride())
        return *directoryOverride();
    return QStandardPaths::writableLocation(QStandardPaths::DownloadLocation);
}

void setDirectoryOverride(std::optional<QString> path)
{
    directoryOverride() = std::move(path);
}

QString sanitizeFileName(QStringView name, QStringView fallback)
{
    QString clean = cleaned(name);
    if (clean.isEmpty()) {
        clean = cleaned(fallback);
        if (clean.isEmpty())
            clean = QStringLiteral("file");
    }
    const auto [stem, ext] = splitExtension(clean);
    return fittedName(stem, QString(), ext);
}

QString numberedName(QStringView safeName, int n)
{
    const auto [stem, ext] = splitExtension(safeName.toString());
    return fittedName(stem, QStringLiteral(" (%1)").arg(n), ext);
}

QString SaveResult::fileName() const
{
    return QFileInfo(path).fileName();
}

SaveResult copyInto(const QString &folder, const QString &source, const QString &name)
{
    SaveResult result;
    if (folder.isEmpty()) {
        result.status = SaveResult::Status::noDirectory;
        result.error = QStringLiteral("no downloads folder");
        return result;
    }
    // The source first, so that a missing asset leaves no empty copy behind.
    const Fd in(::open(QFile::encodeName(source).constData(), O_RDONLY | O_CLOEXEC));
    if (in.get() < 0) {
        result.error = QStringLiteral("cannot open %1: %2").arg(QFileInfo(source).fileName(), errnoText(errno));
        return result;
    }
    struct stat sourceStat {};
    if (::fstat(in.get(), &sourceStat) != 0 || !S_ISREG(sourceStat.st_mode)) {
        result.error = QStringLiteral("%1 is not a file").arg(QFileInfo(source).fileName());
        return result;
    }
    if (!makeFolder(folder, result.error))
        return result;
    const Fd dir(::open(QFile::encodeName(folder).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (dir.get() < 0) {
        result.error = QStringLiteral("cannot open %1: %2").arg(folder, errnoText(errno));
        return result;
    }

    const QString base = sanitizeFileName(name);
    constexpr int maxNumber = 9999;
    QString chosen;
    int out = -1;
    for (int n = 0; n <= maxNumber && out < 0; ++n) {
        chosen = n == 0 ? base : numberedName(base, n);
        // O_EXCL: an existing name, a symbolic link included, is never opened, so nothing is
        // replaced or followed.
        out = ::openat(dir.get(), QFile::encodeName(chosen).constData(),
            O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
        if (out < 0 && errno != EEXIST) {
            result.error = QStringLiteral("cannot create %1: %2").arg(chosen, errnoText(errno));
            return result;
        }
    }
    if (out < 0) {
        result.error = QStringLiteral("too many files named like %1").arg(base);
        return result;
    }
    const Fd copy(out);
    const QByteArray chosenNative = QFile::encodeName(chosen);
    auto discard = [&] { ::unlinkat(dir.get(), chosenNative.constData(), 0); };
    ::fchmod(copy.get(), 0600);

    const QString path = QDir(folder).filePath(chosen);
    // The name holds no separator, so the copy sits in the folder; checked all the same.
    if (QFileInfo(path).canonicalPath() != QFileInfo(folder).canonicalFilePath()) {
        discard();
        result.error = QStringLiteral("%1 is not inside %2").arg(chosen, folder);
        return result;
    }
    if (!copyBytes(in.get(), copy.get(), result.error)) {
        discard();
        return result;
    }
    result.status = SaveResult::Status::saved;
    result.path = path;
    result.error.clear();
    return result;
}

QCoro::Task<SaveResult> copyIn(QString source, QString name)
{
    const QString folder = directory();
    if (folder.isEmpty()) {
        SaveResult none;
        none.status = SaveResult::Status::noDirectory;
        none.error = QStringLiteral("no downloads folder");
        co_return none;
    }
    // (GCC 12 mishandles a lambda and its temporaries inside a co_await expression.)
    QFuture<SaveResult> copying
        = QtConcurrent::run([folder, source, name] { return copyInto(folder, source, name); });
    SaveResult result = co_await copying;
    co_return result;
}

} // namespace DownloadFolder
