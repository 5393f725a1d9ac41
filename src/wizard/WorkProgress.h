// How far a backup or a restore has got, told from its verbose output as it comes: the
// table and its records so far against those expected, the index being built, the share of
// the whole work done, the time it has taken and, once that means something, the time left.
// No clock of its own: the caller says what time it is.
#pragma once

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "ServiceVerdict.h"
#include "WizardView.h"

namespace kalto {

class TWorkMeter {
public:
    // `expected`: the records of every table (names as the server gives them): counted in the
    // original before the backup, as the backup wrote them before the restore. `indexes`: the
    // indexes the restore will build (0: unknown, the output tells them). `startMs`: when the
    // work began, on the caller's millisecond clock.
    TWorkMeter(TServiceKind kind, const std::vector<TTableRecords>& expected, int64_t indexes,
               uint32_t startMs);

    // One line of the output, in order.
    void Line(const std::string& line);
    // What to show at `nowMs`.
    TWorkProgress Progress(uint32_t nowMs) const;

private:
    struct Table {
        std::string Name;  // UTF-8
        int64_t Expected = -1;
        int64_t Done = 0;
        int64_t Records() const { return std::max(Expected, Done); }
    };
    struct Index {
        std::string Name;  // UTF-8
        int Table = -1;    // in tables_; -1 while the restore has not named it
    };
    int64_t ExpectedOf(const std::string& name) const;
    // Work units: a record written or restored is one, an index built counts its table's
    // records (it reads and sorts them).
    int64_t TotalWork() const;
    int64_t DoneWork() const;
    int64_t IndexWork(const std::string& name) const;
    int64_t AverageTable() const;
    int64_t IndexCount() const;

    TServiceKind kind_;
    std::vector<TTableRecords> expected_;  // names in UTF-8
    int64_t expectedRecords_ = 0;
    int64_t expectedIndexes_ = 0;
    uint32_t startMs_;
    std::vector<Table> tables_;       // in the order of the output
    std::vector<Index> indexes_;      // as the restore names them, before their table's data
    std::vector<std::string> built_;  // the indexes the restore began to build, in order
    bool finished_ = false;
    enum class Phase { Structure, Data, Index, End } phase_ = Phase::Structure;
};

// A time span as the progress shows it: "42 s", "3 min 05 s", "1 h 07 min".
std::string FormatSpan(int64_t ms);
// The time left as the progress tells it, rounded up: "15 s", "4 min", "2 h 05 min".
std::string FormatLeft(int64_t ms);
// A count with a blank between thousands: "24 990".
std::string FormatCount(int64_t n);

}  // namespace kalto
