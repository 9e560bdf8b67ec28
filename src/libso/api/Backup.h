#pragma once

#include "libso/CoreCall.h"

#include <tuple>

// The recovery phrase and the encrypted backup file.
namespace CoreApi::Backup {

struct PhraseCheck
{
    static constexpr const quillmere::MethodSpec &method = CoreMethod::Backup::verifyMnemonic;
    QString mnemonic;
    Json toJson() const;
};

// The secrets in it are wiped from every copy the call makes.
struct BackupRequest
{
    static constexpr const quillmere::MethodSpec &method = CoreMethod::Backup::backupAccount;
    QString outputPath;
    QString password;
    QString hint;
    QString mnemonic;
    bool includeAttachments = false;
    Json toJson() const;
};

struct HintQuery
{
    static constexpr const quillmere::MethodSpec &method = CoreMethod::Backup::hint;
    QString filePath;
    Json toJson() const;
};

struct RestoreRequest
{
    static constexpr const quillmere::MethodSpec &method = CoreMethod::Backup::restore;
    QString mnemonic;
    QString password;
    QString backupFile;
    QString appSupportDir;
    QString appCacheDir;
    bool isDebug = false;
    // Restores beside another account's data on this device instead of being refused.
    bool keepOtherAccounts = false;
    Json toJson() const;
};

using ParamTypes = std::tuple<PhraseCheck, BackupRequest, HintQuery, RestoreRequest>;

// The answers are envelopes ({code, message, data}) as the core wrote them.
Json mnemonic();
Json verifyMnemonic(const PhraseCheck &check);
Json clearMnemonic();
Json size();
QCoro::Task<Json> backupAccount(const BackupRequest &request, std::optional<int> timeoutSeconds);
QCoro::Task<Json> hint(const HintQuery &query);
QCoro::Task<Json> restore(const RestoreRequest &request, std::optional<int> timeoutSeconds);

} // namespace CoreApi::Backup
