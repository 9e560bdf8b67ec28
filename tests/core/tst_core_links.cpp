// Link previews and images fetched from a canned HTTP server on 127.0.0.1, driven through dlopen.

#include <memory>

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

#include "BuildPaths.h"
#include "TestRegistry.h"
#include "CannedHttpServer.h"
#include "CoreLibrary.h"
#include "JsonCompare.h"

namespace {

// Wraps a page body in a 200 answer typed as UTF-8 HTML, the only type the preview rows that
// succeed are served with; the "/plain" row shows the same markup under text/plain is refused.
QByteArray html(const QByteArray &body)
{
    return CannedHttpServer::response("200 OK", "Content-Type: text/html; charset=utf-8\r\n", body);
}

// Holds both a plain title and description and their og: forms, so the expected "Tom & Jerry"
// shows og:title wins over the title element. It also covers an upper-case META with single
// quotes, named and numeric entities turning into curly quotes, a bare ">" inside an attribute,
// and an og:image relative to the page.
const QByteArray kOgPage
    = "<!doctype html><html><head><title>Plain title</title>"
      "<meta name=\"description\" content=\"plain description\">"
      "<meta property=\"og:title\" content=\"Tom &amp; Jerry\">"
      "<META PROPERTY='og:description' CONTENT='The &#x201C;best&#8221; cat > dog'>"
      "<meta property=\"og:image\" content=\"img/cat.png?size=2\" />"
      "<meta property=\"og:site_name\" content=\"Cartoons\">"
      "</head><body>hi</body></html>";

// The explicit size keeps the zero byte inside the text, which a size-less constructor would stop
// at, so the cached file is compared byte for byte past it.
const QByteArray kPng = QByteArray("\x89PNG\r\n\x1a\n", 8) + QByteArray("png bytes \0 here", 17);
// Served as application/octet-stream at "/photo?id=7", so the "jpg" extension that row expects can
// only come from these leading bytes.
const QByteArray kJpeg = QByteArray("\xff\xd8\xff\xe0", 4) + "jpeg bytes";

// Maps each request path, query included, to the raw answer the canned server sends for it; a path
// absent from the map, such as "/nothing" or "/none.png", is what the 404 rows rely on.
std::map<QByteArray, QByteArray> pages()
{
    // 1 << 21 = 2097152 bytes appended to a page or an image; the failure rows expect the core to
    // refuse both as too large.
    const QByteArray big(std::size_t(1) << 21, 'a');
    // "/big-unsized" is written out by hand with no Content-Length and Connection: close, so the
    // size is only learnt while reading. "/silent" has an empty answer, which silentServerTimesOut
    // expects to end in a timeout.
    return {
        {"/avatar.png", CannedHttpServer::response("200 OK", "Content-Type: image/png\r\n", kPng)},
        {"/photo?id=7",
            CannedHttpServer::response(
                "200 OK", "Content-Type: application/octet-stream\r\n", kJpeg)},
        {"/image-moved", CannedHttpServer::response("302 Found", "Location: /avatar.png\r\n", "")},
        {"/big-image",
            CannedHttpServer::response("200 OK", "Content-Type: image/png\r\n", kPng + big)},
        {"/og", html(kOgPage)},
        {"/silent", QByteArray()},
        {"/title", html("<html><head><title>\n  Hello\n  &lt;world&gt;  </title></head></html>")},
        {"/description", html("<head><meta content=\"From the meta\" name=description></head>")},
        {"/bad-image",
            html("<head><meta property=og:image content=\"javascript:alert(1)\"></head>")},
        {"/moved", CannedHttpServer::response("302 Found", "Location: /sub/og\r\n", "")},
        {"/sub/og", html(kOgPage)},
        {"/cookie",
            CannedHttpServer::response(
                "302 Found", "Set-Cookie: session=secret\r\nLocation: /after-cookie\r\n", "")},
        {"/after-cookie", html("<title>after</title>")},
        {"/to-ftp", CannedHttpServer::response("302 Found", "Location: ftp://127.0.0.1/x\r\n", "")},
        {"/loop", CannedHttpServer::response("302 Found", "Location: /loop\r\n", "")},
        {"/plain",
            CannedHttpServer::response(
                "200 OK", "Content-Type: text/plain\r\n", "<title>x</title>")},
        {"/big", html("<title>big</title>" + big)},
        {"/big-unsized",
            "HTTP/1.1 200 OK\r\nContent-Type: text/html\r\nConnection: "
            "close\r\n\r\n<title>big</title>"
                + big},
        {"/error",
            CannedHttpServer::response(
                "500 Internal Server Error", "Content-Type: text/html\r\n", "<title>oops</title>")},
    };
}

} // namespace

