#include "ConsoleView.h"

#include <algorithm>
#include <cctype>

#include "TextCodec.h"

namespace kalto {

TConsoleView::TConsoleView(std::ostream& out, std::istream& in) : out_(out), in_(in) {}

void TConsoleView::Print(const std::string& text) {
    out_ << WithLineFeeds(text) << '\n';
    out_.flush();
}

void TConsoleView::AppendLogLine(const std::string& line) {
    TMemoryView::AppendLogLine(line);
    Print(line);
    // The frame sets the duration just before it logs the result: show it after the result.
    if (!pendingDuration_.empty()) {
        Print("    czas: " + pendingDuration_);
        pendingDuration_.clear();
    }
}

void TConsoleView::SetRowCaption(int n, RowLabel label, const std::string& text) {
    TMemoryView::SetRowCaption(n, label, text);
    // The reset writes its own "00:00:00:000"; only measured durations have a point.
    if (label == RowLabel::Time && text.find('.') != std::string::npos) {
        pendingDuration_ = text;
    }
}

void TConsoleView::SetStatusText(const std::string& text) {
    TMemoryView::SetStatusText(text);
    if (text.empty() || text == lastStatus_) {
        lastStatus_ = text;
        return;
    }
    lastStatus_ = text;
    Print("    " + text);
}

void TConsoleView::ShowWarning(const std::string& text, const std::string& caption) {
    TMemoryView::ShowWarning(text, caption);
    Print(caption + ": " + text);
}

bool TConsoleView::AskYesNo(const std::string& text, const std::string& caption) {
    TMemoryView::AskYesNo(text, caption);
    out_ << caption << ": " << text << " [t/n] ";
    out_.flush();
    std::string answer;
    if (!std::getline(in_, answer)) {
        Print("n");
        return false;
    }
    answer = Trim(answer);
    std::transform(answer.begin(), answer.end(), answer.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return answer == "t" || answer == "tak" || answer == "y" || answer == "yes";
}

void TConsoleView::ProcessMessages() { out_.flush(); }

}  // namespace kalto
