/*
 * Implements a test client for the core's Unix-domain event socket: connectTo opens the stream,
 * sendHello sends the token, and read splits the incoming bytes into frames. Each frame has a
 * 4-byte header (a type byte, a byte read ignores, a big-endian 16-bit length) followed by the
 * body. Bytes received past one frame stay in _buffer for the next read, which is why close clears
 * the buffer. The wait methods all loop over read against one overall deadline and skip the frames
 * they do not want.
 */
#include "EventClient.h"

#include <algorithm>
#include <chrono>
#include <cstring>

#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include "common/JsonParse.h"

Json readJson(const std::string &text)
{
    Json value = jsonparse::parse(text);
    // When the client's parser gives a discarded value, Json::parse runs on the same text, so text
    // that is not JSON throws.
    return value.is_discarded() ? Json::parse(text) : value;
}

namespace {

using Clock = std::chrono::steady_clock;

// Clamps to 0 once the deadline has passed, because a negative poll timeout would wait forever,
// while 0 returns at once.
int remainingMs(Clock::time_point deadline)
{
    const auto left
        = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
    return left.count() < 0 ? 0 : int(left.count());
}

} // namespace

// The text before the first colon, or the whole body when there is none; "apiResponse:{...}" gives
// "apiResponse" and payload "{...}".
std::string EventClient::Frame::name() const
{
    return body.substr(0, body.find(':'));
}

std::string EventClient::Frame::payload() const
{
    const auto colon = body.find(':');
    return colon == std::string::npos ? std::string() : body.substr(colon + 1);
}

bool EventClient::connectTo(const std::string &path)
{
    // Closing first drops any earlier socket and its leftover buffered bytes.
    close();
    _fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un address {};
    address.sun_family = AF_UNIX;
    // The path plus its terminating NUL must fit in sun_path.
    if (_fd < 0 || path.size() >= sizeof address.sun_path)
        return false;
    std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
    if (::connect(_fd, reinterpret_cast<sockaddr *>(&address), sizeof address) != 0) {
        close();
        return false;
    }
    return true;
}

bool EventClient::sendRaw(const std::string &bytes)
{
    std::size_t offset = 0;
    while (offset < bytes.size()) {
        // send may write only part of the data, so the loop resumes at offset. MSG_NOSIGNAL turns
        // a closed peer into an error instead of a SIGPIPE that would end the test process.
        const ssize_t n = ::send(_fd, bytes.data() + offset, bytes.size() - offset, MSG_NOSIGNAL);
        if (n <= 0)
            return false;
        offset += std::size_t(n);
    }
    return true;
}

bool EventClient::sendHello(const std::string &token)
{
    std::string hello;
    // The header is type 0x01, then 0x00, then the token length big-endian; a 300-byte token gives
    // the length bytes 0x01 0x2C.
    hello += char(0x01);
    hello += char(0x00);
    hello += char((token.size() >> 8) & 0xFF);
    hello += char(token.size() & 0xFF);
    hello += token;
    return sendRaw(hello);
}

void EventClient::close()
{
    if (_fd >= 0)
        ::close(_fd);
    _fd = -1;
    _buffer.clear();
}

EventClient::Read EventClient::read(Frame &frame, int timeoutMs)
{
    const auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
    for (;;) {
        // The buffer is checked before the socket, so frames already received are returned even
        // after the fd closed. Length bytes 0x01 0x2C give 300, and the frame is complete once 304
        // bytes are buffered.
        if (_buffer.size() >= 4) {
            const std::size_t length = (std::size_t(static_cast<unsigned char>(_buffer[2])) << 8)
                | static_cast<unsigned char>(_buffer[3]);
            if (_buffer.size() >= 4 + length) {
                frame.type = static_cast<unsigned char>(_buffer[0]);
                frame.body = _buffer.substr(4, length);
                _buffer.erase(0, 4 + length);
                return Read::Frame;
            }
        }
        if (_fd < 0)
            return Read::Closed;
        pollfd waitFor {_fd, POLLIN, 0};
        const int ready = ::poll(&waitFor, 1, remainingMs(deadline));
        if (ready == 0)
            return Read::Timeout;
        char chunk[65536];
        const ssize_t n = ::recv(_fd, chunk, sizeof chunk, 0);
        // A return of 0 means the peer closed the connection.
        if (n <= 0)
            return Read::Closed;
        _buffer.append(chunk, std::size_t(n));
    }
}

std::optional<Json> EventClient::waitForResponse(
    const std::string &requestId, int timeoutMs, int *skipped)
{
    const auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
    Frame frame;
    // Each read gets only the time that remains, so the whole wait is bounded by timeoutMs.
    while (read(frame, remainingMs(deadline)) == Read::Frame) {
        if (frame.name() != "apiResponse")
            continue;
        Json payload = readJson(frame.payload());
        if (payload.value("request_id", "") == requestId)
            return payload;
        // Only apiResponse frames for other ids are counted; events are not.
        if (skipped)
            ++*skipped;
    }
    return std::nullopt;
}

std::map<std::string, Json> EventClient::waitForResponses(
    const std::vector<std::string> &requestIds, int timeoutMs)
{
    const auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
    std::map<std::string, Json> found;
    Frame frame;
    // A repeated id is stored only once, so a list with duplicates waits until the deadline;
    // emplace keeps the first answer for an id.
    while (found.size() < requestIds.size() && read(frame, remainingMs(deadline)) == Read::Frame) {
        if (frame.name() != "apiResponse")
            continue;
        Json payload = readJson(frame.payload());
        const std::string id = payload.value("request_id", "");
        if (std::find(requestIds.begin(), requestIds.end(), id) != requestIds.end())
            found.emplace(id, std::move(payload));
    }
    return found;
}

bool EventClient::waitClosed(int timeoutMs)
{
    const auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
    Frame frame;
    for (;;) {
        const Read result = read(frame, remainingMs(deadline));
        // Returns true at once when the socket is already closed and nothing complete is buffered.
        if (result == Read::Closed)
            return true;
        if (result == Read::Timeout)
            return false;
    }
}

bool connectClient(EventClient &client, const Json &socketInfo)
{
    // The hello goes out only after the connect succeeds; missing keys become empty strings.
    return client.connectTo(socketInfo.value("address", ""))
        && client.sendHello(socketInfo.value("token", ""));
}

std::optional<std::string> EventClient::waitForEvent(const std::string &name, int timeoutMs)
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    for (;;) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now())
                              .count();
        // Checked before each read, so buffered frames are not looked at once the deadline has
        // passed.
        if (left <= 0)
            return std::nullopt;
        Frame frame;
        if (read(frame, int(left)) != Read::Frame)
            return std::nullopt;
        if (frame.name() == name)
            return frame.payload();
    }
}

void EventClient::drain(int quietMs)
{
    Frame frame;
    // Each read gets the full quietMs again, so a steady stream of frames keeps it reading.
    while (read(frame, quietMs) == Read::Frame) { }
}