// Drives the loaded core through its JSON methods against the canned server, and runs core_probe
// in a child process for the checks on when and how libcurl is opened.
class CoreLinksTest : public QObject
{
    Q_OBJECT

private slots:
    // Must run before every other slot: it loads the core, sets the environment it reads,
    // registers an account and starts the server that base() points at.
    void initTestCase();

    // Each row gives a path on the server and the five preview fields the answer must hold.
    void previewReadsThePageMetadata_data();
    void previewReadsThePageMetadata();
    // Rows split refusals: 502 where a fetch was tried and failed, 400 where the address is
    // refused before any request.
    void previewFailuresAreReported_data();
    void previewFailuresAreReported();
    void redirectsCarryNoCookies();
    void silentServerTimesOut();

    void imagesAreCachedAndRecorded_data();
    void imagesAreCachedAndRecorded();
    void imageFailuresAreReported_data();
    void imageFailuresAreReported();

    // Both checks run in a child process, so this process's own loaded libraries do not bear on
    // them.
    void libcurlIsOpenedAtTheFirstFetch();
    void libcurlThatCannotServeIsAClearError_data();
    void libcurlThatCannotServeIsAClearError();

    // Last: it deletes the account.
    void localWipeDeletesTheDownloadedImages();

private:
    // The shared core instance that initTestCase loaded; every call in this class goes through it.
    CoreLibrary &core() { return CoreLibrary::get(); }
    // Only valid after initTestCase has made the server listen; before that _server is null.
    std::string base() const { return _server->base().toStdString(); }
    Json preview(const std::string &url);
    // core_probe's "fetch" of the /og page and /avatar.png in a process of its own, with
    // libraryDir first on its library path when given; null when it did not answer.
    Json probeFetch(const QString &libraryDir = {});

    // The same folder initTestCase gives registerAndInit as the cache, under which images are kept
    // in "/images".
    std::string cache() const { return _supportDir.path().toStdString() + "/cache"; }

    // Set as XDG_RUNTIME_DIR before the core is initialised.
    QTemporaryDir _runtimeDir;
    QTemporaryDir _supportDir;
    // Created only after registration, so base() cannot be used before initTestCase ends.
    std::unique_ptr<CannedHttpServer> _server;
};

void CoreLinksTest::initTestCase()
{
    const std::string error = CoreLibrary::load();
    QVERIFY2(error.empty(), error.c_str());
    QVERIFY(_runtimeDir.isValid() && _supportDir.isValid());
    // The environment is set before initPublic, so the core already sees these values at its
    // start.
    qputenv("XDG_RUNTIME_DIR", _runtimeDir.path().toUtf8());
    // The canned pages are served on loopback, which the core refuses unless told.
    qputenv("QUILLMERE_FETCH_ALLOW_LOCAL", "1");
    const std::string support = _supportDir.path().toStdString();
    const Json info = Json::parse(core().initPublic(support).value());
    QVERIFY2(!info.contains("error"), info.dump().c_str());
    // The cache path given here is the one cache() rebuilds for the path checks below.
    const Json registered
        = Json::parse(core().registerAndInit(support, support + "/cache", "Lin").value());
    JSON_COMPARE(registered["code"], 0);
    _server = std::make_unique<CannedHttpServer>(pages());
    // A result of 0 is taken as a failed listen.
    QVERIFY(_server->listen() != 0);
}

Json CoreLinksTest::preview(const std::string &url)
{
    // The preview method takes a JSON object with a "url" key, while the image methods take the
    // bare address as their whole argument.
    return core().call(M::Media::fetchLinkPreview.name, Json {{"url", url}}.dump());
}

