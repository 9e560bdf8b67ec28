// What the core reads from the files it sends: picture sizes from headers, MIME types, file-name
// extensions, and the descriptor of an asset that travels inside a message.

#include <QTest>

#include <sodium.h>

#include "TestRegistry.h"
#include "ImageBytes.h"
#include "JsonCompare.h"
#include "net/assets.h"
#include "infra/media.h"

using namespace qmcore;
using namespace imagebytes;

// Lets QTest columns and QFETCH carry std::string, so rows can hold raw bytes. Strings built with
// an explicit length keep their embedded zero bytes, which a plain C literal would cut off at the
// first zero.
Q_DECLARE_METATYPE(std::string)

namespace {

// Views the string's bytes as unsigned chars without copying. The span points into the string, so
// the string must outlive every use of the span, as each fetched test value here does for the one
// probe or sniff call it feeds.
std::span<const unsigned char> bytesOf(const std::string &text)
{
    return {reinterpret_cast<const unsigned char *>(text.data()), text.size()};
}

} // namespace

// Each check is a QTest data-driven pair: the _data slot adds named rows to a table, and QTest
// runs the slot of the same name once per row, whose QFETCH lines read that row's columns by name.
class CoreMediaTest : public QObject
{
    Q_OBJECT

private slots:
    void pictureSizeComesFromTheHeader_data();
    void pictureSizeComesFromTheHeader();
    void brokenPicturesAreRefused_data();
    void brokenPicturesAreRefused();
    void mimeTypeFromBytesThenName_data();
    void mimeTypeFromBytesThenName();
    void extensionOfAName_data();
    void extensionOfAName();
    void descriptorReadsBackAndRefusesBadParts_data();
    void descriptorReadsBackAndRefusesBadParts();
};

// Every row gives generated header bytes and the format, width, height and extension the probe
// must report for them. The two bmp rows pass heights 20 and -20 and both expect 20, so a negative
// header height must come back as its magnitude.
void CoreMediaTest::pictureSizeComesFromTheHeader_data()
{
    QTest::addColumn<std::string>("bytes");
    QTest::addColumn<QString>("format");
    QTest::addColumn<int>("width");
    QTest::addColumn<int>("height");
    QTest::addColumn<QString>("ext");
    QTest::newRow("png") << png(640, 480) << "png" << 640 << 480 << ".png";
    QTest::newRow("png large") << png(40000, 3) << "png" << 40000 << 3 << ".png";
    QTest::newRow("jpeg baseline") << jpeg(1920, 1080) << "jpeg" << 1920 << 1080 << ".jpg";
    QTest::newRow("jpeg progressive") << jpeg(800, 600, 0xc2) << "jpeg" << 800 << 600 << ".jpg";
    // Fill bytes before a marker are allowed.
    std::string filled = jpeg(33, 44);
    // Puts three 0xff bytes at offset 2, just after the first two bytes of the generated JPEG. The
    // probe therefore meets a run of fill bytes where it looks for the next marker.
    filled.insert(2, "\xff\xff\xff");
    QTest::newRow("jpeg with fill bytes") << filled << "jpeg" << 33 << 44 << ".jpg";
    QTest::newRow("gif") << gif(1, 1) << "gif" << 1 << 1 << ".gif";
    QTest::newRow("webp lossy") << webpLossy(300, 200) << "webp" << 300 << 200 << ".webp";
    QTest::newRow("webp lossless") << webpLossless(16384, 2) << "webp" << 16384 << 2 << ".webp";
    QTest::newRow("webp extended") << webpExtended(5000, 3000) << "webp" << 5000 << 3000 << ".webp";
    QTest::newRow("bmp bottom-up") << bmp(10, 20) << "bmp" << 10 << 20 << ".bmp";
    QTest::newRow("bmp top-down") << bmp(10, -20) << "bmp" << 10 << 20 << ".bmp";
}

void CoreMediaTest::pictureSizeComesFromTheHeader()
{
    QFETCH(std::string, bytes);
    QFETCH(QString, format);
    QFETCH(int, width);
    QFETCH(int, height);
    QFETCH(QString, ext);
    std::string error;
    // The probe reads from a MemorySource over the row's bytes and puts its reason for failing in
    // error. QVERIFY2 shows that text as the failure message when no result comes back.
    const auto info = media::probeImage(media::MemorySource(bytesOf(bytes)), error);
    QVERIFY2(info.has_value(), error.c_str());
    QCOMPARE(QString::fromStdString(info->format), format);
    QCOMPARE(info->width, width);
    QCOMPARE(info->height, height);
    QCOMPARE(QString::fromStdString(info->ext), ext);
    // rfind with start position 0 can only match at the very start, so this is a prefix test:
    // "image/png" passes, while "text/image/png" would not.
    QVERIFY(info->mime.rfind("image/", 0) == 0);
}

