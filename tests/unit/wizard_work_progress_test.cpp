// How far the backup and the restore have got, told from outputs recorded from the server,
// on a clock the test moves.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "RecordedOutput.h"
#include "wizard/WorkProgress.h"

namespace kalto {
namespace {

using test::RecordedOutput;

// The line of `lines` that holds `part` (its position), failing the test when none does.
std::size_t LineWith(const std::vector<std::string>& lines, const std::string& part) {
    for (std::size_t i = 0; i < lines.size(); ++i)
        if (lines[i].find(part) != std::string::npos) return i;
    ADD_FAILURE() << "no line holds " << part;
    return lines.size();
}

// The meter after the lines up to and including the one that holds `upTo`, at `atMs`.
TWorkProgress After(TServiceKind kind, const std::vector<std::string>& lines,
                    const std::vector<TTableRecords>& expected, int64_t indexes, const std::string& upTo,
                    uint32_t atMs) {
    TWorkMeter meter(kind, expected, indexes, 1000);
    const std::size_t last = upTo.empty() ? lines.size() - 1 : LineWith(lines, upTo);
    for (std::size_t i = 0; i <= last && i < lines.size(); ++i) meter.Line(lines[i]);
    return meter.Progress(1000 + atMs);
}

// The original's records as the step counts them: names in the client's WIN1250, while the
// 3.0 server writes them in its output in UTF-8.
const std::vector<TTableRecords> kCounted = {
    {"KONTRAHENCI", 2}, {"POZYCJE ZAM\xD3WIE\xD1", 1200}, {"PUSTA", 0}, {"ZAM\xD3WIENIA", 24990}};

TEST(WorkProgress, RecordedBackupAndRestore) {
    const auto backup = RecordedOutput("backup_tables.txt");
    const auto restore = RecordedOutput("restore_tables.txt");
    // The restore expects what the backup wrote.
    const auto written = RecordCounts(TServiceKind::Backup, backup);
    struct Case {
        const char* what;
        TServiceKind kind;
        const std::vector<std::string>* lines;
        const std::vector<TTableRecords>* expected;
        int64_t indexes;
        const char* upTo;  // "" for the whole output
        uint32_t atMs;
        int percent;
        const char* text;
    };
    const Case cases[] = {
        {"backup, metadata first", TServiceKind::Backup, &backup, &kCounted, 0, "writing tables", 300, 0,
         "Kopia: struktura bazy, upłynęło 0 s"},
        {"backup, second count of a table", TServiceKind::Backup, &backup, &kCounted, 0,
         "20000 records written", 2500, 80,  // (0 + 1200 + 20000) of 26192
         "Kopia: tabela \"ZAMÓWIENIA\": 20 000 z 24 990 rekordów, upłynęło 2 s"},
        {"backup, an index line keeps the table", TServiceKind::Backup, &backup, &kCounted, 0,
         "writing index RDB$PRIMARY1", 2600, 99,
         "Kopia: tabela \"ZAMÓWIENIA\": 24 990 z 24 990 rekordów, upłynęło 2 s"},
        {"backup, to its end", TServiceKind::Backup, &backup, &kCounted, 0, "", 61000, 100,
         "Kopia: zakończenie, upłynęło 1 min 01 s"},
        // Records 26192; indexes a third of their table's records each: 400, 8330 and 8330
        // named so far, the fourth guessed on an average table (2182); 11200 done of 45434.
        {"restore, a table's data", TServiceKind::Restore, &restore, &written, 4, "   10000 records restored",
         1000, 24, "Odtwarzanie: tabela \"ZAMÓWIENIA\": 10 000 z 24 990 rekordów, upłynęło 1 s"},
        {"restore, the index being built", TServiceKind::Restore, &restore, &written, 4,
         // All records, the first index, half the second: 30757 of 43252.
         "deferred index RDB$PRIMARY2", 4000, 71, "Odtwarzanie: indeks \"RDB$PRIMARY2\" (2 z 4), upłynęło 4 s"},
        {"restore, to its end", TServiceKind::Restore, &restore, &written, 4, "", 4200, 100,
         "Odtwarzanie: zakończenie, upłynęło 4 s"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const TWorkProgress p = After(c.kind, *c.lines, *c.expected, c.indexes, c.upTo, c.atMs);
        EXPECT_TRUE(p.Visible);
        EXPECT_EQ(p.Percent, c.percent);
        EXPECT_EQ(p.Text, c.text);
    }
}

// Outputs that name no table's data, or expectations that are missing: the share cannot be
// told, so neither is the time left; the text still says what runs and for how long.
TEST(WorkProgress, WithoutPerTableLines) {
    const auto failed = RecordedOutput("restore_failed_service.txt");
    const auto backup = RecordedOutput("backup_tables.txt");
    struct Case {
        const char* what;
        TServiceKind kind;
        const std::vector<std::string>* lines;
        std::vector<TTableRecords> expected;
        int percent;
        const char* text;
    };
    const Case cases[] = {
        {"output without tables", TServiceKind::Restore, &failed, {{"T", 500}}, 0,
         "Odtwarzanie: struktura bazy, upłynęło 2 min 00 s"},
        {"output without tables, nothing expected", TServiceKind::Restore, &failed, {}, -1,
         "Odtwarzanie: struktura bazy, upłynęło 2 min 00 s"},
        {"nothing counted beforehand", TServiceKind::Backup, &backup, {}, 100,
         "Kopia: zakończenie, upłynęło 2 min 00 s"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TWorkMeter meter(c.kind, c.expected, 0, 0);
        for (const auto& line : *c.lines) meter.Line(line);
        const TWorkProgress p = meter.Progress(120000);
        EXPECT_EQ(p.Text, c.text);
        EXPECT_EQ(p.Percent, c.percent);
    }
    // A table the original did not count shows its records without a total.
    TWorkMeter meter(TServiceKind::Backup, {{"INNA", 5}}, 0, 0);
    meter.Line("gbak:    writing data for table NOWA ");
    meter.Line("gbak:10000 records written ");
    EXPECT_EQ(meter.Progress(0).Text, "Kopia: tabela \"NOWA\": 10 000 rekordów, upłynęło 0 s");
}

// The time left only once a share of the work and some seconds are behind: before that one
// slow start would make it swing.
TEST(WorkProgress, TimeLeftOnceMeaningful) {
    struct Case {
        uint32_t atMs;
        int64_t done;  // of 1 000 000
        const char* left;  // "" when none is told
    };
    const Case cases[] = {
        {4000, 100000, ""},                       // too early
        {60000, 20000, ""},                       // too little done
        {10000, 100000, "pozostało około 2 min"},  // 90 s, up to the minute
        {10000, 500000, "pozostało około 10 s"},
        {9000, 400000, "pozostało około 15 s"},   // 13.5 s, up to 5 s
        {3600000, 400000, "pozostało około 1 h 30 min"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.atMs) + " ms, " + std::to_string(c.done));
        TWorkMeter meter(TServiceKind::Backup, {{"DUZA", 1000000}}, 0, 0);
        meter.Line("gbak:    writing data for table DUZA ");
        meter.Line("gbak:" + std::to_string(c.done) + " records written ");
        const std::string text = meter.Progress(c.atMs).Text;
        const auto at = text.find("pozostało");
        EXPECT_EQ(at == std::string::npos ? std::string() : text.substr(at), c.left) << text;
    }
}

TEST(WorkProgress, Formats) {
    EXPECT_EQ(FormatCount(0), "0");
    EXPECT_EQ(FormatCount(999), "999");
    EXPECT_EQ(FormatCount(1000), "1 000");
    EXPECT_EQ(FormatCount(2000000), "2 000 000");
    EXPECT_EQ(FormatSpan(59999), "59 s");
    EXPECT_EQ(FormatSpan(65000), "1 min 05 s");
    EXPECT_EQ(FormatSpan(3600000 + 7 * 60000), "1 h 07 min");
    EXPECT_EQ(FormatLeft(1), "5 s");
    EXPECT_EQ(FormatLeft(60001), "2 min");
    EXPECT_EQ(FormatLeft(2 * 3600000 + 5 * 60000), "2 h 05 min");
}

}  // namespace
}  // namespace kalto