void CoreLinksTest::previewReadsThePageMetadata_data()
{
    QTest::addColumn<QString>("path");
    QTest::addColumn<QString>("title");
    QTest::addColumn<QString>("description");
    QTest::addColumn<QString>("image");
    QTest::addColumn<QString>("siteName");
    // The relative og:image "img/cat.png?size=2" on "/og" is expected as base() +
    // "/img/cat.png?size=2".
    QTest::newRow("og tags") << "/og"
                             << "Tom & Jerry"
                             << "The \u201Cbest\u201D cat > dog"
                             << "/img/cat.png?size=2"
                             << "Cartoons";
    // The image is resolved against the page the redirect led to.
    QTest::newRow("after a redirect") << "/moved"
                                      << "Tom & Jerry"
                                      << "The \u201Cbest\u201D cat > dog"
                                      << "/sub/img/cat.png?size=2"
                                      << "Cartoons";
    // The title "\n  Hello\n  &lt;world&gt;  " is expected trimmed, its inner whitespace folded
    // and its entities decoded into "Hello <world>".
    QTest::newRow("title only") << "/title"
                                << "Hello <world>"
                                << ""
                                << ""
                                << "";
    // The content attribute comes before an unquoted name, so attribute order and quoting do not
    // matter to the reader.
    QTest::newRow("meta description") << "/description"
                                      << ""
                                      << "From the meta"
                                      << ""
                                      << "";
    // An og:image with the javascript: scheme comes back as an empty image_url rather than a
    // refusal.
    QTest::newRow("script image dropped") << "/bad-image"
                                          << ""
                                          << ""
                                          << ""
                                          << "";
}

// Builds the whole expected data object; an expected image path is prefixed with base(), while an
// empty one stays empty.
void CoreLinksTest::previewReadsThePageMetadata()
{
    QFETCH(QString, path);
    QFETCH(QString, title);
    QFETCH(QString, description);
    QFETCH(QString, image);
    QFETCH(QString, siteName);
    const std::string url = base() + path.toStdString();
    const Json answer = preview(url);
    JSON_COMPARE(answer["code"], 0);
    Json expected = Json::object();
    expected["url"] = url;
    expected["title"] = title.toStdString();
    expected["description"] = description.toStdString();
    // The server's address is only known at run time, so the rows give the image path alone.
    expected["image_url"] = image.isEmpty() ? std::string() : base() + image.toStdString();
    expected["site_name"] = siteName.toStdString();
    JSON_COMPARE(answer["data"], expected);
}

// "{base}" stands in the rows for the server's address and is replaced in the test function.
void CoreLinksTest::previewFailuresAreReported_data()
{
    QTest::addColumn<QString>("url");
    QTest::addColumn<int>("code");
    QTest::newRow("not html") << "{base}/plain" << 502;
    QTest::newRow("too large") << "{base}/big" << 502;
    QTest::newRow("too large, no length") << "{base}/big-unsized" << 502;
    QTest::newRow("http error") << "{base}/error" << 502;
    QTest::newRow("missing page") << "{base}/nothing" << 502;
    QTest::newRow("redirect to ftp") << "{base}/to-ftp" << 502;
    // "/loop" redirects to itself, so the fetch has to give up instead of following it for ever.
    QTest::newRow("endless redirects") << "{base}/loop" << 502;
    // The same ftp scheme reached through a redirect, in the "redirect to ftp" row, is a 502
    // instead, because the request was already made.
    QTest::newRow("ftp") << "ftp://127.0.0.1/og" << 400;
    QTest::newRow("file") << "file:///etc/passwd" << 400;
    QTest::newRow("javascript") << "javascript:alert(1)" << 400;
    // Refused even though the host is the loopback server that the other rows reach.
    QTest::newRow("credentials") << "http://user:pw@127.0.0.1/og" << 400;
    QTest::newRow("not an address") << "just words" << 400;
    QTest::newRow("empty") << "" << 400;
}

void CoreLinksTest::previewFailuresAreReported()
{
    QFETCH(QString, url);
    QFETCH(int, code);
    // replace changes the fetched copy in place and returns it, so the address is the row's text
    // with its placeholder filled.
    const std::string address = url.replace("{base}", QString::fromStdString(base())).toStdString();
    const Json answer = preview(address);
    JSON_COMPARE(answer["code"], code);
    QVERIFY(!answer["message"].get<std::string>().empty());
    QVERIFY(answer["data"].is_null());
}