// These rows must all be refused: empty and plain-text input, headers cut short, sizes of zero or
// out of range, and structures that only look like the right marker or chunk.
void CoreMediaTest::brokenPicturesAreRefused_data()
{
    QTest::addColumn<std::string>("bytes");
    QTest::newRow("empty") << std::string();
    QTest::newRow("text") << std::string("hello, this is no picture at all");
    // substr(0, 20) keeps only the first 20 bytes of a valid PNG, so the probe must notice the end
    // of input inside the header instead of reading past it.
    QTest::newRow("png cut in the header") << png(10, 10).substr(0, 20);
    QTest::newRow("png zero width") << png(0, 10);
    // 0x80000000 is 2147483648, one more than the largest int, so such a width cannot be reported
    // in the int width field the accepted rows compare against.
    QTest::newRow("png width past 31 bits") << png(0x80000000u, 10);
    QTest::newRow("jpeg without frame") << std::string("\xff\xd8\xff\xd9", 4);
    QTest::newRow("jpeg cut before the frame") << jpeg(10, 10).substr(0, 40);
    // A Huffman table (c4) has the shape of a frame marker but is none.
    QTest::newRow("jpeg huffman table only") << std::string("\xff\xd8\xff\xc4", 4) + be16(17)
            + std::string(15, '\x05') + std::string("\xff\xd9", 2);
    // A JPEG segment length counts its own two length bytes, so 1 is shorter than any segment can
    // be. The input also ends right after that length.
    QTest::newRow("jpeg segment length 1") << std::string("\xff\xd8\xff\xe0\x00\x01", 6);
    // be16(4) covers the two length bytes plus "ab", so the segment ends there and the next byte
    // should open a marker with 0xff; "zz" does not.
    QTest::newRow("jpeg garbage between segments")
        << std::string("\xff\xd8\xff\xe0", 4) + be16(4) + "ab" + "zz";
    // A segment whose length runs past the end.
    QTest::newRow("jpeg length past the end")
        << std::string("\xff\xd8\xff\xe1", 4) + be16(0xfff0) + "short";
    QTest::newRow("gif zero size") << gif(0, 0);
    // The explicit length 7 keeps "GIF89a" plus one byte, so the input ends well before any width
    // or height.
    QTest::newRow("gif cut") << std::string("GIF89a\x01", 7);
    // A RIFF wrapper whose chunk tag is none of the WebP kinds the accepted rows use, followed by
    // ten zero bytes.
    QTest::newRow("webp unknown chunk") << riff("ABCD", std::string(10, '\0'));
    // The chunk tag is the lossy WebP one, but sixteen zero bytes stand where the frame data
    // should begin.
    QTest::newRow("webp lossy without start code") << riff("VP8 ", std::string(16, '\0'));
    QTest::newRow("webp cut") << webpLossy(4, 4).substr(0, 24);
    // The bytes follow the BMP file header layout: the signature, a file size of 70, a zero field
    // and a pixel offset of 54. Next comes 99 in the field where the info header states its own
    // size, and the row expects that header to be refused as unknown.
    QTest::newRow("bmp unknown header")
        << "BM" + le32(70) + le32(0) + le32(54) + le32(99) + std::string(20, '\0');
}

// A refusal must come with a non-empty error text, so callers always have a reason to show. An
// empty result with an empty error fails the row.
void CoreMediaTest::brokenPicturesAreRefused()
{
    QFETCH(std::string, bytes);
    std::string error;
    const auto info = media::probeImage(media::MemorySource(bytesOf(bytes)), error);
    QVERIFY(!info.has_value());
    QVERIFY(!error.empty());
}

