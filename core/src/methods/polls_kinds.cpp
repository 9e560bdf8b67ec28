// A poll changed (a vote, a close): the stored poll message takes the directory's state.

#include "account/session.h"
#include "methods/polls.h"
#include "methods/receivers.h"
#include "net/network.h"
#include "net/received.h"

namespace qmcore::polls {

// A member voted in a poll or its creator closed it: the stored poll takes the directory's state.
void receivePollUpdate(inbox::Context &c)
{
    const auto [chatId, chatType] = inbox::conversationOf(c);
    if (chatType != "G")
        throw inbox::Dropped("a poll outside a group");
    const Json message
        = inbox::namedMessage(c, chatId, inbox::cappedText(c.body, "poll_sender_id", 200));
    if (message["content_type"] != "poll" || inbox::isGone(message))
        throw inbox::Dropped("the message is no poll");
    const std::optional<std::string> updated
        = polls::changedContent(c.net, c.account.identity.userId, message);
    if (!updated)
        return;
    const std::int64_t id = message["id"].get<std::int64_t>();
    c.db.prepare("UPDATE messages SET content = ?2 WHERE id = ?1")
        .bind(1, id)
        .bind(2, *updated)
        .run();
    inbox::pushChanged(c, id);
}

} // namespace qmcore::polls
