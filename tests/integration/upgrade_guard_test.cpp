// The upgrade on the real server, seen from outside: nobody else reaches the database while
// it is rebuilt, the files it writes are as private as the database, and the restored file
// must prove its content before it takes the database's name.
#include <gtest/gtest.h>
#include <grp.h>
#include <pwd.h>
#include <sys/stat.h>

#include <cerrno>
#include <filesystem>
#include <fstream>
#include <ostream>

#include "ClientFixture.h"
#include "UpgradeSupport.h"
#include "client/IBSQL.h"
#include "wizard/DatabaseGuard.h"
#include "wizard/StepTexts.h"
#include "wizard/TextCodec.h"

namespace kalto::test {
namespace {

// What years of use leave in a Kalto database besides the sample: domains with defaults,
// Polish text, a view, an exception, a role with grants, an inactive index, and rows that
// were updated over and over and partly deleted.
const char* kYearsOfUse =
    "CREATE DOMAIN D_KWOTA AS NUMERIC(15,2) DEFAULT 0 NOT NULL;\n"
    "CREATE DOMAIN D_OPIS AS VARCHAR(80) CHARACTER SET WIN1250 COLLATE PXW_PLK;\n"
    "CREATE DOMAIN D_DATA AS TIMESTAMP DEFAULT 'NOW';\n"
    "CREATE TABLE FAKTURY (ID INTEGER NOT NULL PRIMARY KEY, ID_KONTRAHENTA INTEGER,\n"
    "  KWOTA D_KWOTA, OPIS D_OPIS, WYSTAWIONO D_DATA, STATUS CHAR(1) DEFAULT 'N');\n"
    "CREATE INDEX IX_FAKTURY_OPIS ON FAKTURY (OPIS);\n"
    "CREATE INDEX IX_FAKTURY_STATUS ON FAKTURY (STATUS);\n"
    "ALTER INDEX IX_FAKTURY_STATUS INACTIVE;\n"
    "CREATE VIEW V_DLUZNICY AS SELECT NAZWA, SALDO FROM KONTRAHENCI WHERE SALDO < 0;\n"
    "CREATE EXCEPTION E_ZAMKNIETY 'Okres rozliczeniowy jest zamknięty';\n"
    "CREATE GENERATOR GEN_FAKTURY;\n"
    "CREATE ROLE KSIEGOWOSC;\n"
    "GRANT SELECT, INSERT, UPDATE ON FAKTURY TO KSIEGOWOSC;\n"
    "GRANT SELECT ON V_DLUZNICY TO KSIEGOWOSC;\n"
    "COMMIT;\n"
    "SET TERM ^ ;\n"
    "EXECUTE BLOCK AS DECLARE I INTEGER = 1; BEGIN\n"
    "  WHILE (I <= 3000) DO BEGIN\n"
    "    INSERT INTO FAKTURY (ID, ID_KONTRAHENTA, KWOTA, OPIS)\n"
    "      VALUES (GEN_ID(GEN_FAKTURY, 1), 1 + MOD(:I, 3), :I * 1.25, 'Faktura za usługi nr ' || :I);\n"
    "    I = I + 1;\n"
    "  END\n"
    "END ^\n"
    "SET TERM ; ^\n"
    "COMMIT;\n"
    "UPDATE FAKTURY SET KWOTA = KWOTA + 1, STATUS = 'Z' WHERE MOD(ID, 2) = 0;\n"
    "COMMIT;\n"
    "UPDATE FAKTURY SET OPIS = OPIS || ' (korekta)' WHERE MOD(ID, 7) = 0;\n"
    "COMMIT;\n"
    "UPDATE FAKTURY SET STATUS = 'A' WHERE MOD(ID, 5) = 0;\n"
    "COMMIT;\n"
    "DELETE FROM FAKTURY WHERE MOD(ID, 11) = 0;\n"
    "COMMIT;\n";

std::string IsqlValue(const std::string& db, const std::string& query) {
    return RunIsql("SET HEADING OFF;\n" + query + "\n", db);
}

bool HasRow900(const std::string& db) {
    return Trim(IsqlValue(db, "select count(*) from kontrahenci where id = 900;")) == "1";
}

bool LogHas(const TUpgradeRun& run, const std::string& part) {
    for (const auto& line : run.View.LogTexts())
        if (line.find(part) != std::string::npos) return true;
    return false;
}

void Execute(TIBDatabase& db, TIBTransaction& tr, const char* sql) {
    TIBSQL q;
    q.SetDatabase(&db);
    q.SetTransaction(&tr);
    q.SetSQL(sql);
    q.ExecQuery();
}

// Another program that attaches by a name as the administrator (the one user a
// single-user database still admits) and commits a new customer.
struct TOtherProgram {
    TIBDatabase db;
    TIBTransaction tr;
    bool Refused = false;
    std::string Error;