// Each row gives the first bytes of a file and its name. Content decides when it is recognised: a
// PNG named x.txt is still image/png. The name refines a container: a zip named .DOCX gets the
// Word type, its extension matched regardless of case. The name alone decides when the bytes say
// nothing, as in the empty json row.
void CoreMediaTest::mimeTypeFromBytesThenName_data()
{
    QTest::addColumn<std::string>("head");
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("mime");
    QTest::newRow("png named txt") << png(1, 1) << "x.txt"
                                   << "image/png";
    QTest::newRow("pdf") << std::string("%PDF-1.7\n...") << "report"
                         << "application/pdf";
    QTest::newRow("zip") << std::string("PK\x03\x04rest", 8) << "a.zip"
                         << "application/zip";
    QTest::newRow("docx is a zip by its name")
        << std::string("PK\x03\x04rest", 8) << "Letter.DOCX"
        << "application/vnd.openxmlformats-officedocument.wordprocessingml.document";
    // These strings start with zero bytes, so the explicit length 12 is what keeps them; without
    // it the std::string would end at the first zero and be empty. Bytes 4 to 7 read "ftyp", and
    // the four bytes after them are all that differs between the mp4, m4a and quicktime rows.
    QTest::newRow("mp4") << std::string("\0\0\0\x18"
                                        "ftypisom",
        12) << "clip.bin"
                         << "video/mp4";
    QTest::newRow("m4a") << std::string("\0\0\0\x18"
                                        "ftypM4A ",
        12) << "note"
                         << "audio/mp4";
    QTest::newRow("quicktime") << std::string("\0\0\0\x14"
                                              "ftypqt  ",
        12) << "a.mov"
                               << "video/quicktime";
    // The explicit length 5 keeps the zero byte after "OggS". The row expects the .opus name to
    // pick audio/opus for these bytes.
    QTest::newRow("ogg opus by name") << std::string("OggS\0", 5) << "v.opus"
                                      << "audio/opus";
    QTest::newRow("wav") << "RIFF" + le32(4) + "WAVEfmt "
                         << "s.wav"
                         << "audio/wav";
    QTest::newRow("mp3 with tag") << std::string("ID3\x04") << "song"
                                  << "audio/mpeg";
    // The mp3-frame and aac rows both open with 0xff and differ in the second byte, so the sniffer
    // has to look past the first byte to tell them apart.
    QTest::newRow("mp3 frame") << std::string("\xff\xfb\x90\x64", 4) << "a"
                               << "audio/mpeg";
    QTest::newRow("aac frames") << std::string("\xff\xf1\x50\x80", 4) << "rec"
                                << "audio/aac";
    QTest::newRow("gzip") << std::string("\x1f\x8b\x08", 3) << "a.tgz"
                          << "application/gzip";
    QTest::newRow("csv by name") << std::string("a,b\n1,2\n") << "t.csv"
                                 << "text/csv";
    QTest::newRow("text by content") << std::string("plain words, unicode \xc3\xa9") << "README"
                                     << "text/plain";
    // A character cut off by the end of the sample still counts as text.
    QTest::newRow("text cut in a character") << std::string("abc \xe6\x97") << "notes"
                                             << "text/plain";
    // A sample holding a zero byte and the bytes 0xff 0xfe, under a name without extension, must
    // fall back to application/octet-stream.
    QTest::newRow("binary") << std::string("\x01\x02\x00\xff\xfe", 5) << "blob"
                            << "application/octet-stream";
    // 0xff and 0xfe never occur in valid UTF-8, so the readable text around them does not make the
    // sample text.
    QTest::newRow("invalid utf-8") << std::string("abc\xff\xfe def") << "blob"
                                   << "application/octet-stream";
    // With no bytes at all only the name can decide: .json gives application/json, and a name
    // without extension gives octet-stream.
    QTest::newRow("empty by name") << std::string() << "empty.json"
                                   << "application/json";
    QTest::newRow("empty unknown") << std::string() << "empty"
                                   << "application/octet-stream";
}

void CoreMediaTest::mimeTypeFromBytesThenName()
{
    QFETCH(std::string, head);
    QFETCH(QString, name);
    QFETCH(QString, mime);
    QCOMPARE(QString::fromStdString(media::sniffMime(bytesOf(head), name.toStdString())), mime);
}

// Rows for extensionOf. The result is lower-cased and taken from the last dot of the last path
// component only. It is empty unless one to sixteen ASCII letters or digits follow that dot.
void CoreMediaTest::extensionOfAName_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("ext");
    QTest::newRow("lower-cased") << "Report.PDF"
                                 << ".pdf";
    QTest::newRow("last of two") << "a.tar.gz"
                                 << ".gz";
    QTest::newRow("path") << "/home/u/photo.Jpeg"
                          << ".jpeg";
    QTest::newRow("dot in the folder only") << "/a.b/c"
                                            << "";
    // The only dot opens the name itself, so a hidden file has no extension.
    QTest::newRow("hidden file") << ".bashrc"
                                 << "";
    QTest::newRow("none") << "Makefile"
                          << "";
    QTest::newRow("trailing dot") << "x."
                                  << "";
    QTest::newRow("punctuation") << "x.p-f"
                                 << "";
    // 14 letters plus 2 digits make 16 characters, the longest accepted; the next row's 17 letters
    // are refused.
    QTest::newRow("sixteen letters and digits") << "x.abcdefghijklmn12"
                                                << ".abcdefghijklmn12";
    QTest::newRow("seventeen is too long") << "x.abcdefghijklmnopq"
                                           << "";
    QTest::newRow("one letter") << "x.Z"
                                << ".z";
    // Each é is two bytes in UTF-8 and neither byte is an ASCII letter, so the whole extension is
    // refused.
    QTest::newRow("not ascii") << "x.\xc3\xa9t\xc3\xa9"
                               << "";
}

