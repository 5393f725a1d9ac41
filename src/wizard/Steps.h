// The bodies of the upgrade's fourteen steps, and what a run needs besides the driver:
// the requirements it checks against, the file system, and seams for tests.
#pragma once

#include <functional>
#include <string>

#include "Requirements.h"

namespace kalto {

class TRunDriver;
class TPlatform;
class TIBTransaction;
struct RunState;

// Points where a test can act on the world in the middle of a run. Unset in the program.
struct TStepHooks {
    // Step 9, after the database was closed, before the fresh look at attachments.
    std::function<void(const RunState&)> BeforeRename;
    // Step 9, right after the rename, before the second look at attachments.
    std::function<void(const RunState&)> AfterRename;
    // Between a passed step 10 and the start of the restore.
    std::function<void(const RunState&)> BeforeRestore;
    // Every output line of the backup (step 10) and the restore (step 11), counted from 1.
    std::function<void(int step, int lineNumber, const std::string& line)> OnOutputLine;
};

struct TStepOptions {
    TRequirements Requirements = ProductRequirements();
    const TPlatform* Platform = nullptr;  // the real system when null
    TStepHooks Hooks;
    // When step 3 finds the database under its "_old" name only: give it its name back
    // without asking (the console's --restore-name), and what to add when nothing was done.
    bool RestoreNameWithoutAsking = false;
    std::string RecoveryHint;
};

// Registers the bodies of steps 1..14 on the driver.
void RegisterUpgradeSteps(TRunDriver& driver, TStepOptions options);

// Transaction helpers of the replay. TxStart: an active transaction is kept (mode 0),
// committed and restarted (1) or rolled back and restarted (2), answering false; an
// inactive one is started, answering true. TxCommit and TxRollback end the transaction
// only when it is active and answer whether it was.
bool TxStart(TIBTransaction& t, int mode);
bool TxCommit(TIBTransaction& t);
bool TxRollback(TIBTransaction& t);

}  // namespace kalto
