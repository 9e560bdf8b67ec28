// quillmere-peer: a test tool that acts as another user of the local network, on the same core
// library as the client. See usage() below.

#include <dlfcn.h>
#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <fstream>
#include <iostream>
#include <iterator>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "quillmere_core.h"
#include "quillmere_core_testing.h"
#include "quillmere_methods.h"

#include <nlohmann/json.hpp>

using Json = nlohmann::ordered_json;

namespace {

// Printed by --help, and to standard error when --support is missing.
const char kUsage[]
    = R"(usage: quillmere-peer --support DIR [options] [ACTION ARGS... [, ACTION ARGS...]]

A TEST TOOL: it acts as another user of the local network. It keeps its own identity in
DIR/quillmere-peer-identity.json (a plain file, for tests and demonstrations only) and never
touches the real user's secure storage. Use a support directory of its own.

options:
  --support DIR     application-support directory of this peer (required)
  --cache DIR       cache directory (default DIR/cache)
  --network DIR     network directory (sets QUILLMERE_NETWORK_DIR)
  --core PATH       the core library (default ../Frameworks/libgo_macos.dylib beside this program)
  --test-core       the core's test variant (../Frameworks/libgo_macos_testing.so beside this
                    program), whose entries --clock and the actions clock and stop-at need
  --nickname NAME   nickname when a new user is made (default "peer")
  --clock MS        start with the core's clock stopped at MS since the epoch (tests)
  --help            this text

