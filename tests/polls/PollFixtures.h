#pragma once
// Polls as the core hands them over, for the tests of the poll screens.

#include "common/Json.h"
#include "models/Message.h"

#include <QSignalSpy>
#include <QtTest>

namespace PollFixture {

// A poll object with the given counts ({index: votes}), own votes and state.
inline Json poll(const Json &counts = Json::object(), const Json &mine = Json::array(),
    const std::string &status = "", qint64 closeTime = 0, const std::string &creator = "me",
    const std::string &mode = "public", int options = 3)
{
    Json o = Json::array();
    const char *names[] = {"A. Pizza", "B. Sushi", "C. Salad", "D. Soup", "E. Tacos"};
    for (int i = 0; i < options; ++i)
        o.push_back(names[i]);
    qint64 total = 0;
    for (const auto &[k, v] : counts.items())
        total += v.get<qint64>();
    return Json {{"title", "Lunch?"}, {"description", "Pick one"}, {"options", o}, {"mode", mode},
        {"multi_select", 0}, {"close_time", closeTime}, {"vote_counts", counts},
        {"my_votes", mine}, {"total_votes", total}, {"status", status}, {"creator_id", creator}};
}

// A poll message of the group "g1" sent by sender.
inline Message message(const Json &poll, const std::string &sender = "me")
{
    Json content = Json::object();
    if (!poll.is_null())
        content["poll"] = poll;
    return Message::fromJson(Json {{"id", 7}, {"chat_id", "g1"}, {"chat_type", "G"},
        {"sender_id", sender}, {"client_message_id", "p1"}, {"content", content.dump()},
        {"content_type", "poll"}, {"timestamp", 1}, {"status", "sent"}});
}

inline Json params(const QString &text)
{
    return Json::parse(text.toStdString(), nullptr, false);
}

// Waits for the next answered() of a state.
template<typename State> bool waitAnswered(State &s, int ms = 2000)
{
    QSignalSpy spy(&s, &State::answered);
    return spy.wait(ms);
}

} // namespace PollFixture
