// Whole upgrade runs on the real server: real attachments, extraction, renames, backup and
// restore through the service manager, with requirements the packaged server meets.
#include <gtest/gtest.h>

#include <ostream>

#include <sys/wait.h>

#include <filesystem>

#include "client/IBDatabase.h"
#include "UpgradeSupport.h"
#include "wizard/NameRecovery.h"
#include "wizard/StepTexts.h"
#include "wizard/TextCodec.h"

namespace kalto::test {
namespace {

std::string IsqlValue(const std::string& db, const std::string& query) {
    return RunIsql("SET HEADING OFF;\n" + query + "\n", db);
}

TEST(UpgradeRun, FullRunOnTheRealServer) {
    const std::string dir = MakeTestDir("steps-full");
    const std::string db = MakeBusinessDatabase(dir);
    TUpgradeRun run(db, WithRequirements(LocalRequirements()));
    RunOutcome outcome = run.Run();

    EXPECT_TRUE(outcome.Started);
    EXPECT_FALSE(outcome.Failed) << run.Hint(outcome.LastStep);
    EXPECT_EQ(outcome.LastStep, 14);
    const std::string fbk = dir + "/baza.fbk";
    const std::pair<int, std::string> captions[] = {
        {1, "OK"},
        {3, "OK"},
        {4, "OK (ODS: 12.0 wymagana aktualizacja)"},
        {5, "OK"},
        {7, "OK (Plik: \"" + db + "\" nie jest używany)"},
        {8, "OK"},
        {9, "OK (Nowa nazwa pliku bazy: \"" + db + "_old\")"},
        {10, "OK (Plik kopii: \"" + fbk + "\")"},
        {11, "OK (Plik odtworzony: \"" + db + "_new\")"},
        {12, "OK (Przywrócono oryginalną nazwę: \"" + db + "\")"},
        {13, "OK (ODS: 12.0)"},
        {14, "OK"},
    };
    for (const auto& [n, caption] : captions) EXPECT_EQ(run.Info(n), caption) << n;
    EXPECT_EQ(run.Info(2).rfind("OK (Wersja serwera: LI-V3.0.", 0), 0u) << run.Info(2);
    EXPECT_EQ(run.Info(6).rfind("OK (Wymagane: ~", 0), 0u) << run.Info(6);
    for (int n = 1; n <= 14; ++n)
        EXPECT_EQ(run.InfoColour(n), n == 4 ? Colour::Orange : Colour::Green) << n;
    EXPECT_TRUE(run.View.Warnings.empty());
    EXPECT_TRUE(run.View.LogTabShown);

    // Exactly the files a successful upgrade leaves.
    EXPECT_EQ(FilesIn(dir), (std::set<std::string>{"baza.fdb", "baza.fdb_old", "baza.fbk"}));
    // The database under its own name works, procedures, triggers and data included.
    EXPECT_NE(IsqlValue(db, "select nowe_id from dodaj_kontrahenta('Nowy', 'Radom');").find("101"),
              std::string::npos);
    EXPECT_NE(IsqlValue(db, "select count(*) from dziennik;").find("1"), std::string::npos);
    EXPECT_NE(IsqlValue(db, "select rdb$trigger_inactive from rdb$triggers where "
                            "rdb$trigger_name = 'DZIENNIK_BI';")
                  .find("1"),
              std::string::npos);
    EXPECT_NE(RunIsql("SET HEADING OFF;\nselect nazwa from kontrahenci where id = 1;\n", db, "SYSDBA",
                      "", "UTF8")
                  .find("Zakład Ślusarski Łęcki"),
              std::string::npos);
    // The replay consumed the captured scripts.
    EXPECT_TRUE(run.State.ProcedureScript.empty());
    EXPECT_TRUE(run.State.TriggerScript.empty());
}

// The rewritten scripts are exact only for dialect 1 and WIN1250: elsewhere the replay is
// skipped in orange and the run still ends well.
TEST(UpgradeRun, ReplayIsSkippedWhereTheScriptsWouldNotBeExact) {
    // Bodies holding text the rewrite replaces everywhere: replaying them would alter them.
    const std::string procedureWithText =
        "SET TERM ^ ;\nCREATE PROCEDURE DDL_TEKST RETURNS (T VARCHAR(60)) AS\nBEGIN\n"
        "  T = 'CREATE PROCEDURE X AS BEGIN END';\n  SUSPEND;\nEND ^\nSET TERM ; ^\nCOMMIT;\n";
    const std::string triggerWithText =
        "SET TERM ^ ;\nCREATE TRIGGER DZIENNIK_BU FOR DZIENNIK ACTIVE BEFORE UPDATE AS\nBEGIN\n"
        "  NEW.OPIS = 'CHARACTER SET WIN1250';\nEND ^\nSET TERM ; ^\nCOMMIT;\n";
    struct Case {
        int dialect;
        const char* charset;
        std::string extraSql;
        const char* caption;
    } cases[] = {
        {3, "WIN1250", "", "Pominięto (dialekt bazy 3, skrypty odtwarzane są w dialekcie 1)"},
        {1, "UTF8", "", "Pominięto (domyślny zestaw znaków bazy UTF8, skrypty zakładają WIN1250)"},
        {1, "WIN1250", procedureWithText,
         "Pominięto (treść procedury DDL_TEKST zawiera tekst, który przepisanie skryptu by zmieniło)"},
        {1, "WIN1250", triggerWithText,
         "Pominięto (treść wyzwalacza DZIENNIK_BU zawiera tekst, który przepisanie skryptu by "
         "zmieniło)"},
    };
    for (const auto& c : cases) {
        const std::string dir = MakeTestDir("steps-skip");
        const std::string db = MakeBusinessDatabase(dir, c.extraSql, c.dialect, c.charset);
        TUpgradeRun run(db, WithRequirements(LocalRequirements()));
        RunOutcome outcome = run.Run();
        EXPECT_FALSE(outcome.Failed) << run.Hint(outcome.LastStep);
        EXPECT_EQ(outcome.LastStep, 14);
        EXPECT_EQ(run.Info(14), c.caption);
        EXPECT_EQ(run.InfoColour(14), Colour::Orange);
        EXPECT_FALSE(run.State.ProcedureScript.empty());  // captured, not run
    }
}

TEST(UpgradeRun, ProductRequirementsStopAtStep2WithTheServersVersion) {
    const std::string dir = MakeTestDir("steps-product");
    const std::string db = MakeBusinessDatabase(dir);
    TUpgradeRun run(db, TStepOptions{});
    RunOutcome outcome = run.Run();
    EXPECT_TRUE(outcome.Failed);
    EXPECT_EQ(outcome.LastStep, 2);
    const std::string version = run.C->IBSP.VersionData().VersionText;
    EXPECT_NE(version.find("Firebird 3.0"), std::string::npos);
    EXPECT_EQ(run.Info(2), "Nieprawidłowa wersja serwera: " + version);
    EXPECT_EQ(run.InfoColour(2), Colour::Red);
    EXPECT_EQ(FilesIn(dir), std::set<std::string>{"baza.fdb"});
}

TEST(UpgradeRun, DatabaseAlreadyAtTheTargetStopsGreenAtStep4) {
    const std::string dir = MakeTestDir("steps-target");
    const std::string db = MakeBusinessDatabase(dir);
    TRequirements r = LocalRequirements();
    r.UpgradedOds = {12, 0};
    TUpgradeRun run(db, WithRequirements(r));
    RunOutcome outcome = run.Run();
    EXPECT_FALSE(outcome.Failed);
    EXPECT_EQ(outcome.LastStep, 4);
    EXPECT_EQ(run.Info(4), "OK (ODS: 12.0 nie wymagana aktualizacja)");
    EXPECT_EQ(run.InfoColour(4), Colour::Green);
    EXPECT_EQ(run.Info(5), "...");
    EXPECT_TRUE(run.View.Warnings.empty());
    EXPECT_FALSE(run.View.LogTabShown);
    EXPECT_EQ(FilesIn(dir), std::set<std::string>{"baza.fdb"});
}

// Too old an ODS names what was found first and what is needed second (step 5 has them the
// other way round).
TEST(UpgradeRun, DatabaseBelowTheMinimumOdsFailsStep4) {
    const std::string dir = MakeTestDir("steps-old-ods");
    const std::string db = MakeBusinessDatabase(dir);
    TRequirements r = LocalRequirements();
    r.MinimumOds = {13, 0};
    r.UpgradedOds = {13, 1};
    TUpgradeRun run(db, WithRequirements(r));
    RunOutcome outcome = run.Run();
    EXPECT_TRUE(outcome.Failed);
    EXPECT_EQ(outcome.LastStep, 4);
    EXPECT_EQ(run.Hint(4), "Zbyt niska wersja struktury bazy danych.\r\nZastana wersja: 12.0\r\n"
                           "Wymagana wersja: 13.0");
    EXPECT_EQ(run.InfoColour(4), Colour::Red);
    EXPECT_EQ(FilesIn(dir), std::set<std::string>{"baza.fdb"});
}

TEST(UpgradeRun, AnotherAttachmentStopsStep7) {
    const std::string dir = MakeTestDir("steps-attached");
    const std::string db = MakeBusinessDatabase(dir);
    TIBDatabase other;
    other.SetLoginPrompt(false);
    other.SetDatabaseName(Host() + ":" + db);
    other.SetParams({"user_name=sysdba", "password=" + SysdbaPassword()});
    other.Open();
    TUpgradeRun run(db, WithRequirements(LocalRequirements()));
    RunOutcome outcome = run.Run();
    EXPECT_TRUE(outcome.Failed);
    EXPECT_EQ(outcome.LastStep, 7);
    // The whole message: the row's caption is cut at its width, which a longer test
    // directory reaches.
    EXPECT_EQ(run.Hint(7), "Plik: \"" + db + "\" jest używany przez inna aplikację.");
    EXPECT_EQ(FilesIn(dir), std::set<std::string>{"baza.fdb"});
}

class TSmallDisk : public TPlatform {
public:
    int64_t FreeBytes(const std::string&) const override { return 4096; }
};

TEST(UpgradeRun, TooLittleSpaceStopsStep6) {
    const std::string dir = MakeTestDir("steps-space");
    const std::string db = MakeBusinessDatabase(dir);
    TSmallDisk disk;
    TStepOptions options = WithRequirements(LocalRequirements());
    options.Platform = &disk;
    TUpgradeRun run(db, options);
    RunOutcome outcome = run.Run();
    EXPECT_TRUE(outcome.Failed);
    EXPECT_EQ(outcome.LastStep, 6);
    const std::string message = run.Hint(6);
    EXPECT_EQ(message.rfind("Brak wymaganej ilości wolnego miejsca na dysku (" + dir + "/). Wymagane ~", 0),
              0u)
        << message;
    EXPECT_NE(message.find(", dostępne " + FormatSize(4096) + "."), std::string::npos) << message;
    EXPECT_EQ(FilesIn(dir), std::set<std::string>{"baza.fdb"});
}

// Step 5 compares the generators with 69.9 as numbers and quotes them in its message. A run
// that passes it is stopped by a small disk at step 6, before anything changes.
TEST(UpgradeRun, Step5ComparesTheStructureVersionWith69_9) {
    struct Case {
        int major, minor;
        bool passes;
    } cases[] = {{69, 8, false}, {68, 99, false}, {69, 9, true}, {69, 12, true}, {70, 0, true}};
    const std::string dir = MakeTestDir("steps-structure");
    const std::string db = MakeBusinessDatabase(dir);
    TSmallDisk disk;
    for (const auto& c : cases) {
        const std::string version = std::to_string(c.major) + "." + std::to_string(c.minor);
        RunIsql("SET GENERATOR BAZA_MAJOR TO " + std::to_string(c.major) + ";\nSET GENERATOR BAZA_MINOR TO " +
                    std::to_string(c.minor) + ";\n",
                db);
        TStepOptions options = WithRequirements(LocalRequirements());
        options.Platform = &disk;
        TUpgradeRun run(db, options);
        RunOutcome outcome = run.Run();
        EXPECT_TRUE(outcome.Failed) << version;
        EXPECT_EQ(outcome.LastStep, c.passes ? 6 : 5) << version;
        if (c.passes) {
            EXPECT_EQ(run.Info(5), "OK") << version;
            EXPECT_EQ(run.InfoColour(5), Colour::Green) << version;
        } else {
            EXPECT_EQ(run.Hint(5), "Zbyt niska wersja struktury bazy danych.\r\nWymagana wersja: 69.9\r\n"
                                   "Zastana wersja: " + version)
                << version;
        }
        // The check's transaction ended either way.
        EXPECT_FALSE(run.C->t.Active()) << version;
    }
    EXPECT_EQ(FilesIn(dir), std::set<std::string>{"baza.fdb"});
}

// Runs that must stop with the database back under its own name, byte for byte as before.
struct FaultCase {
    const char* name;
    int failingStep;
    const char* messagePart;        // expected somewhere in the failure message
    std::set<std::string> files;    // what the directory holds afterwards
    std::string extraSql;           // more content for the database
    // Prepares the world and the run's hooks; `other` may take an attachment.
    std::function<void(const std::string& dir, const std::string& db, TStepHooks&, TIBDatabase& other)>
        arrange;
    std::string laterSql = {};      // run after extraSql, in a new attachment
};

// Test names show the case, not the bytes of the case.
void PrintTo(const FaultCase& c, std::ostream* os) { *os << c.name; }

void Attach(TIBDatabase& other, const std::string& file) {
    other.SetLoginPrompt(false);
    other.SetDatabaseName(Host() + ":" + file);
    other.SetParams({"user_name=sysdba", "password=" + SysdbaPassword()});
    other.Open();
}

void Truncate(const std::string& file) {
    auto size = std::filesystem::file_size(file);
    std::filesystem::resize_file(file, size / 2);
}

// A unique index over a function that, after the data went in, no longer tells the rows
// apart: the restore cannot build it again.
const char* kIndexThatCannotBeBuilt =
    "SET TERM ^ ;\n"
    "CREATE FUNCTION KLUCZ (X INTEGER) RETURNS INTEGER AS BEGIN RETURN X; END ^\n"
    "SET TERM ; ^\n"
    "CREATE UNIQUE INDEX KONTRAHENCI_KLUCZ ON KONTRAHENCI COMPUTED BY (KLUCZ(ID));\n"
    "COMMIT;\n";
// Changed in an attachment of its own: altered in the session whose index still holds the
// function compiled, the 3.0 server now and then dies ("Modifying function KLUCZ which is
// currently in use"), taking every other test's attachment with it.
const char* kIndexFunctionChanged =
    "SET TERM ^ ;\n"
    "ALTER FUNCTION KLUCZ (X INTEGER) RETURNS INTEGER AS BEGIN RETURN 1; END ^\n"
    "SET TERM ; ^\n"
    "COMMIT;\n";

const FaultCase kFaults[] = {
    {"StaleBackupFile", 9, "baza.fbk\" pozostał po wcześniejszej operacji",
     {"baza.fdb", "baza.fbk"}, "",
     [](const std::string& dir, const std::string&, TStepHooks&, TIBDatabase&) {
         std::ofstream(dir + "/baza.fbk") << "old";
     }},
    {"StaleNewFile", 9, "baza.fdb_new\" pozostał po wcześniejszej operacji",
     {"baza.fdb", "baza.fdb_new"}, "",
     [](const std::string& dir, const std::string&, TStepHooks&, TIBDatabase&) {
         std::ofstream(dir + "/baza.fdb_new") << "old";
     }},
    {"AttachmentBeforeTheRename", 9, "jest używany przez inna aplikację", {"baza.fdb"}, "",
     [](const std::string&, const std::string& db, TStepHooks& hooks, TIBDatabase& other) {
         hooks.BeforeRename = [&other, db](const RunState&) { Attach(other, db); };
     }},
    {"AttachmentAfterTheRename", 9, "jest używany przez inna aplikację", {"baza.fdb"}, "",
     [](const std::string&, const std::string& db, TStepHooks& hooks, TIBDatabase& other) {
         hooks.AfterRename = [&other, db](const RunState&) { Attach(other, db + "_old"); };
     }},
    {"ErrorRightAfterTheRename", 9, "przerwano po zmianie nazwy", {"baza.fdb"}, "",
     [](const std::string&, const std::string&, TStepHooks& hooks, TIBDatabase&) {
         hooks.AfterRename = [](const RunState&) { throw Exception("przerwano po zmianie nazwy"); };
     }},
    {"CutShortBackup", 11, "baza.fdb_new\" pozostał na dysku", {"baza.fdb", "baza.fbk", "baza.fdb_new"},
     "",
     [](const std::string&, const std::string&, TStepHooks& hooks, TIBDatabase&) {
         hooks.BeforeRestore = [](const RunState& st) { Truncate(st.BackupFileName); };
     }},
    {"IndexThatCannotBeActivated", 11, "Pierwszy błąd: \"gbak:cannot commit index KONTRAHENCI_KLUCZ\"",
     {"baza.fdb", "baza.fbk", "baza.fdb_new"}, kIndexThatCannotBeBuilt,
     [](const std::string&, const std::string&, TStepHooks&, TIBDatabase&) {}, kIndexFunctionChanged},
};

class UpgradeFault : public ::testing::TestWithParam<FaultCase> {};

TEST_P(UpgradeFault, EndsWithTheDatabaseUntouchedUnderItsOwnName) {
    const FaultCase& f = GetParam();
    const std::string dir = MakeTestDir(std::string("steps-") + f.name);
    const std::string db = MakeBusinessDatabase(dir, f.extraSql);
    if (!f.laterSql.empty()) RunIsql(f.laterSql, db, "SYSDBA", "", "UTF8");
    MakeReadOnly(db);
    const std::string before = ContentOf(db);

    TStepOptions options = WithRequirements(LocalRequirements());
    TIBDatabase other;
    f.arrange(dir, db, options.Hooks, other);
    TUpgradeRun run(db, options);
    RunOutcome outcome = run.Run();
    other.CloseForced();

    EXPECT_TRUE(outcome.Failed);
    EXPECT_EQ(outcome.LastStep, f.failingStep);
    EXPECT_EQ(run.InfoColour(f.failingStep), Colour::Red);
    EXPECT_NE(run.Hint(f.failingStep).find(f.messagePart), std::string::npos) << run.Hint(f.failingStep);
    EXPECT_EQ(run.View.Warnings.size(), 1u) << ::testing::PrintToString(run.View.Warnings);
    EXPECT_EQ(FilesIn(dir), f.files);
    EXPECT_EQ(ContentOf(db), before);
    // Open again for everyone, whatever the run had closed it for.
    EXPECT_FALSE(IsShutDown(db)) << HeaderAttributes(db);
    // A failed service does not stay attached: an attached service refuses the next run's
    // credentials.
    EXPECT_FALSE(run.C->IBBS.Active());
    EXPECT_FALSE(run.C->IBRS.Active());
}

INSTANTIATE_TEST_SUITE_P(Steps, UpgradeFault, ::testing::ValuesIn(kFaults),
                         [](const ::testing::TestParamInfo<FaultCase>& p) { return std::string(p.param.name); });

// Step 3 cannot open a database that an interrupted run left under its "_old" name: it says
// so and, when the operator agrees, gives the file its name back and goes on.
TEST(UpgradeRun, Step3OffersTheNameBackAfterAnInterruptedRun) {
    const std::string dir = MakeTestDir("steps-step3");
    const std::string db = MakeBusinessDatabase(dir);
    std::filesystem::rename(db, db + "_old");
    TRequirements r = LocalRequirements();
    r.UpgradedOds = {12, 0};  // stop green at step 4 once the database is found

    TUpgradeRun declined(db, WithRequirements(r));
    declined.View.YesNoAnswer = false;
    RunOutcome outcome = declined.Run();
    EXPECT_TRUE(outcome.Failed);
    EXPECT_EQ(outcome.LastStep, 3);
    EXPECT_EQ(FilesIn(dir), std::set<std::string>{"baza.fdb_old"});

    TUpgradeRun agreed(db, WithRequirements(r));
    agreed.View.YesNoAnswer = true;
    outcome = agreed.Run();
    EXPECT_FALSE(outcome.Failed) << agreed.Hint(outcome.LastStep);
    EXPECT_EQ(outcome.LastStep, 4);
    EXPECT_EQ(agreed.Info(3), "OK");
    EXPECT_EQ(FilesIn(dir), std::set<std::string>{"baza.fdb"});
}

// The program dies in the middle of the restore; the next start finds the database under
// its "_old" name, offers the name back and restores it. The database stays closed to other
// programs until the administrator brings it online, as the run's log said.
TEST(UpgradeRun, ProgramKilledDuringTheRestoreIsRecoveredOnTheNextStart) {
    const std::string dir = MakeTestDir("steps-killed");
    const std::string db = MakeBusinessDatabase(dir);
    MakeReadOnly(db);
    const std::string before = ContentOf(db);

    pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        TStepOptions options = WithRequirements(LocalRequirements());
        options.Hooks.OnOutputLine = [](int step, int line, const std::string&) {
            if (step == 11 && line == 3) ::raise(SIGKILL);
        };
        TUpgradeRun run(db, options);
        run.Run();
        ::_exit(0);  // not reached when the restore ran
    }
    int status = 0;
    ::waitpid(child, &status, 0);
    ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL);
    ASSERT_FALSE(std::filesystem::exists(db));
    ASSERT_TRUE(std::filesystem::exists(db + "_old"));

