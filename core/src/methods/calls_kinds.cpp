// Call signals and call lines of the mailbox: the call family decides what each pushes.

#include "methods/calls.h"
#include "methods/methods.h"
#include "methods/receivers.h"
#include "net/network.h"
#include "net/received.h"

namespace qmcore::calls {

// A call signal: the call family decides what it pushes. An offer that rang names a call of the
// sender's, whose lines then count here; an answer marks this user's call answered.
void receiveCallSignal(inbox::Context &c)
{
    calls::Signalled events = calls::receiveSignal(c.relationship, c.item.sender, c.item.sentAt, c.body);
    calls::noteReceivedSignal(c.db, c.item.sender, c.body, events);
    for (auto &event : events)
        c.out.push_back(std::move(event));
}

// A call line the peer's side made: the same line here.
void receiveCallLine(inbox::Context &c)
{
    const std::optional<Json> stored
        = calls::receiveLine(c.db, c.relationship, c.item.sender, c.item.sentAt, c.body);
    if (!stored)
        return;
    c.stored = true;
    c.out.emplace_back(Event::chatMessageNew, dumpJson(Json::array({*stored})));
    c.out.emplace_back(Event::conversationUpdate, c.item.sender);
}

} // namespace qmcore::calls