// The first hop sets a cookie and redirects; every request the server recorded for the second hop
// is checked for Cookie and Authorization headers, compared in lower case.
void CoreLinksTest::redirectsCarryNoCookies()
{
    const Json answer = preview(base() + "/cookie");
    JSON_COMPARE(answer["code"], 0);
    JSON_COMPARE(answer["data"]["title"], "after");
    bool seen = false;
    for (const QByteArray &request : _server->requests()) {
        if (!request.startsWith("GET /after-cookie "))
            continue;
        // Without this flag the loop would pass even if the redirect had never been followed.
        seen = true;
        QVERIFY2(!request.toLower().contains("\r\ncookie:"), request.constData());
        QVERIFY(!request.toLower().contains("\r\nauthorization:"));
    }
    QVERIFY(seen);
    // A JSON array instead of an object is refused as a bad argument.
    JSON_COMPARE(core().call(M::Media::fetchLinkPreview.name, "[]")["code"], 400);
}

// A 300 ms timeout is set around the two calls so that the empty answer of "/silent" fails
// quickly.
void CoreLinksTest::silentServerTimesOut()
{
    qputenv("QUILLMERE_FETCH_TIMEOUT_MS", "300");
    const Json answer = preview(base() + "/silent");
    const Json image = core().call(M::Media::downloadAvatar.name, base() + "/silent");
    // Unset before any comparison, since a failing comparison returns at once and would otherwise
    // leave the short timeout for the slots after it.
    qunsetenv("QUILLMERE_FETCH_TIMEOUT_MS");
    JSON_COMPARE(answer["code"], 502);
    JSON_COMPARE(image["code"], 502);
    // Matches either "Timeout"/"timeout" or any message containing "time", so its exact wording is
    // left open.
    QVERIFY2(answer["message"].get<std::string>().find("imeout") != std::string::npos
            || answer["message"].get<std::string>().find("time") != std::string::npos,
        answer.dump().c_str());
}

// Each row gives the method, the prefix of the key its cached path is recorded under, the served
// path, the bytes expected on disk and the file extension.
void CoreLinksTest::imagesAreCachedAndRecorded_data()
{
    QTest::addColumn<QString>("method");
    QTest::addColumn<QString>("key");
    QTest::addColumn<QString>("path");
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QString>("extension");
    QTest::newRow("avatar") << M::Media::downloadAvatar.name
                            << "userAvatarPath:"
                            << "/avatar.png" << kPng << "png";
    QTest::newRow("preview, typed by its bytes") << M::Media::downloadPreview.name
                                                 << "previewImagePath:"
                                                 << "/photo?id=7" << kJpeg << "jpg";
    // Redirects to "/avatar.png", yet the file name and the key are both made from the requested
    // "/image-moved" address.
    QTest::newRow("after a redirect") << M::Media::downloadPreview.name
                                      << "previewImagePath:"
                                      << "/image-moved" << kPng << "png";
}

// The expected file is cache()/images/ followed by the 64 hex characters of the SHA-256 of the
// requested address and the row's extension; the same path must be stored in the public store
// under the key prefix plus that address.
void CoreLinksTest::imagesAreCachedAndRecorded()
{
    QFETCH(QString, method);
    QFETCH(QString, key);
    QFETCH(QString, path);
    QFETCH(QByteArray, bytes);
    QFETCH(QString, extension);
    const std::string url = base() + path.toStdString();
    const Json answer = core().call(method.toStdString(), url);
    JSON_COMPARE(answer["code"], 0);
    const QByteArray digest
        = QCryptographicHash::hash(QByteArray::fromStdString(url), QCryptographicHash::Sha256)
              .toHex();
    const std::string expected
        = cache() + "/images/" + digest.toStdString() + "." + extension.toStdString();
    JSON_COMPARE(answer["data"], expected);
    QFile file(QString::fromStdString(expected));
    QVERIFY(file.open(QIODevice::ReadOnly));
    QCOMPARE(file.readAll(), bytes);
    const Json stored
        = core().call(M::PublicKv::get.name, Json {{"key", key.toStdString() + url}}.dump());
    JSON_COMPARE(stored["data"], expected);
    // Nothing half-written is left beside it.
    QCOMPARE(QDir(QString::fromStdString(cache() + "/images"))
                 .entryList({"*.part-*"}, QDir::Files)
                 .size(),
        0);
}

