#pragma once

#include <memory>
#include <string>

#include "account/identity.h"
#include "infra/reply.h"
#include "infra/store.h"

// The core's process-wide state: the public store (from InitPublicC) and the signed-in account
// (from InitC or registration). Both may be replaced while calls run; a call holds the
// shared_ptr it was given for its whole run.
namespace qmcore::session {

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
// not be deleted (500; the other parts are deleted all the same).
Reply deleteAccountData();

// The open stores; MethodError(CodeNotInitialised) when there is none.
std::shared_ptr<Database> publicStore();
std::shared_ptr<const Account> account();
// The open account, or null.
std::shared_ptr<const Account> accountOrNull();

// The recovery phrase kept (sealed with a key of the identity) in the account; empty when none.
std::string recoveryPhrase(const Account &account);

} // namespace qmcore::session
