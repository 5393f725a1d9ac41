// The content proof without a server: record counts read from recorded backup and restore
// outputs, the comparison of both sides, and the table the log shows.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "RecordedOutput.h"
#include "wizard/ContentProof.h"
#include "wizard/ServiceVerdict.h"

namespace kalto {
namespace {

using test::RecordedOutput;

using Counts = std::vector<std::pair<std::string, int64_t>>;

// Turns parsed table counts into name and count pairs, in order, so that whole lists compare with
// EXPECT_EQ.
Counts AsPairs(const std::vector<TTableRecords>& tables) {
    Counts out;
    for (const auto& t : tables) out.emplace_back(t.Table, t.Records);
    return out;
}

// The reverse of AsPairs: builds TTableRecords from pairs, so cases can write counts inline.
std::vector<TTableRecords> Tables(const Counts& counts) {
    std::vector<TTableRecords> out;
    for (const auto& [table, records] : counts) out.push_back({table, records});
    return out;
}

// RecordCounts keeps the tables in the order the output names them. Reading an output as the other
// service kind gives an empty list.
TEST(ContentProof, RecordCountsOfRecordedOutputs) {
    struct Case {
        const char* file;
        TServiceKind kind;
        Counts tables;
    } cases[] = {
        {"backup_ok.txt", TServiceKind::Backup, {{"T1", 3}}},
        {"restore_ok.txt", TServiceKind::Restore, {{"T1", 3}}},
        // The counts come every 10000 records; the last one is the table's total. The
        // empty table is named by the backup only.
        {"backup_tables.txt", TServiceKind::Backup,
         {{"PUSTA", 0}, {"POZYCJE ZAMÓWIEŃ", 1200}, {"ZAMÓWIENIA", 24990}, {"KONTRAHENCI", 2}}},
        {"restore_tables.txt", TServiceKind::Restore,
         {{"POZYCJE ZAMÓWIEŃ", 1200}, {"ZAMÓWIENIA", 24990}, {"KONTRAHENCI", 2}}},
        // A restore cut short: what it reported before it stopped.
        {"restore_cut_short.txt", TServiceKind::Restore, {{"B2", 20000}, {"A1", 0}}},
        // Lines of the other operation count nothing.
        {"backup_tables.txt", TServiceKind::Restore, {}},
        {"restore_tables.txt", TServiceKind::Backup, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.file);
        // RecordedOutput loads the named file, and its lines are handed to RecordCounts.
        EXPECT_EQ(AsPairs(RecordCounts(c.kind, RecordedOutput(c.file))), c.tables);
    }
}

// The recorded pair of one database proves itself; each change on one side is named.
TEST(ContentProof, RecordCountComparison) {
    // The recorded backup names the empty PUSTA and the restore does not; ProveContent still
    // reports the pair as Ok.
    const auto written = RecordCounts(TServiceKind::Backup, RecordedOutput("backup_tables.txt"));
    const auto restored = RecordCounts(TServiceKind::Restore, RecordedOutput("restore_tables.txt"));
    // The same snapshot is used on both sides, so only the record counts can differ.
    const TContentSnapshot same{{4, 1, 0, 0, 4, 0, 2, 0, 1, 0, 0, 12}, {{"GEN_ZAMOWIENIA", "25000"}}};
    EXPECT_TRUE(ProveContent(same, same, written, restored).Ok());

    struct Case {
        const char* what;
        Counts written;
        Counts restored;
        std::vector<std::string> differences;
    } cases[] = {
        {"a record missing from the restore",
         {{"KONTRAHENCI", 2}, {"ZAMÓWIENIA", 24990}},
         {{"KONTRAHENCI", 2}, {"ZAMÓWIENIA", 24989}},
         {"tabela ZAMÓWIENIA: 24990 rekordów w kopii, 24989 odtworzonych"}},
        {"a table with records the restore never named",
         {{"KONTRAHENCI", 2}, {"ZAMÓWIENIA", 24990}},
         {{"KONTRAHENCI", 2}},
         {"tabela ZAMÓWIENIA: 24990 rekordów w kopii, brak w odtworzonej bazie"}},
        {"a table only the restore names",
         {{"KONTRAHENCI", 2}},
         {{"KONTRAHENCI", 2}, {"OBCA", 5}},
         {"tabela OBCA: brak w kopii, odtworzono 5 rekordów"}},
        {"an empty table the restore does not name", {{"PUSTA", 0}, {"KONTRAHENCI", 2}},
         {{"KONTRAHENCI", 2}}, {}},
    };
    // A table with 0 records that the restore leaves out is not a difference, as the last case
    // shows.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const TContentProof proof = ProveContent(same, same, Tables(c.written), Tables(c.restored));
        EXPECT_EQ(proof.Differences, c.differences);
        // The records row says whether the tables agree.
        bool recordsRowSame = false;
        for (const auto& row : proof.Rows)
            if (row.Kind == "Rekordy (wszystkie tabele)") recordsRowSame = row.Same;
        EXPECT_EQ(recordsRowSame, c.differences.empty());
    }
}

// The record lists are empty, so only object counts and generator values are compared.
TEST(ContentProof, ObjectsAndGenerators) {
    const TContentSnapshot original{{4, 1, 2, 3, 5, 0, 2, 1, 3, 0, 1, 12},
                                    {{"BAZA_MAJOR", "70"}, {"GEN_DODANI", "0"}, {"GEN_KONTRAHENCI", "3"}}};
    struct Case {
        const char* what;
        TContentSnapshot restored;
        std::vector<std::string> differences;
    } cases[] = {
        {"an index that did not come back",
         {{4, 1, 2, 3, 4, 0, 2, 1, 3, 0, 1, 12}, original.Generators},
         {"indeksy aktywne: 5 w oryginale, 4 w odtworzonej bazie"}},
        {"an index that came back inactive",
         {{4, 1, 2, 3, 4, 1, 2, 1, 3, 0, 1, 12}, original.Generators},
         {"indeksy aktywne: 5 w oryginale, 4 w odtworzonej bazie",
          "indeksy nieaktywne: 0 w oryginale, 1 w odtworzonej bazie"}},
        {"a generator value lost",
         {original.Objects, {{"BAZA_MAJOR", "70"}, {"GEN_DODANI", "0"}, {"GEN_KONTRAHENCI", "0"}}},
         {"generator GEN_KONTRAHENCI: 3 w oryginale, 0 w odtworzonej bazie"}},
        {"a generator missing and one too many",
         {original.Objects, {{"BAZA_MAJOR", "70"}, {"GEN_INNY", "0"}, {"GEN_KONTRAHENCI", "3"}}},
         {"generator GEN_DODANI: brak w odtworzonej bazie", "generator GEN_INNY: brak w oryginale"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(ProveContent(original, c.restored, {}, {}).Differences, c.differences);
    }
}

// Four changes are made: tables 4 to 3, triggers 3 to 2, the generator 7 to 0, and table A 10 to
// 9. This matches "razem różnic: 4" below.
TEST(ContentProof, TableAndMessage) {
    const TContentSnapshot original{{4, 1, 2, 3, 5, 0, 2, 1, 3, 0, 1, 12}, {{"GEN_ŁÓDŹ", "7"}}};
    TContentSnapshot restored = original;
    restored.Objects[0] = 3;  // a table less
    restored.Objects[3] = 2;  // a trigger less
    restored.Generators[0].second = "0";
    const TContentProof proof =
        ProveContent(original, restored, {{"A", 10}, {"B", 1}}, {{"A", 9}, {"B", 1}});
    ASSERT_FALSE(proof.Ok());

    const std::vector<std::string> lines = ProofTableLines(proof);
    // The heading and the column line, one row per object kind, the records and generators rows,
    // then one line per difference.
    ASSERT_EQ(lines.size(), 2 + ObjectKindNames().size() + 2 + proof.Differences.size());
    EXPECT_EQ(lines[0], "Porównanie odtworzonej bazy z oryginałem:");
    // Columns line up by characters, Polish letters included.
    EXPECT_EQ(lines[1], "  Rodzaj                      Oryginał  Odtworzona");
    EXPECT_EQ(lines[2], "  Tabele                             4           3  <- różnica");
    EXPECT_EQ(lines[3], "  Widoki                             1           1");
    EXPECT_EQ(lines[9], "  Wyjątki                            1           1");
    // 11 and 10 are the totals over A and B: 10+1 against 9+1.
    EXPECT_EQ(lines[14], "  Rekordy (wszystkie tabele)        11          10  <- różnica");
    // One generator in the original, and 0 of its values match.
    EXPECT_EQ(lines[15], "  Wartości generatorów               1  0 zgodnych  <- różnica");
    EXPECT_EQ(lines[16], "  Różnica: tabele: 4 w oryginale, 3 w odtworzonej bazie");
    EXPECT_EQ(lines.back(), "  Różnica: generator GEN_ŁÓDŹ: 7 w oryginale, 0 w odtworzonej bazie");

    // The default text lists three of the four differences and then gives the total.
    EXPECT_EQ(DifferencesText(proof),
              "Odtworzona baza różni się od oryginału: tabele: 4 w oryginale, 3 w odtworzonej "
              "bazie; wyzwalacze: 3 w oryginale, 2 w odtworzonej bazie; tabela A: 10 rekordów w "
              "kopii, 9 odtworzonych; razem różnic: 4 (wszystkie w dzienniku).");
    // Passing 4, the number of differences here, leaves the closing total out.
    EXPECT_EQ(DifferencesText(proof, 4).find("razem"), std::string::npos);
}

}  // namespace
}  // namespace kalto
