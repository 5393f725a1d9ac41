// A whole run on the real server keeps its log beside the database: every line the log
// showed, the last naming the file, with the database's owner and mode and no password.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include "UpgradeSupport.h"
#include "wizard/RunLogFile.h"
#include "wizard/TextCodec.h"

namespace kalto::test {
namespace {

TEST(UpgradeLogFile, WholeRunKeepsItsLogBesideTheDatabase) {
    const std::string dir = MakeTestDir("log-file");
    const std::string db = MakeBusinessDatabase(dir);
    struct stat original {};
    ASSERT_EQ(::stat(db.c_str(), &original), 0);

    TUpgradeRun run(db, WithRequirements(LocalRequirements()));
    TRunLogFile log(dir + "/state");
    run.Driver.SetRunLog(&log);
    const RunOutcome outcome = run.Run();
    EXPECT_FALSE(outcome.Failed) << run.View.LogTexts().back();

    const std::string path = log.Path();
    ASSERT_EQ(DirectoryPart(path), dir + "/");
    EXPECT_EQ(FileNamePart(path).rfind("baza.fdb.upgrade-", 0), 0u);
    EXPECT_EQ(run.View.LogTexts().back(), "Dziennik aktualizacji zapisano w pliku \"" + path + "\".");
    std::string shown;
    for (const std::string& line : run.View.Log) shown += WithLineFeeds(line) + "\n";
    const std::string kept = ReadFile(path);
    EXPECT_EQ(kept, shown);
    EXPECT_NE(kept.find("11. Odtwarzanie bazy danych z kopii"), std::string::npos);
    // The sample stores the server's administrator password in PARAMETRY; no line carries it.
    EXPECT_EQ(kept.find(SysdbaPassword()), std::string::npos);

    struct stat st {};
    ASSERT_EQ(::stat(path.c_str(), &st), 0);
    EXPECT_EQ(st.st_uid, original.st_uid);
    EXPECT_EQ(st.st_gid, original.st_gid);
    EXPECT_EQ(st.st_mode & 07777, original.st_mode & 07777);
    EXPECT_FALSE(std::filesystem::exists(dir + "/state"));
}

}  // namespace
}  // namespace kalto::test
