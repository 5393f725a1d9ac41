// Step 14 on the real server: the replay of the captured procedures and triggers changes
// nothing a caller can see, and a replay that would change something is rolled back and fails
// the run, leaving the routines the restore brought.
#include <gtest/gtest.h>

#include <fstream>
#include <string>

#include "IsqlExtract.h"
#include "UpgradeSupport.h"
#include "wizard/ScriptReplay.h"

namespace kalto::test {
namespace {

// Procedures and triggers whose declarations the capture must keep exactly, in a dialect 1
// WIN1250 database like the business application's (the script runs through a UTF-8
// connection, so the Polish letters arrive as such).
const char* const kRoutines = R"SQL(
CREATE DOMAIN D_KOD VARCHAR(10) DEFAULT 'abc' NOT NULL;
CREATE DOMAIN D_NUM INTEGER DEFAULT 5;
CREATE DOMAIN D_PL VARCHAR(20) COLLATE PXW_PLK;
CREATE TABLE T_KODY (KOD D_KOD, NAZWA VARCHAR(30) COLLATE PXW_PLK);
CREATE TABLE ZDARZENIA (OPIS VARCHAR(60));
COMMIT;
SET TERM ^ ;
CREATE PROCEDURE P (A INTEGER NOT NULL, B VARCHAR(10) CHARACTER SET WIN1250 = 'xyz', C INTEGER DEFAULT 7)
RETURNS (R VARCHAR(30))
AS
BEGIN
  R = B || C;
  SUSPEND;
END ^

CREATE PROCEDURE P_DOMENY (A TYPE OF D_KOD, B D_KOD, C D_NUM)
RETURNS (R VARCHAR(40))
AS
BEGIN
  R = COALESCE(A, '-') || '/' || B || '/' || C;
  SUSPEND;
END ^

CREATE PROCEDURE P_NOT_NULL (A D_PL NOT NULL, B TYPE OF D_PL DEFAULT 'źdźbło')
RETURNS (R TYPE OF D_PL)
AS
BEGIN
  R = A || '+' || B;
  SUSPEND;
END ^

CREATE PROCEDURE P_KOLUMNA (K TYPE OF COLUMN T_KODY.NAZWA)
RETURNS (R TYPE OF COLUMN T_KODY.KOD)
AS
BEGIN
  R = SUBSTRING(K FROM 1 FOR 10);
  SUSPEND;
END ^

CREATE PROCEDURE P_NONE (T VARCHAR(10) CHARACTER SET NONE)
RETURNS (R VARCHAR(10) CHARACTER SET NONE, DL INTEGER)
AS
BEGIN
  R = T;
  DL = OCTET_LENGTH(T);
  SUSPEND;
END ^

/* With PXW_PLK 'ćma' sorts before 'dom'; in the binary order of WIN1250 it comes after. */
CREATE PROCEDURE P_SORT (A VARCHAR(10) COLLATE PXW_PLK = 'ćma', B VARCHAR(10) COLLATE PXW_PLK = 'dom')
RETURNS (MNIEJSZY VARCHAR(10) COLLATE PXW_PLK, OPIS VARCHAR(40))
AS
BEGIN
  IF (A < B) THEN MNIEJSZY = A; ELSE MNIEJSZY = B;
  OPIS = 'Zażółć gęślą jaźń';
  SUSPEND;
END ^

CREATE TRIGGER T_KODY_AIUD FOR T_KODY ACTIVE AFTER INSERT OR UPDATE OR DELETE POSITION 3
AS
BEGIN
  INSERT INTO ZDARZENIA (OPIS)
    VALUES (TRIM(IIF(INSERTING, 'dodano', IIF(UPDATING, 'zmieniono', 'usunięto'))) || ' łódź');
END ^

CREATE TRIGGER T_KODY_BI FOR T_KODY INACTIVE BEFORE INSERT POSITION 1
AS
BEGIN
  NEW.NAZWA = 'nieaktywny';
END ^
SET TERM ; ^
COMMIT;
)SQL";

// What callers get from the routines, in a transaction that leaves nothing behind.
std::string Answers(const std::string& db) {
    return RunIsql(R"SQL(
SET HEADING OFF;
SELECT R FROM P(1);
SELECT R FROM P(1, 'q');
SELECT R FROM P_DOMENY('q', 'b', 3);
SELECT R FROM P_NOT_NULL('a');
SELECT R FROM P_KOLUMNA('Łódź');
SELECT R, DL FROM P_NONE('abc');
SELECT MNIEJSZY, OPIS FROM P_SORT;
INSERT INTO T_KODY (KOD, NAZWA) VALUES ('k1', 'x');
UPDATE T_KODY SET NAZWA = 'y';
SELECT NAZWA FROM T_KODY;
DELETE FROM T_KODY;
SELECT OPIS FROM ZDARZENIA ORDER BY OPIS;
ROLLBACK;
)SQL",
                   db, "SYSDBA", "", "UTF8");
}

