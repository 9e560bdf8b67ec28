/*
 * Probes image headers for format and size, and guesses a file's MIME type from its first bytes
 * and its name. probeImage reads the first 16 bytes through a ByteSource (memory or an open file)
 * and hands off to a per-format probe. Each probe reads only the fixed offsets it needs, and
 * made() turns the figures into an ImageInfo or an error. sniffMime tries magic numbers, then the
 * extension table, then a text check, while mimeFromBytes uses magic numbers alone. extensionOf
 * supplies the lower-cased extension that both use.
 */
#include "infra/media.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstring>

#include <unistd.h>

#include "infra/text.h"

namespace qmcore::media {

namespace {

// A JPEG file gets this many segments to reach its frame header.
constexpr int kMaxJpegSegments = 4096;
// made() refuses a width or height above the largest signed 32-bit value.
constexpr std::int64_t kMaxDimension = 0x7fffffff;

// Big-endian: bytes 01 02 read as 0x0102. The le readers below take the low byte first, so 01 02
// reads as 0x0201.
std::uint32_t be16(const unsigned char *p)
{
    return (std::uint32_t(p[0]) << 8) | p[1];
}

std::uint32_t be32(const unsigned char *p)
{
    return (std::uint32_t(p[0]) << 24) | (std::uint32_t(p[1]) << 16) | (std::uint32_t(p[2]) << 8)
        | p[3];
}

std::uint32_t le16(const unsigned char *p)
{
    return std::uint32_t(p[0]) | (std::uint32_t(p[1]) << 8);
}

std::uint32_t le24(const unsigned char *p)
{
    return std::uint32_t(p[0]) | (std::uint32_t(p[1]) << 8) | (std::uint32_t(p[2]) << 16);
}

std::uint32_t le32(const unsigned char *p)
{
    return le24(p) | (std::uint32_t(p[3]) << 24);
}

bool startsWith(std::span<const unsigned char> bytes, std::string_view prefix, std::size_t at = 0)
{
    // A sample shorter than at plus the prefix never matches, so a short read can never produce a
    // match.
    return bytes.size() >= at + prefix.size()
        && std::memcmp(bytes.data() + at, prefix.data(), prefix.size()) == 0;
}

// Exactly n bytes at offset, or false.
template<std::size_t N>
bool readExact(const ByteSource &source, std::uint64_t offset, std::array<unsigned char, N> &out,
    std::size_t n = N)
{
    // A short read counts as failure, so no probe looks at bytes that were not read.
    return source.read(offset, std::span<unsigned char>(out.data(), n)) == n;
}

std::optional<ImageInfo> made(const char *format, std::int64_t width, std::int64_t height,
    const char *ext, const char *mime, std::string &error)
{
    // Zero or negative sizes (for example a BMP width read as a negative 32-bit value) and sizes
    // over kMaxDimension give an error naming the format.
    if (width <= 0 || height <= 0 || width > kMaxDimension || height > kMaxDimension) {
        error = std::string("the ") + format + " header gives no usable size";
        return std::nullopt;
    }
    return ImageInfo {format, width, height, ext, mime};
}

std::optional<ImageInfo> probePng(const ByteSource &source, std::string &error)
{
    // Signature, then the IHDR chunk: length, "IHDR", width, height (big-endian).
    std::array<unsigned char, 24> head {};
    // PNG layout: the 8-byte signature, a 4-byte length, "IHDR" at offset 12, the width at 16 and
    // the height at 20.
    if (!readExact(source, 0, head) || std::memcmp(head.data() + 12, "IHDR", 4) != 0) {
        error = "the PNG file has no image header";
        return std::nullopt;
    }
    return made("png", be32(head.data() + 16), be32(head.data() + 20), ".png", "image/png", error);
}

std::optional<ImageInfo> probeGif(const ByteSource &source, std::string &error)
{
    std::array<unsigned char, 10> head {};
    if (!readExact(source, 0, head)) {
        error = "the GIF file is cut short";
        return std::nullopt;
    }
    // GIF layout: the logical screen width and height, little-endian, right after the six
    // signature bytes.
    return made("gif", le16(head.data() + 6), le16(head.data() + 8), ".gif", "image/gif", error);
}

std::optional<ImageInfo> probeBmp(const ByteSource &source, std::string &error)
{
    // File header (14 bytes), then the DIB header: its size, then width and height.
    std::array<unsigned char, 26> head {};
    if (!readExact(source, 0, head)) {
        error = "the BMP file is cut short";
        return std::nullopt;
    }
    const std::uint32_t dibSize = le32(head.data() + 14);
    std::int64_t width = 0;
    std::int64_t height = 0;
    // A 12-byte core header has 16-bit sizes. Headers of 40 to 124 bytes have signed 32-bit sizes.
    if (dibSize == 12) {
        width = le16(head.data() + 18);
        height = le16(head.data() + 20);
    } else if (dibSize >= 40 && dibSize <= 124) {
        width = std::int32_t(le32(head.data() + 18));
        // Negative for rows stored top to bottom.
        height = std::int32_t(le32(head.data() + 22));
        if (height < 0)
            height = -height;
    } else {
        error = "the BMP file has an unknown header";
        return std::nullopt;
    }
    return made("bmp", width, height, ".bmp", "image/bmp", error);
}

std::optional<ImageInfo> probeWebp(const ByteSource &source, std::string &error)
{
    // "RIFF" size "WEBP", then the first chunk: its four-letter kind, its size, its data.
    std::array<unsigned char, 30> head {};
    // A VP8L chunk needs only 25 bytes (five past its chunk header), so a tiny lossless file is
    // not rejected as cut short. Every other kind needs all 30 bytes.
    const std::size_t n = source.read(0, head);
    const bool lossless = n >= 25 && std::memcmp(head.data() + 12, "VP8L", 4) == 0;
    if (n < head.size() && !lossless) {
        error = "the WebP file is cut short";
        return std::nullopt;
    }
    const unsigned char *data = head.data() + 20;
    if (std::memcmp(head.data() + 12, "VP8 ", 4) == 0) {
        // Lossy: a 3-byte frame tag, the start code 9d 01 2a, then 14-bit width and height.
        if (data[3] != 0x9d || data[4] != 0x01 || data[5] != 0x2a) {
            error = "the WebP picture has no frame start";
            return std::nullopt;
        }
        // Only the low 14 bits of each 16-bit field are kept.
        return made(
            "webp", le16(data + 6) & 0x3fff, le16(data + 8) & 0x3fff, ".webp", "image/webp", error);
    }
    if (lossless) {
        // Lossless: the signature 0x2f, then width - 1 and height - 1 in 14 bits each.
        if (data[0] != 0x2f) {
            error = "the lossless WebP picture has a bad signature";
            return std::nullopt;
        }
        const std::uint32_t bits = le32(data + 1);
        // For example, if the low 14 bits hold 799 and the next 14 bits hold 599, the image is 800
        // × 600.
        return made("webp", std::int64_t(bits & 0x3fff) + 1,
            std::int64_t((bits >> 14) & 0x3fff) + 1, ".webp", "image/webp", error);
    }
    if (std::memcmp(head.data() + 12, "VP8X", 4) == 0) {
        // Extended: flags and reserved (4 bytes), then canvas width - 1 and height - 1 (24 bits).
        return made("webp", std::int64_t(le24(data + 4)) + 1, std::int64_t(le24(data + 7)) + 1,
            ".webp", "image/webp", error);
    }
    error = "the WebP file holds no picture chunk";
    return std::nullopt;
}

bool isJpegFrameMarker(unsigned char marker)
{
    // SOF0..SOF15 except DHT (c4), JPG (c8) and DAC (cc).
    return marker >= 0xc0 && marker <= 0xcf && marker != 0xc4 && marker != 0xc8 && marker != 0xcc;
}

std::optional<ImageInfo> probeJpeg(const ByteSource &source, std::string &error)
{
    // Starts just after the two-byte start-of-image marker.
    std::uint64_t at = 2;
    // The cap bounds the walk through a file made of endless short segments.
    for (int segment = 0; segment < kMaxJpegSegments; ++segment) {
        std::array<unsigned char, 2> marker {};
        if (!readExact(source, at, marker))
            break;
        if (marker[0] != 0xff) {
            error = "the JPEG file has a broken segment";
            return std::nullopt;
        }
        // A fill byte moves on by one, so the next pair is read starting at the following byte.
        if (marker[1] == 0xff) { // fill byte
            at += 1;
            continue;
        }
        at += 2;
        // Markers without a length.
        if (marker[1] == 0x01 || (marker[1] >= 0xd0 && marker[1] <= 0xd7))
            continue;
        // End of image (d9) or start of scan (da) before any frame header means no size can be
        // found.
        if (marker[1] == 0xd9 || marker[1] == 0xda)
            break;
        std::array<unsigned char, 7> header {};
        // Only the two length bytes are read first; all seven are read only for a frame marker.
        if (!readExact(source, at, header, 2))
            break;
        // The length counts its own two bytes, so anything below 2 is broken. The next marker sits
        // at at + length.
        const std::uint32_t length = be16(header.data());
        if (length < 2) {
            error = "the JPEG file has a broken segment";
            return std::nullopt;
        }
        if (isJpegFrameMarker(marker[1])) {
            // Length, precision, height, width.
            if (length < 7 || !readExact(source, at, header))
                break;
            // The height comes before the width: bytes 3–4 hold the height, bytes 5–6 the width.
            return made("jpeg", be16(header.data() + 5), be16(header.data() + 3), ".jpg",
                "image/jpeg", error);
        }
        at += length;
    }
    error = "the JPEG file has no frame header";
    return std::nullopt;
}

// The MIME types of extensions, for files whose first bytes say nothing.
struct ExtensionType
{
    std::string_view ext;
    std::string_view mime;
};

// Searched linearly. Keys are lower-case with the leading dot, which is the form extensionOf
// returns.
constexpr ExtensionType kExtensionTypes[] = {
    {".txt", "text/plain"},
    {".log", "text/plain"},
    {".md", "text/markdown"},
    {".csv", "text/csv"},
    {".tsv", "text/tab-separated-values"},
    {".htm", "text/html"},
    {".html", "text/html"},
    {".css", "text/css"},
    {".js", "text/javascript"},
    {".json", "application/json"},
    {".xml", "application/xml"},
    {".svg", "image/svg+xml"},
    {".ics", "text/calendar"},
    {".vcf", "text/vcard"},
    {".rtf", "application/rtf"},
    {".pdf", "application/pdf"},
    {".doc", "application/msword"},
    {".xls", "application/vnd.ms-excel"},
    {".ppt", "application/vnd.ms-powerpoint"},
    {".docx", "application/vnd.openxmlformats-officedocument.wordprocessingml.document"},
    {".xlsx", "application/vnd.openxmlformats-officedocument.spreadsheetml.sheet"},
    {".pptx", "application/vnd.openxmlformats-officedocument.presentationml.presentation"},
    {".odt", "application/vnd.oasis.opendocument.text"},
    {".ods", "application/vnd.oasis.opendocument.spreadsheet"},
    {".odp", "application/vnd.oasis.opendocument.presentation"},
    {".epub", "application/epub+zip"},
    {".apk", "application/vnd.android.package-archive"},
    {".jar", "application/java-archive"},
    {".zip", "application/zip"},
    {".gz", "application/gzip"},
    {".tar", "application/x-tar"},
    {".7z", "application/x-7z-compressed"},
    {".rar", "application/vnd.rar"},
    {".png", "image/png"},
    {".jpg", "image/jpeg"},
    {".jpeg", "image/jpeg"},
    {".gif", "image/gif"},
    {".webp", "image/webp"},
    {".bmp", "image/bmp"},
    {".heic", "image/heic"},
    {".mp3", "audio/mpeg"},
    {".m4a", "audio/mp4"},
    {".aac", "audio/aac"},
    {".wav", "audio/wav"},
    {".ogg", "audio/ogg"},
    {".opus", "audio/opus"},
    {".flac", "audio/flac"},
    {".amr", "audio/amr"},
    {".mp4", "video/mp4"},
    {".m4v", "video/mp4"},
    {".mov", "video/quicktime"},
    {".avi", "video/x-msvideo"},
    {".mkv", "video/x-matroska"},
    {".webm", "video/webm"},
};

std::string_view typeOfExtension(std::string_view ext)
{
    // The first match wins; no match gives an empty view.
    for (const ExtensionType &entry : kExtensionTypes)
        if (entry.ext == ext)
            return entry.mime;
    return {};
}

// Zip containers whose name says more than their first bytes.
bool isZipBasedExtension(std::string_view ext)
{
    for (std::string_view e :
        {".docx", ".xlsx", ".pptx", ".odt", ".ods", ".odp", ".epub", ".apk", ".jar"})
        if (e == ext)
            return true;
    return false;
}

std::string_view typeOfMagic(std::span<const unsigned char> h, std::string_view ext)
{
    if (startsWith(h, "\x89PNG\r\n\x1a\n"))
        return "image/png";
    if (startsWith(h, "\xff\xd8\xff"))
        return "image/jpeg";
    if (startsWith(h, "GIF87a") || startsWith(h, "GIF89a"))
        return "image/gif";
    if (startsWith(h, "RIFF") && startsWith(h, "WEBP", 8))
        return "image/webp";
    if (startsWith(h, "RIFF") && startsWith(h, "WAVE", 8))
        return "audio/wav";
    if (startsWith(h, "RIFF") && startsWith(h, "AVI ", 8))
        return "video/x-msvideo";
    if (startsWith(h, "%PDF-"))
        return "application/pdf";
    // A zip whose extension names a zip-based format (for example ".docx") takes that format's
    // type; any other zip is application/zip.
    if (startsWith(h, "PK\x03\x04"))
        return isZipBasedExtension(ext) ? typeOfExtension(ext) : "application/zip";
    if (startsWith(h, "\x1f\x8b"))
        return "application/gzip";
    if (startsWith(h, "7z\xbc\xaf\x27\x1c"))
        return "application/x-7z-compressed";
    if (startsWith(h, "Rar!\x1a\x07"))
        return "application/vnd.rar";
    // An Ogg header alone does not tell Opus from other Ogg audio, so the extension decides.
    if (startsWith(h, "OggS"))
        return ext == ".opus" ? "audio/opus" : "audio/ogg";
    if (startsWith(h, "fLaC"))
        return "audio/flac";
    if (startsWith(h, "#!AMR"))
        return "audio/amr";
    if (startsWith(h, "ID3"))
        return "audio/mpeg";
    // Bare frames: MPEG audio layer III, and AAC in ADTS.
    if (h.size() >= 2 && h[0] == 0xff && (h[1] == 0xfb || h[1] == 0xf3 || h[1] == 0xf2))
        return "audio/mpeg";
    if (h.size() >= 2 && h[0] == 0xff && (h[1] == 0xf1 || h[1] == 0xf9))
        return "audio/aac";
    // WebM and Matroska share this header, so only ".mkv" gives Matroska.
    if (startsWith(h, "\x1a\x45\xdf\xa3"))
        return ext == ".mkv" ? "video/x-matroska" : "video/webm";
    // ISO base media: "ftyp" at offset 4 and the brand at 8. Any brand not listed falls back to
    // video/mp4.
    if (startsWith(h, "ftyp", 4) && h.size() >= 12) {
        const std::string_view brand(reinterpret_cast<const char *>(h.data()) + 8, 4);
        if (brand == "qt  ")
            return "video/quicktime";
        if (brand == "M4A " || brand == "M4B ")
            return "audio/mp4";
        if (brand == "heic" || brand == "heix" || brand == "mif1" || brand == "msf1")
            return "image/heic";
        return "video/mp4";
    }
    if (startsWith(h, "{\\rtf"))
        return "application/rtf";
    // "BM" is only two letters, so the DIB size at offset 14 must also match a known header
    // length; this needs 18 bytes of sample.
    if (startsWith(h, "BM") && h.size() >= 18) {
        const std::uint32_t dib = le32(h.data() + 14);
        if (dib == 12 || (dib >= 40 && dib <= 124))
            return "image/bmp";
    }
    return {};
}

// Text: no NUL byte, and UTF-8 apart from a character cut off at the end of the sample.
bool looksLikeText(std::span<const unsigned char> h)
{
    // An empty sample or any NUL byte counts as binary.
    if (h.empty() || std::find(h.begin(), h.end(), 0) != h.end())
        return false;
    const std::string_view text(reinterpret_cast<const char *>(h.data()), h.size());
    // Up to three trailing bytes are dropped in turn, so a character cut off at the end of the
    // sample still passes. For example, a sample ending in the first two bytes of a three-byte
    // character passes at cut 2.
    for (std::size_t cut = 0; cut < 4 && cut < text.size(); ++cut)
        if (isValidUtf8(text.substr(0, text.size() - cut)))
            return true;
    return false;
}

} // namespace

std::size_t MemorySource::read(std::uint64_t offset, std::span<unsigned char> out) const
{
    // An offset at or past the end reads nothing. Otherwise up to out.size() bytes are copied from
    // the offset.
    if (offset >= _bytes.size())
        return 0;
    const std::size_t n = std::min<std::size_t>(out.size(), _bytes.size() - std::size_t(offset));
    std::memcpy(out.data(), _bytes.data() + offset, n);
    return n;
}

std::size_t FileSource::read(std::uint64_t offset, std::span<unsigned char> out) const
{
    return readAt(_fd, offset, out);
}

std::optional<ImageInfo> probeImage(const ByteSource &source, std::string &error)
{
    std::array<unsigned char, 16> head {};
    // h spans only the n bytes actually read, so the zeros left in the rest of head take no part
    // in matching.
    const std::size_t n = source.read(0, head);
    const std::span<const unsigned char> h(head.data(), n);
    if (startsWith(h, "\x89PNG\r\n\x1a\n"))
        return probePng(source, error);
    if (startsWith(h, "\xff\xd8\xff"))
        return probeJpeg(source, error);
    if (startsWith(h, "GIF87a") || startsWith(h, "GIF89a"))
        return probeGif(source, error);
    if (startsWith(h, "RIFF") && startsWith(h, "WEBP", 8))
        return probeWebp(source, error);
    // "BM" alone is enough here; probeBmp then rejects a header size it does not know.
    if (startsWith(h, "BM"))
        return probeBmp(source, error);
    error = n == 0 ? "the image is empty" : "not a PNG, JPEG, GIF, WebP or BMP image";
    return std::nullopt;
}

std::string sniffMime(std::span<const unsigned char> head, std::string_view fileName)
{
    const std::string ext = extensionOf(fileName);
    if (const std::string_view magic = typeOfMagic(head, ext); !magic.empty())
        return std::string(magic);
    if (const std::string_view byName = typeOfExtension(ext); !byName.empty())
        return std::string(byName);
    // A file with neither a known signature nor a known extension is text/plain only if the sample
    // looks like UTF-8 without NUL bytes.
    return looksLikeText(head) ? "text/plain" : "application/octet-stream";
}

std::string mimeFromBytes(std::span<const unsigned char> head, std::string_view fileName)
{
    return std::string(typeOfMagic(head, extensionOf(fileName)));
}

std::string extensionOf(std::string_view fileName)
{
    // Only the last path component counts, so "a.b/c" has no extension.
    const std::size_t slash = fileName.rfind('/');
    if (slash != std::string_view::npos)
        fileName.remove_prefix(slash + 1);
    const std::size_t dot = fileName.rfind('.');
    // A leading dot names a hidden file, not an extension.
    if (dot == std::string_view::npos || dot == 0)
        return {};
    std::string ext(fileName.substr(dot));
    // Lower-cased byte by byte in ASCII only, so "Photo.JPG" gives ".jpg".
    std::transform(ext.begin(), ext.end(), ext.begin(),
        [](unsigned char c) { return char(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c); });
    // Anything that is not a dot followed by 1 to 16 ASCII letters or digits gives empty. For
    // example "file.jpg~" gives empty, and "x.tar.gz" gives ".gz".
    return isSafeExtension(ext) && ext.size() > 1 ? ext : std::string();
}

} // namespace qmcore::media