// Every row must leave no new file in the image folder and nothing stored under its key.
void CoreLinksTest::imageFailuresAreReported_data()
{
    QTest::addColumn<QString>("method");
    QTest::addColumn<QString>("key");
    QTest::addColumn<QString>("url");
    QTest::addColumn<int>("code");
    // The HTTP status an error answer names in the refusal's data, 0 when it is not one.
    QTest::addColumn<int>("httpStatus");
    const QString avatar = M::Media::downloadAvatar.name;
    const QString preview = M::Media::downloadPreview.name;
    // "/og" is a real page but HTML, so it is refused as an image.
    QTest::newRow("html page") << avatar << "userAvatarPath:"
                               << "{base}/og" << 502 << 0;
    QTest::newRow("too large") << preview << "previewImagePath:"
                               << "{base}/big-image" << 502 << 0;
    QTest::newRow("missing") << avatar << "userAvatarPath:"
                             << "{base}/none.png" << 502 << 404;
    QTest::newRow("server error") << preview << "previewImagePath:"
                                  << "{base}/error" << 502 << 500;
    QTest::newRow("file") << avatar << "userAvatarPath:"
                          << "file:///etc/passwd" << 400 << 0;
    // A JSON object passed as the address is refused, because these methods read their argument as
    // the address itself.
    QTest::newRow("json form") << preview << "previewImagePath:"
                               << "{\"url\":\"{base}/avatar.png\"}" << 400 << 0;
    QTest::newRow("empty") << preview << "previewImagePath:"
                           << "" << 400 << 0;
}

// Counts the image folder's files before the call, so that any file left by a failed download
// shows up as a changed count.
void CoreLinksTest::imageFailuresAreReported()
{
    QFETCH(QString, method);
    QFETCH(QString, key);
    QFETCH(QString, url);
    QFETCH(int, code);
    QFETCH(int, httpStatus);
    const std::string address = url.replace("{base}", QString::fromStdString(base())).toStdString();
    const int before
        = QDir(QString::fromStdString(cache() + "/images")).entryList(QDir::Files).size();
    const Json answer = core().call(method.toStdString(), address);
    JSON_COMPARE(answer["code"], code);
    QVERIFY(!answer["message"].get<std::string>().empty());
    if (httpStatus > 0)
        JSON_COMPARE(answer["data"], (Json {{"http_status", httpStatus}}));
    else
        QVERIFY(answer["data"].is_null());
    const Json stored
        = core().call(M::PublicKv::get.name, Json {{"key", key.toStdString() + address}}.dump());
    // Reading a missing key still answers code 0, with a null data.
    JSON_COMPARE(stored["code"], 0);
    QVERIFY(stored["data"].is_null());
    QCOMPARE(
        QDir(QString::fromStdString(cache() + "/images")).entryList(QDir::Files).size(), before);
}

// Runs core_probe with a network folder and a support folder of its own in a temporary root, which
// is removed once the function returns.
Json CoreLinksTest::probeFetch(const QString &libraryDir)
{
    QTemporaryDir root;
    if (!root.isValid())
        return Json();
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert("QUILLMERE_NETWORK_DIR", root.filePath("net"));
    if (!libraryDir.isEmpty())
        environment.insert("LD_LIBRARY_PATH", libraryDir);
    QProcess probe;
    probe.setProcessEnvironment(environment);
    probe.start(buildFile(QUILLMERE_CORE_PROBE),
        {"fetch", root.filePath("support"), QString::fromStdString(base() + "/og"),
            QString::fromStdString(base() + "/avatar.png")});
    // A timeout after 60 s, a crash or a non-zero exit all give a null result, with the probe's
    // error output logged.
    if (!probe.waitForFinished(60000) || probe.exitStatus() != QProcess::NormalExit
        || probe.exitCode() != 0) {
        qWarning() << probe.readAllStandardError();
        return Json();
    }
    // Parsing without exceptions turns output that is not JSON into a discarded value, which the
    // callers' is_object checks reject.
    return Json::parse(probe.readAllStandardOutput().trimmed().toStdString(), nullptr, false);
}

// A start, the sign-in and the client's first reads leave libcurl unloaded; the first fetch
// opens it. In a process of its own, which links no libcurl: this one's maps would tell nothing
// of the core's order.
void CoreLinksTest::libcurlIsOpenedAtTheFirstFetch()
{
    // The probe reports whether libcurl is mapped at start, after sign-in and after the preview,
    // besides the answers of its calls.
    const Json run = probeFetch();
    QVERIFY2(run.is_object(), run.dump().c_str());
    JSON_COMPARE(run["curl_at_start"], false);
    JSON_COMPARE(run["registered"], 0);
    JSON_COMPARE(run["curl_signed_in"], false);
    JSON_COMPARE(run["preview"]["code"], 0);
    JSON_COMPARE(run["preview"]["data"]["title"], "Tom & Jerry");
    JSON_COMPARE(run["curl_after_preview"], true);
    JSON_COMPARE(run["image"]["code"], 0);
}