// What a caller depends on, straight from the system tables (a declaration's own domain is
// named by the server anew each time, so only a user's domain is shown). The restore writes
// 0 where the statements that made a routine left NULL; the server reads both alike.
std::string Declarations(const std::string& db) {
    return RunIsql(R"SQL(
SET LIST ON;
SELECT PP.RDB$PROCEDURE_NAME, PP.RDB$PARAMETER_NAME, PP.RDB$PARAMETER_TYPE,
  PP.RDB$PARAMETER_NUMBER, F.RDB$FIELD_TYPE, F.RDB$FIELD_LENGTH, F.RDB$FIELD_SCALE,
  COALESCE(F.RDB$FIELD_SUB_TYPE, 0) AS SUB_TYPE, COALESCE(F.RDB$CHARACTER_SET_ID, 0) AS CHARSET,
  PP.RDB$COLLATION_ID, COALESCE(F.RDB$COLLATION_ID, 0) AS DOMAIN_COLLATION,
  COALESCE(PP.RDB$NULL_FLAG, 0) AS NOT_NULL,
  CAST(PP.RDB$DEFAULT_SOURCE AS VARCHAR(100)) AS DEFAULT_SOURCE,
  IIF(PP.RDB$FIELD_SOURCE STARTING WITH 'RDB$', '', PP.RDB$FIELD_SOURCE) AS DOMAIN_NAME,
  COALESCE(PP.RDB$PARAMETER_MECHANISM, 0) AS MECHANISM, PP.RDB$RELATION_NAME, PP.RDB$FIELD_NAME
FROM RDB$PROCEDURE_PARAMETERS PP JOIN RDB$FIELDS F ON F.RDB$FIELD_NAME = PP.RDB$FIELD_SOURCE
ORDER BY 1, 3, 4;
SELECT RDB$TRIGGER_NAME, RDB$RELATION_NAME, RDB$TRIGGER_TYPE, RDB$TRIGGER_SEQUENCE,
  COALESCE(RDB$TRIGGER_INACTIVE, 0) AS INACTIVE
FROM RDB$TRIGGERS WHERE RDB$SYSTEM_FLAG = 0 ORDER BY 1;
)SQL",
                   db, "SYSDBA", "", "UTF8");
}

// The routines as the server's isql writes them out, line ends aside.
std::string Sources(const std::string& db) { return RoutineSections(IsqlExtract(db, "UTF8")); }

bool Contains(const std::string& text, const std::string& part) {
    return text.find(part) != std::string::npos;
}

TEST(ReplayProof, EveryDeclarationSurvivesAWholeRun) {
    const std::string dir = MakeTestDir("replay-proof");
    const std::string db = MakeBusinessDatabase(dir, kRoutines);
    const std::string answers = Answers(db);
    const std::string declarations = Declarations(db);
    const std::string sources = Sources(db);
    // What the routines answer before the upgrade.
    for (const char* expected : {"xyz7", "q7", "q/b/3", "a+źdźbło", "Łódź", "abc", "ćma",
                                 "Zażółć gęślą jaźń", "dodano łódź", "zmieniono łódź",
                                 "usunięto łódź"})
        EXPECT_TRUE(Contains(answers, expected)) << expected << "\n" << answers;
    EXPECT_FALSE(Contains(answers, "nieaktywny")) << answers;

    TUpgradeRun run(db, WithRequirements(LocalRequirements()));
    const RunOutcome outcome = run.Run();
    EXPECT_FALSE(outcome.Failed) << run.Hint(outcome.LastStep);
    EXPECT_EQ(outcome.LastStep, 14);
    EXPECT_EQ(run.Info(14), "OK");
    EXPECT_EQ(run.InfoColour(14), Colour::Green);

    EXPECT_EQ(Answers(db), answers);
    EXPECT_EQ(Declarations(db), declarations);
    EXPECT_EQ(Sources(db), sources);
}