    // The next start: declined first, nothing changes; then accepted.
    TMemoryView view;
    view.YesNoAnswer = false;
    EXPECT_FALSE(OfferNameRecovery(view, dir + "/", "baza.fdb", SystemPlatform(), false, " HINT"));
    EXPECT_NE(view.Warnings.back().find("HINT"), std::string::npos);
    EXPECT_FALSE(std::filesystem::exists(db));
    view.YesNoAnswer = true;
    EXPECT_TRUE(OfferNameRecovery(view, dir + "/", "baza.fdb", SystemPlatform(), false, ""));
    EXPECT_TRUE(std::filesystem::exists(db));
    EXPECT_FALSE(std::filesystem::exists(db + "_old"));
    EXPECT_TRUE(IsShutDown(db)) << HeaderAttributes(db);
    BringOnlineAsAdmin(db);
    EXPECT_FALSE(IsShutDown(db)) << HeaderAttributes(db);
    EXPECT_EQ(ContentOf(db), before);
    // Nothing more to offer.
    EXPECT_FALSE(OfferNameRecovery(view, dir + "/", "baza.fdb", SystemPlatform(), true, ""));
}

// A database that has been in use: every row of its big tables changed once since it was
// loaded and some rows deleted, the old record versions not yet collected. Nothing reads
// the big tables before the run, so the versions are still there when the backup meets them.
const char* const kUsedDatabaseSql = R"(
CREATE DOMAIN D_KWOTA AS NUMERIC(15, 2) DEFAULT 0 NOT NULL;
CREATE DOMAIN D_NAZWA AS VARCHAR(80) CHARACTER SET WIN1250 DEFAULT 'bez nazwy';
CREATE DOMAIN D_ILOSC AS NUMERIC(12, 3) DEFAULT 1;
CREATE DOMAIN D_DATA AS TIMESTAMP DEFAULT 'NOW';
CREATE GENERATOR GEN_FAKTURY;
CREATE GENERATOR GEN_POZYCJE;
CREATE TABLE FAKTURY (
  ID INTEGER NOT NULL PRIMARY KEY,
  NUMER VARCHAR(30) NOT NULL,
  NABYWCA D_NAZWA,
  KWOTA_BRUTTO D_KWOTA,
  WYSTAWIONO D_DATA,
  UWAGI VARCHAR(200)
);
CREATE TABLE POZYCJE_FAKTUR (
  ID INTEGER NOT NULL PRIMARY KEY,
  ID_FAKTURY INTEGER NOT NULL REFERENCES FAKTURY (ID) ON DELETE CASCADE,
  TOWAR D_NAZWA,
  ILOSC D_ILOSC,
  CENA D_KWOTA
);
CREATE INDEX IX_FAKTURY_NUMER ON FAKTURY (NUMER);
COMMIT;
SET TERM ^ ;
EXECUTE BLOCK AS
  DECLARE F INTEGER;
  DECLARE I INTEGER = 0;
