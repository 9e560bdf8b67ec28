/*
 * Builds the JSON parameters of the backup methods with Params and sends them through CoreCall,
 * the phrase and size queries synchronously and backup, hint and restore as tasks. backupAccount
 * serialises its parameters once and then zeroes the password and mnemonic in the JSON. It keeps
 * the serialised text only until the call has been started, then zeroes that text too.
 */
#include "libso/api/Backup.h"

#include <algorithm>

namespace CoreApi::Backup {

using CoreCall::Params;
namespace M = CoreMethod::Backup;

namespace {

void wipeText(Json &value)
{
    // get_ref gives the stored string itself, not a copy, so its bytes are overwritten in place;
    // the length stays and only the contents become zero bytes.
    auto &text = value.get_ref<std::string &>();
    std::fill(text.begin(), text.end(), '\0');
}

} // namespace

Json PhraseCheck::toJson() const
{
    return Params<M::verifyMnemonic>().set("mnemonic", mnemonic).json();
}

Json BackupRequest::toJson() const
{
    return Params<M::backupAccount>()
        .set("output_path", outputPath)
        .set("password", password)
        .set("hint", hint)
        .set("mnemonic", mnemonic)
        .set("include_attachments", includeAttachments)
        .json();
}

Json HintQuery::toJson() const
{
    return Params<M::hint>().set("file_path", filePath).json();
}

Json RestoreRequest::toJson() const
{
    // keepOtherAccounts is passed as true or as std::nullopt, never as false.
    return Params<M::restore>()
        .set("mnemonic", mnemonic)
        .set("password", password)
        .set("backup_file", backupFile)
        .set("app_support_dir", appSupportDir)
        .set("app_cache_dir", appCacheDir)
        .set("is_debug", isDebug)
        .set("keep_other_accounts", keepOtherAccounts ? std::optional<bool>(true) : std::nullopt)
        .json();
}

Json mnemonic()
{
    static_assert(CoreCall::takesNothing<M::mnemonic>);
    return CoreCall::sync<M::mnemonic>("");
}

Json verifyMnemonic(const PhraseCheck &check)
{
    return CoreCall::sync<M::verifyMnemonic>(check.toJson());
}

Json clearMnemonic()
{
    static_assert(CoreCall::takesNothing<M::clearMnemonic>);
    return CoreCall::sync<M::clearMnemonic>("");
}

Json size()
{
    static_assert(CoreCall::takesNothing<M::size>);
    return CoreCall::sync<M::size>("");
}

QCoro::Task<Json> backupAccount(const BackupRequest &request, std::optional<int> timeoutSeconds)
{
    Json params = request.toJson();
    // The text dumped before wiping is the only copy holding the secrets that goes to the core.
    std::string text = params.dump();
    wipeText(params["password"]);
    wipeText(params["mnemonic"]);
    // The call has started, with the core's own copy, when this returns.
    QCoro::Task<Json> call = CoreCall::async<M::backupAccount>(text, timeoutSeconds);
    std::fill(text.begin(), text.end(), '\0');
    return call;
}

QCoro::Task<Json> hint(const HintQuery &query)
{
    return CoreCall::async<M::hint>(query.toJson());
}

QCoro::Task<Json> restore(const RestoreRequest &request, std::optional<int> timeoutSeconds)
{
    return CoreCall::async<M::restore>(request.toJson(), timeoutSeconds);
}

} // namespace CoreApi::Backup