// Makes the captured procedure script give B another default and the trigger script another
// text: a replay that would change two routines.
TStepOptions WithChangingReplay() {
    TStepOptions options = WithRequirements(LocalRequirements());
    options.Hooks.BeforeReplay = [](RunState& state) {
        // Both procedure statements (the empty body first, then the real one) change.
        auto replace = [](std::string& script, const std::string& from, const std::string& to) {
            const std::string changed = ReplaceAllText(script, from, to, false);
            ASSERT_NE(changed, script) << from;
            script = changed;
        };
        replace(state.ProcedureScript, "= 'xyz'", "= 'abc'");
        replace(state.TriggerScript, "'zmieniono'", "'ZMIENIONO'");
    };
    return options;
}

TEST(ReplayProof, AReplayThatWouldChangeARoutineIsRolledBackAndFailsTheRun) {
    const std::string dir = MakeTestDir("replay-proof-fail");
    const std::string db = MakeBusinessDatabase(dir, kRoutines);
    const std::string answers = Answers(db);
    const std::string declarations = Declarations(db);
    const std::string sources = Sources(db);

    TUpgradeRun run(db, WithChangingReplay());
    const RunOutcome outcome = run.Run();
    EXPECT_TRUE(outcome.Failed);
    EXPECT_EQ(outcome.LastStep, 14);
    EXPECT_EQ(run.InfoColour(14), Colour::Red);
    const std::string caption = run.Info(14);
    EXPECT_EQ(caption, "Błąd (odtworzenie zmieniłoby: procedura P, wyzwalacz T_KODY_AIUD)");
    const std::string hint = run.Hint(14);
    EXPECT_TRUE(Contains(hint, "- procedura P: parametr wejściowy B: wartość domyślna: "
                               "\"= 'xyz'\" -> \"= 'abc'\""))
        << hint;
    EXPECT_TRUE(Contains(hint, "- wyzwalacz T_KODY_AIUD: treść, wiersz 4: ")) << hint;
    bool logged = false;
    for (const auto& line : run.View.LogTexts()) logged = logged || line == hint;
    EXPECT_TRUE(logged);
    // The steps before went well: the database carries its name, and the routines are those
    // the restore brought.
    for (int n = 5; n <= 13; ++n) EXPECT_EQ(run.InfoColour(n), Colour::Green) << n;
    EXPECT_EQ(FilesIn(dir), (std::set<std::string>{"baza.fdb", "baza.fdb_old", "baza.fbk"}));
    EXPECT_EQ(Answers(db), answers);
    EXPECT_EQ(Declarations(db), declarations);
    EXPECT_EQ(Sources(db), sources);
}

// The rewrite of the procedure script removes "CHARACTER SET WIN1250" wherever it stands, a
// parameter's default included: such a database keeps what its restore brought.
TEST(ReplayProof, ADefaultTheRewriteWouldChangeSkipsTheReplay) {
    const std::string dir = MakeTestDir("replay-proof-skip");
    const std::string db = MakeBusinessDatabase(dir, R"SQL(
SET TERM ^ ;
CREATE PROCEDURE DOMYSLNA (T VARCHAR(40) = 'CHARACTER SET WIN1250') RETURNS (R VARCHAR(40))
AS
BEGIN
  R = T;
  SUSPEND;
END ^
SET TERM ; ^
COMMIT;
)SQL");
    TUpgradeRun run(db, WithRequirements(LocalRequirements()));
    const RunOutcome outcome = run.Run();
    EXPECT_FALSE(outcome.Failed) << run.Hint(outcome.LastStep);
    EXPECT_EQ(run.Info(14),
              "Pominięto (treść procedury DOMYSLNA zawiera tekst, który przepisanie skryptu by "
              "zmieniło)");
    EXPECT_EQ(run.InfoColour(14), Colour::Orange);
    EXPECT_TRUE(Contains(RunIsql("SET HEADING OFF;\nSELECT R FROM DOMYSLNA;\n", db),
                         "CHARACTER SET WIN1250"));
}

