#include "RunDriver.h"

#include <algorithm>
#include <exception>
#include <utility>

#include "Platform.h"
#include "RunLogFile.h"
#include "StepTexts.h"
#include "TextCodec.h"

namespace kalto {

namespace {

constexpr int64_t kDayMs = 24LL * 60 * 60 * 1000;

// Characters of a failure message shown in the result label; the tooltip holds all of it.
constexpr std::size_t kResultChars = 100;

// The last step a stop may come before: step 12 gives the restored file the database's name,
// and from there only finishing the run leaves the database whole.
constexpr int kLastStoppableStep = 12;
// The steps during which the stop button stands ready: the file is moved aside, backed up
// and restored.
constexpr int kFirstStopButtonStep = 9;
constexpr int kLastStopButtonStep = 11;

}  // namespace

void StepContext::SetResult(Colour colour, const std::string& caption) {
    View.SetRowColour(N, RowLabel::Info, colour);
    View.SetRowCaption(N, RowLabel::Info, caption);
}

void StepContext::SetStatus(const std::string& text) { View.SetStatusText(text); }

void StepContext::Pump() { View.ProcessMessages(); }

TRunDriver::TRunDriver(IWizardView& view, RunState& state, IClock& clock)
    : view_(view), state_(state), clock_(clock) {}

void TRunDriver::SetStepBody(int n, StepBody body) {
    if (n >= 1 && n <= kStepCount) bodies_[static_cast<size_t>(n)] = std::move(body);
}

void TRunDriver::SetPrepareConnection(std::function<bool()> prepare) {
    prepare_ = std::move(prepare);
}

void TRunDriver::SetComponents(Components* components) { components_ = components; }

void TRunDriver::SetRecovery(RunRecovery recovery) { recovery_ = std::move(recovery); }

bool TRunDriver::GiveDatabaseBack() {
    const TPlatform& files = SystemPlatform();
    if (state_.OldFileName.empty() || files.FileExists(state_.DatabaseFileName)) return true;
    if (recovery_) {
        try {
            recovery_(*this);
        } catch (...) {
            // Nothing of the recovery may keep the file from its name.
        }
    }
    return files.RenameFile(state_.OldFileName, state_.DatabaseFileName);
}

void TRunDriver::AddLogLine(const std::string& text) {
    const std::string line = FormatLogStamp(clock_.Now()) + " > " + text;
    // The file first: a view that fails must not cost the record its line.
    if (runLog_ != nullptr) runLog_->Add(line);
    view_.AppendLogLine(line);
}

void TRunDriver::ResetStepLabels() {
    for (int n = 1; n <= kStepCount; ++n) {
        view_.SetRowBold(n, RowLabel::Title, false);
        view_.SetRowEnabled(n, RowLabel::Title, false);
        view_.SetRowColour(n, RowLabel::Info, Colour::WindowText);
        view_.SetRowCaption(n, RowLabel::Info, "...");
        view_.SetRowEnabled(n, RowLabel::Info, false);
        view_.SetRowColour(n, RowLabel::Time, Colour::WindowText);
        // The reset writes a colon before the milliseconds; measured durations a point.
        view_.SetRowCaption(n, RowLabel::Time, "00:00:00:000");
        view_.SetRowEnabled(n, RowLabel::Time, false);
    }
    clock_.Sleep(1000);
    view_.ProcessMessages();
}

StepOutcome TRunDriver::RunStep(int n) {
    view_.SetRowEnabled(n, RowLabel::Title, true);
    view_.SetRowBold(n, RowLabel::Title, true);
    view_.SetRowEnabled(n, RowLabel::Info, true);
    view_.SetProgress(n);
    AddLogLine(view_.RowCaption(n, RowLabel::Title));
    view_.ProcessMessages();

    view_.SetWaitCursor(true);
    const uint32_t started = clock_.TickCount();

    auto finish = [&] {
        view_.SetRowBold(n, RowLabel::Title, false);
        view_.SetWaitCursor(false);
        view_.SetStatusText("");
        const uint32_t took = clock_.TickCount() - started;
        view_.SetRowCaption(n, RowLabel::Time, FormatDuration(took));
        AddLogLine(view_.RowCaption(n, RowLabel::Info));
    };

    stepStopped_ = false;
    StepContext ctx{n, view_, state_, components_, *this};
    StepOutcome result = StepOutcome::Failed;
    bool raised = false;
    std::string message;
    try {
        const StepBody& body = bodies_[static_cast<size_t>(n)];
        result = body ? body(ctx) : StepOutcome::Failed;
    } catch (const TRunStopped& e) {
        // Asked for, not an error: no box, the row says it and the end of the run says why.
        ctx.SetResult(Colour::Red, e.what());
        stepStopped_ = true;
        finish();
        return StepOutcome::Failed;
    } catch (const std::exception& e) {
        raised = true;
        message = DisplayText(e.what());
    } catch (...) {
        // Not an error with a message: the frame leaves it to the run.
        finish();
        throw;
    }
    finish();

    if (raised) {
        view_.SetRowColour(n, RowLabel::Info, Colour::Red);
        view_.SetRowCaption(n, RowLabel::Info, Trim(CutChars(message, kResultChars)));
        view_.SetRowHint(n, RowLabel::Info, message);
        AddLogLine("Wystąpił wyjątek: \"" + message + "\"");
        view_.ShowWarning("W czasie aktualizacji wystąpił błąd: \"" + message + "\"", "Uwaga");
        return StepOutcome::Failed;
    }
    return result;
}

// A run has three phases: the reset and the connection preparation (PrepareRun), the opening
// of the run and the steps themselves (StartRun, RunSteps), and the end of the run, which
// gives the database its name back and the window its controls (EndRun).
RunOutcome TRunDriver::Run() {
    RunOutcome outcome;
    // A click queued while the reset pauses reaches us through its pump, before the start
    // button is disabled: it must not start a second run inside this one.
    if (running_) return outcome;
    struct Guard {
        bool& flag;
        explicit Guard(bool& f) : flag(f) { flag = true; }
        ~Guard() { flag = false; }
    } guard(running_);
    if (!PrepareRun()) return outcome;
    outcome.Started = true;
    StartRun();
    RunSteps(outcome);
    EndRun(outcome);
    return outcome;
}

bool TRunDriver::PrepareRun() {
    ResetStepLabels();
    if (!prepare_) return true;
    try {
        return prepare_();
    } catch (const std::exception& e) {
        // The run has not started; say why instead of leaving the operator guessing.
        view_.ShowWarning(DisplayText(e.what()), "Uwaga");
        return false;
    }
}

void TRunDriver::StartRun() {
    state_.ProcedureScript.clear();
    state_.TriggerScript.clear();
    state_.DatabaseLocation.clear();
    state_.CreatedFiles.clear();
    stopRequested_.store(false);
    view_.SetStartEnabled(false);
    view_.SetConnectionEnabled(false);

    const LocalTime startedAt = clock_.Now();
    start_ = startedAt.TimeOfDayMs();
    view_.SetSummaryCaption(SummaryLabel::Begin,
                            view_.SummaryHint(SummaryLabel::Begin) + FormatDuration(start_));

    if (runLog_ != nullptr) {
        // Until the server names the database, the file is named after what the operator gave.
        const std::string file = Trim(view_.FileText());
        runLog_->Begin(startedAt, file.empty() ? view_.PathText() : file);
    }
    view_.ClearLog();
    AddLogLine("Rozpoczęcie aktualizacji (serwer: \"" + view_.ServerText() + "\" ścieżka: \"" +
               view_.PathText() + "\" plik: \"" + view_.FileText() + "\")");
    for (std::size_t from = 0; from < startNote_.size();) {
        const std::size_t end = std::min(startNote_.find('\n', from), startNote_.size());
        AddLogLine(startNote_.substr(from, end - from));
        from = end + 1;
    }
    view_.ProcessMessages();

    state_.OldFileName.clear();
}

void TRunDriver::RunSteps(RunOutcome& outcome) {
    try {
        for (int n = 1; n <= kStepCount; ++n) {
            view_.BeginLogUpdate();
            if (n <= kLastStoppableStep && StopRequested()) {
                outcome.Failed = outcome.Stopped = true;
                break;
            }
            outcome.LastStep = n;
            if (n == kFirstStopButtonStep) view_.SetStopEnabled(true);
            const StepOutcome step = RunStep(n);
            if (n == kLastStopButtonStep) view_.SetStopEnabled(false);
            KeepLogBesideDatabase();
            if (step != StepOutcome::Passed) {
                outcome.Failed = step == StepOutcome::Failed;
                // A step that gave up at the request; one that failed on its own was no stop.
                outcome.Stopped = stepStopped_;
                break;
            }
            view_.SetSummaryCaption(SummaryLabel::End, view_.SummaryHint(SummaryLabel::End) +
                                                           FormatDuration(Elapsed()));
            clock_.Sleep(100);
            view_.ProcessMessages();
            view_.EndLogUpdate();
        }
    } catch (...) {
        outcome.Failed = true;
    }
}

void TRunDriver::EndRun(RunOutcome& outcome) {
    // The database was moved aside and nothing took its name: give it its name back. No
    // error of the view or of the recovery can skip the rename.
    const bool nameLost = !GiveDatabaseBack();
    if (nameLost) outcome.Failed = true;

    try {
        view_.SetStopEnabled(false);
        if (outcome.Stopped) {
            std::string where;
            if (!state_.DatabaseFileName.empty() && !nameLost)
                where = " Baza danych pozostaje pod swoją nazwą \"" +
                        DisplayText(state_.DatabaseFileName) + "\".";
            AddLogLine("Aktualizacja została przerwana na żądanie operatora" +
                       (outcome.LastStep > 0 ? " (krok " + std::to_string(outcome.LastStep) + ")"
                                             : std::string()) +
                       "." + where);
            RemoveCreatedFiles();
        }
    } catch (...) {
        outcome.Failed = true;
    }

    try {
        // Balances the freeze of a loop left early.
        view_.EndLogUpdate();
        if (nameLost) {
            // The operator must learn where the database is now, or the next start of the
            // business application finds no database at all.
            const std::string message =
                "Nie można przywrócić nazwy pliku \"" + DisplayText(state_.OldFileName) +
                "\" na \"" + DisplayText(state_.DatabaseFileName) +
                "\". Baza danych pozostała w pliku \"" + DisplayText(state_.OldFileName) + "\".";
            AddLogLine(message);
            view_.ShowWarning(message, "Uwaga");
        }
    } catch (...) {
        outcome.Failed = true;
    }

    view_.SetProgress(0);
    const std::string total = FormatDuration(Elapsed());
    view_.SetSummaryCaption(SummaryLabel::End, view_.SummaryHint(SummaryLabel::End) + total);
    AddLogLine("Zakończenie aktualizacji (" + total + ")");
    if (runLog_ != nullptr) {
        // The last line says where the log is kept, and is kept there too.
        KeepLogBesideDatabase();
        AddLogLine(runLog_->Settle());
        runLog_->Close();
    }
    view_.SetStartEnabled(true);
    view_.SetConnectionEnabled(true);
    if (view_.RowCaption(11, RowLabel::Info).rfind("OK", 0) == 0) view_.ShowLogTab();
}

void TRunDriver::RemoveCreatedFiles() {
    const TPlatform& files = SystemPlatform();
    const auto same = [](const std::string& a, const std::string& b) {
        return !a.empty() && !b.empty() && LowerAscii(a) == LowerAscii(b);
    };
    for (const std::string& file : std::exchange(state_.CreatedFiles, {})) {
        // Whatever got on the list, the database stays under either of its names.
        if (same(file, state_.DatabaseFileName) || same(file, state_.OldFileName) ||
            same(file, state_.DatabaseFileName + "_old") || !files.FileExists(file))
            continue;
        if (files.RemoveFile(file))
            AddLogLine("Usunięto plik \"" + DisplayText(file) + "\" utworzony przez przerwaną aktualizację.");
        else
            AddLogLine("Nie można usunąć pliku \"" + DisplayText(file) +
                       "\" utworzonego przez przerwaną aktualizację; usuń go przed następną aktualizacją.");
    }
}

int64_t TRunDriver::Elapsed() {
    int64_t d = clock_.Now().TimeOfDayMs() - start_;
    // A run that goes past midnight still shows how long it took.
    if (d < 0) d += kDayMs;
    return d;
}

void TRunDriver::KeepLogBesideDatabase() {
    if (runLog_ != nullptr) runLog_->Locate(state_.DatabaseLocation);
}

}  // namespace kalto
