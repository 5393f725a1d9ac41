// The server dies in the middle of the backup, and again in the middle of the restore.
// These stop the server that every test shares, so they run alone, and bring it back at
// once.
#include <gtest/gtest.h>

#include <ostream>

#include <cstdlib>

#include "UpgradeSupport.h"

namespace kalto::test {
namespace {

struct KillCase {
    const char* name;
    int step;
    std::set<std::string> files;
};

// Test names show the case, not the bytes of the case.
void PrintTo(const KillCase& c, std::ostream* os) { *os << c.name; }

class ServerKilled : public ::testing::TestWithParam<KillCase> {};

TEST_P(ServerKilled, RunFailsAndTheDatabaseKeepsItsNameAndBytes) {
    const char* enabled = std::getenv("KALTO_SERVER_KILL_TESTS");
    if (enabled == nullptr || std::string(enabled) != "1")
        GTEST_SKIP() << "kills the shared server: set KALTO_SERVER_KILL_TESTS=1 (scripts/test does)";
    const KillCase& k = GetParam();
    const std::string dir = MakeTestDir(std::string("steps-kill-") + k.name);
    const std::string db = MakeBusinessDatabase(dir);
    MakeReadOnly(db);
    const std::string before = ContentOf(db);

    bool killed = false;
    TStepOptions options = WithRequirements(LocalRequirements());
    options.Hooks.OnOutputLine = [&](int step, int line, const std::string&) {
        if (step == k.step && line == 3 && !killed) killed = KillServer();
    };
    RunOutcome outcome;
    {
        TUpgradeRun run(db, options);
        outcome = run.Run();
        RestartServer();
        EXPECT_TRUE(killed);
        EXPECT_TRUE(outcome.Failed);
        EXPECT_EQ(outcome.LastStep, k.step);
        EXPECT_EQ(run.InfoColour(k.step), Colour::Red);
        EXPECT_EQ(run.View.Warnings.size(), 1u);
    }
    EXPECT_EQ(FilesIn(dir), k.files);
    EXPECT_EQ(ContentOf(db), before);
}

INSTANTIATE_TEST_SUITE_P(
    Steps, ServerKilled,
    ::testing::Values(KillCase{"DuringTheBackup", 10, {"baza.fdb", "baza.fbk"}},
                      KillCase{"DuringTheRestore", 11, {"baza.fdb", "baza.fbk", "baza.fdb_new"}}),
    [](const ::testing::TestParamInfo<KillCase>& p) { return std::string(p.param.name); });

}  // namespace
}  // namespace kalto::test
