// What the upgrade wizard shows, independent of any window toolkit.
//
// The run driver, the step frame and the step bodies never touch widgets; they speak only
// to this interface. The Qt window implements it, the console front end implements it, and
// tests implement it to record what a run shows, in order.
//
// Every text that crosses this interface is UTF-8. Text that came from the server in
// WIN1250 must be turned into UTF-8 first (see TextCodec.h, DisplayText).
#pragma once

#include <string>

namespace kalto {

// The window lists fourteen numbered steps; a run performs all of them.
constexpr int kStepCount = 14;

// The three labels of step row n: `Lbl`n (title), `LblInfo`n (result), `LblTime`n (duration).
enum class RowLabel { Title, Info, Time };

// Font colours of the row labels.
enum class Colour {
    WindowText,  // the system window-text colour (neutral)
    Green,       // success, RGB 0,128,0
    Orange,      // a passed check that also reports the upgrade is needed, RGB 255,128,64
    Red,         // failure, RGB 255,0,0
};

struct Rgb {
    int R, G, B;
};
// The fixed RGB of a colour; WindowText answers black (a view uses its own palette for it).
Rgb ColourRgb(Colour colour);

// The two summary labels of the step panel; their hint doubles as their caption's prefix.
enum class SummaryLabel { Begin /* LblBegin */, End /* LblEnd */ };

// How far the long work of the running step has got (the backup and the restore): the
// second progress bar and the line under it in the window, a progress line in the console.
struct TWorkProgress {
    bool Visible = false;  // false: the running step has no such work (bar and line cleared)
    int Percent = -1;      // share of the whole work done, 0..100; -1 while it cannot be told
    std::string Text;      // e.g. the table and its records so far, the index being built,
                           // elapsed time and the time left once it is meaningful
};

class IWizardView {
public:
    virtual ~IWizardView() = default;

    // Step rows, n = 1..kStepCount.
    virtual std::string RowCaption(int n, RowLabel label) const = 0;
    virtual void SetRowCaption(int n, RowLabel label, const std::string& text) = 0;
    virtual void SetRowEnabled(int n, RowLabel label, bool enabled) = 0;
    virtual void SetRowBold(int n, RowLabel label, bool bold) = 0;
    virtual void SetRowColour(int n, RowLabel label, Colour colour) = 0;
    virtual void SetRowHint(int n, RowLabel label, const std::string& hint) = 0;

    virtual std::string SummaryHint(SummaryLabel label) const = 0;
    virtual void SetSummaryCaption(SummaryLabel label, const std::string& text) = 0;

    // Connection panel (`Panel2`): `eSerwer`, `eSciezka`, `ePlik`, texts as they stand.
    virtual std::string ServerText() const = 0;
    virtual std::string PathText() const = 0;
    virtual std::string FileText() const = 0;
    virtual void SetPathText(const std::string& text) = 0;
    virtual void SetFileText(const std::string& text) = 0;
    virtual void SetConnectionEnabled(bool enabled) = 0;  // `Panel2` with its three edits
    virtual void SetStartEnabled(bool enabled) = 0;       // `StartBtn`

    // The only panel of the status bar `sb`.
    virtual void SetStatusText(const std::string& text) = 0;

    // The log `LogMmo`. AppendLogLine gets the whole line, time stamp included; line breaks
    // inside it continue it on the following lines. Begin/EndLogUpdate freeze repainting and
    // are counted; an End without a matching Begin is ignored.
    virtual void ClearLog() = 0;
    virtual void AppendLogLine(const std::string& line) = 0;
    virtual void BeginLogUpdate() = 0;
    virtual void EndLogUpdate() = 0;

    // The progress bar `pb`, range 0..kStepCount.
    virtual void SetProgress(int position) = 0;
    // The application-wide wait cursor while a step body runs.
    virtual void SetWaitCursor(bool wait) = 0;
    // Makes " Log operacji " the active tab.
    virtual void ShowLogTab() = 0;

    // Modal boxes with an exclamation-mark icon: OK only, or Yes/No (true for Yes).
    virtual void ShowWarning(const std::string& text, const std::string& caption) = 0;
    virtual bool AskYesNo(const std::string& text, const std::string& caption) = 0;

    // Handles pending window messages once, so the window stays responsive during a run.
    virtual void ProcessMessages() = 0;

    // Progress of the running step's long work; shown as it comes, without touching the step
    // rows or the status bar.
    virtual void SetWorkProgress(const TWorkProgress& progress) = 0;
    // The "Przerwij" button (the console: whether Ctrl+C stops the run safely now).
    virtual void SetStopEnabled(bool enabled) = 0;
};

}  // namespace kalto
