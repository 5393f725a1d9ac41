// Filtering, rewriting and splitting of the captured procedure and trigger scripts.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "wizard/ScriptReplay.h"

namespace kalto {
namespace {

// NextStatement consumes the script it is given, so draining it must leave the script empty. The
// check here makes every caller confirm that.
std::vector<std::string> AllStatements(std::string script) {
    std::vector<std::string> out;
    std::string statement;
    while (NextStatement(script, statement)) out.push_back(statement);
    EXPECT_TRUE(script.empty());
    return out;
}

// Only exact runner lines are dropped: "COMMIT WORK;", both SET AUTODDL lines, the three SET TERM
// spellings and "COMMIT WORK ^". A leading space, lower case or a longer word like TERMINATOR
// keeps an item.
TEST(ScriptFilter, DropsOnlyTheRunnerCommands) {
    std::vector<std::string> items = {"COMMIT WORK;",     "SET AUTODDL OFF;", "SET TERM ^ ;",
                                      "\r\n/* Stored procedures */\r\n",
                                      "CREATE PROCEDURE P ", "AS", "BEGIN EXIT; END ^\r\n",
                                      " COMMIT WORK;",     "commit work;",     "SET TERM ; ^",
                                      "COMMIT WORK ^",     "SET TERM ;^",      "SET AUTODDL ON;",
                                      "SET TERMINATOR"};
    FilterScriptItems(items);
    std::vector<std::string> kept = {"\r\n/* Stored procedures */\r\n", "CREATE PROCEDURE P ", "AS",
                                     "BEGIN EXIT; END ^\r\n", " COMMIT WORK;", "commit work;",
                                     "SET TERMINATOR"};
    EXPECT_EQ(items, kept);
    // ScriptTextOf ends every item with CRLF and leaves CRLFs already inside an item alone.
    // "b\r\nc" therefore yields one added line end, not two.
    EXPECT_EQ(ScriptTextOf({"a", "b\r\nc"}), "a\r\nb\r\nc\r\n");
    EXPECT_EQ(ScriptTextOf({}), "");
}

TEST(ScriptRewrite, ProcedureScript) {
    const std::string extracted =
        "\r\n/* Stored procedures */\r\n\r\n"
        "CREATE PROCEDURE P \r\n(\r\n  A INTEGER\r\n)\r\nRETURNS\r\n(\r\n"
        "  R VARCHAR(10) CHARACTER SET WIN1250\r\n)\r\nAS\r\nBEGIN EXIT; END ^\r\n\r\n"
        "\r\nALTER PROCEDURE P \r\n(\r\n  A INTEGER\r\n)\r\nRETURNS\r\n(\r\n"
        "  R VARCHAR(10) CHARACTER SET WIN1250\r\n)\r\nAS\r\nBEGIN\r\n"
        "  /* create procedure stays, CREATE PROCEDURE does not */\r\n  R = 'x';\r\nend\r\n ^\r\n"
        "\r\nALTER PROCEDURE Q \r\nAS\r\n ^\r\n";
    // The expected text records the rules. A CREATE PROCEDURE header becomes ALTER PROCEDURE,
    // "CHARACTER SET WIN1250" is removed but its preceding space stays, and lower-case "create
    // procedure" in a comment is untouched. Lower-case "end\r\n ^" becomes "END ^", while Q, which
    // has no END, keeps its " ^".
    const std::string expected =
        "\r\n/* Stored procedures */\r\n\r\n"
        "ALTER PROCEDURE P \r\n(\r\n  A INTEGER\r\n)\r\nRETURNS\r\n(\r\n"
        "  R VARCHAR(10) \r\n)\r\nAS\r\nBEGIN EXIT; END ^\r\n\r\n"
        "\r\nALTER PROCEDURE P \r\n(\r\n  A INTEGER\r\n)\r\nRETURNS\r\n(\r\n"
        "  R VARCHAR(10) \r\n)\r\nAS\r\nBEGIN\r\n"
        "  /* create procedure stays, ALTER PROCEDURE does not */\r\n  R = 'x';\r\nEND ^\r\n"
        "\r\nALTER PROCEDURE Q \r\nAS\r\n ^\r\n";
    EXPECT_EQ(RewriteProcedureScript(extracted), expected);
}

TEST(ScriptRewrite, TriggerScriptAndNoRescan) {
    // Trigger scripts get RECREATE in place of CREATE, and "END\r\n ^" is pulled onto one line as
    // "END ^".
    EXPECT_EQ(RewriteTriggerScript("CREATE TRIGGER T FOR TAB \r\nACTIVE BEFORE INSERT POSITION 0\r\n"
                                   "AS\r\nBEGIN\r\n  NEW.ID = 1;\r\nEND\r\n ^\r\n\r\n"),
              "RECREATE TRIGGER T FOR TAB \r\nACTIVE BEFORE INSERT POSITION 0\r\n"
              "AS\r\nBEGIN\r\n  NEW.ID = 1;\r\nEND ^\r\n\r\n");
    // Replaced text is not scanned again.
    EXPECT_EQ(ReplaceAllText("aaaa", "aa", "a", false), "aa");
    // The final true makes matching ignore letter case. In the "aaaa" case above, the first "aa"
    // becomes "a" and the search resumes after it at the third original letter. The second "aa"
    // also becomes "a", giving "aa" and not "a".
    EXPECT_EQ(ReplaceAllText("xEnDx", "end", "END", true), "xENDx");
}

TEST(NextStatement, SplitsAtTerminatorsAndConsumesTheScript) {
    std::string script = "  \r\nALTER PROCEDURE P AS BEGIN EXIT; END ^\r\n\r\nALTER PROCEDURE Q AS\r\n ^  \r\n";
    std::string statement;
    ASSERT_TRUE(NextStatement(script, statement));
    // Leading blanks before a statement are skipped, and the terminator plus everything after it
    // up to the next statement is consumed.
    EXPECT_EQ(statement, "ALTER PROCEDURE P AS BEGIN EXIT; END ");  // not trimmed at its end
    ASSERT_TRUE(NextStatement(script, statement));
    EXPECT_EQ(statement, "ALTER PROCEDURE Q AS\r\n ");
    EXPECT_FALSE(NextStatement(script, statement));
    // A false return also clears the output statement, so a caller never sees the previous
    // statement again.
    EXPECT_EQ(statement, "");
    EXPECT_EQ(script, "");
    // A last statement without a terminator is still a statement.
    EXPECT_EQ(AllStatements("SELECT 1 FROM RDB$DATABASE"),
              std::vector<std::string>{"SELECT 1 FROM RDB$DATABASE"});
}

// Each case gives the script and the exact statements expected from it, in order.
TEST(NextStatement, NeverSendsBlankOrCommentOnlyStatements) {
    struct Case {
        const char* script;
        std::vector<std::string> statements;
    } cases[] = {
        // Two terminators in a row: the empty statement is skipped, the rest still runs.
        {"A ^ ^ B ^", {"A ", "B "}},
        {"A ^ /* only a comment */ ^ B", {"A ", "B"}},
        {"A ^ -- a line comment\r\n ^ B", {"A ", "B"}},
        {"/* Triggers only will work for SQL triggers */\r\n\r\nRECREATE TRIGGER T FOR TAB ^",
         {"/* Triggers only will work for SQL triggers */\r\n\r\nRECREATE TRIGGER T FOR TAB "}},
        // A terminator inside a literal, a quoted name or a comment does not split.
        {"X = 'a^b'; Y = 'it''s ^' ^ Z", {"X = 'a^b'; Y = 'it''s ^' ", "Z"}},
        {"SELECT \"A^B\" FROM T ^", {"SELECT \"A^B\" FROM T "}},
        {"BEGIN /* x ^ y */ END ^", {"BEGIN /* x ^ y */ END "}},
        {"BEGIN -- x ^ y\r\nEND ^", {"BEGIN -- x ^ y\r\nEND "}},
        // An unterminated comment runs to the end: nothing to send.
        {"A ^ /* half a comment ^ B", {"A "}},
        {"", {}},
        {" \r\n\t ", {}},
    };
    // Streaming the script into the failure message names the failing case directly.
    for (const auto& c : cases) EXPECT_EQ(AllStatements(c.script), c.statements) << c.script;
}

TEST(NextStatement, SkipsATriggerKeptCommentedOutAsAWhole) {
    // The extractor writes a non-SQL trigger between a "/* " line and a " */" line; its body
    // may hold comments of its own.
    const std::string script =
        "\r\n/* Triggers only will work for SQL triggers */\r\n\r\n"
        "/* \r\nRECREATE TRIGGER OLD_T FOR TAB \r\nACTIVE BEFORE INSERT POSITION 0\r\n"
        "AS\r\nBEGIN\r\n  /* inner */ NEW.ID = 1;\r\nEND ^\r\n\r\n */\r\n"
        "RECREATE TRIGGER T FOR TAB \r\nACTIVE BEFORE INSERT POSITION 0\r\n"
        "AS\r\nBEGIN\r\n  NEW.ID = 2;\r\nEND ^\r\n\r\n"
        "/* \r\nRECREATE TRIGGER LAST_T FOR TAB \r\nACTIVE AFTER INSERT POSITION 0\r\n"
        "AS\r\nBEGIN\r\n  /* inner */ EXIT;\r\nEND ^\r\n\r\n */\r\n";
    std::vector<std::string> got = AllStatements(script);
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0].find("OLD_T"), std::string::npos);
    EXPECT_EQ(got[0].find("*/\r\nRECREATE"), std::string::npos);
    EXPECT_NE(got[0].find("RECREATE TRIGGER T FOR TAB"), std::string::npos);
    EXPECT_NE(got[0].find("NEW.ID = 2;"), std::string::npos);
}

