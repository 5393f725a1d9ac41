// Procedure and trigger scripts read from real databases: exact items on a fixture schema, and a
// round trip through isql (extract from A, replay into B that has only the tables, extract again).
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <memory>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "IsqlExtract.h"
#include "TestServer.h"
#include "client/IB.h"
#include "client/IBDatabase.h"
#include "client/IBIntf.h"
#include "client/IBSQL.h"
#include "extract/IBExtract.h"

using namespace kalto;

namespace {

// Reads the whole fixture in binary mode, so CR/LF pairs and WIN1250 bytes reach isql unchanged. A
// missing file throws, so SetUpTestSuite fails loudly instead of building databases from an empty
// script.
std::string ReadFixture(const std::string& name) {
    std::ifstream in(std::string(KALTO_TEST_DATA_DIR) + "/extract/" + name, std::ios::binary);
    if (!in) throw std::runtime_error("missing fixture " + name);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// Each search resumes just past the inserted text, so a replacement that contains `from` is never
// rescanned. For example, "NUMERIC(5, 2)" becomes "NUMERIC(9, 2)" once, and the scan continues
// after it.
void ReplaceAll(std::string& text, const std::string& from, const std::string& to) {
    for (std::size_t p = text.find(from); p != std::string::npos; p = text.find(from, p + to.size()))
        text.replace(p, from.size(), to);
}

// The transaction is made the database's default before Open, which is why TIBExtract built on
// `db` finds `t` on its own. lc_ctype=WIN1250 makes the server send text in WIN1250, which the
// expected strings in these tests rely on.
struct Connection {
    TIBDatabase db;
    TIBTransaction t;
    Connection(const std::string& path, int dialect) {
        db.SetDefaultTransaction(&t);
        db.SetDatabaseName(test::Host() + ":" + path);
        db.SetParams({"user_name=sysdba", "password=" + test::SysdbaPassword(), "lc_ctype=WIN1250"});
        db.SetLoginPrompt(false);
        db.SetSQLDialect(dialect);
        db.Open();
    }
};

// The item lists of the procedure script and the trigger script from one database, kept by value
// so they outlive the connection.
struct Scripts {
    TScriptItems procedures, triggers;
};

// Extracts procedures first, then triggers, on one connection, and copies ScriptLines after each
// call because the next ExtractScript replaces its contents rather than appending to them.
Scripts ExtractBoth(const std::string& path, int dialect) {
    Connection c(path, dialect);
    TIBExtract x(&c.db);
    Scripts s;
    x.ExtractScript(skProcedure);
    s.procedures = x.ScriptLines;
    x.ExtractScript(skTrigger);
    s.triggers = x.ScriptLines;
    return s;
}

// For each dialect: A with tables and routines, B with the tables only, E empty.
class ExtractTest : public ::testing::Test {
protected:
    // Runs once for the whole suite. Every test reads these databases, and only the round-trip
    // test writes to them, and only to B.
    static void SetUpTestSuite() {
        EnsureClientLoaded();
        dir_ = test::MakeTestDir("extract");
        // Each dialect gets its own pair. A gets tables and routines, B the same tables only, so
        // routines replayed into B find every table and domain they reference.
        for (int d : {1, 3}) {
            const std::string prefix = "d" + std::to_string(d);
            test::CreateDatabase(A(d), d);
            test::CreateDatabase(B(d), d);
            test::RunIsql(ReadFixture(prefix + "-tables.sql"), A(d));
            test::RunIsql(ReadFixture(prefix + "-routines.sql"), A(d));
            test::RunIsql(ReadFixture(prefix + "-tables.sql"), B(d));
        }
        // Dialect 3 with tables but no procedures or triggers. Extraction from it must produce an
        // empty list, not just the opening and closing items.
        test::CreateDatabase(Empty(), 3);
        test::RunIsql(ReadFixture("d3-tables.sql"), Empty());
    }
    // The path scheme is dir_ + "/a" + dialect + ".fdb", so A(3) is "<dir>/a3.fdb" and never
    // collides with B(3) or empty.fdb.
    static std::string A(int d) { return dir_ + "/a" + std::to_string(d) + ".fdb"; }
    static std::string B(int d) { return dir_ + "/b" + std::to_string(d) + ".fdb"; }
    static std::string Empty() { return dir_ + "/empty.fdb"; }

    // An inline static, so it needs no out-of-class definition. It is set once in SetUpTestSuite
    // and read by every test.
    static inline std::string dir_;
};

TEST_F(ExtractTest, RoundTripThroughIsqlGivesTheSameScriptsAndDefinitions) {
    for (int d : {3, 1}) {
        SCOPED_TRACE("dialect " + std::to_string(d));
        const Scripts a = ExtractBoth(A(d), d);
        // These guards keep the equality checks below from passing trivially on two empty scripts.
        ASSERT_FALSE(a.procedures.empty());
        ASSERT_FALSE(a.triggers.empty());
        // Both scripts run into B, which has only the tables. Extracting B again must then give
        // byte-identical item lists, so the scripts are complete enough to rebuild what they
        // describe.
        test::RunIsql(ScriptText(a.procedures), B(d));
        test::RunIsql(ScriptText(a.triggers), B(d));
        const Scripts b = ExtractBoth(B(d), d);
        EXPECT_EQ(ScriptText(a.procedures), ScriptText(b.procedures));
        EXPECT_EQ(ScriptText(a.triggers), ScriptText(b.triggers));

        // isql's own extract is a second, independent reference for A and B. `fromA` is left
        // non-const because the dialect 1 branch rewrites it.
        std::string fromA = test::RoutineSections(test::IsqlExtract(A(d)));
        const std::string fromB = test::RoutineSections(test::IsqlExtract(B(d)));
        // These checks confirm both routine sections were actually found, so the comparison is not
        // between two empty strings.
        ASSERT_NE(fromA.find("Stored procedures bodies"), std::string::npos);
        ASSERT_NE(fromA.find("Triggers only"), std::string::npos);
        if (d == 1) {
            // A dialect 1 database is read by storage type, so these declarations come back
            // as the numeric of their storage.
            ReplaceAll(fromA, "DECIMAL(9, 2)", "NUMERIC(9, 2)");
            // Precision widens to that of the storage too: a DECIMAL(4, 1) read back by storage is
            // reported as NUMERIC(9, 1), as the dialect 1 expectations further down also show.
            ReplaceAll(fromA, "DECIMAL(4, 1)", "NUMERIC(9, 1)");
            ReplaceAll(fromA, "NUMERIC(5, 2)", "NUMERIC(9, 2)");
        }
        EXPECT_EQ(fromA, fromB);
    }
}

// Returns the first item equal to `first` plus the items after it, n in all, clamped at the end of
// the list. It returns an empty vector when nothing matches. Example: with 10 items and a match at
// index 8, n = 6 yields indexes 8 and 9 only. A missing item thus shows as a readable diff, not an
// out-of-range access.
std::vector<std::string> Slice(const TScriptItems& items, const std::string& first, std::size_t n) {
    for (std::size_t i = 0; i < items.size(); ++i)
        if (items[i] == first)
            return {items.begin() + static_cast<std::ptrdiff_t>(i),
                    items.begin() + static_cast<std::ptrdiff_t>(std::min(items.size(), i + n))};
    return {};
}

TEST_F(ExtractTest, ProcedureItemsOfTheDialect3Fixture) {
    const Scripts s = ExtractBoth(A(3), 3);
    const TScriptItems& p = s.procedures;
    // Four opening items plus three closing items, so both slices below stay in range.
    ASSERT_GE(p.size(), 7u);
    EXPECT_EQ(TScriptItems(p.begin(), p.begin() + 4),
              (TScriptItems{"COMMIT WORK;", "SET AUTODDL OFF;", "SET TERM ^ ;",
                            "\r\n/* Stored procedures */\r\n"}));
    EXPECT_EQ(TScriptItems(p.end() - 3, p.end()),
              (TScriptItems{"SET TERM ; ^", "COMMIT WORK;", "SET AUTODDL ON;"}));

    // Name order in both passes; quoted names in dialect 3.
    std::vector<std::string> stubs, alters;
    // rfind(prefix, 0) == 0 is a starts-with test. Second-pass items begin with CR LF, and
    // substr(2) strips it so both passes compare against the same header text.
    for (const auto& item : p) {
        if (item.rfind("CREATE PROCEDURE ", 0) == 0) stubs.push_back(item);
        if (item.rfind("\r\nALTER PROCEDURE ", 0) == 0) alters.push_back(item.substr(2));
    }
    // Names in the byte order of their stored form. Every name is quoted in dialect 3, even plain
    // upper-case ones.
    const std::vector<std::string> names = {
        "\"Mixed Proc\"", "\"P_BLOBS\"", "\"P_CALLS_OTHER\"", "\"P_DATES\"", "\"P_DECLARED\"",
        "\"P_LEADING_BLANKS\"", "\"P_NO_PARAMS\"", "\"P_NUMBERS\"", "\"P_OUT_ONLY\"", "\"P_TEXTS\""};
    // These assertions stop the indexed loop below from reading past either vector.
    ASSERT_EQ(stubs.size(), names.size());
    ASSERT_EQ(alters.size(), names.size());
    for (std::size_t i = 0; i < names.size(); ++i) {
        // Header items end in a blank; the next item is written on the following line.
        EXPECT_EQ(stubs[i], "CREATE PROCEDURE " + names[i] + " ");
        EXPECT_EQ(alters[i], "ALTER PROCEDURE " + names[i] + " ");
    }

    // A parameterless stub is exactly three items, and the last of them carries the terminator
    // plus CR LF.
    EXPECT_EQ(Slice(p, "CREATE PROCEDURE \"P_NO_PARAMS\" ", 3),
              (std::vector<std::string>{"CREATE PROCEDURE \"P_NO_PARAMS\" ", "AS",
                                        "BEGIN EXIT; END ^\r\n"}));
    // With no input parameters the stub goes straight to the RETURNS block. The last parameter
    // line has no trailing comma.
    EXPECT_EQ(Slice(p, "CREATE PROCEDURE \"P_OUT_ONLY\" ", 6),
              (std::vector<std::string>{"CREATE PROCEDURE \"P_OUT_ONLY\" ", "RETURNS\r\n(",
                                        "  \"R\" INTEGER,",
                                        "  \"S\" VARCHAR(10) CHARACTER SET WIN1250 COLLATE PXW_PLK",
                                        ")", "AS"}));
    // A parameter declared with an explicit type keeps its collation on the domain the server
    // made for it, not on the parameter row: PXW_PLK, WIN_CZ and UNICODE_CI must still appear.
    EXPECT_EQ(Slice(p, "CREATE PROCEDURE \"P_TEXTS\" ", 15),
              (std::vector<std::string>{
                  "CREATE PROCEDURE \"P_TEXTS\" ", "(",
                  "  \"A_CHAR\" CHAR(10) CHARACTER SET WIN1250,",
                  "  \"A_VARCHAR\" VARCHAR(20) CHARACTER SET WIN1250,",
                  "  \"A_PLK\" VARCHAR(30) CHARACTER SET WIN1250 COLLATE PXW_PLK,",
                  "  \"A_CZ\" CHAR(5) CHARACTER SET WIN1250 COLLATE WIN_CZ,",
                  "  \"A_UTF8_CHAR\" CHAR(10) CHARACTER SET UTF8,",
                  "  \"A_UTF8_VARCHAR\" VARCHAR(7) CHARACTER SET UTF8 COLLATE UNICODE_CI,",
                  "  \"A_LATIN2\" VARCHAR(12) CHARACTER SET ISO8859_2,",
                  "  \"A_OCTETS\" CHAR(8) CHARACTER SET OCTETS", ")", "RETURNS\r\n(",
                  "  \"R_TEXT\" VARCHAR(100) CHARACTER SET WIN1250,",
                  "  \"R_PLK\" CHAR(3) CHARACTER SET WIN1250 COLLATE PXW_PLK", ")"}));
    // Only the first fourteen items are compared, so the slice ends at the last parameter without
    // the closing parenthesis.
    EXPECT_EQ(Slice(p, "CREATE PROCEDURE \"P_NUMBERS\" ", 14),
              (std::vector<std::string>{
                  "CREATE PROCEDURE \"P_NUMBERS\" ", "(", "  \"A_SMALLINT\" SMALLINT,",
                  "  \"A_INTEGER\" INTEGER,", "  \"A_BIGINT\" BIGINT,", "  \"A_FLOAT\" FLOAT,",
                  "  \"A_DOUBLE\" DOUBLE PRECISION,", "  \"A_NUM_4_1\" NUMERIC(4, 1),",
                  "  \"A_NUM_9_2\" NUMERIC(9, 2),", "  \"A_NUM_18_4\" NUMERIC(18, 4),",
                  "  \"A_DEC_4_0\" DECIMAL(4, 0),", "  \"A_DEC_9_2\" DECIMAL(9, 2),",
                  "  \"A_DEC_18_3\" DECIMAL(18, 3),", "  \"A_BOOLEAN\" BOOLEAN"}));
    // TEXT is written by name, while sub types 0 and -1 are written as numbers. Only text blobs
    // get a character set clause.
    EXPECT_EQ(Slice(p, "CREATE PROCEDURE \"P_BLOBS\" ", 8),
              (std::vector<std::string>{
                  "CREATE PROCEDURE \"P_BLOBS\" ", "(",
                  "  \"B_TEXT\" BLOB SUB_TYPE TEXT SEGMENT SIZE 80 CHARACTER SET WIN1250,",
                  "  \"B_TEXT_PLK\" BLOB SUB_TYPE TEXT SEGMENT SIZE 100 CHARACTER SET WIN1250 COLLATE PXW_PLK,",
                  "  \"B_TEXT_UTF8\" BLOB SUB_TYPE TEXT SEGMENT SIZE 80 CHARACTER SET UTF8,",
                  "  \"B_BINARY\" BLOB SUB_TYPE 0 SEGMENT SIZE 80,",
                  "  \"B_NEGATIVE\" BLOB SUB_TYPE -1 SEGMENT SIZE 80", ")"}));
    EXPECT_EQ(Slice(p, "CREATE PROCEDURE \"P_DATES\" ", 6),
              (std::vector<std::string>{"CREATE PROCEDURE \"P_DATES\" ", "(", "  \"A_DATE\" DATE,",
                                        "  \"A_TIME\" TIME,", "  \"A_TIMESTAMP\" TIMESTAMP", ")"}));
    // A double quote inside a quoted identifier is written doubled.
    EXPECT_EQ(Slice(p, "CREATE PROCEDURE \"Mixed Proc\" ", 8),
              (std::vector<std::string>{"CREATE PROCEDURE \"Mixed Proc\" ", "(",
                                        "  \"In \"\"Quoted\"\"\" INTEGER,",
                                        "  \"LOWER_NAME\" VARCHAR(5) CHARACTER SET WIN1250", ")",
                                        "RETURNS\r\n(", "  \"Out\" INTEGER", ")"}));

    // Each parameter as it was declared: NOT NULL before COLLATE, the stored default last,
    // domains and columns by name, character set NONE written out. (The defaults are plain
    // ASCII: the server error test below needs every parameter readable through ASCII.)
    EXPECT_EQ(Slice(p, "CREATE PROCEDURE \"P_DECLARED\" ", 20),
              (std::vector<std::string>{
                  "CREATE PROCEDURE \"P_DECLARED\" ", "(",
                  "  \"A_NN\" INTEGER NOT NULL,",
                  "  \"A_TYPE_OF\" TYPE OF \"D_KOD\",",
                  "  \"a Col\" TYPE OF COLUMN \"t Kody\".\"Nazwa\",",
                  "  \"A_NONE\" VARCHAR(5) CHARACTER SET NONE,",
                  "  \"A_PLK\" VARCHAR(5) CHARACTER SET WIN1250 NOT NULL COLLATE PXW_PLK,",
                  "  \"A_DOM_COLL\" \"D_PL\" COLLATE WIN1250,",
                  "  \"A_DOM\" \"D_KOD\",",
                  "  \"A_NUM\" \"d Num\",",
                  "  \"A_EQ\" VARCHAR(10) CHARACTER SET WIN1250 = 'xyz',",
                  "  \"A_DEF\" NUMERIC(9, 2) DEFAULT 7.25,",
                  "  \"A_TYPE_OF_DEF\" TYPE OF \"D_PL\" DEFAULT 'q'", ")",
                  "RETURNS\r\n(",
                  "  \"R\" VARCHAR(30) CHARACTER SET WIN1250,",
                  "  \"R_DOM\" \"D_KOD\",",
                  "  \"R_COL\" TYPE OF COLUMN \"t Kody\".\"KOD\",",
                  "  \"R_NONE\" CHAR(2) CHARACTER SET NONE NOT NULL", ")"}));

    // Second pass: leading blank lines of the source dropped, inner ones kept, the LF-only
    // source split into items.
    EXPECT_EQ(Slice(p, "\r\nALTER PROCEDURE \"P_LEADING_BLANKS\" ", 13),
              (std::vector<std::string>{
                  "\r\nALTER PROCEDURE \"P_LEADING_BLANKS\" ", "(", "  \"X\" INTEGER", ")", "AS",
                  "BEGIN", "  IF (X > 0) THEN", "  BEGIN", "",
                  "    INSERT INTO LOG_TAB (ID, INFO) VALUES (:X, 'blank line above stays');",
                  "  END", "END", " ^\r\n"}));
}

// The script of all procedures reads every parameter in one pass; the script of one named
// procedure asks for its parameters alone. Both must give the same items for each procedure.
TEST_F(ExtractTest, AllProceduresAtOnceMatchOneByOne) {
    for (int d : {3, 1}) {
        SCOPED_TRACE("dialect " + std::to_string(d));
        Connection c(A(d), d);
        TIBExtract x(&c.db);
        // The empty name with soAlterOnly asks for the second pass of every procedure.
        x.ExtractScript(skProcedure);
        const TScriptItems all = x.ScriptLines;
        x.ExtractScript(skProcedure, "", soAlterOnly);
        const TScriptItems allAlter = x.ScriptLines;

        TScriptItems stubs, alters, alterOnly;
        std::size_t procedures = 0;
        // Each procedure has exactly one stub header, so counting them gives the number of
        // procedures in the script.
        for (const auto& item : all)
            if (item.rfind("CREATE PROCEDURE ", 0) == 0) ++procedures;
        // Names are read straight from the system table, independently of the extractor. ORDER BY
        // 1 matches the order in which the full script lists procedures, and AsTrimmedText drops
        // the padding of the CHAR column.
        TIBSQL names;
        names.SetDatabase(&c.db);
        names.SetTransaction(&c.t);
        // The test starts and commits its own transaction, so `t` is inactive again before the
        // per-name extractions below.
        c.t.StartTransaction();
        names.SetSQL(std::string("SELECT RDB$PROCEDURE_NAME FROM RDB$PROCEDURES ORDER BY 1"));
        std::vector<std::string> list;
        for (names.ExecQuery(); !names.Eof(); names.Next())
            list.push_back(names.Column(0).AsTrimmedText());
        names.Close();
        c.t.Commit();
        ASSERT_EQ(list.size(), procedures);

        for (const auto& name : list) {
            x.ExtractScript(skProcedure, name);
            const TScriptItems& one = x.ScriptLines;
            // Opening four items, the stub up to its end item, the body, closing three.
            auto stubEnd = std::find(one.begin() + 4, one.end(), "BEGIN EXIT; END ^\r\n");
            ASSERT_NE(stubEnd, one.end());
            // stubEnd + 1 keeps the end item inside the stub range. The remaining items, up to the
            // three closing ones, form the second-pass body.
            stubs.insert(stubs.end(), one.begin() + 4, stubEnd + 1);
            alters.insert(alters.end(), stubEnd + 1, one.end() - 3);
            x.ExtractScript(skProcedure, name, soAlterOnly);
            alterOnly.insert(alterOnly.end(), x.ScriptLines.begin(), x.ScriptLines.end());
        }
        // Opening items, every stub in order, every body in order, then closing items. This
        // matches `all` only if the one-pass script writes all stubs before all bodies with
        // identical items.
        TScriptItems rebuilt(all.begin(), all.begin() + 4);
        rebuilt.insert(rebuilt.end(), stubs.begin(), stubs.end());
        rebuilt.insert(rebuilt.end(), alters.begin(), alters.end());
        rebuilt.insert(rebuilt.end(), all.end() - 3, all.end());
        EXPECT_EQ(rebuilt, all);
        // Alter-only scripts have no opening or closing items, so simply concatenating them must
        // equal the all-at-once alter-only list.
        EXPECT_EQ(alterOnly, allAlter);
    }
}

TEST_F(ExtractTest, TriggerItemsOfTheDialect3Fixture) {
    const Scripts s = ExtractBoth(A(3), 3);
    const TScriptItems& t = s.triggers;
    std::vector<std::string> headers;
    for (const auto& item : t)
        if (item.rfind("CREATE TRIGGER ", 0) == 0) headers.push_back(item);
    // Relation, then type, then position, then name; check-constraint triggers of TAB and
    // system triggers never appear.
    EXPECT_EQ(headers, (std::vector<std::string>{
                           "CREATE TRIGGER \"Mixed \"\"Trigger\"\"\" FOR \"Mixed Table\" ",
                           "CREATE TRIGGER \"TAB_BI\" FOR \"TAB\" ",
                           "CREATE TRIGGER \"TAB_BI_A\" FOR \"TAB\" ",
                           "CREATE TRIGGER \"TAB_BI_B\" FOR \"TAB\" ",
                           "CREATE TRIGGER \"TAB_AI\" FOR \"TAB\" ",
                           "CREATE TRIGGER \"TAB_BU\" FOR \"TAB\" ",
                           "CREATE TRIGGER \"TAB_AU\" FOR \"TAB\" ",
                           "CREATE TRIGGER \"TAB_BD\" FOR \"TAB\" ",
                           "CREATE TRIGGER \"TAB_AD\" FOR \"TAB\" ",
                           "CREATE TRIGGER \"TAB_BIU\" FOR \"TAB\" ",   // type 17
                           "CREATE TRIGGER \"TAB_BUD\" FOR \"TAB\" ",   // type 27
                           "CREATE TRIGGER \"TAB_AIUD\" FOR \"TAB\" ",  // type 114
                           "CREATE TRIGGER \"UNICODE_TAB_BI\" FOR \"UNICODE_TAB\" ",
                           "CREATE TRIGGER \"V_TAB_BI\" FOR \"V_TAB\" "}));
    ASSERT_GE(t.size(), 2u);
    // Unlike the procedure script, the trigger script opens with SET TERM carrying its own CR LF
    // and has no COMMIT or AUTODDL items.
    EXPECT_EQ(t[0], "SET TERM ^ ;\r\n");
    EXPECT_EQ(t[1], "\r\n/* Triggers only will work for SQL triggers */\r\n");
    EXPECT_EQ(TScriptItems(t.end() - 2, t.end()), (TScriptItems{"COMMIT WORK ^", "SET TERM ;^"}));
    // An inactive trigger writes INACTIVE first, then the phase and event, then its position.
    EXPECT_EQ(Slice(t, "CREATE TRIGGER \"TAB_AU\" FOR \"TAB\" ", 7),
              (std::vector<std::string>{"CREATE TRIGGER \"TAB_AU\" FOR \"TAB\" ",
                                        "INACTIVE AFTER UPDATE POSITION 1", "AS", "BEGIN",
                                        "  INSERT INTO LOG_TAB (ID, INFO) VALUES (NEW.ID, 'updated');",
                                        "END", " ^\r\n"}));
    // Multi-event types are written as events joined by OR.
    EXPECT_EQ(Slice(t, "CREATE TRIGGER \"TAB_BUD\" FOR \"TAB\" ", 2)[1],
              "INACTIVE BEFORE UPDATE OR DELETE POSITION 2");
    EXPECT_EQ(Slice(t, "CREATE TRIGGER \"TAB_AIUD\" FOR \"TAB\" ", 2)[1],
              "ACTIVE AFTER INSERT OR UPDATE OR DELETE POSITION 10");
    // The largest SMALLINT position is written out in full.
    EXPECT_EQ(Slice(t, "CREATE TRIGGER \"TAB_AD\" FOR \"TAB\" ", 2)[1],
              "ACTIVE AFTER DELETE POSITION 32767");
    // A source that starts with a blank line keeps it after the POSITION line.
    EXPECT_EQ(Slice(t, "CREATE TRIGGER \"UNICODE_TAB_BI\" FOR \"UNICODE_TAB\" ", 4),
              (std::vector<std::string>{"CREATE TRIGGER \"UNICODE_TAB_BI\" FOR \"UNICODE_TAB\" ",
                                        "ACTIVE BEFORE INSERT POSITION 0", "AS", ""}));
}

TEST_F(ExtractTest, Dialect1ConnectionWritesBareUpperCaseNames) {
    const Scripts s = ExtractBoth(A(1), 1);
    // Declarations come back by storage type, so these NUMERIC(9, x) lines are the same rewrite
    // the round-trip test applies to isql's output.
    EXPECT_EQ(Slice(s.procedures, "CREATE PROCEDURE P_DECIMALS ", 6),
              (std::vector<std::string>{"CREATE PROCEDURE P_DECIMALS ", "(",
                                        "  A_DEC_9_2 NUMERIC(9, 2),", "  A_DEC_4_1 NUMERIC(9, 1),",
                                        "  A_NUM_5_2 NUMERIC(9, 2)", ")"}));
    EXPECT_EQ(Slice(s.procedures, "CREATE PROCEDURE P_TEXTS ", 8),
              (std::vector<std::string>{"CREATE PROCEDURE P_TEXTS ", "(",
                                        "  A_CHAR CHAR(10) CHARACTER SET WIN1250,",
                                        "  A_PLK VARCHAR(30) CHARACTER SET WIN1250 COLLATE PXW_PLK,",
                                        "  A_UTF8 VARCHAR(10) CHARACTER SET UTF8,",
                                        "  A_DATE TIMESTAMP,",
                                        "  A_BLOB BLOB SUB_TYPE TEXT SEGMENT SIZE 80 CHARACTER SET WIN1250",
                                        ")"}));
    EXPECT_EQ(Slice(s.procedures, "CREATE PROCEDURE P_NUMBERS ", 9),
              (std::vector<std::string>{"CREATE PROCEDURE P_NUMBERS ", "(",
                                        "  A_NUM_4_1 NUMERIC(4, 1),", "  A_NUM_9_2 NUMERIC(9, 2),",
                                        "  A_NUM_15_2 NUMERIC(15, 2),", "  A_SMALLINT SMALLINT,",
                                        "  A_INTEGER INTEGER,", "  A_DOUBLE DOUBLE PRECISION,",
                                        "  A_FLOAT FLOAT"}));
    EXPECT_EQ(Slice(s.procedures, "CREATE PROCEDURE P_DECLARED ", 20),
              (std::vector<std::string>{
                  "CREATE PROCEDURE P_DECLARED ", "(", "  A_NN INTEGER NOT NULL,",
                  "  A_TYPE_OF TYPE OF D_KOD,", "  A_COL TYPE OF COLUMN T_KODY.NAZWA,",
                  "  A_NONE VARCHAR(5) CHARACTER SET NONE,",
                  "  A_PLK VARCHAR(5) CHARACTER SET WIN1250 NOT NULL COLLATE PXW_PLK,",
                  "  A_DOM_COLL D_PL COLLATE WIN1250,",
                  "  A_BLOB_NONE BLOB SUB_TYPE TEXT SEGMENT SIZE 80 CHARACTER SET NONE,",
                  "  A_DOM D_KOD,", "  A_NUM D_NUM,",
                  "  A_EQ VARCHAR(10) CHARACTER SET WIN1250 = 'xyz',", "  A_DEF INTEGER DEFAULT 7,",
                  "  A_TYPE_OF_DEF TYPE OF D_PL DEFAULT 'q'", ")", "RETURNS\r\n(",
                  "  R VARCHAR(30) CHARACTER SET WIN1250,", "  R_DOM D_KOD,",
                  "  R_COL TYPE OF COLUMN T_KODY.KOD,", "  R_NONE CHAR(2) CHARACTER SET NONE NOT NULL"}));
    // The header and the type line are separate items, so searching for their joined text must
    // find nothing.
    EXPECT_EQ(Slice(s.triggers, "CREATE TRIGGER TAB_AU FOR TAB \r\nINACTIVE AFTER UPDATE POSITION 0", 1)
                  .size(),
              0u);  // the source splits the header item
    // In dialect 1 the position is 0 and all names are bare.
    EXPECT_EQ(Slice(s.triggers, "CREATE TRIGGER TAB_AU FOR TAB ", 2),
              (std::vector<std::string>{"CREATE TRIGGER TAB_AU FOR TAB ",
                                        "INACTIVE AFTER UPDATE POSITION 0"}));

    // The wizard's dialect 1 connection to a dialect 3 database.
    const Scripts d3 = ExtractBoth(A(3), 1);
    // Through a dialect 1 connection even names with blanks are written upper-cased and unquoted.
    // Only their presence is checked here.
    EXPECT_FALSE(Slice(d3.procedures, "CREATE PROCEDURE MIXED PROC ", 1).empty());
    EXPECT_FALSE(Slice(d3.triggers, "CREATE TRIGGER MIXED \"TRIGGER\" FOR MIXED TABLE ", 1).empty());
}

TEST_F(ExtractTest, NamesOptionsAndEmptyDatabases) {
    {
        Connection c(Empty(), 3);
        TIBExtract x(&c.db);
        // The preset item shows that ExtractScript clears ScriptLines even when it finds nothing.
        x.ScriptLines = {"old"};
        x.ExtractScript(skProcedure);
        EXPECT_TRUE(x.ScriptLines.empty());
        x.ExtractScript(skTrigger);
        EXPECT_TRUE(x.ScriptLines.empty());
    }
    Connection c(A(3), 3);
    TIBExtract x(&c.db);

    // ScriptText ends every item with CR LF. So the stub end item "BEGIN EXIT; END ^\r\n" becomes
    // "...^\r\n\r\n", and the comment item gains one more CR LF after its own.
    x.ExtractScript(skProcedure, "P_OUT_ONLY");
    EXPECT_EQ(x.ScriptText(),
              "COMMIT WORK;\r\nSET AUTODDL OFF;\r\nSET TERM ^ ;\r\n\r\n/* Stored procedures */\r\n\r\n"
              "CREATE PROCEDURE \"P_OUT_ONLY\" \r\nRETURNS\r\n(\r\n  \"R\" INTEGER,\r\n"
              "  \"S\" VARCHAR(10) CHARACTER SET WIN1250 COLLATE PXW_PLK\r\n)\r\nAS\r\n"
              "BEGIN EXIT; END ^\r\n\r\n"
              "\r\nALTER PROCEDURE \"P_OUT_ONLY\" \r\nRETURNS\r\n(\r\n  \"R\" INTEGER,\r\n"
              "  \"S\" VARCHAR(10) CHARACTER SET WIN1250 COLLATE PXW_PLK\r\n)\r\nAS\r\n"
              "BEGIN\r\n  R = 1;\r\n  S = '\xBF\xF3\xB3w';\r\n  SUSPEND;\r\nEND\r\n ^\r\n\r\n"
              "SET TERM ; ^\r\nCOMMIT WORK;\r\nSET AUTODDL ON;\r\n");

    // A single alter-only script has no opening or closing items and stops at END, without the "
    // ^\r\n" terminator item.
    x.ExtractScript(skProcedure, "P_NO_PARAMS", soAlterOnly);
    EXPECT_EQ(x.ScriptLines,
              (TScriptItems{"\r\nALTER PROCEDURE \"P_NO_PARAMS\" ", "AS", "BEGIN",
                            "  INSERT INTO LOG_TAB (ID, INFO) VALUES (0, 'no params');", "END"}));

    // An unknown name yields no items at all, not an empty script frame.
    x.ExtractScript(skProcedure, "NO_SUCH_PROCEDURE");
    EXPECT_TRUE(x.ScriptLines.empty());

    // A single trigger still gets the trigger script's opening and closing items.
    x.ExtractScript(skTrigger, "TAB_BI");
    EXPECT_EQ(x.ScriptText(),
              "SET TERM ^ ;\r\n\r\n\r\n/* Triggers only will work for SQL triggers */\r\n\r\n"
              "CREATE TRIGGER \"TAB_BI\" FOR \"TAB\" \r\nACTIVE BEFORE INSERT POSITION 0\r\nAS\r\n"
              "BEGIN\r\n  NEW.ID = COALESCE(NEW.ID, 0);\r\nEND\r\n ^\r\n\r\nCOMMIT WORK ^\r\n"
              "SET TERM ;^\r\n");

    // With soTableScope the name is taken as a relation, and V_TAB has one trigger.
    x.ExtractScript(skTrigger, "V_TAB", soTableScope);
    EXPECT_EQ(std::count_if(x.ScriptLines.begin(), x.ScriptLines.end(),
                            [](const std::string& i) { return i.rfind("CREATE TRIGGER", 0) == 0; }),
              1);
    x.ExtractScript(skTrigger, "V_TAB");  // a relation name is no trigger name
    EXPECT_TRUE(x.ScriptLines.empty());

    // Kinds other than procedures and triggers, including out-of-range values, leave ScriptLines
    // empty. The preset "old" proves the list is cleared, and `kind` is printed if a case fails.
    for (int kind : {int(skDatabase), int(skTable), int(skView), int(skData), 15, -1}) {
        x.ScriptLines = {"old"};
        x.ExtractScript(kind);
        EXPECT_TRUE(x.ScriptLines.empty()) << kind;
    }
}

TEST_F(ExtractTest, TransactionIsLeftAsFound) {
    Connection c(A(3), 3);
    TIBExtract x(&c.db);
    // Without an explicit transaction, the extractor uses the database's default one.
    EXPECT_EQ(x.Transaction(), &c.t);
    // Inactive before the call and inactive after it, so a transaction the call starts itself is
    // also ended by it.
    ASSERT_FALSE(c.t.Active());
    x.ExtractScript(skTrigger);
    EXPECT_FALSE(c.t.Active());

    // Already active: the call reuses this transaction, and the unchanged handle shows it neither
    // committed nor restarted it.
    c.t.StartTransaction();
    const isc_tr_handle handle = c.t.Handle();
    x.ExtractScript(skProcedure);
    EXPECT_TRUE(c.t.Active());
    EXPECT_EQ(c.t.Handle(), handle);
    c.t.Commit();

    // Outside a call the clause runs in a transaction of its own.
    EXPECT_EQ(x.CharacterSetClause(51, 0, false), " CHARACTER SET WIN1250");
    EXPECT_EQ(x.CharacterSetClause(51, 0, true), " CHARACTER SET WIN1250");
    // Character set 0 yields no clause at all.
    EXPECT_EQ(x.CharacterSetClause(0, 0, false), "");
    EXPECT_FALSE(c.t.Active());
}

// A server error mid-way ends the call: what was written stays, the transaction the call
// started is left active for the caller to end. Through an ASCII connection the server cannot
// send the row of P_OUT_ONLY, whose source holds Polish letters; the procedures before it in
// name order are fine.
TEST_F(ExtractTest, ServerErrorKeepsItemsAndLeavesTheTransactionActive) {
    // Built by hand rather than with Connection, to connect with lc_ctype=ASCII. The dialect is
    // left at the component default.
    TIBDatabase db;
    TIBTransaction t;
    db.SetDefaultTransaction(&t);
    db.SetDatabaseName(test::Host() + ":" + A(3));
    db.SetParams({"user_name=sysdba", "password=" + test::SysdbaPassword(), "lc_ctype=ASCII"});
    db.SetLoginPrompt(false);
    db.Open();
    TIBExtract x(&db);
    EXPECT_THROW(x.ExtractScript(skProcedure), EIBInterBaseError);
    ASSERT_FALSE(x.ScriptLines.empty());
    EXPECT_EQ(x.ScriptLines.front(), "COMMIT WORK;");
    // The call stopped while writing stubs. In name order, eight procedures come before
    // P_OUT_ONLY, hence eight stub end items.
    EXPECT_EQ(x.ScriptLines.back(), "BEGIN EXIT; END ^\r\n");
    EXPECT_EQ(std::count(x.ScriptLines.begin(), x.ScriptLines.end(), "BEGIN EXIT; END ^\r\n"), 8);
    // The extractor leaves the transaction active, so the test must roll it back itself.
    EXPECT_TRUE(t.Active());
    t.Rollback();

    // The component is usable again afterwards.
    x.ExtractScript(skProcedure, "P_NO_PARAMS");
    EXPECT_EQ(x.ScriptLines.size(), 16u);
    EXPECT_FALSE(t.Active());
}

TEST_F(ExtractTest, OwnerAndReferences) {
    Connection c(A(3), 3);
    {
        // Built from a transaction, the extractor takes its database from that transaction.
        TIBExtract x(&c.t);
        EXPECT_EQ(x.Transaction(), &c.t);
        EXPECT_EQ(x.Database(), &c.db);  // the database whose default transaction it is
        x.ExtractScript(skTrigger, "TAB_BI");
        // Eleven items: the two opening items, header, type line, AS, BEGIN, one body line, END,
        // the terminator item, and the two closing items.
        EXPECT_EQ(x.ScriptLines.size(), 11u);
    }
    auto db = std::make_unique<TIBDatabase>();
    TIBTransaction t;
    db->SetDefaultTransaction(&t);
    TIBExtract x(db.get());
    EXPECT_EQ(x.Database(), db.get());
    EXPECT_EQ(x.Transaction(), &t);
    // Destroying the database clears the extractor's reference, so Database() then returns nullptr
    // rather than a dangling pointer.
    db.reset();
    EXPECT_EQ(x.Database(), nullptr);

    // With no database, extraction throws a client-side error before anything reaches the server.
    TIBExtract unbound;
    EXPECT_THROW(unbound.ExtractScript(skProcedure), EIBClientError);
    TIBDatabase detached;
    // A database that was never opened also fails on the client side, even though a transaction is
    // set.
    TIBExtract onDetached(&detached);
    onDetached.SetTransaction(&t);
    EXPECT_THROW(onDetached.ExtractScript(skProcedure), EIBClientError);
}

}  // namespace
