#pragma once

// The handlers of each family's mailbox kinds, one file of the family each (*_kinds.cpp, and
// burn.cpp, slowmode.cpp); dispatch.cpp gives them to the inbox as it names the methods. Each
// reads its item through net/received.h and throws inbox::Dropped to refuse it.

namespace qmcore::inbox {
struct Context;
}

namespace qmcore {

namespace chat {
void receiveMessage(inbox::Context &c);
void receiveDelivered(inbox::Context &c);
} // namespace chat

namespace contacts {
void receiveFriendRequest(inbox::Context &c);
void receiveFriendAccept(inbox::Context &c);
void receiveFriendReject(inbox::Context &c);
void receiveFriendDeleted(inbox::Context &c);
void receiveProfile(inbox::Context &c);
} // namespace contacts

namespace groupadmin {
void receiveGroupInvite(inbox::Context &c);
void receiveGroupUpdate(inbox::Context &c);
void receiveJoinRequest(inbox::Context &c);
void receiveJoinAnswer(inbox::Context &c);
void receiveJoinProcessed(inbox::Context &c);
void receiveRemoved(inbox::Context &c);
void receiveLeft(inbox::Context &c);
void receiveDisbanded(inbox::Context &c);
} // namespace groupadmin

namespace slowmode {
void receiveSlowMode(inbox::Context &c);
} // namespace slowmode

namespace actions {
void receiveReaction(inbox::Context &c);
void receiveRecall(inbox::Context &c);
void receiveEdit(inbox::Context &c);
} // namespace actions

namespace polls {
void receivePollUpdate(inbox::Context &c);
} // namespace polls

namespace burn {
void receiveRead(inbox::Context &c);
} // namespace burn

namespace calls {
void receiveCallSignal(inbox::Context &c);
void receiveCallLine(inbox::Context &c);
} // namespace calls

} // namespace qmcore
