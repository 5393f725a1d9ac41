// A view that keeps everything it is told in memory, starting from the window's design
// state. The console front end and the tests build on it.
#pragma once

#include <array>
#include <string>
#include <vector>

#include "WizardView.h"

namespace kalto {

// One label's state as the view records it; the constructor's brace order is caption, hint,
// enabled, bold, colour.
struct LabelState {
    std::string Caption;
    std::string Hint;
    bool Enabled = true;
    bool Bold = false;
    Colour FontColour = Colour::WindowText;
};

// Implements each view call by storing its argument in a public field, so callers and tests read
// the fields back directly.
class TMemoryView : public IWizardView {
public:
    TMemoryView();

    std::string RowCaption(int n, RowLabel label) const override;
    void SetRowCaption(int n, RowLabel label, const std::string& text) override;
    void SetRowEnabled(int n, RowLabel label, bool enabled) override;
    void SetRowBold(int n, RowLabel label, bool bold) override;
    void SetRowColour(int n, RowLabel label, Colour colour) override;
    void SetRowHint(int n, RowLabel label, const std::string& hint) override;
    std::string SummaryHint(SummaryLabel label) const override;
    void SetSummaryCaption(SummaryLabel label, const std::string& text) override;
    std::string ServerText() const override { return Server; }
    std::string PathText() const override { return Path; }
    std::string FileText() const override { return File; }
    void SetPathText(const std::string& text) override { Path = text; }
    void SetFileText(const std::string& text) override { File = text; }
    void SetConnectionEnabled(bool enabled) override { ConnectionEnabled = enabled; }
    void SetStartEnabled(bool enabled) override { StartEnabled = enabled; }
    void SetStatusText(const std::string& text) override { Status = text; }
    void ClearLog() override { Log.clear(); }
    void AppendLogLine(const std::string& line) override { Log.push_back(line); }
    // Begin and end nest as a counter; an end without a begin leaves it at zero instead of going
    // negative.
    void BeginLogUpdate() override { ++LogFreeze; }
    void EndLogUpdate() override {
        if (LogFreeze > 0) --LogFreeze;
    }
    void SetProgress(int position) override { Progress = position; }
    void SetWaitCursor(bool wait) override { WaitCursor = wait; }
    void ShowLogTab() override { LogTabShown = true; }
    void ShowWarning(const std::string& text, const std::string& caption) override;
    bool AskYesNo(const std::string& text, const std::string& caption) override;
    // Nothing is queued in memory, so there is nothing to process.
    void ProcessMessages() override {}
    void SetWorkProgress(const TWorkProgress& progress) override { WorkProgress = progress; }
    void SetStopEnabled(bool enabled) override { StopEnabled = enabled; }

    const LabelState& Label(int n, RowLabel label) const;
    LabelState& Label(int n, RowLabel label);

    // Indexed by step number and then by RowLabel; entry 0 exists so that step n sits at index n,
    // and it stays unused.
    std::array<std::array<LabelState, 3>, kStepCount + 1> Rows;
    LabelState Begin, End;
    // Server starts as kDefaultServer; Path, File and Status stay empty until set.
    std::string Server, Path, File, Status;
    // These start as a fresh window shows them: connection and start enabled, no wait cursor, log
    // tab not shown.
    bool ConnectionEnabled = true, StartEnabled = true, WaitCursor = false, LogTabShown = false;
    std::vector<std::string> Log;
    // How many BeginLogUpdate calls are still open; zero means the log is not frozen.
    int LogFreeze = 0;
    int Progress = 0;
    std::vector<std::string> Warnings;  // "caption: text" of every box shown
    bool YesNoAnswer = false;           // what AskYesNo answers
    TWorkProgress WorkProgress;
    bool StopEnabled = false;
};

}  // namespace kalto
