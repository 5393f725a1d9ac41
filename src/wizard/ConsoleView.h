// The wizard in a terminal: prints, in order, what the window would show.
#pragma once

#include <istream>
#include <ostream>
#include <string>

#include "MemoryView.h"

namespace kalto {

class TConsoleView : public TMemoryView {
public:
    TConsoleView(std::ostream& out, std::istream& in);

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

private:
    void Print(const std::string& text);
    std::ostream& out_;
    std::istream& in_;
    std::string lastStatus_;
    std::string pendingDuration_;
};

}  // namespace kalto
