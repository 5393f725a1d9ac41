// Registration of the upgrade's step bodies, and the replay's transaction helpers.
#include "Steps.h"

#include <utility>

#include "StepSession.h"

namespace kalto {

TUpgradeSteps::TUpgradeSteps(TStepOptions options)
    : session_(std::make_shared<TStepSession>(std::move(options))) {}

void TUpgradeSteps::SetOptions(TStepOptions options) { session_->Options = std::move(options); }

void TUpgradeSteps::RegisterOn(TRunDriver& driver) const {
    using Body = StepOutcome (*)(StepContext&, TStepSession&);
    // Index n - 1 holds the body of step n, so the order of this list is the order of the steps.
    static constexpr Body kBodies[kStepCount] = {
        steps::Step1, steps::Step2,  steps::Step3,  steps::Step4,  steps::Step5,
        steps::Step6, steps::Step7,  steps::Step8,  steps::Step9,  steps::Step10,
        steps::Step11, steps::Step12, steps::Step13, steps::Step14};
    for (int n = 1; n <= kStepCount; ++n) {
        Body body = kBodies[n - 1];
        // Every body and the recovery capture the same shared session by value. It therefore lives
        // as long as the driver keeps them, and a later SetOptions reaches bodies that are already
        // registered.
        driver.SetStepBody(n, [s = session_, body](StepContext& ctx) { return body(ctx, *s); });
    }
    driver.SetRecovery([s = session_](TRunDriver& d) { steps::RecoverDatabase(d, *s); });
}

void RegisterUpgradeSteps(TRunDriver& driver, TStepOptions options) {
    // The temporary is destroyed at once; the session survives in the pointers the driver
    // captured.
    TUpgradeSteps(std::move(options)).RegisterOn(driver);
}

bool TxStart(TIBTransaction& t, TxMode mode) {
    // Every active case answers false, a restarted transaction included; KeepRunning leaves the
    // transaction untouched.
    if (t.Active()) {
        if (mode == TxMode::CommitAndRestart) {
            t.Commit();
            t.Start();
        } else if (mode == TxMode::RollbackAndRestart) {
            t.Rollback();
            t.Start();
        }
        return false;
    }
    t.Start();
    return true;
}

bool TxCommit(TIBTransaction& t) {
    if (!t.Active()) return false;
    t.Commit();
    return true;
}

bool TxRollback(TIBTransaction& t) {
    if (!t.Active()) return false;
    t.Rollback();
    return true;
}

}  // namespace kalto
