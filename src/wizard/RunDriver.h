// The run driver and the step frame.
//
// How a step body works with the driver
// -------------------------------------
// A run (TRunDriver::Run, the start button) resets rows 1..14, prepares the connection,
// then performs steps 1..14 in order, each inside the step frame (TRunDriver::RunStep):
// the frame marks row n as running, logs its title, times the body, logs its result, and
// turns an error into the red result, the log line and the warning box that stop the run.
//
// A body is any callable `StepOutcome(StepContext&)`, registered for one step number with
// TRunDriver::SetStepBody. The production bodies are registered by RegisterUpgradeSteps
// (Steps.h); tests register bodies of their own. A step without a body has failed.
//
// The body receives the run context:
//   ctx.N        its step number;
//   ctx.View     the view (status text, edits, message boxes, pumping);
//   ctx.State    the run state: DatabaseFileName, OldFileName, BackupFileName,
//                NewFileName, ProcedureScript, TriggerScript, DatabaseLocation;
//   ctx.C        the window's client components (Components.h: IBDB, t, IBQuery1, IBDBI,
//                IBSP, IBBS, IBRS, IBExtract1); null when a driver runs without them;
//   ctx.Driver   the driver (AddLogLine).
// It reports by:
//   ctx.SetResult(colour, caption)  -- caption and colour of `LblInfo`n (what the row shows);
//   its return value, a StepOutcome -- whether the run goes on, ends as it should, or failed.
// The outcome alone decides how the run ends and the program's exit code; colours are only
// what the view shows. A failure with a message is an exception (std::exception); its
// what() is shown. Messages should be UTF-8; a message that is not valid UTF-8 (server text of the
// client layer) is taken as WIN1250 and decoded by the frame.
// Anything thrown that is not a std::exception escapes the frame and ends the run silently.
// The frame clears the status text after every body; bodies set it with ctx.SetStatus.
#pragma once

#include <array>
#include <atomic>
#include <functional>
#include <string>
#include <stdexcept>
#include <utility>
#include <vector>

#include "Clock.h"
#include "WizardView.h"

namespace kalto {

// The window's client components; defined in Components.h.
struct Components;

// State a run keeps between steps; all empty when the program starts.
struct RunState {
    std::string DatabaseFileName;  // set by step 9, never cleared
    std::string OldFileName;       // cleared at the start of every run; set after the rename
    std::string BackupFileName;    // step 10
    std::string NewFileName;       // step 11
    std::string ProcedureScript;   // step 8; cleared at the start of every run
    std::string TriggerScript;     // step 8; cleared at the start of every run
    // The database file as the server names it (step 3), where the run's log file goes;
    // cleared at the start of every run.
    std::string DatabaseLocation;
    // Files this run itself created (the backup, the restored file), each added once it is
    // certain that the run made it; removed when the run is stopped. Cleared at the start of
    // every run.
    std::vector<std::string> CreatedFiles;
};

class TRunDriver;
class TRunLogFile;

struct StepContext {
    int N;
    IWizardView& View;
    RunState& State;
    Components* C;
    TRunDriver& Driver;

    // Caption and colour of `LblInfo`N.
    void SetResult(Colour colour, const std::string& caption);
    void SetStatus(const std::string& text);
    void Pump();

};

// Thrown by a step body that gave up its work because a stop was requested, once whatever it
// started (a service) has ended; the frame marks the step as stopped without a warning box.
class TRunStopped : public std::runtime_error {
public:
    TRunStopped() : std::runtime_error("Przerwano na żądanie operatora") {}
};

// How one step ended.
enum class StepOutcome {
    Passed,    // the run goes on with the next step
    Finished,  // the run ends here without a failure (nothing needs to be done)
    Failed,    // the run ends as failed
};

using StepBody = std::function<StepOutcome(StepContext&)>;

// What the steps undo before the driver gives the database file its name back (they
// bring a database they shut down back online); runs only when that rename is due.
using RunRecovery = std::function<void(TRunDriver&)>;

// How a run ended.
struct RunOutcome {
    bool Started = false;  // false: the connection preparation declined
    bool Failed = false;   // a step failed, or an error escaped the steps
    bool Stopped = false;  // ended early at the operator's request (also Failed)
    int LastStep = 0;      // the last step performed (0: none)
};

class TRunDriver {
public:
    TRunDriver(IWizardView& view, RunState& state, IClock& clock = SystemClock());

    void SetStepBody(int n, StepBody body);
    // The connection preparation a run calls after the reset; none: always true.
    void SetPrepareConnection(std::function<bool()> prepare);
    void SetComponents(Components* components);
    Components* ClientComponents() const { return components_; }
    void SetRecovery(RunRecovery recovery);
    // Lines ('\n' between them) the log shows right after its first line in every run (the
    // settings file used, what the demonstration mode is); none when empty.
    void SetStartNote(std::string note) { startNote_ = std::move(note); }
    // Where every run also writes its log; none when null. The last line of a run's log
    // then says where the file is.
    void SetRunLog(TRunLogFile* runLog) { runLog_ = runLog; }

    // One press of the start button. A press while a run is in progress does nothing.
    RunOutcome Run();
    // Asks the run in progress to stop safely (the window's "Przerwij", its close button, the
    // console's Ctrl+C). Safe from any thread; the steps that can stop look at it between
    // pieces of their work, and the driver before every step up to 12 (once step 12 has given
    // the restored file the database's name, the run finishes). A stopped run gives the
    // database its name back, removes the files in RunState::CreatedFiles and ends as
    // failed. A new run starts with no request.
    void RequestStop() { stopRequested_.store(true); }
    bool StopRequested() const { return stopRequested_.load(); }
    // Step n inside the step frame. An error with a message becomes Failed.
    StepOutcome RunStep(int n);
    // When the run moved the database aside and no file took its name: the steps' recovery,
    // then the "_old" file renamed back. The end of every run does this; so may anything
    // that stops a run early. False when the name could not be given back.
    bool GiveDatabaseBack();
    // Rows 1..14 back to their initial state, then a pause of one second and a pump.
    void ResetStepLabels();
    // Appends "dd.mm.yyyy hh:nn:ss.zzz > " + text to the log.
    void AddLogLine(const std::string& text);

    IWizardView& View() { return view_; }
    RunState& State() { return state_; }
    IClock& Clock() { return clock_; }

private:
    // The phases of Run, in order.
    bool PrepareRun();
    void StartRun();
    void RunSteps(RunOutcome& outcome);
    void EndRun(RunOutcome& outcome);
    // After a stop: the files this run created go, never the database under either name.
    void RemoveCreatedFiles();

    // Milliseconds since the run's start.
    int64_t Elapsed();
    // Once step 3 has named the database, the log file goes beside it.
    void KeepLogBesideDatabase();

    IWizardView& view_;
    RunState& state_;
    IClock& clock_;
    Components* components_ = nullptr;
    std::function<bool()> prepare_;
    RunRecovery recovery_;
    std::array<StepBody, kStepCount + 1> bodies_{};
    std::string startNote_;
    TRunLogFile* runLog_ = nullptr;
    bool running_ = false;
    bool stepStopped_ = false;  // the last step body gave up at a stop request
    std::atomic<bool> stopRequested_{false};
    int64_t start_ = 0;  // time of day the current run started, in milliseconds
};

}  // namespace kalto
