// The program itself in the terminal: the demonstration run against a business database,
// and the recovery of an interrupted run with --restore-name.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <vector>

#include "ProgramRun.h"
#include "UpgradeSupport.h"

namespace kalto::test {
namespace {

// `stateDir` stands for the user's state directory, where logs go that cannot be kept
// beside the database.
ProgramRun RunProgram(const std::string& args, const std::string& stateDir) {
    return test::RunProgram(KALTO_APP, args, "XDG_STATE_HOME=" + ShellQuote(stateDir));
}

TEST(UpgradeConsole, DemonstrationRunsTheWholePipeline) {
#if !__has_include("client/IBQuery.h")
    GTEST_SKIP() << "the password lookup needs the query component";
#endif
    const std::string dir = MakeTestDir("steps-demo");
    MakeBusinessDatabase(dir);
    ProgramRun r = RunProgram("--demo --path " + ShellQuote(dir + "/") + " --file baza.fdb", dir + "/state");
    EXPECT_EQ(r.ExitCode, 0) << r.Text;
    std::vector<std::string> log = LogTexts(r);
    ASSERT_GE(log.size(), 3u) << r.Text;
    // The program's start says where it looked for kalto.ini (the build directory has none).
    ASSERT_GE(log.size(), 5u) << r.Text;
    EXPECT_EQ(log[0].rfind("Nie znaleziono pliku ustawień kalto.ini; szukano w: ", 0), 0u) << log[0];
    EXPECT_EQ(log[1].rfind("Rozpoczęcie aktualizacji (serwer: \"127.0.0.1\"", 0), 0u);
    EXPECT_EQ(log[2], log[0]);
    EXPECT_EQ(log[3].rfind("Tryb demonstracyjny (serwer: \"127.0.0.1\")", 0), 0u) << log[3];
    EXPECT_EQ(log[4], "1. Łączenie z serwerem Firebird SQL");
    EXPECT_NE(r.Text.find("OK (ODS: 12.0 wymagana aktualizacja)"), std::string::npos) << r.Text;
    EXPECT_NE(r.Text.find("OK (ODS: 12.0)"), std::string::npos) << r.Text;
    EXPECT_NE(r.Text.find("14. Odtwarzanie procedur składowanych"), std::string::npos);

    // The whole log stays beside the database, and its last line says so.
    std::set<std::string> files = FilesIn(dir);
    std::string logFile;
    for (const std::string& name : files)
        if (name.rfind("baza.fdb.upgrade-", 0) == 0) logFile = name;
    ASSERT_FALSE(logFile.empty()) << r.Text;
    EXPECT_EQ(files, (std::set<std::string>{"baza.fdb", "baza.fdb_old", "baza.fbk", logFile}));
    EXPECT_EQ(log.back(), "Dziennik aktualizacji zapisano w pliku \"" + dir + "/" + logFile + "\".");
    // The terminal shows more than the run's log (durations, progress, the line logged at the
    // program's start): compare the log's lines from the run's first one.
    const std::string kept = ReadFile(dir + "/" + logFile);
    std::vector<std::string> keptLines;
    std::istringstream keptText(kept);
    for (std::string line; std::getline(keptText, line);)
        if (line.find(" > ") == 23) keptLines.push_back(line.substr(26));
    EXPECT_EQ(keptLines, std::vector<std::string>(log.begin() + 1, log.end()));
    // The password the run looked up in PARAMETRY is in no line.
    EXPECT_EQ(kept.find(SysdbaPassword()), std::string::npos);
}

TEST(UpgradeConsole, RestoreNameGivesAnInterruptedRunsFileItsNameBack) {
    const std::string dir = MakeTestDir("steps-restore-name");
    const std::string db = MakeBusinessDatabase(dir);
    MakeReadOnly(db);
    const uint64_t before = Checksum(db);
    std::filesystem::rename(db, db + "_old");

    // Without the switch: told plainly, with the hint, and nothing changes.
    ProgramRun declined = RunProgram("--path " + ShellQuote(dir + "/") + " --file baza.fdb", dir + "/state");
    EXPECT_NE(declined.ExitCode, 0);
    EXPECT_NE(declined.Text.find("Poprzednia aktualizacja została przerwana"), std::string::npos)
        << declined.Text;
    EXPECT_NE(declined.Text.find("--restore-name"), std::string::npos);
    EXPECT_FALSE(std::filesystem::exists(db));
    // The server never named the database: the log went to the state directory.
    const std::set<std::string> logs = FilesIn(dir + "/state/kalto");
    ASSERT_EQ(logs.size(), 1u);
    EXPECT_EQ(logs.begin()->rfind("baza.fdb.upgrade-", 0), 0u);
    EXPECT_NE(declined.Text.find("Dziennik aktualizacji zapisano w pliku \"" + dir + "/state/kalto/" +
                                 *logs.begin() + "\"."),
              std::string::npos);

    // With it the name comes back; the run then stops at the version check as the product does.
    ProgramRun restored =
        RunProgram("--restore-name --path " + ShellQuote(dir + "/") + " --file baza.fdb", dir + "/state");
    EXPECT_NE(restored.Text.find("Przywrócono nazwę pliku bazy danych"), std::string::npos)
        << restored.Text;
    EXPECT_TRUE(std::filesystem::exists(db));
    EXPECT_FALSE(std::filesystem::exists(db + "_old"));
    EXPECT_EQ(Checksum(db), before);
}

// A run interrupted from its backup on leaves the database shut down under its "_old" name.
// Its name comes back; the stored password cannot be read from a shut-down database, and the
// log then says why and gives the command that opens it. Opened, it upgrades as any other.
TEST(UpgradeConsole, AnInterruptedRunsShutDownDatabaseGetsTheWayOutInTheLog) {
#if !__has_include("client/IBQuery.h")
    GTEST_SKIP() << "the password lookup needs the query component";
#endif
    const std::string dir = MakeTestDir("steps-restore-shut-down");
    const std::string db = MakeBusinessDatabase(dir);
    {
        TIBConfigService config;
        AttachAsSysdba(config);
        config.DatabaseName = db;
        config.ShutdownDatabase(TShutdownMode::Single, 0);
    }
    ASSERT_TRUE(IsShutDown(db));
    const std::string content = ContentOf(db);
    std::filesystem::rename(db, db + "_old");

    const std::string where = "--demo --path " + ShellQuote(dir + "/") + " --file baza.fdb";
    ProgramRun r = RunProgram("--restore-name " + where, dir + "/state");
    EXPECT_NE(r.ExitCode, 0);
    EXPECT_TRUE(std::filesystem::exists(db)) << r.Text;
    const std::vector<std::string> log = LogTexts(r);
    const auto note = std::find_if(log.begin(), log.end(), [](const std::string& line) {
        return line.rfind("Baza jest zamknięta dla innych programów", 0) == 0;
    });
    ASSERT_NE(note, log.end()) << r.Text;
    EXPECT_NE(note->find("gfix -online -user SYSDBA -password <hasło> \"" + Host() + ":" + db + "\""),
              std::string::npos)
        << *note;
    EXPECT_NE(note[-1].find("shutdown"), std::string::npos) << note[-1];

    BringOnlineAsAdmin(db);
    ProgramRun upgraded = RunProgram(where, dir + "/state");
    EXPECT_EQ(upgraded.ExitCode, 0) << upgraded.Text;
    EXPECT_EQ(ContentOf(db), content);
}

}  // namespace
}  // namespace kalto::test