BEGIN
  WHILE (I < 20000) DO BEGIN
    F = GEN_ID(GEN_FAKTURY, 1);
    INSERT INTO FAKTURY (ID, NUMER, NABYWCA, KWOTA_BRUTTO)
      VALUES (:F, 'FV/' || :F, 'Spółdzielnia Mleczarska „Łąka” nr ' || :F, :F * 1.5);
    INSERT INTO POZYCJE_FAKTUR (ID, ID_FAKTURY, TOWAR, CENA)
      VALUES (GEN_ID(GEN_POZYCJE, 1), :F, 'Masło ekstra źródlane', 7.99);
    INSERT INTO POZYCJE_FAKTUR (ID, ID_FAKTURY, TOWAR, ILOSC, CENA)
      VALUES (GEN_ID(GEN_POZYCJE, 1), :F, 'Śmietana 18%', 2, 4.25);
    I = I + 1;
  END
END ^
SET TERM ; ^
COMMIT;
UPDATE FAKTURY SET UWAGI = 'Zapłacono przelewem', KWOTA_BRUTTO = KWOTA_BRUTTO + 1;
UPDATE POZYCJE_FAKTUR SET ILOSC = ILOSC + 1;
DELETE FROM FAKTURY WHERE ID BETWEEN 501 AND 1500;
COMMIT;
)";