// Gives the trigger `name` a NULL active flag in the database file itself: no statement of
// this server can (its system tables take no UPDATE), but databases kept by older servers and
// tools hold such triggers. The record of RDB$TRIGGERS begins, compressed, with a literal run
// of its null bits (two bytes and two bytes of alignment) and the name; the flag is field 7,
// the top bit of the first byte. The version the trigger was first stored in, without its
// source and BLR (fields 4 and 5 NULL), may still stand beside it. The database must not be
// open on the server.
void MakeTriggerFlagNull(const std::string& db, const std::string& name) {
    std::string bytes = ReadFile(db);
    const std::string head = std::string(1, static_cast<char>(4 + name.size()));
    std::size_t found = std::string::npos;
    for (std::size_t at = bytes.find(name); at != std::string::npos; at = bytes.find(name, at + 1)) {
        if (at < 5 || bytes.compare(at - 5, 1, head) != 0 || bytes[at - 2] != 0 ||
            bytes[at - 1] != 0 || (bytes[at - 4] & 0x30) != 0)
            continue;
        ASSERT_EQ(found, std::string::npos) << "two records look like the trigger's";
        found = at - 4;
    }
    ASSERT_NE(found, std::string::npos) << "no record of the trigger found";
    ASSERT_EQ(bytes[found] & 0x80, 0);
    bytes[found] = static_cast<char>(bytes[found] | 0x80);
    std::ofstream(db, std::ios::binary | std::ios::in | std::ios::out).write(bytes.data(),
                                                                              static_cast<std::streamsize>(bytes.size()));
}

// The server runs a trigger whose active flag is NULL; the run keeps it running, and the
// proof does not count the restore's 0 against it.
TEST(ReplayProof, ATriggerWithANullFlagStaysActive) {
    const std::string dir = MakeTestDir("replay-proof-null");
    const std::string db = MakeBusinessDatabase(dir, R"SQL(
CREATE TABLE ZNACZNIKI (ID INTEGER, V INTEGER);
COMMIT;
SET TERM ^ ;
CREATE TRIGGER ZNACZNIKI_BIQ7 FOR ZNACZNIKI ACTIVE BEFORE INSERT POSITION 0
AS
BEGIN
  NEW.V = 42;
END ^
SET TERM ; ^
COMMIT;
)SQL");
    MakeTriggerFlagNull(db, "ZNACZNIKI_BIQ7");
    ASSERT_FALSE(HasFatalFailure());
    const std::string probe =
        "SET LIST ON;\nSELECT COALESCE(CAST(RDB$TRIGGER_INACTIVE AS VARCHAR(6)), 'NULL') AS FLAGA "
        "FROM RDB$TRIGGERS WHERE RDB$TRIGGER_NAME = 'ZNACZNIKI_BIQ7';\n"
        "INSERT INTO ZNACZNIKI (ID) VALUES (1);\nSELECT V FROM ZNACZNIKI;\nROLLBACK;\n";
    const std::string before = RunIsql(probe, db);
    ASSERT_TRUE(Contains(before, "NULL")) << before;
    EXPECT_TRUE(Contains(before, "42")) << before;

    TUpgradeRun run(db, WithRequirements(LocalRequirements()));
    const RunOutcome outcome = run.Run();
    EXPECT_FALSE(outcome.Failed) << run.Hint(outcome.LastStep);
    EXPECT_EQ(run.Info(14), "OK");
    const std::string after = RunIsql(probe, db);
    EXPECT_TRUE(Contains(after, "42")) << after;
    EXPECT_TRUE(Contains(after, "FLAGA                           0")) << after;
}

}  // namespace
}  // namespace kalto::test
