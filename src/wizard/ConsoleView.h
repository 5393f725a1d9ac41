// The wizard in a terminal: prints, in order, what the window would show.
#pragma once

#include <istream>
#include <atomic>
#include <ostream>
#include <string>

#include "Clock.h"
#include "MemoryView.h"

namespace kalto {

class TConsoleView : public TMemoryView {
public:
    // `terminal`: the output is a terminal, where the progress of the backup and the restore
    // is one line rewritten in place; elsewhere (a file, a pipe) it is a plain line at most
    // once a second, by `clock`.
    TConsoleView(std::ostream& out, std::istream& in, bool terminal = false,
                 IClock& clock = SystemClock());

    // Log lines as they are written.
    void AppendLogLine(const std::string& line) override;
    // Each measured step duration, printed after the step's result line.
    void SetRowCaption(int n, RowLabel label, const std::string& text) override;
    // Each status text (backup and restore progress); repeats and clears are not printed.
    void SetStatusText(const std::string& text) override;
    // "Uwaga: " + text.
    void ShowWarning(const std::string& text, const std::string& caption) override;
    // The question, then one answer line from the input ("t"/"tak"/"y"/"yes" mean yes; end
    // of input means no).
    bool AskYesNo(const std::string& text, const std::string& caption) override;
    void ProcessMessages() override;
    void SetWorkProgress(const TWorkProgress& progress) override;
    void SetStopEnabled(bool enabled) override;

    // The terminal's width in characters: a longer progress line would wrap, and its rewrite
    // would erase only the last row. 0: not known, nothing is cut.
    void SetTerminalWidth(int columns) { width_ = columns; }

    // Whether Ctrl+C can still stop the run safely: before step 9 (the run ends before the
    // next step) and during steps 9 to 11; after them the run finishes.
    // Asked from the thread that watches for Ctrl+C.
    bool StopAllowed() const { return stopAllowed_.load(); }

private:
    void Print(const std::string& text);
    // The progress line as it is printed: "[ 45%] text".
    static std::string ProgressLine(const TWorkProgress& progress);
    // A progress line on the terminal is taken away before other output and drawn again after.
    void HideProgress();
    void DrawProgress();
    bool terminal_;
    IClock& clock_;
    int width_ = 0;
    bool progressShown_ = false;   // on the terminal now
    std::string progressLine_;     // the terminal's current one
    bool plainPrinted_ = false;    // a plain line printed for the current work
    uint32_t plainAt_ = 0;         // when
    bool stopWindowSeen_ = false;
    std::atomic<bool> stopAllowed_{true};
    std::ostream& out_;
    std::istream& in_;
    std::string lastStatus_;
    std::string pendingDuration_;
};

}  // namespace kalto