TEST(ReplayProof, SourcesCompareWithoutTheirLineBreakFormAndOuterBlanks) {
    EXPECT_EQ(ComparableSource("\r\nAS\r\nBEGIN\r\n  X = 1;\r\nEND "), "AS\nBEGIN\n  X = 1;\nEND");
    EXPECT_EQ(ComparableSource("AS\nBEGIN\n  X = 1;\nEND"), "AS\nBEGIN\n  X = 1;\nEND");
    // A lone CR becomes "\n", and "\n\r" counts as two breaks, so "a\rb\n\rc" gives "a\nb\n\nc".
    EXPECT_EQ(ComparableSource("a\rb\n\rc"), "a\nb\n\nc");
    // Blanks inside the text are part of it.
    EXPECT_NE(ComparableSource("a \nb"), ComparableSource("a\nb"));
    EXPECT_EQ(ComparableSource(""), "");
}

// TRoutineSnapshot is built from pairs of routine key and facts. The test later indexes and erases
// it by key.
TRoutineSnapshot Snapshot(std::initializer_list<std::pair<std::string, TRoutineFacts>> routines) {
    return TRoutineSnapshot(routines.begin(), routines.end());
}

TEST(ReplayProof, ComparisonNamesEachChangedRoutineAndWhatChangedFirst) {
    const TRoutineSnapshot before = Snapshot({
        {"procedure P", {"procedura P", {{"parametr wejściowy B: wartość domyślna", "= 'xyz'"},
                                         {"parametr wejściowy B: typ", "37"},
                                         {"treść", "BEGIN\n  X = 1;\nEND"}}}},
        {"procedure Q", {"procedura Q", {{"treść", "BEGIN END"}}}},
        {"trigger GONE", {"wyzwalacz GONE", {{"nieaktywny", "0"}}}},
        {"trigger T", {"wyzwalacz T", {{"nieaktywny", "0"}, {"treść", "AS\nBEGIN\n  X = 'za\xBF\xF3\xB3\xE6';\nEND"}}}},
    });
    EXPECT_TRUE(CompareRoutines(before, before).empty());

    TRoutineSnapshot after = before;
    after["procedure P"].Facts["parametr wejściowy B: wartość domyślna"] = "= 'abc'";
    // P has two changed facts, yet only the default value is reported. It sorts before "treść", so
    // only a routine's first differing fact is named.
    after["procedure P"].Facts["treść"] = "BEGIN\n  X = 2;\nEND";
    after.erase("trigger GONE");
    after["trigger NEW"] = {"wyzwalacz NEW", {{"nieaktywny", "0"}}};
    after["trigger T"].Facts["treść"] = "AS\nBEGIN\n  X = 'ZA\xAF\xD3\xA3\xC6';\nEND";
    // A fact present only before is reported with "brak" as its new value.
    after["procedure Q"].Facts.erase("treść");
    const std::vector<TRoutineChange> changes = CompareRoutines(before, after);
    // The five changes appear in the order of the snapshot keys: procedure P, procedure Q, trigger
    // GONE, trigger NEW, trigger T.
    ASSERT_EQ(changes.size(), 5u);
    EXPECT_EQ(changes[0].Label, "procedura P");
    EXPECT_EQ(changes[0].What, "parametr wejściowy B: wartość domyślna: \"= 'xyz'\" -> \"= 'abc'\"");
    EXPECT_EQ(changes[1].Label, "procedura Q");
    EXPECT_EQ(changes[1].What, "treść: \"BEGIN END\" -> brak");
    EXPECT_EQ(changes[2].Label, "wyzwalacz GONE");
    EXPECT_EQ(changes[2].What, "brak po odtworzeniu");
    EXPECT_EQ(changes[3].Label, "wyzwalacz NEW");
    EXPECT_EQ(changes[3].What, "jest tylko po odtworzeniu");
    // A source names its first differing line; server text is shown decoded.
    EXPECT_EQ(changes[4].Label, "wyzwalacz T");
    EXPECT_EQ(changes[4].What, "treść, wiersz 3: \"  X = 'zażółć';\" -> \"  X = 'ZAŻÓŁĆ';\"");

    // A long value is cut.
    TRoutineSnapshot longer = before;
    longer["procedure Q"].Facts["treść"] = std::string(200, 'x');
    const auto cut = CompareRoutines(before, longer);
    ASSERT_EQ(cut.size(), 1u);
    // A 200-character value is shown as its first 60 characters followed by "...".
    EXPECT_EQ(cut[0].What, "treść: \"BEGIN END\" -> \"" + std::string(60, 'x') + "...\"");
}

