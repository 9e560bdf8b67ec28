#pragma once

#include <map>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

using Json = nlohmann::ordered_json;

// A client of the event socket, as the application connects it: blocking reads with deadlines.
class EventClient
{
public:
    struct Frame
    {
        unsigned char type = 0;
        std::string body;
        std::string name() const;
        std::string payload() const;
    };
    enum class Read { Frame, Timeout, Closed };

    EventClient() = default;
    EventClient(const EventClient &) = delete;
    EventClient &operator=(const EventClient &) = delete;
    ~EventClient() { close(); }

    bool connectTo(const std::string &path);
    // Hello frame with the token, as one write.
    bool sendHello(const std::string &token);
    bool sendRaw(const std::string &bytes);
    void close();
    bool isOpen() const { return _fd >= 0; }

    Read read(Frame &frame, int timeoutMs);
    // Reads until the apiResponse of the request id; other frames are skipped, and the answers
    // to other requests counted in *skipped when given (events such as the link's state come
    // whenever the mailbox thread gets to them). Its payload, or nothing when none arrived in
    // time.
    std::optional<Json> waitForResponse(
        const std::string &requestId, int timeoutMs = 5000, int *skipped = nullptr);
    // Reads until the apiResponses of all the request ids arrived, in whatever order; the
    // payloads by request id (those that arrived in time).
    std::map<std::string, Json> waitForResponses(
        const std::vector<std::string> &requestIds, int timeoutMs = 5000);
    // Whether the server closes the connection within the time (frames before are skipped).
    bool waitClosed(int timeoutMs);
    // Reads until an event of that name; its payload, or nothing when none came in time.
    std::optional<std::string> waitForEvent(const std::string &name, int timeoutMs);
    // Skips what has arrived, until the socket is quiet for quietMs.
    void drain(int quietMs = 50);

private:
    int _fd = -1;
    std::string _buffer;
};

// Reads an answer or a payload as the client does (common/JsonParse.h); throws the JSON
// library's parse error for text that is no JSON.
Json readJson(const std::string &text);

// Connects and introduces a client with the socket information of InitPublicC.
bool connectClient(EventClient &client, const Json &socketInfo);
