#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "account/identity.h"
#include "infra/records.h"
#include "infra/reply.h"
#include "infra/store.h"

// The core's process-wide state: the public store (from InitPublicC) and the signed-in account
// (from InitC or registration). Both may be replaced while calls run; a call holds the
// shared_ptr it was given for its whole run.
namespace qmcore::session {

// The calls that hold an account (see account()), counted so that its deletion waits for them.
// Every copy of an account (a rotated pre-key's) shares the one of its stores.
class Holders
{
public:
    void enter();
    void leave();
    // Marks the account as being deleted: a file fetch under way stops at its next step.
    void close() { _closing.store(true); }
    bool closing() const { return _closing.load(); }
    // Waits until no call holds the account.
    void waitForNone();

private:
    std::mutex _mutex;
    std::condition_variable _left;
    int _count = 0;
    std::atomic<bool> _closing {false};
};

struct Account
{
    Identity identity;
    std::string appSupportDir;
    std::string appCacheDir;
    std::string userDir;
    std::shared_ptr<Database> db;
    std::string networkDir;
    // The network database: one connection for the methods, one for the poller.
    std::shared_ptr<Database> net;
    std::shared_ptr<Database> netPoll;
    std::shared_ptr<Holders> holders = std::make_shared<Holders>();
};

// InitPublicC: opens the public store under <appSupport>/prod/public/ (once) and starts the event
// socket (once). Answers the socket information, or {"error": ...}.
Json initPublic(
    const std::string &appSupportDir, const std::string &appSetId, const std::string &timeZoneName);

// InitC: opens the account of the identity text. False, with the current account unchanged, when
// the identity is refused or its store cannot be opened.
bool initAccount(const std::string &appSupportDir, const std::string &appCacheDir,
    const std::string &identityText);

// RegisterAndInitC: makes a new identity and account and opens it; data is the identity text.
Reply registerAccount(const std::string &appSupportDir, const std::string &appCacheDir,
    const std::string &nickname, const std::string &customServerUrl);

// Closes the open account and deletes its local data: the folder prod/users/<id>/, what waits
// for it in its mailbox in the network directory, the images downloaded into the cache and the
// public store's entries for them. The rest of the public store and the user's entry in the
// network directory stay. The reply is an error when there was no account (409) or a part could
// not be deleted (500; the other parts are deleted all the same). A mailbox read and every call
// that holds the account end first (a file fetch is cut short), and none starts after: the
// deletion takes the initialisation lock, then pauses the mailbox, then waits for the holders,
// none of which waits for either.
Reply deleteAccountData();

// The open account's pre-key with its creation time: {public_key_hex, create_time}.
Json prekeyInfo(const Account &account);

// Gives the open account a fresh pre-key, published at once; the one before stays for what is
// still sealed to it. Refused (CodeTooSoon, "too_soon:<H>h <M>m") within 24 hours of the last.
// Data: the pre-key information and, as "identity", the new identity text, which replaces the
// one the client keeps.
Reply rotatePrekey(std::int64_t now);

// The open stores; MethodError(CodeNotInitialised) when there is none.
std::shared_ptr<Database> publicStore();
// The account for a call: held (counted in its Holders) until the last copy of the pointer goes.
// A holder never waits for the initialisation lock or the mailbox's pause (see
// deleteAccountData()).
std::shared_ptr<const Account> account();
// The open account, or null, not counted as held: for the mailbox, whose reads the deletion
// pauses instead.
std::shared_ptr<const Account> accountOrNull();

// The recovery phrase kept (sealed with a key of the identity) in the account; empty when none.
std::string recoveryPhrase(const Account &account);

// The identity a recovery phrase grows: the signing key from the phrase, a fresh pre-key.
// Nothing when the text is no phrase (a word off the list, not 12 words, a wrong checksum).
std::optional<Identity> identityOfPhrase(
    std::string_view phrase, const std::string &nickname, std::int64_t createTime);

// The folder of the accounts' folders under the application-support directory (made, 0700).
std::string usersDir(const std::string &appSupportDir);

// The accounts other than userId's whose folders are under prod/users/ (nothing is made when the
// folder is missing): what a restore of userId leaves beside it. Folders set aside from userId's
// own and a restore's scratch folders are no other account.
std::vector<std::string> otherAccounts(const std::string &appSupportDir, const std::string &userId);

// Restore, while no account is open (409 otherwise). With stagedDir, the account folder made
// there becomes prod/users/<id>/ (a folder already there is moved aside, never written over);
// without, the account's folder is opened or made and keeps the phrase, as at registration.
// Then the account of the identity is opened. Data: the identity text.
Reply restoreAccount(const std::string &appSupportDir, const std::string &appCacheDir,
    Identity identity, const std::string &stagedDir, const std::string &phrase);

// What the session asks of the network floor (net/), which stands above it: installed by the
// library as it loads, before any account opens.
struct NetworkSide
{
    // The network's directory for an application-support directory, and a connection to it.
    std::string (*directoryFor)(const std::string &appSupportDir) = nullptr;
    std::shared_ptr<Database> (*open)(const std::string &dir) = nullptr;
    // Writes the user's directory entry (inside the caller's network transaction).
    void (*publishUser)(Database &network, const Json &user) = nullptr;
    // The mailbox: paused while the lock lives, started for a new account, woken.
    std::unique_lock<std::mutex> (*pauseMailbox)() = nullptr;
    void (*startMailbox)() = nullptr;
    void (*wakeMailbox)() = nullptr;
    // The directory's entries of a user and of a group (net's lock held by the caller).
    std::optional<Json> (*findUser)(Database &network, const std::string &userId) = nullptr;
    std::optional<records::Group> (*findGroup)(Database &network, const std::string &groupId)
        = nullptr;
    // A store found damaged after the start: the device's own, or the network directory.
    void (*reportDeviceDamaged)() = nullptr;
    void (*reportNetworkDamaged)(const DamagedStoreError &damaged) = nullptr;
};
void installNetworkSide(const NetworkSide &side);
const NetworkSide &networkSide();

} // namespace qmcore::session