TEST(ReplayProof, CaptionNamesWhatFitsAndCountsTheRest) {
    EXPECT_EQ(ReplayChangeCaption({{"procedura P", "x"}}),
              "Błąd (odtworzenie zmieniłoby: procedura P)");
    EXPECT_EQ(ReplayChangeCaption({{"procedura P", "x"}, {"wyzwalacz T", "y"}}),
              "Błąd (odtworzenie zmieniłoby: procedura P, wyzwalacz T)");
    std::vector<TRoutineChange> many;
    // Forty labels cannot fit the caption's length limit. Only the first two are named and the
    // remaining 40 - 2 = 38 are counted.
    for (int i = 0; i < 40; ++i) many.push_back({"procedura PROCEDURA_" + std::to_string(i), "x"});
    const std::string caption = ReplayChangeCaption(many);
    EXPECT_EQ(caption,
              "Błąd (odtworzenie zmieniłoby: procedura PROCEDURA_0, procedura PROCEDURA_1 i 38 "
              "innych)");
    EXPECT_LE(caption.size() - 3, 100u);  // characters: ł, ą and ł take two bytes each
    // One very long name is still named.
    EXPECT_EQ(ReplayChangeCaption({{"procedura " + std::string(120, 'P'), "x"}}),
              "Błąd (odtworzenie zmieniłoby: procedura " + std::string(120, 'P') + ")");

    // The report opens with a count header and lists each change as "- label: what", with CRLF
    // line ends.
    const std::string report = ReplayChangeReport({{"procedura P", "treść: \"a\" -> \"b\""},
                                                   {"wyzwalacz T", "brak po odtworzeniu"}});
    EXPECT_NE(report.find("Zmiany (2):\r\n- procedura P: treść: \"a\" -> \"b\"\r\n"
                          "- wyzwalacz T: brak po odtworzeniu"),
              std::string::npos)
        << report;
}

}  // namespace
}  // namespace kalto
