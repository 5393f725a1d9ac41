#include "ConsoleView.h"

#include <algorithm>
#include <cctype>
#include <cstdint>

#include "TextCodec.h"

namespace kalto {

namespace {

// Plain progress lines (no terminal) come no more often than this.
constexpr uint32_t kPlainProgressEveryMs = 1000;

}  // namespace

TConsoleView::TConsoleView(std::ostream& out, std::istream& in, bool terminal, IClock& clock)
    : terminal_(terminal), clock_(clock), out_(out), in_(in) {}

void TConsoleView::Print(const std::string& text) {
    HideProgress();
    out_ << WithLineFeeds(text) << '\n';
    DrawProgress();
    out_.flush();
}

std::string TConsoleView::ProgressLine(const TWorkProgress& progress) {
    std::string line;
    if (progress.Percent >= 0) {
        const std::string percent = std::to_string(progress.Percent);
        line = "[" + std::string(3 - std::min<std::size_t>(percent.size(), 3), ' ') + percent + "%] ";
    }
    return line + progress.Text;
}

void TConsoleView::HideProgress() {
    // Back to the line's start and erased to its end.
    if (progressShown_) out_ << "\r\x1b[K";
    progressShown_ = false;
}

void TConsoleView::DrawProgress() {
    if (!terminal_ || progressLine_.empty()) return;
    const std::string line = "    " + progressLine_;
    // One column is left free: a line that fills the row moves some terminals to the next.
    out_ << (width_ > 1 ? CutChars(line, static_cast<std::size_t>(width_ - 1)) : line);
    progressShown_ = true;
}

void TConsoleView::SetWorkProgress(const TWorkProgress& progress) {
    TMemoryView::SetWorkProgress(progress);
    if (!progress.Visible) {
        // The work ended: a terminal keeps its last progress as a line of its own.
        if (progressShown_) out_ << '\n';
        progressShown_ = false;
        progressLine_.clear();
        plainPrinted_ = false;
        out_.flush();
        return;
    }
    const std::string line = ProgressLine(progress);
    if (terminal_) {
        if (line == progressLine_ && progressShown_) return;
        HideProgress();
        progressLine_ = line;
        DrawProgress();
        out_.flush();
        return;
    }
    const uint32_t now = clock_.TickCount();
    if (plainPrinted_ && now - plainAt_ < kPlainProgressEveryMs) return;
    plainPrinted_ = true;
    plainAt_ = now;
    Print("    " + line);
}

void TConsoleView::SetStopEnabled(bool enabled) {
    TMemoryView::SetStopEnabled(enabled);
    if (enabled) stopWindowSeen_ = true;
    stopAllowed_.store(enabled || !stopWindowSeen_);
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
    HideProgress();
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
