#include "UpgradeSteps.h"

#include "RunDriver.h"

namespace kalto {

// Until the real bodies exist every step passes without showing anything.
void RegisterUpgradeSteps(TRunDriver& driver) {
    for (int n = 1; n <= kStepCount; ++n) {
        driver.SetStepBody(n, [](StepContext&) { return true; });
    }
}

}  // namespace kalto
