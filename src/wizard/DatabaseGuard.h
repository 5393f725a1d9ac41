// Keeps every other program away from the database while the upgrade rebuilds it. A new
// name alone does not: on Linux, and over the network anywhere, the "_old" file can still
// be attached by that name. So the server itself refuses them: the "_old" database is shut
// down to single-user mode for the backup and the restore (the backup's attachment is the
// one it admits), and the header's next transaction number shows afterwards whether
// anybody used the single place while the restore ran.
#pragma once

#include <cstdint>
#include <string>

namespace kalto {

class TIBServerProperties;

// What the run did to the "_old" file, for the checks before step 12 and for the recovery.
struct TDatabaseGuard {
    std::string ShutDownFile;      // the file this run shut down; empty when none
    int64_t NextTransaction = -1;  // its header's next transaction right after the backup
};

// Shuts `file` down to single-user mode through the service manager of the server that
// `model` is set up for (its server name and credentials). Nobody is forced off: the
// server refuses when anybody is attached. Raises the server's error.
void ShutDownForUpgrade(const TIBServerProperties& model, const std::string& file);

// Brings `file` back online for everyone, trying again for up to `retrySeconds` while it
// fails (a server that died comes back once its guard restarts it; an attachment holding
// the single place may leave). Answers the last error, empty when the database is online
// (also when it already was).
std::string BringOnline(const TIBServerProperties& model, const std::string& file, int retrySeconds);

// The next transaction number in the header page of `file`, read through the service
// manager without an attachment of our own. Raises when the header cannot be read.
int64_t NextTransactionOf(const TIBServerProperties& model, const std::string& file);

// The command an administrator types to bring `database` (a connection string) online.
std::string OnlineCommand(const std::string& database);

}  // namespace kalto
