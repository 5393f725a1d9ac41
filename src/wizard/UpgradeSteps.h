// The production bodies of steps 1..14.
#pragma once

namespace kalto {

class TRunDriver;

// Registers the upgrade's own body for every step on the driver.
void RegisterUpgradeSteps(TRunDriver& driver);

}  // namespace kalto