    void InsertCustomer(const std::string& file, bool stayAttached) {
        SetUpLink(db, tr, file, 1);
        try {
            db.Open();
        } catch (const std::exception& e) {
            Refused = true;
            Error = e.what();
            return;
        }
        tr.StartTransaction();
        Execute(db, tr, "insert into kontrahenci (id, nazwa, miasto) values (900, 'Inny program', 'Radom')");
        tr.Commit();
        if (!stayAttached) db.Close();
    }
};

struct IntrusionCase {
    const char* name;
    int step;           // the output of which step the other program comes in during
    bool stayAttached;  // it keeps its attachment until the run has ended
};

void PrintTo(const IntrusionCase& c, std::ostream* os) { *os << c.name; }

class UpgradeIntrusion : public ::testing::TestWithParam<IntrusionCase> {};

// Refused by the server, or the run fails before step 12 with the database under its own
// name holding the other program's row.
TEST_P(UpgradeIntrusion, IsRefusedOrStopsTheRunWithTheRowKept) {
    const IntrusionCase& c = GetParam();
    const std::string dir = MakeTestDir(std::string("guard-") + c.name);
    const std::string db = MakeBusinessDatabase(dir);
    TOtherProgram other;
    bool tried = false;
    TStepOptions options = WithRequirements(LocalRequirements());
    options.Hooks.OnOutputLine = [&](int step, int line, const std::string&) {
        if (step != c.step || line != 3 || tried) return;
        tried = true;
        other.InsertCustomer(db + "_old", c.stayAttached);
    };
    TUpgradeRun run(db, options);
    const RunOutcome outcome = run.Run();
    ASSERT_TRUE(tried);

    if (c.step == 10) {
        // The backup holds the one attachment the shut-down database admits; nothing is
        // lost, so the run goes on.
        EXPECT_TRUE(other.Refused);
        EXPECT_NE(other.Error.find("shutdown"), std::string::npos) << other.Error;
        EXPECT_FALSE(outcome.Failed) << run.Hint(outcome.LastStep);
    }
    if (!other.Refused) {
        EXPECT_TRUE(outcome.Failed);
        EXPECT_EQ(outcome.LastStep, 11);
        EXPECT_EQ(run.InfoColour(11), Colour::Red);
        EXPECT_NE(run.Hint(11).find(c.stayAttached ? "jest używany przez inna aplikację"
                                                   : "inny program pracował na bazie"),
                  std::string::npos)
            << run.Hint(11);
        EXPECT_EQ(FilesIn(dir), (std::set<std::string>{"baza.fdb", "baza.fbk", "baza.fdb_new"}));
    }
    other.db.CloseForced();
    if (c.stayAttached) {
        // Nobody can bring the database online while the other program holds its one
        // place: the operator is told how to do it.
        ASSERT_EQ(run.View.Warnings.size(), 2u);
        EXPECT_NE(run.View.Warnings[1].find("gfix -online"), std::string::npos) << run.View.Warnings[1];
        EXPECT_TRUE(IsShutDown(db));
        BringOnlineAsAdmin(db);
    }
    EXPECT_FALSE(IsShutDown(db)) << HeaderAttributes(db);
    EXPECT_EQ(HasRow900(db), !other.Refused);
}

INSTANTIATE_TEST_SUITE_P(Guard, UpgradeIntrusion,
                         ::testing::Values(IntrusionCase{"DuringTheBackup", 10, false},
                                           IntrusionCase{"DuringTheRestore", 11, false},
                                           IntrusionCase{"DuringTheRestoreStayingAttached", 11, true}),
                         [](const ::testing::TestParamInfo<IntrusionCase>& p) { return std::string(p.param.name); });

// A backup file that appears after step 9 looked for one is never written over.
TEST(UpgradeGuard, BackupFileThatAppearsAfterTheCheckIsLeftAlone) {
    const std::string dir = MakeTestDir("guard-fbk");
    const std::string db = MakeBusinessDatabase(dir);
    const std::string before = ContentOf(db);
    TStepOptions options = WithRequirements(LocalRequirements());
    options.Hooks.AfterRename = [](const RunState& st) {
        std::ofstream(BackupFileNameOf(st.DatabaseFileName)) << "cudzy plik";
    };
    TUpgradeRun run(db, options);
    const RunOutcome outcome = run.Run();
    EXPECT_TRUE(outcome.Failed);
    EXPECT_EQ(outcome.LastStep, 10);
    EXPECT_EQ(run.Hint(10), "Plik kopii \"" + dir +
                                "/baza.fbk\" pojawił się w trakcie aktualizacji i nie zostanie "
                                "nadpisany. Usuń go lub przenieś w inne miejsce i uruchom "
                                "aktualizację ponownie.");
    EXPECT_EQ(ReadFile(dir + "/baza.fbk"), "cudzy plik");
    EXPECT_EQ(FilesIn(dir), (std::set<std::string>{"baza.fdb", "baza.fbk"}));
    EXPECT_FALSE(IsShutDown(db)) << HeaderAttributes(db);
    EXPECT_EQ(ContentOf(db), before);
}

struct FileIdentity {
    uid_t uid;
    gid_t gid;
    mode_t mode;
    bool operator==(const FileIdentity&) const = default;
};

FileIdentity IdentityOf(const std::string& file) {
    struct stat st {};
    EXPECT_EQ(::stat(file.c_str(), &st), 0) << file;
    return {st.st_uid, st.st_gid, st.st_mode & 07777};
}

void PrintTo(const FileIdentity& f, std::ostream* os) {
    *os << "uid " << f.uid << " gid " << f.gid << " mode 0" << std::oct << f.mode << std::dec;
}

// A whole run of a database as a customer has it, with a tighter mode and another group
// than the server gives its files: the backup is the program's own file before the server
// writes into it, and both new files end as private as the database.
TEST(UpgradeGuard, WholeRunKeepsFilesPrivateAndRetiresTheOldFile) {
    const std::string dir = MakeTestDir("guard-owner");
    const std::string db = MakeBusinessDatabase(dir, kYearsOfUse);
    const struct passwd* firebird = ::getpwnam("firebird");
    ASSERT_NE(firebird, nullptr);
    ASSERT_EQ(::chown(db.c_str(), firebird->pw_uid, 0), 0);
    ASSERT_EQ(::chmod(db.c_str(), 0640), 0);
    const FileIdentity database{firebird->pw_uid, 0, 0640};
    const std::string before = ContentOf(db);

    std::optional<FileIdentity> backupWhileWritten;
    TStepOptions options = WithRequirements(LocalRequirements());
    options.Hooks.OnOutputLine = [&](int step, int line, const std::string&) {
        if (step == 10 && line == 1) backupWhileWritten = IdentityOf(dir + "/baza.fbk");
    };
    TUpgradeRun run(db, options);
    const RunOutcome outcome = run.Run();
    ASSERT_FALSE(outcome.Failed) << run.Hint(outcome.LastStep);
    EXPECT_EQ(outcome.LastStep, 14);

    EXPECT_EQ(backupWhileWritten, database);
    EXPECT_EQ(IdentityOf(dir + "/baza.fbk"), database);
    EXPECT_EQ(IdentityOf(db), database);
    EXPECT_EQ(IdentityOf(db + "_old"), database);

    // The restored database is open for everyone; the retired file stays closed, and the
    // log says how to open it.
    EXPECT_FALSE(IsShutDown(db)) << HeaderAttributes(db);
    EXPECT_NE(HeaderAttributes(db + "_old").find("single-user maintenance"), std::string::npos)
        << HeaderAttributes(db + "_old");
    EXPECT_TRUE(LogHas(run, "\"" + db + "_old\" (baza sprzed aktualizacji) pozostaje zamknięty"));
    EXPECT_TRUE(LogHas(run, "gfix -online -user SYSDBA -password <hasło> \"127.0.0.1:" + db + "_old\""));
    // The proof is in the log, without a difference, and the content came through.
    EXPECT_TRUE(LogHas(run, "Porównanie odtworzonej bazy z oryginałem:"));
    EXPECT_TRUE(LogHas(run, "Rekordy (wszystkie tabele)"));
    EXPECT_FALSE(LogHas(run, "różnica"));
    EXPECT_EQ(ContentOf(db), before);
}

// A database that counts its attachments by a trigger: the run's own attachments for the
// proof must not move the generator, or the proof would find a difference it made itself.
TEST(UpgradeGuard, ProofIsNotFooledByTriggersOnConnect) {
    const std::string dir = MakeTestDir("guard-on-connect");
    const std::string db = MakeBusinessDatabase(
        dir,
        "CREATE GENERATOR GEN_POLACZENIA;\n"
        "SET TERM ^ ;\n"
        "CREATE TRIGGER T_POLACZENIE ON CONNECT AS BEGIN\n"
        "  IF (GEN_ID(GEN_POLACZENIA, 1) < 0) THEN EXCEPTION;\n"
        "END ^\n"
        "SET TERM ; ^\n"
        "COMMIT;\n");
    TUpgradeRun run(db, WithRequirements(LocalRequirements()));
    const RunOutcome outcome = run.Run();
    EXPECT_FALSE(outcome.Failed) << run.Hint(outcome.LastStep);
    EXPECT_EQ(outcome.LastStep, 14);
    EXPECT_FALSE(LogHas(run, "różnica"));
}

// Step 12 cannot give the restored file the database's name: the original is opened for
// everyone again before it gets its name back.
class TNoRenameOfTheRestoredFile : public TPlatform {
public:
    bool RenameFile(const std::string& from, const std::string& to) const override {
        if (from.size() > 4 && from.compare(from.size() - 4, 4, "_new") == 0) {
            errno = EACCES;
            return false;
        }
        return TPlatform::RenameFile(from, to);
    }
};

TEST(UpgradeGuard, FailureAtStep12OpensTheOriginalBeforeItsNameComesBack) {
    const std::string dir = MakeTestDir("guard-step12");
    const std::string db = MakeBusinessDatabase(dir);
    const std::string before = ContentOf(db);
    TNoRenameOfTheRestoredFile platform;
    TStepOptions options = WithRequirements(LocalRequirements());
    options.Platform = &platform;
    TUpgradeRun run(db, options);
    const RunOutcome outcome = run.Run();
    EXPECT_TRUE(outcome.Failed);
    EXPECT_EQ(outcome.LastStep, 12);
    EXPECT_EQ(run.Hint(12), "Nie można przywrócić nazwy pliku.");
    EXPECT_TRUE(LogHas(run, "Baza \"" + db + "_old\" jest znowu otwarta dla wszystkich programów."));
    EXPECT_EQ(FilesIn(dir), (std::set<std::string>{"baza.fdb", "baza.fbk", "baza.fdb_new"}));
    EXPECT_FALSE(IsShutDown(db)) << HeaderAttributes(db);
    EXPECT_EQ(ContentOf(db), before);
}

// The backup file line of a directory with "=" in its name is a path, not a path and a size.
TEST(UpgradeGuard, WholeRunInADirectoryWithAnEqualsSign) {
    const std::string dir = MakeTestDir("guard-eq") + "/a=b";
    std::filesystem::create_directories(dir);
    std::filesystem::permissions(dir, std::filesystem::perms::all);
    const std::string db = MakeBusinessDatabase(dir);
    TUpgradeRun run(db, WithRequirements(LocalRequirements()));
    const RunOutcome outcome = run.Run();
    EXPECT_FALSE(outcome.Failed) << run.Hint(outcome.LastStep);
    EXPECT_EQ(outcome.LastStep, 14);
    EXPECT_EQ(run.Info(10), "OK (Plik kopii: \"" + dir + "/baza.fbk\")");
    EXPECT_EQ(FilesIn(dir), (std::set<std::string>{"baza.fdb", "baza.fdb_old", "baza.fbk"}));
}

// Restored files that lack something the original has: the proof stops the run before
// the rename, and the original comes back under its name, open, as it was.
struct ProofCase {
    const char* name;
    const char* messagePart;
    std::function<void(const std::string& newFile, std::vector<std::string>& lines)> spoil;
};

void PrintTo(const ProofCase& c, std::ostream* os) { *os << c.name; }

const ProofCase kProofFaults[] = {
    {"MissingRow", "tabela KONTRAHENCI: 3 rekordów w kopii, 2 odtworzonych",
     [](const std::string&, std::vector<std::string>& lines) {
         bool inTable = false;
         for (auto& line : lines) {
             if (line.find("restoring data for table KONTRAHENCI") != std::string::npos) inTable = true;
             else if (inTable && line.find("records restored") != std::string::npos) {
                 line = "gbak:   2 records restored";
                 return;
             }
         }
         FAIL() << "no count of KONTRAHENCI in the restore's output";
     }},
    {"GeneratorValue", "generator GEN_KONTRAHENCI: 3 w oryginale, 0 w odtworzonej bazie",
     [](const std::string& newFile, std::vector<std::string>&) {
         RunIsql("SET GENERATOR GEN_KONTRAHENCI TO 0;\n", newFile);
     }},
    {"MissingIndex", "indeksy aktywne: ",
     [](const std::string& newFile, std::vector<std::string>&) {
         RunIsql("DROP INDEX IX_FAKTURY_OPIS;\nCOMMIT;\n", newFile);
     }},
};

class UpgradeProof : public ::testing::TestWithParam<ProofCase> {};

TEST_P(UpgradeProof, DifferenceStopsTheRunBeforeTheRename) {
    const ProofCase& c = GetParam();
    const std::string dir = MakeTestDir(std::string("guard-") + c.name);
    const std::string db = MakeBusinessDatabase(dir, kYearsOfUse);
    const std::string before = ContentOf(db);
    TStepOptions options = WithRequirements(LocalRequirements());
    options.Hooks.AfterOutput = [&](int step, std::vector<std::string>& lines) {
        if (step == 11) c.spoil(db + "_new", lines);
    };
    TUpgradeRun run(db, options);
    const RunOutcome outcome = run.Run();
    EXPECT_TRUE(outcome.Failed);
    EXPECT_EQ(outcome.LastStep, 11);
    EXPECT_EQ(run.InfoColour(11), Colour::Red);
    const std::string message = run.Hint(11);
    EXPECT_EQ(message.rfind("Operacja odtwarzania kopii zapasowej nie powiodła się.\r\n"
                            "Odtworzona baza różni się od oryginału: ",
                            0),
              0u)
        << message;
    EXPECT_NE(message.find(c.messagePart), std::string::npos) << message;
    EXPECT_TRUE(LogHas(run, "<- różnica"));
    EXPECT_EQ(FilesIn(dir), (std::set<std::string>{"baza.fdb", "baza.fbk", "baza.fdb_new"}));
    EXPECT_FALSE(IsShutDown(db)) << HeaderAttributes(db);
    EXPECT_EQ(ContentOf(db), before);
}

INSTANTIATE_TEST_SUITE_P(Guard, UpgradeProof, ::testing::ValuesIn(kProofFaults),
                         [](const ::testing::TestParamInfo<ProofCase>& p) { return std::string(p.param.name); });

// The guard's own pieces on a database nobody else uses: nobody attached is ever cut off,
// and the header's counter does not move by being read.
TEST(UpgradeGuard, ShutdownWaitsForNobodyAndCutsNobodyOff) {
    const std::string dir = MakeTestDir("guard-shutdown");
    const std::string db = MakeSampleDatabase(dir);
    TIBServerProperties model;
    model.SetServerName(Host());
    model.SetParams({"user_name=sysdba", "password=" + SysdbaPassword()});

    TIBDatabase attached;
    TIBTransaction tr;
    AttachAndStart(attached, tr, db, 1);
    EXPECT_THROW(ShutDownForUpgrade(model, db), std::exception);
    EXPECT_FALSE(IsShutDown(db));
    // The other program works on as before.
    Execute(attached, tr, "update kontrahenci set saldo = saldo + 1 where id = 1");
    tr.Commit();
    attached.Close();

    ShutDownForUpgrade(model, db);
    EXPECT_NE(HeaderAttributes(db).find("single-user maintenance"), std::string::npos);
    const int64_t next = NextTransactionOf(model, db);
    EXPECT_EQ(NextTransactionOf(model, db), next);
    // Shutting down twice is refused; the first shutdown stands.
    EXPECT_THROW(ShutDownForUpgrade(model, db), std::exception);
    EXPECT_EQ(BringOnline(model, db, 0), "");
    EXPECT_FALSE(IsShutDown(db));
    // Online already: nothing to do, no error.
    EXPECT_EQ(BringOnline(model, db, 0), "");
    EXPECT_EQ(Trim(IsqlValue(db, "select saldo from kontrahenci where id = 1;")), "1251.50");
}

}  // namespace
}  // namespace kalto::test
