// The wizard behind its window: run state, client components, the run driver with the
// upgrade's steps, reading the settings, and the connection preparation. The Qt window
// and the console front end each own one and give it their view.
#pragma once

#include <memory>
#include <string>

#include "Clock.h"
#include "RunDriver.h"
#include "RunLogFile.h"
#include "Steps.h"
#include "WizardView.h"

namespace kalto {

struct Components;

class TUpgradeWizard {
public:
    // Creates the client components (loading the client library; a missing library raises
    // the client layer's error) and registers the upgrade's steps. Every run also writes
    // its log to a file (RunLogFile.h).
    explicit TUpgradeWizard(IWizardView& view, IClock& clock = SystemClock());
    ~TUpgradeWizard();
    TUpgradeWizard(const TUpgradeWizard&) = delete;
    TUpgradeWizard& operator=(const TUpgradeWizard&) = delete;

    // Fills the path and file edits from kalto.ini: from `configDir` alone, or when it is
    // empty from the first of the program's directory, the user's and the system's
    // configuration directory that holds one (SettingsLocation.h). A file that cannot be read
    // is shown in a warning box that names the file and the line, both edits stay empty, and
    // the answer is false.
    bool FormCreate(const std::string& configDir = {});

    // Validates the edits and configures every connection component; false: no run. When the
    // stored password cannot be read, the run's log says why right after its first lines.
    bool PrepareConnection();

    // Replaces the steps' requirements and options (the demonstration mode, the console's
    // --restore-name); a demonstration also notes itself in every run's log.
    void UseStepOptions(TStepOptions options);

    // At start-up: when the database the edits name is missing and its "_old" file exists
    // (an interrupted run), tells the operator and offers to give the file its name back.
    bool OfferNameRecovery(bool assumeYes, const std::string& declinedHint);

    // One press of the start button.
    RunOutcome StartBtnClick() { return driver_.Run(); }

    TRunDriver& Driver() { return driver_; }
    RunState& State() { return state_; }
    Components& C() { return *components_; }

private:
    // The driver's start note: the settings line, the demonstration's line, then why the
    // stored password could not be read.
    void UpdateStartNote();

    IWizardView& view_;
    RunState state_;
    std::unique_ptr<Components> components_;
    TRunLogFile runLog_;
    TRunDriver driver_;
    TUpgradeSteps steps_;
    std::string settingsNote_;
    std::string demonstrationNote_;
    std::string lookupNote_;  // set by every connection preparation
};

}  // namespace kalto
