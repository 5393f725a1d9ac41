#include "WorkProgress.h"

#include <algorithm>
#include <string>
#include <utility>

#include "TextCodec.h"

namespace kalto {

namespace {

// The time left is told only after this share of the work and this time: before, one slow
// table at the start makes the figure swing wildly.
constexpr int64_t kEstimateAfterPerMille = 30;
constexpr int64_t kEstimateAfterMs = 5000;
// An index built by the restore costs about a third of loading its table's records (measured
// on the 3.0 server: a million records, three indexes on them).
constexpr int64_t kIndexShare = 3;

bool StartsWith(const std::string& text, const char* prefix) { return text.rfind(prefix, 0) == 0; }

}  // namespace

std::string FormatCount(int64_t n) {
    std::string digits = std::to_string(n < 0 ? -n : n);
    std::string out;
    for (std::size_t i = 0; i < digits.size(); ++i) {
        if (i > 0 && (digits.size() - i) % 3 == 0) out += ' ';
        out += digits[i];
    }
    return n < 0 ? "-" + out : out;
}

std::string FormatSpan(int64_t ms) {
    const int64_t s = std::max<int64_t>(ms, 0) / 1000;
    auto two = [](int64_t v) { return (v < 10 ? "0" : "") + std::to_string(v); };
    if (s < 60) return std::to_string(s) + " s";
    if (s < 3600) return std::to_string(s / 60) + " min " + two(s % 60) + " s";
    return std::to_string(s / 3600) + " h " + two(s / 60 % 60) + " min";
}

std::string FormatLeft(int64_t ms) {
    // Rounded up: to 5 s under a minute, to the minute above; seconds there are noise.
    const int64_t step = ms < 60000 ? 5000 : 60000;
    const int64_t s = (std::max<int64_t>(ms, 1) + step - 1) / step * step / 1000;
    if (s < 60) return std::to_string(s) + " s";
    if (s < 3600) return std::to_string(s / 60) + " min";
    return FormatSpan(s * 1000);
}

TWorkMeter::TWorkMeter(TServiceKind kind, const std::vector<TTableRecords>& expected, int64_t indexes,
                       uint32_t startMs)
    : kind_(kind), expectedIndexes_(std::max<int64_t>(indexes, 0)), startMs_(startMs) {
    for (const TTableRecords& t : expected) {
        expected_.push_back({DisplayText(t.Table), t.Records});
        expectedRecords_ += std::max<int64_t>(t.Records, 0);
    }
}

int64_t TWorkMeter::ExpectedOf(const std::string& name) const {
    for (const TTableRecords& t : expected_)
        if (t.Table == name) return t.Records;
    return -1;
}

int64_t TWorkMeter::AverageTable() const {
    return expected_.empty() ? 0 : expectedRecords_ / static_cast<int64_t>(expected_.size());
}

int64_t TWorkMeter::IndexCount() const {
    return std::max({static_cast<int64_t>(indexes_.size()), expectedIndexes_,
                     static_cast<int64_t>(built_.size())});
}

int64_t TWorkMeter::IndexWork(const std::string& name) const {
    for (const Index& i : indexes_)
        if (i.Name == name && i.Table >= 0)
            return tables_[static_cast<std::size_t>(i.Table)].Records() / kIndexShare;
    return AverageTable() / kIndexShare;
}

int64_t TWorkMeter::TotalWork() const {
    int64_t total = expectedRecords_;
    if (kind_ != TServiceKind::Restore) return total;
    for (const Index& i : indexes_) total += IndexWork(i.Name);
    // Indexes the restore has not named yet: as many as the original has, each on a table of
    // the average size.
    total += std::max<int64_t>(IndexCount() - static_cast<int64_t>(indexes_.size()), 0) *
             (AverageTable() / kIndexShare);
    return total;
}

int64_t TWorkMeter::DoneWork() const {
    int64_t done = 0;
    for (const Table& t : tables_) done += t.Done;
    // The index being built counts as half done: the output does not say when it ends.
    for (std::size_t i = 0; i < built_.size(); ++i) {
        const int64_t work = IndexWork(built_[i]);
        done += i + 1 < built_.size() || phase_ != Phase::Index ? work : work / 2;
    }
    return done;
}

void TWorkMeter::Line(const std::string& line) {
    const std::string text = ServiceLineText(line);
    if (text.empty()) return;
    if (std::string table = DataTableOf(kind_, text); !table.empty()) {
        Table t;
        t.Name = DisplayText(table);
        t.Expected = ExpectedOf(t.Name);
        tables_.push_back(std::move(t));
        // The restore names a table's indexes just before its data.
        for (Index& i : indexes_)
            if (i.Table < 0) i.Table = static_cast<int>(tables_.size()) - 1;
        phase_ = Phase::Data;
        return;
    }
    if (const int64_t n = RecordCountOf(kind_, text); n >= 0) {
        if (!tables_.empty()) tables_.back().Done = n;
        return;
    }
    if (kind_ == TServiceKind::Restore && StartsWith(text, "restoring index ")) {
        indexes_.push_back({DisplayText(Trim(text.substr(16))), -1});
        return;
    }
    constexpr const char* kBuilding = "activating and creating deferred index ";
    if (kind_ == TServiceKind::Restore && StartsWith(text, kBuilding)) {
        built_.push_back(DisplayText(Trim(text.substr(std::char_traits<char>::length(kBuilding)))));
        phase_ = Phase::Index;
        return;
    }
    if (text.find(ClosingLineOf(kind_)) != std::string::npos) {
        finished_ = true;
        phase_ = Phase::End;
        return;
    }
    // Lines that name an index or its parts leave the phase as it is.
    if (StartsWith(text, "writing index ") || phase_ == Phase::End) return;
    phase_ = Phase::Structure;
}

TWorkProgress TWorkMeter::Progress(uint32_t nowMs) const {
    TWorkProgress p;
    p.Visible = true;
    const int64_t elapsed = static_cast<uint32_t>(nowMs - startMs_);
    std::string what;
    switch (phase_) {
    case Phase::Structure: what = "struktura bazy"; break;
    case Phase::End: what = "zakończenie"; break;
    case Phase::Data: {
        const Table& t = tables_.back();
        what = "tabela \"" + t.Name + "\": " + FormatCount(t.Done);
        if (t.Expected >= 0) what += " z " + FormatCount(t.Expected);
        what += " rekordów";
        break;
    }
    case Phase::Index:
        what = "indeks \"" + built_.back() + "\" (" + std::to_string(built_.size()) + " z " +
               std::to_string(IndexCount()) + ")";
        break;
    }
    p.Text = (kind_ == TServiceKind::Backup ? "Kopia: " : "Odtwarzanie: ") + what +
             ", upłynęło " + FormatSpan(elapsed);
    const int64_t total = TotalWork();
    if (total <= 0) {
        if (finished_) p.Percent = 100;
        return p;
    }
    const int64_t done = std::min(DoneWork(), total);
    const int64_t perMille = finished_ ? 1000 : std::min<int64_t>(done * 1000 / total, 999);
    p.Percent = static_cast<int>(perMille / 10);
    if (!finished_ && perMille >= kEstimateAfterPerMille && elapsed >= kEstimateAfterMs) {
        const int64_t left = elapsed * (1000 - perMille) / perMille;
        p.Text += ", pozostało około " + FormatLeft(left);
    }
    return p;
}

}  // namespace kalto
