// Call signals of the mailbox: the call family decides what each pushes.

#include "methods/methods.h"
#include "methods/receivers.h"
#include "net/network.h"
#include "net/received.h"

namespace qmcore::calls {

// A call signal: the call family decides what it pushes.
void receiveCallSignal(inbox::Context &c)
{
    for (auto &event : calls::receiveSignal(c.relationship, c.item.sender, c.item.sentAt, c.body))
        c.out.push_back(std::move(event));
}

} // namespace qmcore::calls