// Beyond matching the expected result, every result must also pass isSafeExtension, including the
// empty result of the refused rows.
void CoreMediaTest::extensionOfAName()
{
    QFETCH(QString, name);
    QFETCH(QString, ext);
    QCOMPARE(QString::fromStdString(media::extensionOf(name.toStdString())), ext);
    QVERIFY(media::isSafeExtension(ext.toStdString()));
}

// Each row edits one field of a freshly written descriptor's JSON. The value is JSON text placed
// under key, the text "null" removes the key, and an empty key leaves the JSON as written.
// accepted says whether descriptorOf must still read the result.
void CoreMediaTest::descriptorReadsBackAndRefusesBadParts_data()
{
    QTest::addColumn<QString>("key");
    QTest::addColumn<QString>("value");
    QTest::addColumn<bool>("accepted");
    QTest::newRow("as written") << ""
                                << "" << true;
    QTest::newRow("no extension") << "file_ext"
                                  << R"("")" << true;
    // 104857600 is 100 × 1024 × 1024, the largest size accepted; one byte more is refused.
    QTest::newRow("largest size") << "size"
                                  << "104857600" << true;
    QTest::newRow("size past the limit") << "size"
                                         << "104857601" << false;
    QTest::newRow("negative size") << "size"
                                   << "-1" << false;
    QTest::newRow("size as text") << "size"
                                  << R"("10")" << false;
    QTest::newRow("id with a slash") << "asset_id"
                                     << R"("../../aaaaaaaaaaaaaaaaaaaaaaaaaaaaaa")" << false;
    QTest::newRow("id too short") << "asset_id"
                                  << R"("abc")" << false;
    QTest::newRow("extension climbing out") << "file_ext"
                                            << R"("/../../x")" << false;
    QTest::newRow("extension without dot") << "file_ext"
                                           << R"("png")" << false;
    // The value is valid base64, but the row expects four characters to be too short for a key.
    QTest::newRow("short key") << "key"
                               << R"("AAAA")" << false;
    QTest::newRow("key not base64") << "key"
                                    << R"("not base64!")" << false;
    QTest::newRow("header missing") << "header"
                                    << "null" << false;
}

void CoreMediaTest::descriptorReadsBackAndRefusesBadParts()
{
    QFETCH(QString, key);
    QFETCH(QString, value);
    QFETCH(bool, accepted);
    // libsodium must be initialised before randombytes_buf. sodium_init returns 1 when it is
    // already initialised, so every row after the first also passes the >= 0 check.
    QVERIFY(sodium_init() >= 0);
    assets::Descriptor d;
    // Each row builds a new descriptor with a fresh identifier and a random key and header, so the
    // round trip cannot pass by matching fixed values.
    d.assetId = assets::newFileId();
    randombytes_buf(d.key.data(), d.key.size());
    randombytes_buf(d.header.data(), d.header.size());
    d.size = 12345;
    d.ext = ".png";
    Json json = assets::toJson(d);
    if (!key.isEmpty()) {
        // Json::parse("null") yields null, which removes the key to stand for a missing field; any
        // other value overwrites the field.
        const Json v = Json::parse(value.toStdString());
        if (v.is_null())
            json.erase(key.toStdString());
        else
            json[key.toStdString()] = v;
    }
    const auto read = assets::descriptorOf(json);
    QCOMPARE(read.has_value(), accepted);
    // Only the untouched row compares every field. Edited rows that are still accepted are checked
    // for acceptance alone.
    if (accepted && key.isEmpty()) {
        QCOMPARE(read->assetId, d.assetId);
        QVERIFY(read->key == d.key);
        QVERIFY(read->header == d.header);
        QCOMPARE(read->size, d.size);
        QCOMPARE(read->ext, d.ext);
    }
}

QUILLMERE_TEST(CoreMediaTest)
#include "tst_core_media.moc"
