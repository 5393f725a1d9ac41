#include "RunDriver.h"

#include <algorithm>
#include <exception>
#include <utility>

#include "Platform.h"
#include "TextCodec.h"

namespace kalto {

namespace {

constexpr int64_t kDayMs = 24LL * 60 * 60 * 1000;

// Characters of a failure message shown in the result label; the tooltip holds all of it.
constexpr std::size_t kResultChars = 100;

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

void TRunDriver::AddLogLine(const std::string& text) {
    view_.AppendLogLine(FormatLogStamp(clock_.Now()) + " > " + text);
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

    StepContext ctx{n, view_, state_, components_, *this};
    StepOutcome result = StepOutcome::Failed;
    bool raised = false;
    std::string message;
    try {
        const StepBody& body = bodies_[static_cast<size_t>(n)];
        result = body ? body(ctx) : StepOutcome::Failed;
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
    ResetStepLabels();
    if (prepare_) {
        bool prepared = false;
        try {
            prepared = prepare_();
        } catch (const std::exception& e) {
            // The run has not started; say why instead of leaving the operator guessing.
            view_.ShowWarning(DisplayText(e.what()), "Uwaga");
        }
        if (!prepared) return outcome;
    }
    outcome.Started = true;

    state_.ProcedureScript.clear();
    state_.TriggerScript.clear();
    view_.SetStartEnabled(false);
    view_.SetConnectionEnabled(false);

    const int64_t start = clock_.Now().TimeOfDayMs();
    auto elapsed = [&] {
        int64_t d = clock_.Now().TimeOfDayMs() - start;
        // A run that goes past midnight still shows how long it took.
        if (d < 0) d += kDayMs;
        return d;
    };
    view_.SetSummaryCaption(SummaryLabel::Begin,
                            view_.SummaryHint(SummaryLabel::Begin) + FormatDuration(start));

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

    try {
        for (int n = 1; n <= kStepCount; ++n) {
            view_.BeginLogUpdate();
            outcome.LastStep = n;
            const StepOutcome step = RunStep(n);
            if (step != StepOutcome::Passed) {
                outcome.Failed = step == StepOutcome::Failed;
                break;
            }
            view_.SetSummaryCaption(SummaryLabel::End, view_.SummaryHint(SummaryLabel::End) +
                                                           FormatDuration(elapsed()));
            clock_.Sleep(100);
            view_.ProcessMessages();
            view_.EndLogUpdate();
        }
    } catch (...) {
        outcome.Failed = true;
    }

    // The database was moved aside and nothing took its name: give it its name back. Only
    // file calls stand before it, so no error of the view can skip it.
    const TPlatform& files = SystemPlatform();
    const bool nameLost = !state_.OldFileName.empty() &&
                          !files.FileExists(state_.DatabaseFileName) &&
                          !files.RenameFile(state_.OldFileName, state_.DatabaseFileName);
    if (nameLost) outcome.Failed = true;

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
    const std::string total = FormatDuration(elapsed());
    view_.SetSummaryCaption(SummaryLabel::End, view_.SummaryHint(SummaryLabel::End) + total);
    AddLogLine("Zakończenie aktualizacji (" + total + ")");
    view_.SetStartEnabled(true);
    view_.SetConnectionEnabled(true);
    if (view_.RowCaption(11, RowLabel::Info).rfind("OK", 0) == 0) view_.ShowLogTab();
    return outcome;
}

}  // namespace kalto