// Old record versions in the database's tables, as fbstat counts them without collecting any.
int64_t OldVersionsIn(const std::string& db) {
    const std::string out = RunCommand("fbstat -r -user SYSDBA -password " + ShellQuote(SysdbaPassword()) +
                                       " " + ShellQuote(Host() + ":" + db));
    int64_t versions = 0;
    const std::string mark = "total versions: ";
    for (auto pos = out.find(mark); pos != std::string::npos; pos = out.find(mark, pos))
        versions += std::stoll(out.substr(pos += mark.size()));
    return versions;
}

// The backup leaves the old versions where they are (the retired file is never used again)
// and the restore still brings back exactly the live records.
TEST(UpgradeRun, DatabaseWithOldRecordVersionsComesBackWithItsLiveRecords) {
    const std::string dir = MakeTestDir("steps-versions");
    const std::string db = MakeBusinessDatabase(dir, kUsedDatabaseSql);
    const int64_t versionsBefore = OldVersionsIn(db);
    ASSERT_GT(versionsBefore, 40000) << "the fixture must hold uncollected versions";

    TUpgradeRun run(db, WithRequirements(LocalRequirements()));
    RunOutcome outcome = run.Run();
    ASSERT_FALSE(outcome.Failed) << run.Hint(outcome.LastStep);
    EXPECT_EQ(outcome.LastStep, 14);

    // What loading, changing and deleting left: 1000 invoices gone with their 2000 lines.
    const std::string expected = "19000 38000 20000 40000";
    const std::string query =
        "select (select count(*) from faktury) || ' ' || (select count(*) from pozycje_faktur) || ' ' || "
        "gen_id(gen_faktury, 0) || ' ' || gen_id(gen_pozycje, 0) from rdb$database;";
    EXPECT_EQ(Trim(IsqlValue(db, query)), expected);
    EXPECT_EQ(Trim(IsqlValue(db, "select count(*) from faktury where uwagi is null or kwota_brutto "
                                 "<> id * 1.5 + 1;")),
              "0");

    // The retired file is as the backup found it: versions and all, and the same content.
    const std::string old = db + "_old";
    EXPECT_EQ(OldVersionsIn(old), versionsBefore);
    BringOnlineAsAdmin(old);
    EXPECT_EQ(Trim(IsqlValue(old, query)), expected);
    // Compared whole: a failing EXPECT_EQ would diff megabytes of rows line by line. The
    // extracted script names the file it came from.
    std::string oldContent = ContentOf(old);
    const std::string oldName = "'" + Host() + ":" + old + "'";
    ASSERT_NE(oldContent.find(oldName), std::string::npos);
    oldContent.replace(oldContent.find(oldName), oldName.size(), "'" + Host() + ":" + db + "'");
    EXPECT_TRUE(oldContent == ContentOf(db)) << "the retained file's content differs";
}

}  // namespace
}  // namespace kalto::test
