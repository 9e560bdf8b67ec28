#include "abi/dispatch.h"

#include <atomic>
#include <new>
#include <unordered_map>

#include <sodium.h>

#include "events/events.h"
#include "infra/log.h"
#include "methods/backup.h"
#include "methods/burn.h"
#include "methods/config.h"
#include "methods/methods.h"
#include "methods/receivers.h"
#include "methods/slowmode.h"
#include "infra/wording.h"
#include "infra/pool.h"
#include "infra/store.h"
#include "infra/text.h"
#include "net/inbox.h"
#include "account/session.h"
#include "net/kinds.h"
#include "net/linkstatus.h"
#include "net/network.h"
#include "net/outbox.h"
#include "quillmere_methods.h"

namespace qmcore {

namespace {

struct Method
{
    Handler handler;
    // Asynchronous calls of one lane run one at a time, in the order they came.
    const char *lane;
    // The row's parameters, checked before the handler runs; read once, as the table is built.
    ParamsForm form;
    // The handler's refusal of a text by its size, which comes before anything parses it.
    void (*boundBeforeParsing)(const Params &params) = nullptr;
};

// The handlers that refuse a text by its size before they read it: the check of the row's form
// reads it, so the same bound comes first there too.
struct BoundBeforeParsing
{
    std::string_view method;
    void (*bound)(const Params &params);
};
const BoundBeforeParsing kBoundsBeforeParsing[] = {
    {quillmere::methods::Groups::membersByIds.name, groups::boundMembersByIds},
};

// The one table from method name to method: every row of the method table.
const std::unordered_map<std::string_view, Method> &methods()
{
    static const auto *table = [] {
        auto *out = new std::unordered_map<std::string_view, Method>;
#define QM_METHOD(family, typedName, name, handler, lane, entries, params, answer)                 \
    out->emplace(name, Method {handler, lane, ParamsForm(params)});
#include "quillmere_methods.inc"
#undef QM_METHOD
        for (const BoundBeforeParsing &b : kBoundsBeforeParsing)
            out->at(b.method).boundBeforeParsing = b.bound;
        return out;
    }();
    return *table;
}

// The one table from mailbox kind to the family's handler (receivers.h).
constexpr inbox::Kind kReceiveKinds[] = {
    // chat_kinds.cpp
    {kinds::kMessage, chat::receiveMessage},
    {kinds::kDelivered, chat::receiveDelivered},
    // contacts_kinds.cpp
    {kinds::kFriendRequest, contacts::receiveFriendRequest},
    {kinds::kFriendAccept, contacts::receiveFriendAccept},
    {kinds::kFriendReject, contacts::receiveFriendReject},
    {kinds::kFriendDeleted, contacts::receiveFriendDeleted},
    {kinds::kProfile, contacts::receiveProfile},
    // groupadmin_kinds.cpp
    {kinds::kGroupInvite, groupadmin::receiveGroupInvite},
    {kinds::kGroupUpdate, groupadmin::receiveGroupUpdate},
    {kinds::kGroupJoinRequest, groupadmin::receiveJoinRequest},
    {kinds::kGroupJoinAnswer, groupadmin::receiveJoinAnswer},
    {kinds::kGroupJoinProcessed, groupadmin::receiveJoinProcessed},
    {kinds::kGroupRemoved, groupadmin::receiveRemoved},
    {kinds::kGroupLeft, groupadmin::receiveLeft},
    {kinds::kGroupDisbanded, groupadmin::receiveDisbanded},
    // slowmode.cpp
    {kinds::kGroupSlowMode, slowmode::receiveSlowMode},
    // actions_kinds.cpp
    {kinds::kReaction, actions::receiveReaction},
    {kinds::kRecall, actions::receiveRecall},
    {kinds::kEdit, actions::receiveEdit},
    // polls_kinds.cpp
    {kinds::kPollUpdate, polls::receivePollUpdate},
    // calls_kinds.cpp
    {kinds::kCallSignal, calls::receiveCallSignal},
    {kinds::kCallLine, calls::receiveCallLine},
    // burn.cpp
    {kinds::kBurnRead, burn::receiveRead},
};

// What the families give the inbox and the outbox, installed as the library loads (before any
// account opens).
[[maybe_unused]] const bool kFamiliesInstalled = [] {
    inbox::Families families;
    families.kinds = kReceiveKinds;
    // burn.cpp
    families.nextDue = burn::nextDue;
    families.runDue = [](const session::Account &account) { burn::sweepIfDue(account); };
    families.accountOpened = burn::dueNow;
    // config.cpp
    families.forcedUpgrade = config::forcedUpgradeOf;
    inbox::install(families);
    outbox::SendRules rules;
    // slowmode.cpp
    rules.holdBack = slowmode::requireFree;
    rules.recordGroupSend = slowmode::recordSendLocked;
    // burn.cpp
    rules.withChatSettings = [](Database &db, const std::string &chatId, const std::string &content) {
        return burn::withTtl(content, burn::chosenTtl(db, chatId));
    };
    outbox::installSendRules(rules);
    session::NetworkSide network;
    network.directoryFor = net::directoryFor;
    network.open = net::open;
    network.publishUser = net::publishUser;
    network.pauseMailbox = inbox::pause;
    network.startMailbox = inbox::start;
    network.wakeMailbox = inbox::wake;
    network.findUser = net::findUser;
    network.findGroup = net::findGroup;
    network.reportDeviceDamaged = [] {
        inbox::reportWriteFault(
            inbox::Side::device, inbox::deviceFaultText(StoreFault::damaged), StoreFault::damaged);
    };
    network.reportNetworkDamaged = [](const DamagedStoreError &damaged) {
        inbox::reportWriteFault(inbox::Side::network, net::damagedText(damaged), StoreFault::damaged);
    };
    session::installNetworkSide(network);
    return true;
}();

Reply run(const Call &call)
{
    if (call.method.empty())
        return Reply::error(CodeBadParams, "the method name is missing");
    if (!isValidUtf8(call.method))
        return Reply::error(CodeBadParams, "the method name is not valid UTF-8");
    const auto it = methods().find(call.method);
    if (it == methods().end())
        return Reply::error(CodeUnknownMethod, "unknown method: " + clipUtf8(call.method, 200));
    const Method &method = it->second;
    if (method.boundBeforeParsing)
        method.boundBeforeParsing(call.params);
    // The parse stays with the call's Params: the handler reads what the check parsed.
    call.params.requireForm(method.form);
    return method.handler(call);
}

std::string laneOf(const std::string &method)
{
    const auto it = methods().find(method);
    return it == methods().end() ? std::string() : std::string(it->second.lane);
}

// A failure of the core itself: the detail goes to the log, the user reads a sentence.
Reply internalFailure(const Call &call, const char *detail) noexcept
{
    try {
        debugLog("call %s failed: %s", clipUtf8(call.method, 64).c_str(), detail);
        return Reply::error(CodeInternal,
            wording::refusal(wording::clientLanguage(), wording::Refusal::InternalFailure));
    } catch (...) {
        return Reply::error(CodeInternal, "internal error");
    }
}

// A failure of a store or a file the core writes: a full disk and damaged data of the device are
// told as they are, in the user's language; the link state shows what happened on which side.
Reply storeFailure(const Call &call, const StoreError &e) noexcept
{
    try {
        bool network = false;
        if (const std::shared_ptr<const session::Account> account = session::accountOrNull()) {
            inbox::reportStoreError(e, *account);
            network = inbox::sideOf(e, *account) == inbox::Side::network;
        }
        if (!network && e.fault() == StoreFault::diskFull) {
            debugLog("call %s failed: %s", clipUtf8(call.method, 64).c_str(), e.what());
            return Reply::error(CodeDiskFull, inbox::deviceFaultText(e.fault()));
        }
        if (!network && e.fault() == StoreFault::damaged) {
            debugLog("call %s failed: %s", clipUtf8(call.method, 64).c_str(), e.what());
            return Reply::error(CodeInternal, inbox::deviceFaultText(e.fault()));
        }
    } catch (...) {
    }
    return internalFailure(call, e.what());
}

} // namespace

Reply dispatch(const Call &call) noexcept
{
    Reply reply;
    try {
        reply = run(call);
    } catch (const MethodError &e) {
        reply = Reply::error(e.code(), e.what());
        reply.data = e.data();
    } catch (const StoreError &e) {
        reply = storeFailure(call, e);
    } catch (const std::bad_alloc &) {
        reply = internalFailure(call, "out of memory");
    } catch (const std::exception &e) {
        reply = internalFailure(call, e.what());
    } catch (...) {
        reply = internalFailure(call, "unknown exception");
    }
    if (debugEnabled()) {
        const std::string name = clipUtf8(call.method, 64);
        debugLog("call %s: code %d", name.c_str(), reply.code);
    }
    return reply;
}

std::string newRequestId()
{
    // A random prefix per process, then a counter. Never destroyed (see WorkerPool).
    static const std::string *prefix = [] {
        if (sodium_init() < 0)
            return new std::string("r");
        unsigned char random[6];
        randombytes_buf(random, sizeof random);
        return new std::string(toHex(random));
    }();
    static std::atomic<std::uint64_t> counter {0};
    return *prefix + "-" + std::to_string(++counter);
}

void dispatchAsync(const std::string &requestId, Call call)
{
    const std::string lane = laneOf(call.method);
    WorkerPool::instance().submit(lane, [requestId, call = std::move(call)] {
        const Reply reply = dispatch(call);
        events::pushApiResponse(requestId, call.method, reply);
    });
}

void dispatchNoResp(Call call)
{
    const std::string lane = laneOf(call.method);
    WorkerPool::instance().submit(lane, [call = std::move(call)] { dispatch(call); });
}

} // namespace qmcore
