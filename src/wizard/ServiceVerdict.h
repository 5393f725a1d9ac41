// Whether the verbose output of a backup or a restore shows a complete, clean run.
// The server's own status is not enough: a restore whose index cannot be activated, or
// one fed a cut-short backup, ends without an error status.
#pragma once

#include <string>
#include <vector>

namespace kalto {

enum class TServiceKind { Backup, Restore };

struct TServiceVerdict {
    bool ReachedEnd = false;   // the closing line of the operation was seen
    std::string FirstError;    // the first error line, as the status bar shows it; empty if none
    bool Ok() const { return ReachedEnd && FirstError.empty(); }
};

// The closing line of each operation.
const char* ClosingLineOf(TServiceKind kind);

// True for a line that reports an error or a step that failed.
bool IsServiceErrorLine(const std::string& line);

TServiceVerdict JudgeServiceOutput(TServiceKind kind, const std::vector<std::string>& lines);

}  // namespace kalto