On start it prints {"user_id":..., "qr":...}. Actions come from the arguments (separated by
a lone ",") or, when there are none, one per line on standard input; each prints one JSON line:
  id | qr
  add USER [MESSAGE]            send a friend request
  accept [USER]                 accept the request of USER, or every pending one
  send USER TEXT...             send a text to a user
  send-group GROUP TEXT...      send a text to a group
  send-file USER PATH [KIND [SECONDS]]
                                send a file to a user; KIND is image, video, voice or file
                                (default: image for .png .jpg .jpeg .gif .webp .bmp, else file);
                                SECONDS is the length of a voice message or video (default 0)
  send-group-file GROUP PATH [KIND]
                                send a file to a group
  send-image-bytes P|G CHAT PATH
                                send the bytes of an image file as a pasted image
                                (on standard input, a PATH cannot hold blanks)
  reply CHAT SENDER:CLIENT_ID TEXT...
                                reply in a conversation (a user's or a group's) to one of its
                                messages, named by its sender and client message id
  react CHAT SENDER:CLIENT_ID EMOJI
                                toggle this peer's reaction to a message: "remove" when it is
                                listed under the emoji, else "add" (prints the core's answer)
  recall CHAT CLIENT_ID         recall one of this peer's messages
  edit CHAT CLIENT_ID TEXT...   change the text of one of this peer's private messages
  create-group NAME [USER...]   create a group with members (prints the group)
  invite GROUP USER             invite a user into a group
  group-info GROUP NAME...      rename a group (owner or administrator)
  link GROUP open|approval [EXPIRY_S [MAX_USES]]
                                create an invite link (prints the link under "data")
  apply LINK                    apply to join with an invite link or its invitation JSON
  requests GROUP                the group's pending join requests
  approve GROUP ID | reject GROUP ID | ignore ID
                                decide on a join request
  promote GROUP USER | revoke GROUP USER
                                make a member an administrator, or take the role away
  remove GROUP USER... | ban GROUP USER...
                                remove members (ban: for good)
  banned GROUP | unban GROUP USER...
                                the banned members; lift bans
  members GROUP                 the group's member list
  my-groups                     the groups this peer is in
  leave GROUP | disband GROUP
  poll GROUP public|anonymous single|multi MINUTES TITLE|OPTION|OPTION...
                                send a poll to a group (MINUTES 0: no deadline); the
                                options are sent as written
  vote SENDER:POLL_ID INDEX     vote for an option of a poll (index from 0)
  close-poll SENDER:POLL_ID     close a poll this peer created
  poll-detail SENDER:POLL_ID    the poll as it stands (counts, this peer's votes, state)
  nickname NAME | avatar URL    change the profile
  block USER | unblock USER
  send-video PEER PATH [DURATION_MS WIDTH HEIGHT]
  send-group-video GROUP PATH [DURATION_MS WIDTH HEIGHT]
                                send a video in two steps (placeholder, then the file as it
                                is: the peer compresses nothing); prints both answers
  videos CONV                   the video messages of a conversation: status, duration, size
                                and the local file with its size
  wait EVENT [TIMEOUT_MS]       wait for the next event of that name (default 5000 ms; events
                                are kept from the start) and print it; for chatMessageNew,
                                "assets" lists each attached file: its status, its local path
                                and whether that path can be read
  wait-asset [TIMEOUT_MS]       wait for a received message whose file is fetched (or failed)
                                and print it as above
  drain                         forget the events received so far
  call METHOD [PARAMS]          any core method, synchronously
  clock set MS | clock advance MS | clock system
                                stop this peer's core clock at MS since the epoch, move it
                                on by MS, or give it the system's time back (tests)
  stop-at POINT                 end the process, as a kill would, when its core reaches that
                                point ("group-directory-committed") (tests)
  sleep MS
  quit
)";

// The invitation JSON a link carries in its "p" (else "data") query parameter, base64url with or
// without padding; a text that is not such a link is handed over as it is.
std::string invitationOf(const std::string &link)
{
    // Text that already starts with "{" is taken as invitation JSON.
    if (!link.empty() && link.front() == '{')
        return link;
    // Without a query part, there is nothing to decode, and the text is handed over.
    const std::size_t query = link.find('?');
    if (query == std::string::npos)
        return link;
    std::string value;
    // Every "p=" parameter is tried before any "data=" parameter; the first key that yields a
    // non-empty value wins.
    for (const char *key : {"p=", "data="}) {
        std::size_t at = query + 1;
        while (at < link.size()) {
            // The last parameter has no "&", so find returns npos, and min turns it into the
            // string's end.
            const std::size_t end = std::min(link.find('&', at), link.size());
            // The key is compared only at a parameter's start, so "xp=" does not match "p=".
            if (link.compare(at, std::strlen(key), key) == 0) {
                value = link.substr(at + std::strlen(key), end - at - std::strlen(key));
                break;
            }
            // Steps past the "&"; after the last parameter, at exceeds the size and the scan ends.
            at = end + 1;
        }
        if (!value.empty())
            break;
    }
    // Base64url decoding: each character adds six bits, and a byte is emitted once eight are
    // waiting. For example, "e30" gives 30 and 55, that is, 12 bits, emitting 123 ("{"), then 52,
    // emitting 125 ("}"), so the output is "{}".
    std::string out;
    unsigned buffer = 0;
    int bits = 0;
    for (const char ch : value) {
        int v = -1;
        if (ch >= 'A' && ch <= 'Z')
            v = ch - 'A';
        else if (ch >= 'a' && ch <= 'z')
            v = ch - 'a' + 26;
        else if (ch >= '0' && ch <= '9')
            v = ch - '0' + 52;
        else if (ch == '-')
            v = 62;
        else if (ch == '_')
            v = 63;
        else if (ch == '=')
            break;
        else
            return link;
        // The buffer's high bits drop off through unsigned wraparound, which is harmless because
        // at most the low 14 bits are ever read.
        buffer = (buffer << 6) | unsigned(v);
        bits += 6;
        if (bits >= 8) {
            bits -= 8;
            out.push_back(char((buffer >> bits) & 0xff));
        }
    }
    // Leftover bits under a full byte are discarded. An empty result, from a missing key or an
    // empty value, falls back to the original text.
    return out.empty() ? link : out;
}

// The entry points' types, from the core's header (the library itself is opened with dlopen).
using InitFn = decltype(&::InitC);
using InitPublicFn = decltype(&::InitPublicC);
using RegisterFn = decltype(&::RegisterAndInitC);
using CallFn = decltype(&::CallFunc);
using CallComplexFn = decltype(&::CallFuncComplex);
using FreeFn = decltype(&::FreeCString);

namespace M = quillmere::methods;

// A call the method table does not offer through this entry point, refused before the core sees it.
Json refusedEntry(const quillmere::MethodSpec &method, const char *entry)
{
    // Has the shape of a core error answer, so print() counts the refusal as a failure.
    return Json {{"code", 400},
        {"message", std::string(method.name) + " is not called through " + entry}};
}

// Entry points resolved by dlsym in main. The first six must all be present; the three test
// entries stay null when the library is not the test variant.
struct Core
{
    InitFn initC = nullptr;
    InitPublicFn initPublic = nullptr;
    RegisterFn registerAndInit = nullptr;
    CallFn callFunc = nullptr;
    CallComplexFn callComplex = nullptr;
    FreeFn freeString = nullptr;
    decltype(&::QuillmereTestSetClock) setClock = nullptr;
    decltype(&::QuillmereTestAdvanceClock) advanceClock = nullptr;
    decltype(&::QuillmereTestStopAt) stopAt = nullptr;

    // Throws an exception, which runOne turns into an error line without ending the peer.
    void requireTestEntries(const std::string &what) const
    {
        if (!setClock || !advanceClock || !stopAt)
            throw std::invalid_argument(what + " needs the core's test variant (--test-core)");
    }

    // Strings from the core are copied and then released through the core's own FreeCString. A
    // null answer becomes an empty string, which then fails to parse and turns into the 500
    // answer.
    std::string take(char *s) const
    {
        if (!s)
            return {};
        std::string out(s);
        freeString(s);
        return out;
    }
    // A method of the table, through the entry point the table gives it.
    Json call(const quillmere::MethodSpec &method, const std::string &params) const
    {
        // Refuses a method before calling when the method table does not allow the synchronous
        // entry point for it.
        if (!method.allows(quillmere::Sync))
            return refusedEntry(method, "CallFunc");
        return callNamed(method.name, params);
    }
    // Any method a script names, synchronously, as named (the core answers what it makes of it).
    Json callNamed(const std::string &method, const std::string &params) const
    {
        // Builds null-terminated copies of the method name and the params to pass to the C entry
        // point.
        std::vector<char> m(method.begin(), method.end());
        m.push_back('\0');
        std::vector<char> p(params.begin(), params.end());
        p.push_back('\0');
        const std::string answer = take(callFunc(m.data(), p.data()));
        // Parsing without exceptions yields a discarded value on bad text, which is mapped to a
        // code-500 answer.
        const Json parsed = Json::parse(answer, nullptr, false);
        return parsed.is_discarded() ? Json {{"code", 500}, {"message", "unreadable answer"}}
                                     : parsed;
    }
    Json callWithBytes(const quillmere::MethodSpec &method, const std::string &params,
        std::vector<unsigned char> bytes) const
    {
        if (!method.allows(quillmere::BytesSync))
            return refusedEntry(method, "CallFuncComplex");
        // The +1 copies the name's terminator as well.
        std::vector<char> m(method.name, method.name + std::strlen(method.name) + 1);
        std::vector<char> p(params.begin(), params.end());
        p.push_back('\0');
        const std::string answer = take(
            callComplex(m.data(), p.data(), bytes.data(), static_cast<std::int32_t>(bytes.size())));
        const Json parsed = Json::parse(answer, nullptr, false);
        return parsed.is_discarded() ? Json {{"code", 500}, {"message", "unreadable answer"}}
                                     : parsed;
    }
};

// The caller must keep the returned buffer alive for as long as the core may use its pointer; main
// keeps its buffers until the process ends.
std::vector<char> c(const std::string &s)
{
    std::vector<char> out(s.begin(), s.end());
    out.push_back('\0');
    return out;
}

// Directory of the running program, read from /proc/self/exe; "." when that link cannot be read.
// The default core paths are built relative to it.
std::string exeDir()
{
    char buf[4096];
    const ssize_t n = readlink("/proc/self/exe", buf, sizeof buf - 1);
    if (n <= 0)
        return ".";
    std::string path(buf, static_cast<std::size_t>(n));
    return path.substr(0, path.rfind('/'));
}

// The event socket: frames (type, 0, 16-bit big-endian length, body) queued by a reader thread.
class Events
{
public:
    // address and token come from the InitPublicC answer. The path must leave room for the
    // terminator in sun_path, which stays zero because addr is zero-initialized.
    bool connect(const Json &info)
    {
        const std::string path = info.value("address", "");
        const std::string token = info.value("token", "");
        _fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
        sockaddr_un addr {};
        addr.sun_family = AF_UNIX;
        if (_fd < 0 || path.size() >= sizeof addr.sun_path)
            return false;
        std::memcpy(addr.sun_path, path.data(), path.size());
        if (::connect(_fd, reinterpret_cast<sockaddr *>(&addr), sizeof addr) != 0)
            return false;
        // The hello frame is type 1, a zero byte, the token length as 16 bits big-endian, then the
        // token. A 5-byte token, for example, gives the header 01 00 00 05.
        std::string hello
            = {char(1), char(0), char((token.size() >> 8) & 0xff), char(token.size() & 0xff)};
        hello += token;
        if (::write(_fd, hello.data(), hello.size()) != ssize_t(hello.size()))
            return false;
        // The detached reader captures this, so the Events object must outlive it; it does,
        // because the process ends with quick_exit.
        std::thread([this] { readLoop(); }).detach();
        return true;
    }

    // Forgets the events received so far.
    void drain()
    {
        std::lock_guard lock(_mutex);
        _queue.clear();
    }

    // The next event of that name (earlier ones of other names are dropped).
    bool wait(const std::string &name, int timeoutMs, std::string &payload)
    {
        // Events are consumed from the front of the queue, and each one of another name is dropped
        // for good. With the queue ["a:1", "b:2"], wait("b") drops "a:1" and returns "2".
        std::unique_lock lock(_mutex);
        const auto deadline
            = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
        for (;;) {
            while (!_queue.empty()) {
                const std::string body = std::move(_queue.front());
                _queue.pop_front();
                // A body is "name:payload"; a body without a colon is all name, and its payload is
                // empty.
                const std::size_t colon = body.find(':');
                if (body.substr(0, colon) == name) {
                    payload = colon == std::string::npos ? "" : body.substr(colon + 1);
                    return true;
                }
            }
            // A timeout returns false only when the queue is empty. Events that arrived just in
            // time are scanned once more, and the next wait_until then times out at once.
            if (_cv.wait_until(lock, deadline) == std::cv_status::timeout && _queue.empty())
                return false;
        }
    }

private:
    // Reads are appended to a buffer, so frames split across reads are reassembled. A read of zero
    // or less ends the thread quietly, and later waits then time out.
    void readLoop()
    {
        std::string buffer;
        char chunk[65536];
        for (;;) {
            const ssize_t n = ::read(_fd, chunk, sizeof chunk);
            if (n <= 0)
                return;
            buffer.append(chunk, static_cast<std::size_t>(n));
            while (buffer.size() >= 4) {
                const std::size_t length = (std::size_t(static_cast<unsigned char>(buffer[2])) << 8)
                    | static_cast<unsigned char>(buffer[3]);
                // An incomplete frame stays buffered until the next read completes it.
                if (buffer.size() < 4 + length)
                    break;
                // Only frames of type 2 are queued as events; other frames are skipped whole.
                if (buffer[0] == 2) {
                    std::lock_guard lock(_mutex);
                    _queue.push_back(buffer.substr(4, length));
                    _cv.notify_all();
                }
                // Removes the header and the body, so the loop can parse a further frame from the
                // same read.
                buffer.erase(0, 4 + length);
            }
        }
    }

    int _fd = -1;
    std::mutex _mutex;
    std::condition_variable _cv;
    std::deque<std::string> _queue;
};

// Joins words from index from with single spaces; from at or past the end gives "".
std::string joinFrom(const std::vector<std::string> &words, std::size_t from)
{
    std::string out;
    for (std::size_t i = from; i < words.size(); ++i)
        out += (i > from ? " " : "") + words[i];
    return out;
}

// Splits on any whitespace, so a line read from standard input loses its spacing, and no single
// argument can hold a blank.
std::vector<std::string> splitLine(const std::string &line)
{
    std::istringstream in(line);
    std::vector<std::string> out;
    std::string word;
    while (in >> word)
        out.push_back(word);
    return out;
}

// Returns the lowercased extension, including its dot, for example ".jpg" for "x/Photo.JPG". A dot
// that appears only in a directory name gives "".
std::string lowerExtension(const std::string &path)
{
    const std::size_t slash = path.rfind('/');
    const std::size_t dot = path.rfind('.');
    if (dot == std::string::npos || (slash != std::string::npos && dot < slash))
        return {};
    std::string ext = path.substr(dot);
    for (char &ch : ext)
        ch = char(std::tolower(static_cast<unsigned char>(ch)));
    return ext;
}

// userId and supportDir are set in main only after the account is open; assetPath, and everything
// built on it, needs both.
struct Peer
{
    Core core;
    Events events;
    std::string userId;
    std::string supportDir;

    // Where the core keeps the file of an asset identifier (the client's rule).
    std::string assetPath(const std::string &fileId) const
    {
        // An identifier of four or more characters is sharded by its first two pairs: "abcdef"
        // lives under files/ab/cd/abcdef. Shorter identifiers sit directly under files/. Callers
        // append the extension.
        std::string path = supportDir + "/prod/users/" + userId + "/files/";
        if (fileId.size() >= 4)
            path += fileId.substr(0, 2) + "/" + fileId.substr(2, 2) + "/";
        return path + fileId;
    }

    // Each attached file of a chatMessageNew payload: status, local path, readable size.
    Json assetsOf(const Json &messages) const
    {
        // A payload that is not an array gives an empty list, and a message without asset_file_id
        // is skipped.
        Json out = Json::array();
        if (!messages.is_array())
            return out;
        for (const Json &m : messages) {
            if (!m.is_object() || m.value("asset_file_id", "").empty())
                continue;
            const std::string kind = m.value("content_type", "");
            const Json content = Json::parse(m.value("content", ""), nullptr, false);
            std::string ext;
            // The content JSON holds the file extension under a key named after the message's
            // content_type.
            if (content.is_object() && content.contains(kind) && content[kind].is_object())
                ext = content[kind].value("file_ext", "");
            const std::string path = assetPath(m.value("asset_file_id", "")) + ext;
            Json asset {{"client_message_id", m.value("client_message_id", "")},
                {"sender_id", m.value("sender_id", "")}, {"content_type", kind},
                {"asset_status", m.value("asset_status", "")}, {"local_path", path}};
            // Opening the file at its end makes tellg the file size; -1 stands for a file that
            // cannot be opened.
            std::ifstream file(path, std::ios::binary | std::ios::ate);
            asset["readable"] = bool(file);
            asset["size"] = file ? static_cast<std::int64_t>(file.tellg()) : std::int64_t(-1);
            out.push_back(std::move(asset));
        }
        return out;
    }

    Json qr() const { return Json {{"type", "user"}, {"user_id", userId}}; }

    // A stored message of a conversation, by its sender and client message id; null if none.
    Json findMessage(
        const std::string &chatId, const std::string &sender, const std::string &clientId) const
    {
        // Asks for the stored messages around the named one, with a half window of 1, then keeps
        // only the exact sender and id match, since neighbouring messages come back too.
        const Json answer = core.call(M::History::context,
            Json {{"chat_id", chatId}, {"sender_id", sender}, {"client_message_id", clientId},
                {"half_window", 1}}
                .dump());
        for (const Json &m : answer.value("data", Json::array()))
            if (m.value("sender_id", "") == sender && m.value("client_message_id", "") == clientId)
                return m;
        return nullptr;
    }

    // One action; false on "quit".
    bool run(const std::vector<std::string> &a, bool &failed)
    {
        if (a.empty())
            return true;
        const std::string &op = a[0];
        // Checks for n arguments after the action's name.
        auto need = [&](std::size_t n) {
            if (a.size() < n + 1)
                throw std::invalid_argument(op + ": missing argument (see --help)");
        };
        // Answers that are not objects, or that carry no code, count as success.
        auto print = [&](const Json &answer) {
            if (answer.is_object() && answer.value("code", 0) != 0)
                failed = true;
            std::cout << answer.dump() << std::endl;
        };
        if (op == "quit")
            return false;
        if (op == "id") {
            print(Json {{"user_id", userId}});
        } else if (op == "qr") {
            print(Json {{"qr", qr().dump()}});
        } else if (op == "add") {
            need(1);
            print(core.call(
                M::Contacts::addFriend, Json {{"chat_id", a[1]}, {"message", joinFrom(a, 2)}}.dump()));
        } else if (op == "accept") {
            std::vector<std::string> ids;
            // Without a user, every pending request from the list is accepted, except those this
            // peer sent itself.
            if (a.size() > 1) {
                ids.push_back(a[1]);
            } else {
                const Json list = core.call(M::Contacts::friendRequests, "");
                if (list.value("code", 0) != 0)
                    failed = true;
                for (const Json &r : list.value("data", Json::array()))
                    if (r.value("status", "") == "pending" && r.value("sender_id", "") != userId)
                        ids.push_back(r.value("chat_id", ""));
            }
            Json results = Json::array();
            for (const std::string &id : ids) {
                // acceptFriend takes the bare user id as its params, not a JSON object.
                const Json answer = core.call(M::Contacts::acceptFriend, id);
                if (answer.value("code", 0) != 0)
                    failed = true;
                results.push_back(Json {{"user_id", id}, {"result", answer}});
            }
            // Printed directly, not through print(), so failures are counted on each answer above.
            std::cout << Json {{"accepted", results}}.dump() << std::endl;
        } else if (op == "send" || op == "send-group") {
            need(2);
            // conv_type is "P" for a user and "G" for a group.
            print(core.call(M::Chat::sendText,
                Json {{"text", joinFrom(a, 2)}, {"content_type", "text"}, {"chat_id", a[1]},
                    {"conv_type", op == "send" ? "P" : "G"}}
                    .dump()));
        } else if (op == "send-file" || op == "send-group-file") {
            need(2);
            // KIND is the third argument; when it is absent or empty, it is guessed from the
            // extension.
            std::string kind = a.size() > 3 ? a[3] : std::string();
            if (kind.empty()) {
                const std::string ext = lowerExtension(a[2]);
                kind = ext == ".png" || ext == ".jpg" || ext == ".jpeg" || ext == ".gif"
                        || ext == ".webp" || ext == ".bmp"
                    ? "image"
                    : "file";
            }
            long long seconds = 0;
            // SECONDS can only follow an explicit KIND.
            if (a.size() > 4) {
                char *end = nullptr;
                // The whole word must be digits and not negative: "3s" fails because end stops at
                // "s".
                seconds = std::strtoll(a[4].c_str(), &end, 10);
                if (a[4].empty() || *end != '\0' || seconds < 0)
                    throw std::runtime_error("SECONDS must be a whole number of seconds");
            }
            print(core.call(M::Chat::sendAsset,
                Json {{"conv_type", op == "send-file" ? "P" : "G"}, {"chat_id", a[1]},
                    {"file_path", a[2]}, {"content_type", kind}, {"original", false},
                    {"duration", seconds}, {"effect", ""}}
                    .dump()));
        } else if (op == "send-video" || op == "send-group-video") {
            need(2);
            // The three numbers are optional and read in order; any that are missing stay 0.
            std::int64_t info[3] = {0, 0, 0};
            for (std::size_t i = 0; i < 3 && a.size() > 3 + i; ++i) {
                char *end = nullptr;
                info[i] = std::strtoll(a[3 + i].c_str(), &end, 10);
                if (a[3 + i].empty() || *end != '\0' || info[i] < 0)
                    throw std::invalid_argument("DURATION_MS, WIDTH and HEIGHT are whole numbers");
            }
            const Json init = core.call(M::Chat::initVideo,
                Json {{"conv_type", op == "send-video" ? "P" : "G"}, {"chat_id", a[1]},
                    {"file_path", a[2]}, {"duration", info[0]}, {"width", info[1]},
                    {"height", info[2]}}
                    .dump());
            Json out {{"init", init}};
            // Finalize runs only after a successful init. It reuses the sender, the client message
            // id and the local path that init returned.
            if (init.value("code", -1) == 0) {
                const Json &d = init["data"];
                out["finalize"] = core.call(M::Chat::finalizeVideo,
                    Json {{"sender_id", d["sender_id"]},
                        {"client_message_id", d["client_message_id"]},
                        {"file_path", d["video_asset_local_path"]}, {"duration", info[0]},
                        {"width", info[1]}, {"height", info[2]}, {"orientation", 0}}
                        .dump());
            }
            // The short circuit reads out["finalize"] only when init succeeded, that is, only when
            // it was set.
            if (init.value("code", -1) != 0 || out["finalize"].value("code", -1) != 0)
                failed = true;
            std::cout << out.dump() << std::endl;
        } else if (op == "videos") {
            need(1);
            // Only the first page, of up to 1000 messages, is searched for videos.
            const Json page = core.call(
                M::History::page, Json {{"chat_id", a[1]}, {"limit", 1000}}.dump());
            Json out = Json::array();
            for (const Json &m : page.value("data", Json::array())) {
                if (!m.is_object() || m.value("content_type", "") != "video")
                    continue;
                const Json content = Json::parse(m.value("content", ""), nullptr, false);
                const Json part = content.is_object() && content.contains("video")
                    ? content["video"]
                    : Json::object();
                const std::string path
                    = assetPath(m.value("asset_file_id", "")) + part.value("file_ext", "");
                std::ifstream file(path, std::ios::binary | std::ios::ate);
                out.push_back(Json {{"sender_id", m.value("sender_id", "")},
                    {"client_message_id", m.value("client_message_id", "")},
                    {"status", m.value("status", "")},
                    {"asset_status", m.value("asset_status", "")},
                    {"duration", part.value("duration", 0)}, {"width", part.value("width", 0)},
                    {"height", part.value("height", 0)}, {"local_path", path},
                    {"size", file ? static_cast<std::int64_t>(file.tellg()) : std::int64_t(-1)}});
            }
            std::cout << Json {{"videos", out}}.dump() << std::endl;
        } else if (op == "send-image-bytes") {
            need(3);
            std::ifstream file(a[3], std::ios::binary);
            if (!file)
                throw std::invalid_argument("cannot read " + a[3]);
            // Reads the whole file into memory; the extended parentheses keep the line from
            // parsing as a function declaration.
            std::vector<unsigned char> bytes(
                (std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
            std::string ext = lowerExtension(a[3]);
            // A file without an extension is sent as ".png".
            if (ext.empty())
                ext = ".png";
            // a[1] goes straight through as conv_type, so it must be "P" or "G".
            print(core.callWithBytes(M::Chat::sendImageBytes,
                Json {{"ext", ext}, {"chat_id", a[2]}, {"conv_type", a[1]}}.dump(),
                std::move(bytes)));
        } else if (op == "reply" || op == "react") {
            need(3);
            // Splits at the first colon, so a sender id cannot hold a colon, but a client id may.
            const std::size_t colon = a[2].find(':');
            if (colon == std::string::npos)
                throw std::invalid_argument(op + ": name the message as SENDER:CLIENT_ID");
            const std::string sender = a[2].substr(0, colon);
            const std::string clientId = a[2].substr(colon + 1);
            const Json target = findMessage(a[1], sender, clientId);
            if (target.is_null()) {
                print(Json {{"code", 400}, {"message", "no such message here"}});
                return true;
            }
            // The conversation type is taken from the stored message, with "P" when it has none.
            const std::string chatType = target.value("chat_type", "P");
            if (op == "reply") {
                const Json content = Json::parse(target.value("content", ""), nullptr, false);
                std::string snippet = content.is_object() && content.contains("text")
                        && content["text"].is_string()
                    ? content["text"].get<std::string>()
                    : std::string();
                // The quoted snippet is cut to 50 bytes, with "..." added.
                if (snippet.size() > 50)
                    snippet = snippet.substr(0, 50) + "...";
                // displayName takes the bare sender id; the reply falls back to that id when no
                // name string comes back.
                const Json name = core.call(M::Contacts::displayName, sender);
                Json reply {{"reply_to_sender_id", sender},
                    {"reply_to_client_message_id", clientId},
                    {"reply_to_sender_name", name.value("data", Json("")).is_string()
                            ? name["data"].get<std::string>()
                            : sender},
                    {"reply_to_content_snippet", snippet}, {"reply_quote_text", ""}};
                // reply_to_message_id is -1; the message it answers is named only through the
                // reply metadata.
                print(core.call(M::Chat::sendText,
                    Json {{"chat_id", a[1]}, {"conv_type", chatType}, {"text", joinFrom(a, 3)},
                        {"content_type", "text"}, {"reply_to_message_id", -1},
                        {"message_metadata", Json {{"reply_metadata", reply}}}}
                        .dump()));
            } else {
                const Json metadata = Json::parse(target.value("metadata", ""), nullptr, false);
                // The reaction counts as this peer's when its user id is a key under
                // reactions[EMOJI]; the action then removes it, and otherwise adds it.
                const bool mine = metadata.is_object() && metadata.contains("reactions")
                    && metadata["reactions"].is_object() && metadata["reactions"].contains(a[3])
                    && metadata["reactions"][a[3]].is_object()
                    && metadata["reactions"][a[3]].contains(userId);
                print(core.call(M::Chat::react,
                    Json {{"chat_id", a[1]}, {"conv_type", chatType}, {"sender_id", sender},
                        {"client_message_id", clientId}, {"emoji", a[3]},
                        {"action", mine ? "remove" : "add"}}
                        .dump()));
            }
        } else if (op == "recall") {
            need(2);
            print(core.call(M::Chat::recall,
                Json {{"chat_id", a[1]}, {"client_message_id", a[2]}}.dump()));
        } else if (op == "edit") {
            need(3);
            // new_content is itself JSON text nested inside the params.
            print(core.call(M::Chat::edit,
                Json {{"chat_id", a[1]}, {"client_message_id", a[2]},
                    {"new_content", Json {{"text", joinFrom(a, 3)}}.dump()}}
                    .dump()));
        } else if (op == "create-group") {
            need(1);
            Json members = Json::array();
            for (std::size_t i = 2; i < a.size(); ++i)
                members.push_back(a[i]);
            print(core.call(M::Groups::create,
                Json {{"group_name", a[1]}, {"group_avatar", ""}, {"description", ""},
                    {"invited_members", members}}
                    .dump()));
        } else if (op == "invite") {
            need(2);
            print(core.call(M::Groups::inviteMember,
                Json {{"local_group_id", a[1]}, {"invitee_user_id", a[2]}}.dump()));
        } else if (op == "group-info") {
            need(2);
            print(core.call(M::Groups::updateInfo,
                Json {{"local_group_id", a[1]}, {"group_name", joinFrom(a, 2)}}.dump()));
        } else if (op == "link") {
            need(2);
            // The default expiry, 2592000 seconds, is 30 days. A non-numeric EXPIRY_S or MAX_USES
            // throws from stoll and becomes an error line.
            Json params {{"local_group_id", a[1]}, {"link_type", a[2]},
                {"expiry_seconds", a.size() > 3 ? std::stoll(a[3]) : 2592000LL}};
            if (a.size() > 4)
                params["max_uses"] = std::stoll(a[4]);
            print(core.call(M::Groups::createInviteLink, params.dump()));
        } else if (op == "apply") {
            need(1);
            // The link is first reduced to its invitation JSON, or passed unchanged.
            print(core.call(M::Groups::applyToJoin,
                Json {{"link_json", invitationOf(a[1])}}.dump()));
        } else if (op == "requests") {
            need(1);
            print(core.call(
                M::Groups::pendingJoinRequests, Json {{"local_group_id", a[1]}}.dump()));
        } else if (op == "approve" || op == "reject") {
            need(2);
            print(core.call(op == "approve" ? M::Groups::approveJoinRequest : M::Groups::rejectJoinRequest,
                Json {{"local_group_id", a[1]}, {"request_id", std::stoll(a[2])}}.dump()));
        } else if (op == "ignore") {
            need(1);
            print(core.call(M::Groups::ignoreJoinRequest, Json {{"request_id", std::stoll(a[1])}}.dump()));
        } else if (op == "promote" || op == "revoke") {
            need(2);
            print(core.call(op == "promote" ? M::Groups::promoteToAdmin : M::Groups::revokeAdmin,
                Json {{"local_group_id", a[1]}, {"target_user_id", a[2]}}.dump()));
        } else if (op == "remove" || op == "ban" || op == "unban") {
            need(2);
            Json ids = Json::array();
            for (std::size_t i = 2; i < a.size(); ++i)
                ids.push_back(a[i]);
            Json params {{"local_group_id", a[1]}, {"member_user_ids", ids}};
            // remove and ban both call removeMember and differ only in permanent_ban; unban calls
            // unblockMembers without that field.
            if (op != "unban")
                params["permanent_ban"] = op == "ban";
            print(core.call(op == "unban" ? M::Groups::unblockMembers
                                          : M::Groups::removeMember,
                params.dump()));
        } else if (op == "banned") {
            need(1);
            // bannedMembers and memberList take the bare group id as their params.
            print(core.call(M::Groups::bannedMembers, a[1]));
        } else if (op == "members") {
            need(1);
            print(core.call(M::Groups::memberList, a[1]));
        } else if (op == "my-groups") {
            print(core.call(M::Groups::myGroups, ""));
        } else if (op == "leave" || op == "disband") {
            need(1);
            print(core.call(op == "leave" ? M::Groups::leave : M::Groups::dismiss, a[1]));
        } else if (op == "poll") {
            // Needs a group, a mode, a selection, MINUTES and at least one word of text. Both
            // choices are checked before anything is sent.
            need(5);
            if ((a[2] != "public" && a[2] != "anonymous") || (a[3] != "single" && a[3] != "multi"))
                throw std::invalid_argument("poll GROUP public|anonymous single|multi MINUTES TEXT");
            const long long minutes = std::stoll(a[4]);
            std::vector<std::string> parts;
            const std::string text = joinFrom(a, 5);
            std::size_t start = 0;
            // Splits at every "|", keeping empty pieces. "Lunch?|Rice|Noodles" gives the title
            // "Lunch?" and the options ["Rice", "Noodles"]; text without a "|" gives a title and
            // no options.
            for (std::size_t bar = text.find('|'); ; bar = text.find('|', start)) {
                parts.push_back(text.substr(start, bar == std::string::npos ? std::string::npos : bar - start));
                if (bar == std::string::npos)
                    break;
                start = bar + 1;
            }
            Json options = Json::array();
            for (std::size_t i = 1; i < parts.size(); ++i)
                options.push_back(parts[i]);
            // The deadline uses the system clock, not the core's clock, which may be stopped.
            // MINUTES 5 gives now + 300000 ms, and 0 or less gives no deadline (0).
            const long long now = std::chrono::duration_cast<std::chrono::milliseconds>(
                std::chrono::system_clock::now().time_since_epoch()).count();
            print(core.call(M::Polls::send,
                Json {{"local_group_id", a[1]}, {"title", parts[0]}, {"description", ""},
                    {"options", options}, {"mode", a[2]}, {"multi_select", a[3] == "multi" ? 1 : 0},
                    {"close_time", minutes > 0 ? now + minutes * 60000 : 0}}
                    .dump()));
        } else if (op == "vote" || op == "close-poll" || op == "poll-detail") {
            // vote needs INDEX as well; close-poll and poll-detail need only SENDER:POLL_ID.
            need(op == "vote" ? 2 : 1);
            const std::size_t colon = a[1].find(':');
            if (colon == std::string::npos)
                throw std::invalid_argument(op + " needs SENDER:POLL_ID");
            Json params {{"sender_id", a[1].substr(0, colon)}, {"poll_id", a[1].substr(colon + 1)}};
            if (op == "poll-detail") {
                print(core.call(M::Polls::detail, params.dump()));
            } else {
                // An empty local_group_id comes first; update then adds the sender and the poll
                // id.
                Json named {{"local_group_id", ""}};
                named.update(params);
                if (op == "vote")
                    named["option_index"] = std::stoll(a[2]);
                print(core.call(op == "vote" ? M::Polls::vote : M::Polls::close, named.dump()));
            }
        } else if (op == "nickname" || op == "avatar") {
            need(1);
            // The current profile is sent back with one field changed, so the other fields keep
            // their values.
            Json user = core.call(M::Account::currentUser, "").value("data", Json::object());
            user[op == "nickname" ? "nickname" : "avatar_url"] = joinFrom(a, 1);
            print(core.call(M::Account::updateMyProfile, user.dump()));
        } else if (op == "block" || op == "unblock") {
            need(1);
            // Status 2 blocks, and 0 lifts the block.
            print(core.call(M::Contacts::changeRelationshipStatus,
                Json {{"user_id", a[1]}, {"status", op == "block" ? 2 : 0}}.dump()));
        } else if (op == "wait") {
            need(1);
            const int timeout = a.size() > 2 ? std::stoi(a[2]) : 5000;
            std::string payload;
            if (events.wait(a[1], timeout, payload)) {
                // A payload that is not JSON is printed as a string.
                const Json parsed = Json::parse(payload, nullptr, false);
                Json line {
                    {"event", a[1]}, {"payload", parsed.is_discarded() ? Json(payload) : parsed}};
                // assetsOf gives [] when the payload is not a message array.
                if (a[1] == "chatMessageNew")
                    line["assets"] = assetsOf(parsed);
                std::cout << line.dump() << std::endl;
            } else {
                failed = true;
                std::cout << Json {{"event", a[1]}, {"timeout", true}}.dump() << std::endl;
            }
        } else if (op == "wait-asset") {
            // Waits for a message from another sender whose file is "done" or "failed". Every
            // chatMessageNew received in the meantime that does not match is consumed and lost.
            const int timeout = a.size() > 1 ? std::stoi(a[1]) : 5000;
            const auto deadline
                = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout);
            bool found = false;
            for (;;) {
                // The remaining time is recomputed on each round, so all the waits together stay
                // within TIMEOUT_MS.
                const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                    deadline - std::chrono::steady_clock::now())
                                      .count();
                std::string payload;
                if (left <= 0 || !events.wait("chatMessageNew", int(left), payload))
                    break;
                const Json parsed = Json::parse(payload, nullptr, false);
                const Json assets = assetsOf(parsed);
                for (const Json &asset : assets)
                    if (asset["sender_id"] != userId
                        && (asset["asset_status"] == "done" || asset["asset_status"] == "failed"))
                        found = true;
                if (found) {
                    std::cout << Json {{"event", "chatMessageNew"}, {"payload", parsed},
                        {"assets",
                            assets}}.dump()
                              << std::endl;
                    break;
                }
            }
            if (!found) {
                failed = true;
                std::cout << Json {{"event", "chatMessageNew"}, {"timeout", true}}.dump()
                          << std::endl;
            }
        } else if (op == "drain") {
            // Only events that are already queued are forgotten; the reader keeps queueing new
            // ones.
            events.drain();
            print(Json {{"drained", true}});
        } else if (op == "call") {
            need(1);
            // Bypasses the method table. The params are the remaining words rejoined with single
            // spaces.
            print(core.callNamed(a[1], joinFrom(a, 2)));
        } else if (op == "clock") {
            need(1);
            core.requireTestEntries(op);
            if (a[1] == "system") {
                // -1 gives the core the system's time back.
                core.setClock(-1);
            } else {
                need(2);
                const std::int64_t ms = std::stoll(a[2]);
                // set needs MS of 0 or more, and advance accepts any value. Anything else,
                // including "set -5", throws.
                if (a[1] == "set" && ms >= 0)
                    core.setClock(ms);
                else if (a[1] == "advance")
                    core.advanceClock(ms);
                else
                    throw std::invalid_argument("clock: set MS (MS >= 0), advance MS or system");
            }
            print(Json {{"code", 0}});
        } else if (op == "stop-at") {
            need(1);
            core.requireTestEntries(op);
            // The c_str pointer is valid only during the call, since a[1] belongs to this action.
            core.stopAt(a[1].c_str());
            print(Json {{"code", 0}});
        } else if (op == "sleep") {
            need(1);
            // Prints nothing, unlike the other actions.
            std::this_thread::sleep_for(std::chrono::milliseconds(std::stoi(a[1])));
        } else {
            throw std::invalid_argument("unknown action: " + op + " (see --help)");
        }
        return true;
    }
};

} // namespace

