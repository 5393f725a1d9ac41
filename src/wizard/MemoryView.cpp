/*
 * Keeps every label, edit and box of the wizard's window as plain fields, so a run can be driven
 * and inspected without a window. Step rows are reached by step number through Label, which checks
 * the number for every row accessor. Warnings and questions are only recorded, and questions get
 * the preset YesNoAnswer.
 */
#include "MemoryView.h"

#include <stdexcept>

#include "Design.h"

namespace kalto {

// Rows 1 to kStepCount start as the window's design shows them: the step's title and "..."
// disabled, the duration enabled; row 0 is never set. Begin and End show their hint followed by
// the design duration, enabled and bold, and keep the hint alone as their Hint.
TMemoryView::TMemoryView() : Server(kDefaultServer) {
    for (int n = 1; n <= kStepCount; ++n) {
        auto& row = Rows[static_cast<size_t>(n)];
        row[0] = LabelState{StepTitle(n), "", false, false, Colour::WindowText};
        row[1] = LabelState{"...", "", false, false, Colour::WindowText};
        row[2] = LabelState{kDesignDuration, "", true, false, Colour::WindowText};
    }
    Begin = LabelState{std::string(kBeginHint) + kDesignDuration, kBeginHint, true, true,
                       Colour::WindowText};
    End = LabelState{std::string(kEndHint) + kDesignDuration, kEndHint, true, true,
                     Colour::WindowText};
}

const LabelState& TMemoryView::Label(int n, RowLabel label) const {
    // Step numbers start at 1, so 0 and anything above kStepCount throw instead of reaching the
    // unused row 0 or running past the array.
    if (n < 1 || n > kStepCount) throw std::out_of_range("no step row " + std::to_string(n));
    return Rows[static_cast<size_t>(n)][static_cast<size_t>(label)];
}

LabelState& TMemoryView::Label(int n, RowLabel label) {
    // The writable overload goes through the const one so that the range check lives in one place.
    return const_cast<LabelState&>(static_cast<const TMemoryView*>(this)->Label(n, label));
}

std::string TMemoryView::RowCaption(int n, RowLabel label) const { return Label(n, label).Caption; }
void TMemoryView::SetRowCaption(int n, RowLabel label, const std::string& text) {
    Label(n, label).Caption = text;
}
void TMemoryView::SetRowEnabled(int n, RowLabel label, bool enabled) {
    Label(n, label).Enabled = enabled;
}
void TMemoryView::SetRowBold(int n, RowLabel label, bool bold) { Label(n, label).Bold = bold; }
void TMemoryView::SetRowColour(int n, RowLabel label, Colour colour) {
    Label(n, label).FontColour = colour;
}
void TMemoryView::SetRowHint(int n, RowLabel label, const std::string& hint) {
    Label(n, label).Hint = hint;
}

std::string TMemoryView::SummaryHint(SummaryLabel label) const {
    return label == SummaryLabel::Begin ? Begin.Hint : End.Hint;
}

void TMemoryView::SetSummaryCaption(SummaryLabel label, const std::string& text) {
    (label == SummaryLabel::Begin ? Begin : End).Caption = text;
}

void TMemoryView::ShowWarning(const std::string& text, const std::string& caption) {
    Warnings.push_back(caption + ": " + text);
}

// The question is recorded in Warnings like a box, and the answer is whatever the caller put in
// YesNoAnswer.
bool TMemoryView::AskYesNo(const std::string& text, const std::string& caption) {
    Warnings.push_back(caption + ": " + text);
    return YesNoAnswer;
}

}  // namespace kalto
