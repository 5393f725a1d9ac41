#include "UpgradeSteps.h"

#include "RunDriver.h"
#include "Steps.h"

namespace kalto {

// The product's bodies with the product's requirements.
void RegisterUpgradeSteps(TRunDriver& driver) { RegisterUpgradeSteps(driver, TStepOptions{}); }

}  // namespace kalto
