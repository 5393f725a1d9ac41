// The bodies of the upgrade's fourteen steps, and what a run needs besides the driver:
// the requirements it checks against, the file system, and seams for tests.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "Requirements.h"

namespace kalto {

class TRunDriver;
class TPlatform;
class TIBTransaction;
struct RunState;
struct TStepSession;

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
    // Steps 10 and 11 once the output was read to its end, before anything judges it: the
    // lines may be changed here, and in step 11 the restored file is complete.
    std::function<void(int step, std::vector<std::string>& lines)> AfterOutput;
    // Step 14, before the replay: may rewrite the captured scripts (a replay that would
    // change a routine).
    std::function<void(RunState&)> BeforeReplay;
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

// The upgrade's fourteen step bodies over one session. Registered once on a driver; options
// may be replaced between runs (the demonstration mode, the console's --restore-name).
class TUpgradeSteps {
public:
    explicit TUpgradeSteps(TStepOptions options = {});
    void RegisterOn(TRunDriver& driver) const;
    void SetOptions(TStepOptions options);

private:
    std::shared_ptr<TStepSession> session_;
};

// A driver of its own with the upgrade's steps (tests and benchmarks).
void RegisterUpgradeSteps(TRunDriver& driver, TStepOptions options);

// What TxStart does with a transaction that is already running.
enum class TxMode {
    KeepRunning,         // left as it is
    CommitAndRestart,    // committed, then started anew
    RollbackAndRestart,  // rolled back, then started anew
};

// Transaction helpers of the replay. TxStart starts an inactive transaction and answers
// true; an active one is treated as `mode` says and it answers false. TxCommit and
// TxRollback end the transaction only when it is active and answer whether it was.
bool TxStart(TIBTransaction& t, TxMode mode);
bool TxCommit(TIBTransaction& t);
bool TxRollback(TIBTransaction& t);

}  // namespace kalto