// The library the core opens by its name stands first on the loader's path: a file that is no
// library, and a library without libcurl's functions. Every fetch answers 500 with the reason,
// nothing is fetched, and the core goes on serving.
void CoreLinksTest::libcurlThatCannotServeIsAClearError_data()
{
    // Empty means a text file is written in place of the library; otherwise the named file is
    // copied under libcurl's name.
    QTest::addColumn<QString>("standIn");
    QTest::addColumn<QString>("reason");
    QTest::newRow("not a library") << QString() << "libcurl.so.4 cannot be opened";
    // A real shared library of this build, loadable but without curl's functions.
    QTest::newRow("no curl functions") << buildFile(QUILLMERE_VOICEFX_MODULE)
                                       << "libcurl.so.4 has no curl_";
}

void CoreLinksTest::libcurlThatCannotServeIsAClearError()
{
    QFETCH(QString, standIn);
    QFETCH(QString, reason);
    QTemporaryDir libraries;
    QVERIFY(libraries.isValid());
    const QString target = libraries.filePath("libcurl.so.4");
    if (standIn.isEmpty()) {
        QFile file(target);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write("not a shared object\n");
    } else {
        QVERIFY2(QFile::copy(standIn, target), qPrintable(standIn));
    }
    // Counted before the probe runs, so an unchanged count afterwards shows that neither call
    // reached the server.
    const int served = int(_server->requests().size());
    const Json run = probeFetch(libraries.path());
    QVERIFY2(run.is_object(), run.dump().c_str());
    JSON_COMPARE(run["registered"], 0);
    // Both the preview and the image download must fail the same way, with the reason after a
    // fixed prefix.
    for (const char *call : {"preview", "image"}) {
        const Json &answer = run[call];
        JSON_COMPARE(answer["code"], 500);
        const std::string message = answer["message"].get<std::string>();
        QVERIFY2(message.starts_with("fetching from the web is unavailable: ")
                && message.find(reason.toStdString()) != std::string::npos,
            message.c_str());
        QVERIFY(answer["data"].is_null());
    }
    QCOMPARE(int(_server->requests().size()), served);
    // The user call still answering 0 shows the core keeps serving after the failed fetches.
    JSON_COMPARE(run["user"]["code"], 0);
}

// Downloads one avatar and one preview, sets an unrelated public key, then wipes the account's
// local data.
void CoreLinksTest::localWipeDeletesTheDownloadedImages()
{
    const std::string avatarUrl = base() + "/avatar.png";
    const std::string previewUrl = base() + "/photo?id=7";
    const Json avatar = core().call(M::Media::downloadAvatar.name, avatarUrl);
    JSON_COMPARE(avatar["code"], 0);
    const Json preview = core().call(M::Media::downloadPreview.name, previewUrl);
    JSON_COMPARE(preview["code"], 0);
    QVERIFY(QFile::exists(QString::fromStdString(avatar["data"].get<std::string>())));
    JSON_COMPARE(
        core().call(M::PublicKv::set.name, Json {{"key", "language"}, {"value", "ja"}}.dump())["code"],
        0);

    // The wipe must remove the image files, the images folder itself and both path records, but
    // not the "language" entry.
    JSON_COMPARE(core().call(M::System::nukeLocalData.name)["code"], 0);
    QVERIFY(!QFile::exists(QString::fromStdString(avatar["data"].get<std::string>())));
    QVERIFY(!QFile::exists(QString::fromStdString(preview["data"].get<std::string>())));
    QVERIFY(!QDir(QString::fromStdString(cache() + "/images")).exists());
    for (const std::string &key : {"userAvatarPath:" + avatarUrl, "previewImagePath:" + previewUrl})
        QVERIFY(core().call(M::PublicKv::get.name, Json {{"key", key}}.dump())["data"].is_null());
    // The public store's other entries are the client's, not the account's.
    JSON_COMPARE(core().call(M::PublicKv::get.name, Json {{"key", "language"}}.dump())["data"], "ja");
}

QUILLMERE_TEST(CoreLinksTest)
#include "tst_core_links.moc"
