/*
 * Decides from the verbose output lines of a backup or restore whether the run ended cleanly,
 * pulls out the per-table record counts, and builds the Polish failure texts. JudgeServiceOutput
 * scans every line once for the first error line and for the operation's closing line.
 * RecordCounts pairs each table's data line with the count lines that follow it. VerdictText and
 * MissingOutputMessage turn a verdict that is not Ok into the message the step shows.
 */
#include "ServiceVerdict.h"

#include "StepTexts.h"
#include "TextCodec.h"

namespace kalto {

const char* ClosingLineOf(TServiceKind kind) {
    return kind == TServiceKind::Backup ? "closing file, committing, and finishing"
                                        : "finishing, closing, and going home";
}

bool IsServiceErrorLine(const std::string& line) {
    // The line is normalised by StatusLineText and lowercased, so the prefixes match whatever the
    // letter case. Both spacings after "gbak:" are listed because the match is literal.
    std::string lower = LowerAscii(StatusLineText(line));
    auto startsWith = [&](const char* prefix) { return lower.rfind(prefix, 0) == 0; };
    auto contains = [&](const char* part) { return lower.find(part) != std::string::npos; };
    return startsWith("gbak: error:") || startsWith("gbak:error:") ||
           startsWith("gbak:cannot commit index") || startsWith("gbak: cannot commit index") ||
           contains("failed to activate because") ||
           contains("is not online due to failure") ||
           contains("exiting before completion due to errors");
}

TServiceVerdict JudgeServiceOutput(TServiceKind kind, const std::vector<std::string>& lines) {
    TServiceVerdict verdict;
    const std::string closing = ClosingLineOf(kind);
    for (const auto& line : lines) {
        // Only the first error is kept, but the scan goes on. An error line followed by the
        // closing line gives ReachedEnd true with Ok still false.
        if (verdict.FirstError.empty() && IsServiceErrorLine(line))
            verdict.FirstError = StatusLineText(line);
        // This matches anywhere in the raw line and is case-sensitive, unlike the error tests.
        if (line.find(closing) != std::string::npos) verdict.ReachedEnd = true;
    }
    return verdict;
}

std::string ServiceLineText(const std::string& line) {
    std::string text = Trim(line);
    if (text.rfind("gbak:", 0) == 0) text = Trim(text.substr(5));
    return text;
}

std::string DataTableOf(TServiceKind kind, const std::string& text) {
    const std::string dataOf =
        kind == TServiceKind::Backup ? "writing data for table " : "restoring data for table ";
    if (text.rfind(dataOf, 0) != 0) return {};
    return Trim(text.substr(dataOf.size()));
}

int64_t RecordCountOf(TServiceKind kind, const std::string& text) {
    const std::string counted = kind == TServiceKind::Backup ? " records written" : " records restored";
    // Take "1234 records written": digits is 4 and the rest equals the suffix, so the result is
    // 1234. No leading digit (0), nothing but digits (npos), or more than 18 digits give -1, so
    // stoll never overflows.
    const auto digits = text.find_first_not_of("0123456789");
    if (digits == 0 || digits == std::string::npos || digits > 18 ||
        text.compare(digits, std::string::npos, counted) != 0)
        return -1;
    return std::stoll(text.substr(0, digits));
}

std::vector<TTableRecords> RecordCounts(TServiceKind kind, const std::vector<std::string>& lines) {
    std::vector<TTableRecords> tables;
    for (const auto& line : lines) {
        const std::string text = ServiceLineText(line);
        if (std::string table = DataTableOf(kind, text); !table.empty()) {
            // A table starts at 0, so a data line with no later count line reports 0 records.
            tables.push_back({std::move(table), 0});
            continue;
        }
        // A count belongs to the table whose data line came last; other lines between them
        // (an index, say) change nothing.
        if (const int64_t n = RecordCountOf(kind, text); n >= 0 && !tables.empty())
            tables.back().Records = n;
    }
    return tables;
}

const char* ServiceFailedText(TServiceKind kind) {
    return kind == TServiceKind::Backup ? "Operacja wykonania kopii nie powiodła się."
                                        : "Operacja odtwarzania kopii zapasowej nie powiodła się.";
}

std::string VerdictText(const TServiceVerdict& v, TServiceKind kind) {
    // An error line takes precedence over the missing closing line.
    if (!v.FirstError.empty()) return "Pierwszy błąd: \"" + DisplayText(v.FirstError) + "\"";
    return std::string("Wydruk operacji urwał się przed jej końcem (brak wiersza \"") +
           ClosingLineOf(kind) + "\").";
}

std::string MissingOutputMessage(TServiceKind kind, const TServiceVerdict& v) {
    std::string message = ServiceFailedText(kind);
    if (kind == TServiceKind::Backup)
        message += "\r\n(prawdopodobna przyczyna: \"brak miejsca na dysku\")";
    // The reason is appended only when the verdict is not Ok.
    if (!v.Ok()) message += "\r\n" + VerdictText(v, kind);
    return message;
}

}  // namespace kalto
