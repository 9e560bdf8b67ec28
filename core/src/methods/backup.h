#pragma once

// backup.cpp: the recovery phrase, backups of the account and restoring one.

#include "infra/call.h"
#include "infra/reply.h"

namespace qmcore::backup {
Reply getMnemonic(const Call &call);
Reply verifyMnemonic(const Call &call);
Reply clearMnemonic(const Call &call);
Reply backupSize(const Call &call);
Reply backupAccount(const Call &call);
Reply getBackupHint(const Call &call);
Reply restoreAccount(const Call &call);
} // namespace qmcore::backup
