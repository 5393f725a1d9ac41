// Whether the verbose output of a backup or a restore shows a complete, clean run.
// The server's own status is not enough: a restore whose index cannot be activated, or
// one fed a cut-short backup, ends without an error status.
#pragma once

#include <cstdint>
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

// The first line of every failure message of the step that runs the operation.
const char* ServiceFailedText(TServiceKind kind);

// Why a verdict is not Ok: the first error line quoted, or that the output ended early.
std::string VerdictText(const TServiceVerdict& v, TServiceKind kind);

// The message when the operation's output file is missing afterwards. The verdict's reason
// follows whenever there is one: a 2.5 server reports its error only in the output, and the
// backup's guess at a full disk alone would hide it.
std::string MissingOutputMessage(TServiceKind kind, const TServiceVerdict& v);

// One table's records as the verbose output counts them.
struct TTableRecords {
    std::string Table;  // as the output names it
    int64_t Records = 0;
};

// The text of an output line without the tool's "gbak:" and the blanks around it.
std::string ServiceLineText(const std::string& line);

// The table a line of that text starts the data of ("writing data for table T", "restoring
// data for table T"); empty for any other line.
std::string DataTableOf(TServiceKind kind, const std::string& text);

// The number of a line of that text that counts records ("N records written", "N records
// restored"); -1 for any other line.
int64_t RecordCountOf(TServiceKind kind, const std::string& text);

// Every table whose data the output reports, in the order of the output, with its count:
// the backup's "N records written" or the restore's "N records restored" after the line
// that names the table's data. The last count of a table is its total (on the way the
// server reports every 10000 records).
std::vector<TTableRecords> RecordCounts(TServiceKind kind, const std::vector<std::string>& lines);

}  // namespace kalto