// Options are read until the first word that is not an option; that word and every word after it
// become actions.
int main(int argc, char **argv)
{
    std::string support, cache, network, corePath, nickname = "peer";
    std::int64_t clockAt = -1;
    std::vector<std::string> actions;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        // A missing option value ends the process with status 2.
        auto value = [&]() -> std::string {
            if (i + 1 >= argc) {
                std::cerr << arg << " needs a value\n";
                std::exit(2);
            }
            return argv[++i];
        };
        if (arg == "--help" || arg == "-h") {
            std::cout << kUsage;
            return 0;
        } else if (arg == "--support")
            support = value();
        else if (arg == "--cache")
            cache = value();
        else if (arg == "--network")
            network = value();
        else if (arg == "--core")
            corePath = value();
        else if (arg == "--test-core")
            corePath = exeDir() + "/../Frameworks/libgo_macos_testing.so";
        else if (arg == "--nickname")
            nickname = value();
        else if (arg == "--clock") {
            const std::string ms = value();
            char *end = nullptr;
            clockAt = std::strtoll(ms.c_str(), &end, 10);
            if (ms.empty() || *end != '\0' || clockAt < 0) {
                std::cerr << "--clock needs milliseconds since the epoch\n";
                return 2;
            }
        }
        else {
            // Takes over the outer loop's index, so this loop ends the option parsing as well.
            for (; i < argc; ++i)
                actions.push_back(argv[i]);
        }
    }
    if (support.empty()) {
        std::cerr << kUsage;
        return 2;
    }
    if (cache.empty())
        cache = support + "/cache";
    // Set before the library is opened, so the core sees it from its first call.
    if (!network.empty())
        ::setenv("QUILLMERE_NETWORK_DIR", network.c_str(), 1);
    if (corePath.empty())
        corePath = exeDir() + "/../Frameworks/libgo_macos.dylib";
    ::mkdir(support.c_str(), 0700);

    // RTLD_NOW resolves every symbol at load time, so a library with unresolved dependencies fails
    // here rather than at the first call.
    void *lib = dlopen(corePath.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!lib) {
        std::cerr << "cannot open the core library: " << dlerror() << "\n";
        return 2;
    }
    Peer peer;
    peer.core.initC = reinterpret_cast<InitFn>(dlsym(lib, "InitC"));
    peer.core.initPublic = reinterpret_cast<InitPublicFn>(dlsym(lib, "InitPublicC"));
    peer.core.registerAndInit = reinterpret_cast<RegisterFn>(dlsym(lib, "RegisterAndInitC"));
    peer.core.callFunc = reinterpret_cast<CallFn>(dlsym(lib, "CallFunc"));
    peer.core.callComplex = reinterpret_cast<CallComplexFn>(dlsym(lib, "CallFuncComplex"));
    peer.core.freeString = reinterpret_cast<FreeFn>(dlsym(lib, "FreeCString"));
    // The three test entries may stay null; only --clock and the clock and stop-at actions check
    // them.
    peer.core.setClock
        = reinterpret_cast<decltype(&::QuillmereTestSetClock)>(dlsym(lib, "QuillmereTestSetClock"));
    peer.core.advanceClock = reinterpret_cast<decltype(&::QuillmereTestAdvanceClock)>(
        dlsym(lib, "QuillmereTestAdvanceClock"));
    peer.core.stopAt
        = reinterpret_cast<decltype(&::QuillmereTestStopAt)>(dlsym(lib, "QuillmereTestStopAt"));
    if (!peer.core.initC || !peer.core.initPublic || !peer.core.registerAndInit
        || !peer.core.callFunc || !peer.core.callComplex || !peer.core.freeString) {
        std::cerr << "the core library lacks an entry point\n";
        return 2;
    }
    // The clock is set before any init, so the core starts with its clock already stopped.
    if (clockAt >= 0) {
        if (!peer.core.setClock) {
            std::cerr << "--clock needs the core's test variant (--test-core)\n";
            return 2;
        }
        peer.core.setClock(clockAt);
    }
    // These buffers live until the process ends, since the core receives their pointers.
    auto s = c(support), ca = c(cache), empty = c(""), tz = c("UTC");
    // InitPublicC answers with the event socket's address and token, or with an "error" string.
    const Json info = Json::parse(
        peer.core.take(peer.core.initPublic(s.data(), empty.data(), tz.data(), false)), nullptr,
        false);
    if (info.is_object() && info.contains("error") && info["error"].is_string()) {
        std::cerr << "the core did not start: " << info["error"].get<std::string>() << "\n";
        return 2;
    }
    // The event socket is connected before the account opens, so events from the start onward are
    // queued.
    if (!info.is_object() || !peer.events.connect(info)) {
        std::cerr << "the core's event socket cannot be reached\n";
        return 2;
    }
    const std::string identityPath = support + "/quillmere-peer-identity.json";
    std::ifstream stored(identityPath, std::ios::binary);
    // A stored identity reopens that account; otherwise a new user is registered, and its identity
    // is written out.
    if (stored) {
        std::stringstream text;
        text << stored.rdbuf();
        auto id = c(text.str());
        if (!peer.core.initC(s.data(), ca.data(), id.data(), false)) {
            // The core keeps why it opened nothing: a refused identity, a directory of another
            // user, damaged local data.
            const Json why = peer.core.call(M::Account::currentUser, "");
            const std::string reason = why.is_object() ? why.value("message", "") : "";
            std::cerr << "cannot open the account of the stored identity in " << identityPath
                      << ": " << (reason.empty() ? "the core gave no reason" : reason) << "\n";
            return 2;
        }
    } else {
        auto nick = c(nickname);
        const Json answer = Json::parse(peer.core.take(peer.core.registerAndInit(
                                            s.data(), ca.data(), nick.data(), empty.data(), false)),
            nullptr, false);
        // A successful registration carries the identity text as a string under data.
        if (!answer.is_object() || answer.value("code", -1) != 0 || !answer["data"].is_string()) {
            std::cerr << "registration failed: "
                      << (answer.is_object() ? answer.value("message", "") : "") << "\n";
            return 2;
        }
        // O_EXCL refuses to overwrite a file that appeared meanwhile; 0600 keeps it readable by
        // the owner only.
        const int fd = ::open(identityPath.c_str(), O_WRONLY | O_CREAT | O_EXCL, 0600);
        const std::string text = answer["data"].get<std::string>();
        if (fd < 0 || ::write(fd, text.data(), text.size()) != ssize_t(text.size())) {
            std::cerr << "cannot write " << identityPath << "\n";
            return 2;
        }
        ::close(fd);
    }
    peer.userId = peer.core.call(M::Account::currentUser, "")["data"].value("user_id", "");
    peer.supportDir = support;
    // The first line of output, printed before any action runs.
    std::cout << Json {{"user_id", peer.userId}, {"qr", peer.qr().dump()}}.dump() << std::endl;

    bool failed = false;
    // An exception becomes an {"error": ...} line, marks the run as failed, and lets the next
    // action run.
    auto runOne = [&](const std::vector<std::string> &words) {
        try {
            return peer.run(words, failed);
        } catch (const std::exception &e) {
            failed = true;
            std::cout << Json {{"error", e.what()}}.dump() << std::endl;
            return true;
        }
    };
    if (!actions.empty()) {
        std::vector<std::string> current;
        for (const std::string &word : actions) {
            // A lone "," ends one action. The words after the last "," form the final action, run
            // after the loop; a trailing "," leaves an empty action, which does nothing.
            if (word == ",") {
                if (!runOne(current))
                    break;
                current.clear();
            } else {
                current.push_back(word);
            }
        }
        runOne(current);
    } else {
        std::string line;
        // One action per line until end of input or "quit"; blank lines do nothing.
        while (std::getline(std::cin, line))
            if (!runOne(splitLine(line)))
                break;
    }
    // quick_exit does not flush the C++ streams, so any output still buffered would be lost
    // without this flush. The exit status is 1 when any action failed.
    std::cout.flush();
    // Without destroying what the core's threads still use; the core's stores count it as a
    // clean close, as they do not count a kill.
    std::quick_exit(failed ? 1 : 0);
}
