// The program itself in the terminal: the demonstration run against a business database,
// and the recovery of an interrupted run with --restore-name.
#include <gtest/gtest.h>

#include <filesystem>
#include <vector>

#include "ProgramRun.h"
#include "UpgradeSupport.h"

namespace kalto::test {
namespace {

ProgramRun RunProgram(const std::string& args) { return test::RunProgram(KALTO_APP, args); }

TEST(UpgradeConsole, DemonstrationRunsTheWholePipeline) {
#if !__has_include("client/IBQuery.h")
    GTEST_SKIP() << "the password lookup needs the query component";
#endif
    const std::string dir = MakeTestDir("steps-demo");
    MakeBusinessDatabase(dir);
    ProgramRun r = RunProgram("--demo --path " + ShellQuote(dir + "/") + " --file baza.fdb");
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
    EXPECT_EQ(FilesIn(dir), (std::set<std::string>{"baza.fdb", "baza.fdb_old", "baza.fbk"}));
}

TEST(UpgradeConsole, RestoreNameGivesAnInterruptedRunsFileItsNameBack) {
    const std::string dir = MakeTestDir("steps-restore-name");
    const std::string db = MakeBusinessDatabase(dir);
    MakeReadOnly(db);
    const uint64_t before = Checksum(db);
    std::filesystem::rename(db, db + "_old");

    // Without the switch: told plainly, with the hint, and nothing changes.
    ProgramRun declined = RunProgram("--path " + ShellQuote(dir + "/") + " --file baza.fdb");
    EXPECT_NE(declined.ExitCode, 0);
    EXPECT_NE(declined.Text.find("Poprzednia aktualizacja została przerwana"), std::string::npos)
        << declined.Text;
    EXPECT_NE(declined.Text.find("--restore-name"), std::string::npos);
    EXPECT_FALSE(std::filesystem::exists(db));

    // With it the name comes back; the run then stops at the version check as the product does.
    ProgramRun restored = RunProgram("--restore-name --path " + ShellQuote(dir + "/") + " --file baza.fdb");
    EXPECT_NE(restored.Text.find("Przywrócono nazwę pliku bazy danych"), std::string::npos)
        << restored.Text;
    EXPECT_TRUE(std::filesystem::exists(db));
    EXPECT_FALSE(std::filesystem::exists(db + "_old"));
    EXPECT_EQ(Checksum(db), before);
}

}  // namespace
}  // namespace kalto::test
