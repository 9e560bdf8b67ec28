#pragma once

#include "FakeKvHandler.h"

#include <QHash>

// A fake core for screen states: the in-memory key-value stores, and scripted answers by
// method for synchronous and asynchronous calls. An asynchronous answer arrives on the next
// turn of the event loop, as the socket would bring it; a method without a script gets no
// answer at all, a synchronous one without a script an empty success.
class ScreenFake : public FakeKvHandler
{
public:
    using Answer = std::function<Json(const QString &params)>;
    QHash<QString, Answer> sync;
    QHash<QString, Answer> async;
    // The account's store.
    QHash<QString, Json> &kv = account;

    static Json ok(Json data = nullptr)
    {
        Json j = Json::object();
        j["code"] = 0;
        j["message"] = "";
        j["data"] = std::move(data);
        return j;
    }
    static Json fail(int code, const char *message)
    {
        Json j = Json::object();
        j["code"] = code;
        j["message"] = message;
        j["data"] = nullptr;
        return j;
    }

    ScreenFake()
    {
        onCall = [this](const QString &method, const QString &params) {
            if (auto it = sync.constFind(method); it != sync.constEnd())
                return (*it)(params);
            return ok();
        };
        // The dispatcher of asynchronous calls, which a test may wrap.
        onAsync = [this](const QString &method, const QString &params) {
            return answerAsync(method, params);
        };
        onAsyncAnswer = [this](const QString &method, const QString &params) {
            if (auto it = async.constFind(method); it != async.constEnd())
                return std::optional<Json>((*it)(params));
            return std::optional<Json>();
        };
        // One conversation: its entry in the list as the list's answer gives it now.
        sync.insert(nameOf(M::Conversations::one), [this](const QString &chatId) {
            const auto list = sync.constFind(nameOf(M::Conversations::list));
            if (list == sync.constEnd())
                return ok();
            const Json all = (*list)(QString());
            if (all.value("code", 0) != 0)
                return all;
            const auto data = all.find("data");
            if (data != all.end() && data->is_array()) {
                for (const Json &c : *data) {
                    if (c.is_object() && c.value("chat_id", std::string()) == chatId.toStdString())
                        return ok(c);
                }
            }
            return ok();
        });
    }
    ScreenFake(const ScreenFake &) = delete;
    ScreenFake &operator=(const ScreenFake &) = delete;

    // A text in the private conversation with Mika ("peer-0001"), as the history holds it.
    static Json mikaText(const char *sender, const char *id, const QString &text, qint64 ts,
        const char *status = "sent")
    {
        Json m = Json::object();
        m["id"] = ts;
        m["chat_id"] = "peer-0001";
        m["chat_type"] = "P";
        m["sender_id"] = sender;
        m["client_message_id"] = id;
        m["content"] = Json {{"text", text.toStdString()}}.dump();
        m["content_type"] = "text";
        m["timestamp"] = ts;
        m["reply_to_message_id"] = 0;
        m["metadata"] = "";
        m["status"] = status;
        m["asset_file_id"] = "";
        m["asset_status"] = "";
        return m;
    }

    // The answers of the private conversation with Mika ("peer-0001"), a friend whose details
    // load; its messages are what history holds at each read.
    void answerChatWithMika(const Json &history)
    {
        sync.insert(nameOf(M::History::page), [&history](const QString &) { return ok(history); });
        sync.insert(nameOf(M::Contacts::relationshipStatus), [](const QString &) { return ok(1); });
        async.insert(nameOf(M::Contacts::simpleInfoFetched), [](const QString &) {
            return ok(Json {{"user_id", "peer-0001"}, {"nickname", "Mika"}});
        });
        async.insert(nameOf(M::Contacts::checkUserUpdated), [](const QString &) { return ok(); });
    }

    // The conversation list: the conversation with Mika alone, its last message that text.
    void answerListWithMika(const std::string &lastMessage)
    {
        sync.insert(nameOf(M::Conversations::list), [lastMessage](const QString &) {
            Json c = Json::object();
            c["chat_id"] = "peer-0001";
            c["conversation_type"] = "P";
            c["display_name"] = "Mika";
            c["display_avatar"] = "";
            c["last_message"] = lastMessage;
            c["unread_count"] = 0;
            c["is_deleted"] = 0;
            c["update_time"] = 100;
            c["last_message_time"] = 100;
            return ok(Json::array({c}));
        });
    }

    int count(const QString &prefix) const { return int(calls.filter(prefix).size()); }
};
