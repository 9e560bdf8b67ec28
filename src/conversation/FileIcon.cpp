/*
 * Maps a file name and MIME type to one icon kind. The name is passed through
 * withoutDirectionControls and lowercased, then matched against the suffix table row by row. Only
 * when no ending matches is the lowercased MIME type tested, by prefix and then by substring, in a
 * fixed order. iconFor turns the kind into a resource URL through Icons.
 */
#include "conversation/FileIcon.h"

#include "models/ShownName.h"
#include "theme/Icons.h"

#include <array>
#include <initializer_list>

namespace {

// One row of the suffix table: the kind returned and the endings that select it.
struct BySuffix
{
    const char *kind;
    std::initializer_list<const char *> suffixes;
};

// Tested in this order; the first match decides.
const std::array<BySuffix, 13> suffixTable {{
    {"image", {".png", ".jpg", ".jpeg", ".gif", ".webp", ".bmp", ".svg", ".heic"}},
    {"video", {".mp4", ".mov", ".mkv", ".avi", ".webm", ".flv", ".m4v"}},
    {"audio", {".mp3", ".wav", ".aac", ".m4a", ".flac", ".ogg"}},
    {"pdf", {".pdf"}},
    {"document", {".doc", ".docx"}},
    {"table", {".xls", ".xlsx", ".csv"}},
    {"slideshow", {".ppt", ".pptx"}},
    {"archive", {".zip", ".rar", ".7z", ".tar", ".gz"}},
    {"code",
        {".js", ".ts", ".html", ".css", ".json", ".xml", ".yaml", ".yml", ".go", ".py", ".java",
            ".c", ".cpp", ".sh"}},
    {"article", {".txt", ".md", ".log"}},
    {"book", {".epub", ".mobi"}},
    {"android", {".apk"}},
    {"phone", {".ipa"}},
}};

bool containsAny(const QString &text, std::initializer_list<const char *> parts)
{
    for (const char *p : parts) {
        if (text.contains(QLatin1String(p)))
            return true;
    }
    return false;
}

} // namespace

QString FileIcon::kindFor(const QString &fileName, const QString &mimeType)
{
    const QString name = withoutDirectionControls(fileName).toLower();
    const QString mime = mimeType.toLower();
    for (const BySuffix &row : suffixTable) {
        for (const char *suffix : row.suffixes) {
            // The dot is part of each ending, so "pdf" alone does not match ".pdf". For example,
            // "Report.PDF" becomes "report.pdf" and stops at the "pdf" row, and "a.tar.gz" stops
            // at the "archive" row through ".gz".
            if (name.endsWith(QLatin1String(suffix)))
                return QLatin1String(row.kind);
        }
    }
    // Reached only when no ending matched, e.g. a name "scan" with "image/png" gives "image". The
    // order matters: "text/xml" gives "article", because the "text/" prefix is tested before the
    // "xml" substring.
    if (mime.startsWith(QLatin1String("image/")))
        return QStringLiteral("image");
    if (mime.startsWith(QLatin1String("video/")))
        return QStringLiteral("video");
    if (mime.startsWith(QLatin1String("audio/")))
        return QStringLiteral("audio");
    if (mime.startsWith(QLatin1String("text/")))
        return QStringLiteral("article");
    if (mime.contains(QLatin1String("pdf")))
        return QStringLiteral("pdf");
    // A word-processing MIME type that also contains "xml" gives "document", because this test
    // comes before the code test.
    if (containsAny(mime, {"word", "msword"}))
        return QStringLiteral("document");
    if (containsAny(mime, {"excel", "spreadsheet"}))
        return QStringLiteral("table");
    if (containsAny(mime, {"presentation", "powerpoint"}))
        return QStringLiteral("slideshow");
    if (containsAny(mime, {"zip", "rar", "7z", "gzip"}))
        return QStringLiteral("archive");
    if (containsAny(mime, {"json", "xml", "javascript"}))
        return QStringLiteral("code");
    // Also the result for an empty name with an empty MIME type.
    return QStringLiteral("file");
}

QString FileIcon::iconFor(const QString &fileName, const QString &mimeType)
{
    // For example, kind "pdf" asks Icons for "file_pdf".
    return Icons::urlOf(QStringLiteral("file_%1").arg(kindFor(fileName, mimeType)));
}
